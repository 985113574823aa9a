#pragma once
// Tempo-synced echoes: a mono beat delay with a filtered, optionally driven
// feedback path, a stereo ping-pong, and the segment mask that lets only
// chosen spans of a take into an effect.

#include "effects/Effect.h"

namespace qo {

/// A gain curve of `length` samples that is 1 inside `spans` (absolute
/// positions, taken relative to the context's `startSample`) and 0 outside,
/// with 5 ms linear ramps inside each span's edges. Overlapping spans take
/// the larger value; spans outside the buffer leave it untouched.
std::vector<float> segmentMask(int64_t length, const FxContext& context,
                               const std::vector<std::pair<int64_t, int64_t>>& spans);

namespace fx {

/// Echo distance in samples for `beats` at the context's tempo, at least one
/// sample.
int64_t beatDelaySamples(double beats, const FxContext& context) noexcept;

/// A mono echo `beats` apart on the song's tempo. Its repeats lose their
/// lows and highs on every pass (one-pole filters in the feedback path) and
/// may be saturated, as tape and bucket-brigade echoes do.
class BeatDelay final : public Effect {
public:
    BeatDelay(double beats, double feedback, double wet, double lowPassHz, bool drive, bool lastSyllableOnly);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const double beats;
    const double feedback;
    const double wet;
    const double lowPassHz;
    const double highPassHz;
    /// Saturate the feedback so repeats thicken and fall apart.
    const bool drive;
    /// Feed only the line's last sung syllable into the echo (an echo throw).
    const bool lastSyllableOnly;
};

/// A stereo echo of the mid signal that bounces from left to right, each
/// repeat filtered once more.
class PingPong final : public StereoEffect {
public:
    PingPong(double beats, double feedback, double wet, double lowPassHz, double highPassHz);
    std::vector<std::vector<float>> process(const std::vector<std::vector<float>>& channels,
                                            const FxContext& context) const override;

    const double beats;
    const double feedback;
    const double wet;
    const double lowPassHz;
    const double highPassHz;
};

} // namespace fx
} // namespace qo
