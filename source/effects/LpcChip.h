#pragma once
// A late-1970s speech chip: the take analysed at 8 kHz in 25 ms frames into
// ten coarsely quantised reflection coefficients, a voicing decision and a
// gain, and spoken again by a chirp or noise through a ten-stage lattice at
// a few bits of resolution.

#include "effects/Effect.h"

#include <array>

namespace qo::fx {

/// One 25 ms frame as the chip keeps it.
struct LpcChipFrame {
    double gain = 0.0;
    bool voiced = false;
    /// The quantised reflection coefficients k1 ... k10 (`k[0]` is k1).
    std::array<double, 10> k{};
};

class LpcChip final : public Effect {
public:
    explicit LpcChip(int32_t bits);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    /// Output resolution in bits.
    const int32_t bits;
};

/// Scales `signal` so that its loudest 200-sample block has an RMS of
/// 0.128; a silent signal is left alone.
void normalizeLoudestBlock(std::vector<float>& signal);

/// Codes one analysed frame: the gain in 3 dB steps from the frame's RMS,
/// each reflection coefficient (`reflection[1 ... 10]`, as linear prediction
/// gives them) kept with its stage's few bits, and only the first four kept
/// when the frame is not voiced.
LpcChipFrame codeLpcChipFrame(const std::vector<double>& reflection, double rms, bool voiced);

/// Speaks `frames`, 200 samples each, through the chip's lattice at 8 kHz:
/// `length` samples at `bits` bits (silent past the last frame), with the
/// pitch read from the context's `pitchAt` once a period and the noise
/// seeded by its `seed`.
std::vector<float> speakLpcChipFrames(const std::vector<LpcChipFrame>& frames, int64_t length, int32_t bits,
                                      const FxContext& context);

} // namespace qo::fx
