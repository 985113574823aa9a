#pragma once
// The effect interfaces shared by the character, motion and space stages.
//
// Effects are immutable: every parameter is fixed at construction and
// `process` is const and keeps nothing between calls, so one object serves
// every take on every render thread at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qo {

/// What an effect knows of the take it processes.
struct FxContext {
    /// Sample rate of the take in Hz.
    double sampleRate = 48000.0;
    /// Song tempo in beats per minute.
    double bpm = 120.0;
    /// Absolute position of buffer index 0, on the timed phones' time axis.
    int64_t startSample = 0;
    /// The take's seed, as the voice engine received it.
    int32_t seed = 0;
    /// Absolute (start, end) spans of the line's last sung syllable, ascending.
    std::vector<std::pair<int64_t, int64_t>> lastSyllableSpans;
    /// The same for the line's first sung syllable.
    std::vector<std::pair<int64_t, int64_t>> firstSyllableSpans;
    /// Noise weight of the voice at an absolute sample: 0 voiced, 1 pure noise.
    std::function<double(int64_t)> noiseAt = [](int64_t) { return 0.0; };
    /// Pitch of the voice in Hz at an absolute sample.
    std::function<double(int64_t)> pitchAt = [](int64_t) { return 130.0; };
};

/// A mono effect: one signal in, a new signal out.
class Effect {
public:
    virtual ~Effect() = default;
    virtual std::vector<float> process(const std::vector<float>& in, const FxContext& context) const = 0;
};

/// A multi-channel effect: at least one channel in, a new set of channels out.
class StereoEffect {
public:
    virtual ~StereoEffect() = default;
    virtual std::vector<std::vector<float>> process(const std::vector<std::vector<float>>& channels,
                                                    const FxContext& context) const = 0;
};

namespace fx {

/// Runs its effects one after another, each on the previous one's output,
/// all with the same context.
class Chain final : public Effect {
public:
    explicit Chain(std::vector<std::shared_ptr<const Effect>> effects);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const std::vector<std::shared_ptr<const Effect>> effects;
};

/// The average of the first two channels, or a copy of a single channel.
/// A second channel shorter than the first counts as silent past its end.
std::vector<float> toMono(const std::vector<std::vector<float>>& channels);

/// Two copies of a single channel, or a copy of all channels.
std::vector<std::vector<float>> toStereo(const std::vector<std::vector<float>>& channels);

/// Silences `wet` wherever the dry voice is silent: an envelope follower on
/// the voice (1 ms attack, 4 ms hold, `releaseMs` release) with its threshold
/// 40 dB below the voice's peak.
std::vector<float> voiceGate(std::vector<float> wet, const std::vector<float>& voice, double sampleRate,
                             double releaseMs);

/// Position of an absolute sample in bars of four beats on the song's grid.
inline double barsAt(int64_t sample, double bpm, double sampleRate) noexcept
{
    return static_cast<double>(sample) * bpm / (sampleRate * 240.0);
}

} // namespace fx
} // namespace qo
