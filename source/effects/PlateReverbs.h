#pragma once
// Plate reverbs on one core: eight parallel damped feedback combs into four
// series all-passes (the Freeverb structure and tuning). A mono plate with
// pre-delay and an optional gate, a backwards swell into the line's first
// syllable, and a stereo plate of two slightly detuned cores.

#include "effects/Effect.h"

#include <array>

namespace qo::fx {

/// One damped feedback comb of a plate call, built afresh for every call.
struct PlateComb {
    std::vector<double> buffer;
    double feedback = 0.0;
    double damping = 0.0;
    uint32_t index = 0;
    /// The damping low-pass's state.
    double store = 0.0;
};

/// One all-pass of a plate call.
struct PlateAllPass {
    std::vector<double> buffer;
    uint32_t index = 0;
};

class Plate final : public Effect {
public:
    Plate(double size, double damping, double wet, double preDelayMs, double gateBeats, int32_t spread = 0);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    /// Comb and all-pass lengths in samples at `sampleRate`, in tuning order.
    std::array<int32_t, 8> combLengths(double sampleRate) const noexcept;
    std::array<int32_t, 4> allPassLengths(double sampleRate) const noexcept;

    /// Room size: longer combs ring longer (feedback 0.7 to 0.98).
    const double size;
    /// High damping in the combs' feedback.
    const double damping;
    /// Reverb level: the reverb is added as 3 x `wet`.
    const double wet;
    /// Delay of the voice into the reverb.
    const double preDelayMs;
    /// Hold of the tail after the voice falls silent, in beats; 0 or less:
    /// no gate.
    const double gateBeats;
    /// Added to every tuning length, to detune one plate from another.
    const int32_t spread;

private:
    /// The reverb alone (no dry signal, no gate) of `in`.
    std::vector<float> reverb(const std::vector<float>& in, const FxContext& context) const;
};

/// A backwards reverb of the line's first sung syllable that swells into it.
class ReverseSwell final : public Effect {
public:
    ReverseSwell(double size, double gain);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const double size;
    const double gain;
};

/// Two plates on the mid, one per side, whose tunings differ by 23 samples
/// so the sides decorrelate into width.
class StereoPlate final : public StereoEffect {
public:
    StereoPlate(double size, double wet);
    std::vector<std::vector<float>> process(const std::vector<std::vector<float>>& channels,
                                            const FxContext& context) const override;

    const double size;
    const double wet;
};

} // namespace qo::fx
