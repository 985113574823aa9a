#pragma once
// The result of one render: per lyric line two rendered takes, the common
// gain and the song laid out as a MIDI clip. Completed by the render worker,
// then published and only read (by the audio thread among others).
//
// Sample positions are int64 on the line's own axis at the score's sample
// rate: 0 is the line's first bar line, negative positions the pickup.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace qo {

/// The most lyric lines a score holds: one for each MIDI key. Lines past
/// them have no key that could play them, so they are not rendered.
inline constexpr std::int32_t kMaxScoreLines = 128;

/// One placed syllable of a take.
struct SungSyllable {
    std::string text;
    std::int32_t step = 0;          ///< step on the line's grid; negative in the pickup
    std::int32_t steps = 0;         ///< steps until the next placed syllable
    bool stressed = false;
    std::int64_t start = std::numeric_limits<std::int64_t>::max();  ///< earliest phone start; MAX without phones
    std::int64_t vowelStart = 0;    ///< start of its (last) vowel phone; 0 without one
    std::int64_t end = std::numeric_limits<std::int64_t>::min();    ///< latest phone end; MIN without phones
    std::int32_t syllable = 0;      ///< index in the line's syllables (the key of the line maps)
    bool phraseEnd = false;         ///< a pause follows its word, or it is the last placed syllable
};

/// One rendered take of one line. All positions are already moved by the
/// onset alignment, like `start`.
struct LineTake {
    std::int32_t bars = 1;
    std::int32_t slotsPerBar = 16;
    std::int32_t pickupSteps = 0;   ///< steps sung before the first bar line
    std::int64_t start = 0;         ///< position of sample 0 of the channels
    std::int64_t firstPhoneStart = 0;
    std::int64_t lastPhoneEnd = 0;
    std::vector<std::vector<float>> channels;   ///< one or two, all of one length
    std::vector<SungSyllable> syllables;
    bool nextPrimary = true;        ///< the next line of the stanza follows with its primary take
    double gate = 0.85;
    float peak = 0.0f;
};

/// One clip note of the score: a line index over a span of beats.
struct KeySpan {
    std::int32_t key = 0;
    double start = 0.0;
    double end = 0.0;
};

struct ScoreLine {
    std::string text;
    std::int32_t stanza = 0;
    std::int32_t next = -1;                 ///< next line of the same stanza, else -1
    std::shared_ptr<LineTake> take;         ///< the primary take
    std::shared_ptr<LineTake> alt;          ///< without a pickup, the same object as `take`
};

struct LineScore {
    double bpm = 120.0;
    double sampleRate = 48000.0;
    std::vector<ScoreLine> lines;           ///< one per non-blank lyric line
    float gain = 1.0f;                      ///< common output gain of all takes
    std::uint64_t serial = 0;               ///< set when the score store publishes it
    std::vector<KeySpan> keySpans;
    double loopStart = 0.0;                 ///< clip loop, in beats
    double loopEnd = 0.0;

    /// The line at `index`, or null when there is none. Called by the
    /// players for every key, so it is a bounds check and nothing more.
    const ScoreLine* line(std::int32_t index) const noexcept;
};

} // namespace qo
