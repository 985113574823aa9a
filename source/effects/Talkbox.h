#pragma once
// The talkbox: a pitch-following carrier spoken through the voice's own
// mouth-and-throat filter, estimated by linear prediction every 8 ms.

#include "effects/Effect.h"
#include "effects/Vocoder.h"

namespace qo::fx {

/// Unlike the vocoder's fixed bands, each short frame keeps the voice's full
/// spectral envelope, so formants come through sharply.
class Talkbox final : public Effect {
public:
    Talkbox(CarrierKind carrier, int32_t order, double hiss, int32_t octave);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    /// Analysis frame length at `sampleRate`: 16 ms rounded down to an even
    /// count; frames start every half frame.
    static size_t frameLength(double sampleRate) noexcept;

    const CarrierKind carrier;
    /// Linear-prediction order.
    const int32_t order;
    /// Level of the voice above 5000 Hz added to the output.
    const double hiss;
    /// Carrier pitch shift in octaves.
    const int32_t octave;
};

} // namespace qo::fx
