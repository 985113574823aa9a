#pragma once
// Level, compressor, drive, crusher and gate: the simple gain effects.

#include "effects/Effect.h"

#include <string>

namespace qo::fx {

/// Gated RMS normalisation: measures the take in 20 ms blocks, ignores the
/// blocks more than 40 dB below the loudest, and scales the whole take so
/// the rest sit at `targetDb` RMS.
class Level final : public Effect {
public:
    explicit Level(double targetDb);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const double targetDb;
};

/// Feed-forward compressor on the signal's power, without make-up gain.
class Compressor final : public Effect {
public:
    Compressor(double thresholdDb, double ratio, double attackMs, double releaseMs);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const double thresholdDb;
    const double ratio;
    const double attackMs;
    const double releaseMs;
};

/// tanh saturation normalised so that full scale stays full scale.
class Drive final : public Effect {
public:
    explicit Drive(double gain);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const double gain;
};

/// Sample-and-hold at `rateHz` and quantisation to `bits`, the levels taken
/// relative to the take's own peak.
class Crusher final : public Effect {
public:
    Crusher(int32_t rateHz, int32_t bits);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const int32_t rateHz;
    const int32_t bits;
};

/// Chops the take in sixteenth notes of the song's bar grid: "x" opens the
/// gate for that sixteenth, any other character closes it, with 3 ms ramps.
class Gate final : public Effect {
public:
    /// `pattern` must not be empty.
    explicit Gate(const char* pattern);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const std::string pattern;
};

} // namespace qo::fx
