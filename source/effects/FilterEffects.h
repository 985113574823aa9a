#pragma once
// Filter and short-delay colourings: equaliser, comb, flanger, phaser and
// ring modulator.

#include "effects/Effect.h"

namespace qo::fx {

/// One peaking band of the equaliser.
struct PeakBand {
    double gainDb = 0.0;
    double q = 1.0;
    double hz = 1000.0;
};

/// A 12 dB/octave high-pass and low-pass (Q 0.7, 0 Hz = off), then any
/// peaking bands.
class Eq final : public Effect {
public:
    Eq(double lowCutHz, double highCutHz);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const double lowCutHz;
    const double highCutHz;
    const std::vector<PeakBand> peaks;
};

/// A short feedback comb mixed with the dry voice, with an optional slap
/// echo of the dry voice a whole number of sixteenths later.
class Comb final : public Effect {
public:
    Comb(double delayMs, double feedback, double mix);
    Comb(double delayMs, double feedback, double mix, int32_t slapSixteenths, double slapLevel);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const double delayMs;
    const double feedback;
    const double mix;
    const int32_t slapSixteenths;
    const double slapLevel;
};

/// A feedback flanger whose delay sweeps from 0.4 ms at every multiple of
/// `periodBars` on the song's grid to `depthMs` + 0.4 ms half a period later.
class Flanger final : public Effect {
public:
    explicit Flanger(double periodBars);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const double periodBars;
    const double depthMs;
    const double feedback;
};

/// Six first-order all-passes with feedback, swept exponentially from
/// `lowHz` at every multiple of `periodBars` to `highHz` half a period later.
class Phaser final : public Effect {
public:
    explicit Phaser(double periodBars);
    Phaser(double periodBars, double mix);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const double periodBars;
    const double lowHz;
    const double highHz;
    const double feedback;
    const double mix;
};

/// Ring modulation by a sine at `hz` after a fixed mid lift (1100 Hz,
/// +6 dB), saturated by tanh and normalised so full scale stays full scale.
class RingMod final : public Effect {
public:
    RingMod(double hz, double drive);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const double hz;
    const double drive;
};

/// 0 at every multiple of `periodBars` on the song's bar grid, 1 half a
/// period later, following a raised cosine.
double sweepAt(int64_t sample, double periodBars, const FxContext& context) noexcept;

} // namespace qo::fx
