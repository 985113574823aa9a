#pragma once
// The preview's drum groove: eight short synthesised sounds, made once per
// sample rate, and a sixteenth-note step sequencer that mixes them into the
// audio block without allocating.

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qo {

/// One sound's row of a pattern, as written in the pattern table.
struct DrumRow {
    int32_t sound = 0;
    std::string steps;
};

/// A drum groove of one bar in sixteenths. In a step string 'x' is a full
/// hit, 'o' a hit at half level and any other character is a rest; a row is
/// only played when it has exactly 16 characters.
struct DrumPattern {
    std::string id;
    std::string name;
    std::array<std::string, 8> steps;
    int32_t minBpm = 0;
    int32_t maxBpm = 0;

    DrumPattern() = default;
    /// Puts each row's string at its sound index; rows naming a sound
    /// outside 0 ... 7 are ignored.
    DrumPattern(std::string id, std::string name, const std::vector<DrumRow>& rows, int32_t minBpm, int32_t maxBpm);
};

/// One hit slot: `position` is the next sample of the sound to play,
/// negative while the hit waits for its offset inside the block.
struct DrumHit {
    int32_t sound = 0;
    int32_t position = 0;
    float gain = 0.0f;
    bool active = false;
};

/// The per-sound level of a hit, sounds 0 to 7.
extern const std::array<float, 8> drumSoundGains;

/// The seven built-in patterns; the first ("electro1") is the default.
const std::vector<DrumPattern>& drumPatterns();

/// The pattern with exactly this id, or the default pattern when none has it.
const DrumPattern& findDrumPattern(const std::string& id);

/// Sound 0 ... 7 (kick, snare, clap, closed hat, open hat, cowbell, click,
/// tom) at the given rate; empty for any other index or an unusable rate.
std::vector<float> makeDrumSound(uint32_t index, double sampleRate);

/// A metallic hat: six detuned square waves through a band-pass and a
/// high-pass, decaying with time constant `decay`, 5 x decay seconds long.
std::vector<float> makeHat(double decay, double gain, double sampleRate);

class DrumMachine {
public:
    static constexpr int kSounds = 8;
    static constexpr int kSlots = 64;

    /// Makes all sounds at this rate and silences every hit. Allocates; call
    /// it while the audio callback is not running.
    void prepare(double sampleRate);

    /// Adds one block of drums to the channels. `beat` is the musical
    /// position of the block's first sample. Hits are only scheduled while
    /// `running`; sounding hits always ring out. Allocation- and lock-free.
    void process(const DrumPattern& pattern, bool running, double beat, double samplesPerBeat, double swing,
                 float gain, float* const* channels, int32_t channelCount, int32_t sampleCount) noexcept;

    const std::array<DrumHit, kSlots>& hits() const noexcept { return hits_; }
    const std::vector<float>& sound(int index) const noexcept { return sounds_[static_cast<size_t>(index)]; }

private:
    void schedule(const DrumPattern& pattern, double beat, double samplesPerBeat, double swing, float gain,
                  int32_t sampleCount) noexcept;
    /// Takes the first free slot; false when all are sounding.
    bool addHit(int32_t sound, int32_t position, float gain) noexcept;

    std::array<std::vector<float>, kSounds> sounds_;
    std::array<DrumHit, kSlots> hits_{};
    /// While running: the beat up to which hits are scheduled.
    double scheduledUntil = -std::numeric_limits<double>::infinity();
};

} // namespace qo
