#pragma once
// Movement on the voice: drifting copies, a swept resonant filter, beat
// repeats, a tape stop and two stereo effects (auto-pan, wide chorus). Most
// of them follow the song's bar grid, so two takes move together wherever
// they start.

#include "effects/Effect.h"

namespace qo::fx {

/// Linear interpolation of `signal` at the fractional index `x`; 0 where the
/// pair of neighbours does not lie wholly inside the signal.
double readInterpolated(const std::vector<float>& signal, double x) noexcept;

/// Three copies of the voice on slowly drifting delays around 7 ms, each with
/// a slight 6.1 Hz wobble, as the string and choir ensembles did.
class Ensemble final : public Effect {
public:
    explicit Ensemble(double mix);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const double mix;
};

/// A resonant low-pass that opens from `lowHz` at every multiple of
/// `periodBars` to `highHz` half a period later, exponentially.
class FilterSweep final : public Effect {
public:
    FilterSweep(double periodBars, double lowHz, double highHz, double q);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const double periodBars;
    const double lowHz;
    const double highHz;
    const double q;
};

/// The last `sixteenths` sixteenths of every `periodBars` bars replay the
/// first sixteenth of that tail over and over, each repeat faded in and out
/// over 2 ms so the cuts do not click.
class BeatRepeat final : public Effect {
public:
    BeatRepeat(int32_t periodBars, int32_t sixteenths);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const int32_t periodBars;
    const int32_t sixteenths;
};

/// The line's last syllable slows from normal speed to a standstill over
/// its own length, then 60 ms of silence.
class TapeStop final : public Effect {
public:
    TapeStop() = default;
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;
};

/// Pans the voice (the mid of its channels) from side to side once every
/// `periodBeats` beats on the song's grid; `depth` below 1 never reaches
/// either side fully.
class AutoPan final : public StereoEffect {
public:
    explicit AutoPan(double periodBeats, double depth = 0.8);
    std::vector<std::vector<float>> process(const std::vector<std::vector<float>>& channels,
                                            const FxContext& context) const override;

    const double periodBeats;
    const double depth;
};

/// Two drifting copies of the mid around 9 ms, one on each side, over the
/// channels as they came.
class WideChorus final : public StereoEffect {
public:
    explicit WideChorus(double mix);
    std::vector<std::vector<float>> process(const std::vector<std::vector<float>>& channels,
                                            const FxContext& context) const override;

    const double mix;
};

} // namespace qo::fx
