#pragma once
// A late-1970s speech chip: the take analysed at 8 kHz in 25 ms frames into
// ten coarsely quantised reflection coefficients, a voicing decision and a
// gain, and spoken again by a chirp or noise through a ten-stage lattice at
// a few bits of resolution.

#include "effects/Effect.h"

namespace qo::fx {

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

} // namespace qo::fx
