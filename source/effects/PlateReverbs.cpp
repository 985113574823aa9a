/*
 * Adds plate reverb to a voice in three ways that share one core. `Plate::reverb` makes the wet
 * signal alone, and `Plate::process` may gate it before adding it to the dry voice. The backwards
 * swell and the stereo plate build temporary ungated plates at wet 1, run `process` and subtract
 * what they fed in, which leaves three times the bare reverb. They therefore rely on `process`
 * passing its input through at unity gain. Filter state lives inside each call, so nothing carries
 * over between takes.
 */
#include "effects/PlateReverbs.h"

#include "effects/DelayEffects.h"
#include "effects/PlateTuning.h"
#include "effects/StereoInput.h"
#include "dsp/RenderCancel.h"

#include <algorithm>
#include <cmath>

namespace qo::fx {

namespace {

/// A tuning length (at 44.1 kHz) at the take's rate.
int32_t tunedLength(int32_t tuning, int32_t spread, double sampleRate) noexcept
{
    // The spread is added before scaling, so a detune of 23 becomes about 25 samples at 48 kHz and
    // lasts equally long at either rate.
    const double length = static_cast<double>(tuning + spread) * (sampleRate / 44100.0);
    // At least one sample, because `reverb` reads a buffer before it checks for the wrap and an
    // empty one would be read out of bounds.
    return std::max(1, static_cast<int32_t>(length));
}

} // namespace

Plate::Plate(double size_, double damping_, double wet_, double preDelayMs_, double gateBeats_, int32_t spread_)
    : size(size_), damping(damping_), wet(wet_), preDelayMs(preDelayMs_), gateBeats(gateBeats_), spread(spread_)
{
}

std::array<int32_t, 8> Plate::combLengths(double sampleRate) const noexcept
{
    std::array<int32_t, 8> lengths{};
    for (size_t k = 0; k < lengths.size(); ++k)
        lengths[k] = tunedLength(tables::plateCombTuning[k], spread, sampleRate);
    return lengths;
}

std::array<int32_t, 4> Plate::allPassLengths(double sampleRate) const noexcept
{
    std::array<int32_t, 4> lengths{};
    for (size_t k = 0; k < lengths.size(); ++k)
        lengths[k] = tunedLength(tables::plateAllPassTuning[k], spread, sampleRate);
    return lengths;
}

std::vector<float> Plate::reverb(const std::vector<float>& x, const FxContext& context) const
{
    std::vector<PlateComb> combs;
    // A size of 0.5 gives a feedback of 0.84. From a size of about 1.07 the feedback reaches 1 and
    // the combs no longer decay.
    for (const int32_t length : combLengths(context.sampleRate))
        combs.push_back({std::vector<double>(static_cast<size_t>(length)), size * 0.28 + 0.7, damping * 0.4});
    std::vector<PlateAllPass> allPasses;
    for (const int32_t length : allPassLengths(context.sampleRate))
        allPasses.push_back({std::vector<double>(static_cast<size_t>(length))});
    const auto preDelay = static_cast<uint64_t>(preDelayMs * context.sampleRate / 1000.0);

    const size_t n = x.size();
    std::vector<float> w(n);
    for (size_t i = 0; i < n; ++i) {
        // An abandoned render's take is never heard: the rest stays dry.
        if (renderCancelledAt(i))
            return w;
        // Scaled down because the combs build up: at feedback 0.84 a steady input of 1 settles at
        // 0.015 / 0.16, about 0.094 per comb or 0.75 for all eight.
        const double v = 0.015 * (i >= preDelay ? static_cast<double>(x[i - preDelay]) : 0.0);
        double acc = 0.0;
        for (PlateComb& comb : combs) {
            const double y = comb.buffer[comb.index];
            comb.store = (1.0 - comb.damping) * y + comb.damping * comb.store;
            comb.buffer[comb.index] = comb.store * comb.feedback + v;
            if (++comb.index == comb.buffer.size())
                comb.index = 0;
            // The sum takes the echo as it was before damping; the low-pass acts only on what goes
            // round again.
            acc += y;
        }
        for (PlateAllPass& allPass : allPasses) {
            const double b = allPass.buffer[allPass.index];
            allPass.buffer[allPass.index] = 0.5 * b + acc;
            if (++allPass.index == allPass.buffer.size())
                allPass.index = 0;
            // The input must already be in the buffer here, since `acc` now becomes the next
            // stage's input.
            acc = b - acc;
        }
        w[i] = static_cast<float>(acc);
    }
    return w;
}

std::vector<float> Plate::process(const std::vector<float>& x, const FxContext& context) const
{
    std::vector<float> w = reverb(x, context);

    if (gateBeats > 0.0) {
        // The gate follows the dry voice, not the reverb: open while the voice
        // sounds and for `gateBeats` after, then a 10 ms fade. It starts
        // closed, so nothing rings before the voice.
        float peak = 1e-9f;
        for (const float v : x)
            peak = std::max(peak, std::abs(v));
        // Relative to the take's own peak, so a quiet take gates like a loud one: a peak of 0.5
        // opens above 0.01.
        const float threshold = peak * 0.02f;
        // Half a beat at 120 bpm and 48 kHz holds for 12000 samples. A hold that rounds to 0 keeps
        // the gate shut throughout.
        const auto hold = static_cast<int32_t>(std::floor(gateBeats * 60.0 / context.bpm * context.sampleRate + 0.5));
        const double step = 1.0 / (context.sampleRate * 0.01);
        double level = 0.0;
        int32_t counter = 0;
        for (size_t j = 0; j < x.size(); ++j) {
            if (std::abs(x[j]) > threshold)
                counter = hold;
            else if (counter > 0)
                --counter;
            // Opens in one step but closes gradually; a loud sample during the fade jumps straight
            // back to 1.
            level = counter > 0 ? 1.0 : std::max(level - step, 0.0);
            w[j] = static_cast<float>(w[j] * level);
        }
    }

    // The wet buffer becomes the output in place.
    for (size_t i = 0; i < x.size(); ++i)
        w[i] = static_cast<float>(x[i] + w[i] * wet * 3.0);
    return w;
}

ReverseSwell::ReverseSwell(double size_, double gain_) : size(size_), gain(gain_) {}

std::vector<float> ReverseSwell::process(const std::vector<float>& x, const FxContext& context) const
{
    // Without a first syllable nothing enters the reverb; skip its cost.
    if (context.firstSyllableSpans.empty())
        return x;
    const size_t n = x.size();
    const std::vector<float> mask = segmentMask(static_cast<int64_t>(n), context, context.firstSyllableSpans);
    std::vector<float> reversed(n);
    for (size_t j = 0; j < n; ++j)
        reversed[j] = x[n - 1 - j] * mask[n - 1 - j];
    // Reverb the syllable played backwards, keep only the reverb, and turn it
    // round again: the tail now rises into the syllable's onset.
    const Plate plate(size, 0.3, 1.0, 0.0, 0.0, 0);
    const std::vector<float> p = plate.process(reversed, context);
    std::vector<float> out(n);
    // With 10000 samples and a syllable at 1000 to 1999, the reversed syllable ends at 8999, so
    // its tail from 9000 on lands at 999 and earlier. Tail that would fall before the take's start
    // is lost.
    for (size_t i = 0; i < n; ++i) {
        const float tail = p[n - 1 - i] - reversed[n - 1 - i];
        out[i] = static_cast<float>(x[i] + static_cast<double>(tail) * gain);
    }
    return out;
}

StereoPlate::StereoPlate(double size_, double wet_) : size(size_), wet(wet_) {}

std::vector<std::vector<float>> StereoPlate::process(const std::vector<std::vector<float>>& channels,
                                                     const FxContext& context) const
{
    const StereoInput input(channels);
    const std::vector<float>& mono = input.mid();
    const size_t n = mono.size();
    const Plate leftPlate(size, 0.45, 1.0, 12.0, 0.0, 0);
    const Plate rightPlate(size, 0.45, 1.0, 12.0, 0.0, 23);
    // Each side's plate output becomes that side in place.
    std::vector<float> left = leftPlate.process(mono, context);
    std::vector<float> right = rightPlate.process(mono, context);
    for (size_t i = 0; i < n; ++i) {
        const float leftTail = left[i] - mono[i];
        const float rightTail = right[i] - mono[i];
        // The left side is indexed directly, so the mid must not be longer than it; a shorter
        // right side reads as silence.
        left[i] = static_cast<float>(input.left[i] + static_cast<double>(leftTail) * wet);
        right[i] = static_cast<float>(input.rightAt(i) + static_cast<double>(rightTail) * wet);
    }
    return twoChannels(std::move(left), std::move(right));
}

} // namespace qo::fx
