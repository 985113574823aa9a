#pragma once
// Plays the rendered takes of a score from MIDI keys on the audio thread, in
// time with the host: a key starts line (key - base key) on the first bar
// line at or after it, with its pickup before that bar line. A key the host
// clock cannot yet place on one side of a bar line waits, at its place in
// time, until the clock knows enough or its line would begin to sound. A bar
// line once heard keeps its place in time, so a sounding line plays on
// sample for sample whatever the tempo does after it.
//
// Everything is fixed-size so that `process` neither allocates nor locks.

#include "plugin/playback/Transport.h"
#include "render/score/Score.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace qo {

/// One key event of one audio block.
struct KeyEvent {
    int32_t sampleOffset = 0;   ///< sample offset in the block
    int32_t note = 0;           ///< MIDI key
    bool on = false;            ///< true key-on, false key-off
};

/// One remembered key; `end` is -1 while the key is held.
struct MemoryNote {
    int32_t key = -1;   ///< -1 in an empty slot
    double start = 0.0; ///< beat of the key-on
    double end = -1.0;  ///< beat of the key-off
};

/// What the player is sounding, for the editor.
struct PlayerStatus {
    int32_t line = -1;
    int32_t syllable = -1;  ///< index into the take's syllable records
    int32_t step = 0;       ///< step of the take's grid under the play position
    bool inPickup = false;  ///< step < 0
    bool alternate = false; ///< the sounding take is the line's alternate take
};

/// No place on the player's sample axis: where the curve reads a beat.
inline constexpr double kNoAxis = std::numeric_limits<double>::quiet_NaN();

/// One of the player's voices. Positions are on the take's line axis.
///
/// A voice that sounds plays its take sample by sample from `nextPosition`,
/// so that small moves of the host's position (tempo ramps, nudges, a
/// position repeated or frozen) never make it skip or repeat samples; it
/// follows the host through a crossfade only once it is further off than
/// that. Its gain is `level` steps of 1 / ramp, which rise after an entry
/// inside the take and fall once it stops, so every change of gain is a
/// fade from the gain it has.
struct PlayerVoice {
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
    static constexpr int64_t kAnyTime = std::numeric_limits<int64_t>::min();

    bool active = false;
    const LineScore* score = nullptr;
    const LineTake* take = nullptr;
    int32_t line = -1;
    double startBeat = 0.0;     ///< beat of the line's first bar line
    double barSample = 0.0;     ///< where that bar line lies on the player's sample axis
    /// Where the key that started the line showed its bar line to lie, on
    /// an axis that has run on since (not a number: where the curve reads it).
    double keyBar = kNoAxis;
    /// The bar line has been heard: its place on the axis stays where it was
    /// heard, so the take plays on sample for sample whatever the tempo does
    /// after it.
    bool barHeard = false;
    int32_t key = -1;           ///< key that holds the voice; -1 after its key-off
    bool chained = false;       ///< has started the next line of its stanza
    int64_t stopAt = 0;         ///< where the voice fades out
    int32_t offKey = -1;        ///< key whose key-off last set stopAt
    int64_t savedStopAt = 0;    ///< stopAt before that key-off
    int64_t soundFrom = kAnyTime; ///< a keyed voice sounds no earlier than its key
    bool sounding = false;      ///< has reached its take's first sample
    bool fadeInAcross = false;  ///< begins under an earlier line's late fade: fades in
    bool releasing = false;     ///< fading out on its own, detached from the clock
    bool fadingOut = false;     ///< its level falls to silence
    int32_t level = 0;          ///< gain in steps of 1 / ramp, while sounding
    int32_t fadeStep = 1;       ///< steps its level falls by per sample while fading out
    int64_t nextPosition = 0;   ///< while sounding: the position it plays next
    int64_t crossFrom = 0;      ///< while crossing over: the old position, played on
    int32_t crossLeft = 0;      ///< samples left of the crossover
};

class LinePlayer {
public:
    static constexpr int kVoices = 8;
    /// Voices fading out after a release, a jump or being taken for a new
    /// line: kept apart so that a line never waits for a slot to fade.
    static constexpr int kTails = 16;
    static constexpr int kMemorySize = 512;
    static constexpr int kKeys = 128;

    /// Stores the rate and the plug-in's latency and silences every voice.
    /// The key memory and the clocks are kept.
    void prepare(double sampleRate, int32_t latencySamples);

    /// Silences every voice and forgets the held keys, so that no score is
    /// kept alive for a player that does not run (`heldSerials` says "none"
    /// for every voice). The key memory and clocks are kept.
    void silence() noexcept;

    /// Adds a note to the key memory by the ring rule: the slots fill up,
    /// then the oldest slot is overwritten first.
    void remember(const MemoryNote& note) noexcept;

    /// Copies the key memory, oldest note first, into `out` (room for
    /// `kMemorySize` notes); returns how many it wrote.
    int32_t snapshotMemory(MemoryNote* out) const noexcept;

    /// Replaces the key memory with `notes`, oldest first; of more than
    /// `kMemorySize` only the newest are kept. The next key then evicts the
    /// oldest note, as if the notes had been played in that order.
    void restoreMemory(const MemoryNote* notes, int32_t count) noexcept;

    /// The status as the audio thread last wrote it; any thread may call it.
    PlayerStatus status() const noexcept;

    /// The serial of each voice's and each fading tail's score, what the
    /// player still holds after its last block; the largest uint64 for a slot
    /// that is not playing. Audio thread: the processor marks these in its
    /// score reader so that exactly these older scores outlive the player's
    /// idle spells.
    std::array<uint64_t, kVoices + kTails> heldSerials() const noexcept;

    /// One audio block: handles the key events in the order given, then adds
    /// the sounding voices into the output (never clears it). `score` may be
    /// null. No lock, no allocation.
    void process(const LineScore* score, const HostPosition& position, const KeyEvent* events, int32_t eventCount,
                 float* const* output, int32_t channelCount, int32_t sampleCount) noexcept;

    // The state below is read and reset by the processor (memory hand-over
    // and publication); all of it belongs to the audio thread except the
    // atomics.
    int32_t baseKey = 36;
    std::array<MemoryNote, kMemorySize> memory{};
    int32_t memoryCount = 0;
    int32_t memoryWrite = 0;
    int32_t memoryChanges = 0;
    std::array<PlayerVoice, kVoices> voices{};
    std::array<PlayerVoice, kTails> tails{};
    std::array<bool, kKeys> held{};
    double sampleRate = 48000.0;
    int32_t latencySamples = 0;
    int32_t ramp = 384;
    double samplesPerBeat = 24000.0;
    HostPosition position{};
    bool wasPlaying = false;
    bool jumped = true;
    double expectedBeat = 0.0;
    double freeClock = 0.0;
    std::atomic<int32_t> statusLine{-1};
    std::atomic<int32_t> statusSyllable{-1};
    std::atomic<int32_t> statusStep{0};
    std::atomic<bool> statusAlternate{false};

private:
    /// The part of a block that one pass plays: its events, and the samples
    /// from `from` to `to`; a block the host did not split at the loop's
    /// end is played as the part before the wrap and the part after it.
    struct Span {
        enum Part { whole, beforeWrap, afterWrap };
        const KeyEvent* carried; ///< carried over from calls without audio
        int32_t carriedCount;
        const KeyEvent* events;
        int32_t eventCount;
        int32_t from;
        int32_t to;
        int32_t length; ///< the whole block's
        Part part;
    };
    void processSpan(const LineScore* score, const HostPosition& position, const Span& span, float* const* output,
                     int32_t channelCount) noexcept;
    double axisSample(double beat) const noexcept;
    double beatAtOffset(double samples, double blockBeat) const noexcept;
    void handleKeyOff(const LineScore* score, int32_t key, double beat) noexcept;
    double barLineOf(double beat, double tolerance) const noexcept;
    /// Two beats the host reported, around a beat or an offset from the
    /// block's first sample, and where the curves they run on along meet.
    using PastSpan = BeatSpan;
    PastSpan pastSpan(double value, bool byBeat) const noexcept;
    /// The beat at axis sample `x`; `between`, when given, gets the past
    /// span it was read on (invalid where none was).
    double beatAtAxis(double x, PastSpan* between = nullptr) const noexcept;
    /// Decides a waiting key's bar line once the clock knows enough, or when
    /// its line must begin; `holdForLabels` lets it wait for the host's
    /// labels until its take is heard where no line sounds that it may cut.
    /// A key that came after `heldBackFrom`, where a key held back so came,
    /// waits with it.
    void decidePending(const LineScore* score, int32_t key, bool now, bool holdForLabels,
                       double heldBackFrom = std::numeric_limits<double>::infinity()) noexcept;
    /// Where the first key that waits held back for the host's labels came.
    double firstHeldBack() const noexcept;
    /// `barAt`: where the bar line lies on the axis, where a key placed on it
    /// shows it (not a number: where the curve reads it).
    void playKey(const LineScore* score, int32_t key, double r, double now, double e, double tolerance,
                 double barAt = kNoAxis) noexcept;
    std::array<bool, kKeys> keysHeldAcrossLoopStart() const noexcept;
    int32_t hostResendOffset(const Span& span, double from, double to) const noexcept;
    const ScoreLine* playableLine(const LineScore* score, int32_t key) const noexcept;
    void handleKeyOn(const LineScore* score, const KeyEvent& event, double beat, bool wrapped, double blockStart,
                     double tolerance, bool carried) noexcept;
    void releaseAll(bool atWrap = false) noexcept;
    void release(PlayerVoice& voice) noexcept;
    void keyOffVoices(int32_t key, double beat) noexcept;
    /// A keyed line (`fromKey`) sounds no earlier than its key, unless its
    /// take begins within `keyTolerance` beats before the key.
    void startVoice(const LineScore* score, int32_t line, const LineTake* take, double startBeat, int32_t key,
                    bool attach, double at, bool fromKey, double keyTolerance, double barAt = kNoAxis) noexcept;
    void chain(double blockEnd) noexcept;
    void keepInPlaceWhileStopped(double lastSamplesPerBeat) noexcept;
    void followHost(double blockStart) noexcept;
    void recutOverlaps() noexcept;
    double tempoSlack(double lastSamplesPerBeat) const noexcept;
    int64_t cutBefore(const LineTake& earlier, double earlierBar, const LineTake& later,
                      double laterBar) const noexcept;
    void stopVoiceAt(PlayerVoice& voice, int64_t at) noexcept;
    int64_t hostPositionOf(const PlayerVoice& voice, double at) const noexcept;
    bool fadesOutAcross(const PlayerVoice& v, double at) const noexcept;
    void mixVoice(PlayerVoice& voice, double blockStart, float* const* output, int32_t channelCount,
                  int32_t sampleCount) noexcept;
    void publishStatus(double at) noexcept;
    bool waitsToChain(const PlayerVoice& voice) const noexcept;

    double blockStart = 0.0; ///< axis sample of the current block's first sample
    TempoCurve curve{};      ///< how the beat moves with the samples in this block
    /// Whether the position's past beats place the bar lines behind the
    /// block's first beat (and, remembered from a loop's last pass, those
    /// after it).
    bool usePast = false;
    int32_t spanSamples = 0; ///< the samples the current pass plays
    /// A key held while the clock cannot yet tell which side of a bar line
    /// it lies: its place on the axis and the beat it first read as.
    struct PendingKey {
        bool waiting = false;
        double at = 0.0;
        double beat = 0.0;
        /// Held back for the host's labels past the block in which a line
        /// before would have begun its cut: keys after it wait with it.
        bool heldBack = false;
        /// Handed over in a call without audio: it counts at the block's
        /// first sample.
        bool carried = false;
        /// Where it read, and the bar line it was on, when a line before
        /// would have begun its cut (not a number until then).
        double cutRead = std::numeric_limits<double>::quiet_NaN();
        double cutBar = std::numeric_limits<double>::quiet_NaN();
    };
    std::array<PendingKey, kKeys> pending{};
    /// The last key a bar line was decided for, in the order the keys came:
    /// a later key that may lie after that bar line waits on while the
    /// earlier one's line holds it.
    struct DecidedKey {
        int32_t key = -1;
        double at = 0.0;
        double bar = 0.0;
    };
    DecidedKey lastDecided{};
    /// Where the loop last wrapped on the axis (minus infinity: not since the
    /// axis last started afresh).
    double wrapAxis = -std::numeric_limits<double>::infinity();
    double wrapReach = kWrapSamples; ///< how many samples after it a key is sent at it
    /// Where the loop start lies on the axis since that wrap.
    double loopStartAxis = -std::numeric_limits<double>::infinity();
    double loopEndAfterWrap = 0.0; ///< samples from a split to the loop's end
    /// The clock put a wrap in the last block's last samples, and the player
    /// left it to this block's first sample.
    bool wrapDeferred = false;
    /// A block wrapped where the host sent its held keys again, ahead of the
    /// clock's wrap, which lies up to `wrapAheadReach` samples on from this
    /// block's first.
    bool wrappedAhead = false;
    double wrapAheadReach = 0.0;
    /// A block wrapped where the host sent its held keys again, less than a
    /// latency ago: the clock's label has yet to reach that wrap.
    bool hostWrapped = false;
    /// Keys held across the loop start at a wrap, held until the host
    /// strikes them again on its own wrap, up to `resendUntil` on the axis.
    std::array<bool, kKeys> awaitingResend{};
    bool anyAwaitingResend = false;
    double resendUntil = 0.0;
    /// Key events of calls without audio, for the next block's first sample.
    static constexpr int kCarried = 1024;
    std::array<KeyEvent, kCarried> carried{};
    int32_t carriedCount = 0;
    int32_t lastBlockSamples = 0;
};

} // namespace qo
