#include "effects/Talkbox.h"

#include "dsp/Dsp.h"
#include "dsp/RenderCancel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qo::fx {

Talkbox::Talkbox(CarrierKind carrier_, int32_t order_, double hiss_, int32_t octave_)
    : carrier(carrier_), order(order_), hiss(hiss_), octave(octave_)
{
}

size_t Talkbox::frameLength(double sampleRate) noexcept
{
    const auto length = static_cast<size_t>(std::max(sampleRate * 0.016, 0.0)) & ~static_cast<size_t>(1);
    // Two samples at least, so the hop never stalls at absurdly low rates.
    return std::max<size_t>(length, 2);
}

std::vector<float> Talkbox::process(const std::vector<float>& in, const FxContext& context) const
{
    const size_t n = in.size();
    if (n == 0)
        return {};
    const double sr = context.sampleRate;
    const size_t frame = frameLength(sr);
    const size_t hop = frame / 2;

    // A periodic Hann window: at a hop of half a frame the windows sum to 1,
    // so the overlapping frames add up without a ripple.
    std::vector<double> window(frame);
    for (size_t k = 0; k < frame; ++k)
        window[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(frame));

    std::vector<float> out(n);
    bool cancelled = false;
    detail::withCarrierKind(carrier, [&]<CarrierKind Kind>() {
        Excitation<Kind> source(octave, context);
        // The frame's span of the excitation and of the overlap-added output,
        // both starting at the frame's first sample. Past the input's end the
        // excitation is zero and the output is dropped.
        std::vector<double> excitation(frame, 0.0);
        std::vector<double> sum(frame, 0.0);
        std::vector<double> analysis(frame);
        std::vector<double> synthesis(frame);
        const auto p = static_cast<size_t>(std::max(order, 0));
        auto air = dsp::highPass(5000.0, 0.7, sr);
        double deemphasis = 0.0;
        // Renders excitation samples from index `from` on into `to`.
        size_t rendered = 0;
        const auto renderUpTo = [&](size_t end, double* to) {
            const size_t count = std::min(end, n) > rendered ? std::min(end, n) - rendered : 0;
            source.render(count, to);
            std::fill(to + count, to + (end - rendered), 0.0);
            rendered = end;
        };
        renderUpTo(frame, excitation.data());

        for (size_t s = 0; s < n; s += hop) {
            if (s > 0 && renderCancelled()) {
                cancelled = true;
                return;
            }
            // Pre-emphasis starts afresh in every frame.
            double previous = 0.0;
            for (size_t k = 0; k < frame; ++k) {
                const double v = s + k < n ? static_cast<double>(in[s + k]) : 0.0;
                analysis[k] = (v - 0.95 * previous) * window[k];
                previous = v;
            }
            const auto lp = dsp::lpc(analysis, order);
            const double gain = std::sqrt(lp.error / static_cast<double>(frame));
            const double* a = lp.predictor.data();

            // All-pole synthesis of the carrier, from rest in every frame.
            // The feedback sum runs from the oldest tap to the newest, so
            // most of it is done before the previous output is known.
            for (size_t k = 0; k < frame; ++k) {
                double feedback = 0.0;
                for (size_t j = std::min(p, k); j >= 1; --j)
                    feedback += a[j] * synthesis[k - j];
                synthesis[k] = gain * excitation[k] - feedback;
                sum[k] += synthesis[k] * window[k];
            }

            // No later frame reaches the first hop any more: de-emphasise it,
            // mix in the voice's hiss and hand it out.
            const size_t done = std::min(hop, n - s);
            for (size_t k = 0; k < done; ++k) {
                deemphasis = 0.95 * deemphasis + sum[k];
                out[s + k] = static_cast<float>(air.process(in[s + k]) * hiss + deemphasis * 1.5);
            }
            std::copy(sum.begin() + static_cast<std::ptrdiff_t>(hop), sum.end(), sum.begin());
            std::fill(sum.begin() + static_cast<std::ptrdiff_t>(frame - hop), sum.end(), 0.0);
            std::copy(excitation.begin() + static_cast<std::ptrdiff_t>(hop), excitation.end(), excitation.begin());
            renderUpTo(s + hop + frame, excitation.data() + (frame - hop));
        }
    });
    if (cancelled)
        return std::vector<float>(n, 0.0f);
    return out;
}

} // namespace qo::fx
