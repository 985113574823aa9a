/*
 * Movement comes from reading the input at shifting positions, from sweeping a filter or from
 * changing the balance of two channels. FilterSweep, BeatRepeat and AutoPan derive their position
 * from `barsAt` and so stay locked to the song, Ensemble and WideChorus run free from the buffer's
 * start, and TapeStop follows the syllable spans in the context. The two choruses share
 * `readInterpolated`, which treats everything outside the signal as silence. The stereo effects
 * work from the mid signal of `StereoInput` and return two channels even when cancelled.
 */
#include "effects/MotionEffects.h"

#include "dsp/Meter.h"
#include "dsp/RenderCancel.h"
#include "effects/StereoInput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qo::fx {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

} // namespace

double readInterpolated(const std::vector<float>& signal, double x) noexcept
{
    const double j = std::floor(x);
    // The negated test also turns away NaN. A position needs a right-hand neighbour, so even the
    // exact last index reads as 0, and so does an empty signal.
    if (!(j >= 0.0) || j + 1.0 >= static_cast<double>(signal.size()))
        return 0.0;
    const auto k = static_cast<size_t>(j);
    // Position 2.25 between 0.4 at index 2 and 0.8 at index 3 gives 0.4 + 0.4 * 0.25 = 0.5.
    return signal[k] + (static_cast<double>(signal[k + 1]) - signal[k]) * (x - j);
}

Ensemble::Ensemble(double mix_) : mix(mix_) {}

std::vector<float> Ensemble::process(const std::vector<float>& in, const FxContext& context) const
{
    // Three rates that never line up, a third of a cycle apart at the start.
    constexpr std::array<double, 3> rates{0.61, 0.83, 1.07};
    constexpr double wobble = 38.32743037379547; // 2 pi x 6.1 Hz
    const double sr = context.sampleRate;
    const double msToSamples = sr / 1000.0;
    // The three voices share the wet level: with mix 1 each has a gain of about 0.47.
    const double wetGain = mix * 1.4 / 3.0;
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (renderCancelledAt(i))
            return out;
        const double t = static_cast<double>(i) / sr;
        double sum = 0.0;
        for (size_t k = 0; k < rates.size(); ++k) {
            const auto voice = static_cast<double>(k);
            const double drift = std::sin(twoPi * (t * rates[k] + voice / 3.0));
            const double shake = std::sin(voice + t * wobble);
            // The delay stays between 4.38 and 9.62 ms, so every voice reads earlier input only
            // and the first few milliseconds are dry.
            const double delayMs = 7.0 + 2.5 * drift + 0.12 * shake;
            sum += readInterpolated(in, static_cast<double>(i) - delayMs * msToSamples);
        }
        out[i] = static_cast<float>(in[i] * (1.0 - mix) + sum * wetGain);
    }
    return out;
}

FilterSweep::FilterSweep(double periodBars_, double lowHz_, double highHz_, double q_)
    : periodBars(periodBars_), lowHz(lowHz_), highHz(highHz_), q(q_)
{
}

std::vector<float> FilterSweep::process(const std::vector<float>& in, const FxContext& context) const
{
    // A trapezoidal state-variable low-pass: stable and free of zipper noise
    // when its corner moves, so the coefficients need only follow every 32
    // samples.
    constexpr size_t coefficientEvery = 32;
    // Damping is the inverse of `q`, so `q` must not be 0; a higher value rings more at the
    // corner.
    const double k = 1.0 / q;
    const double ratio = highHz / lowHz;
    double s1 = 0.0;
    double s2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (renderCancelledAt(i))
            return out;
        // Index 0 passes this test, so the coefficients are set before their first use.
        if (i % coefficientEvery == 0) {
            const double bars = barsAt(context.startSample + static_cast<int64_t>(i), context.bpm, context.sampleRate);
            const double sweep = 0.5 - 0.5 * std::cos(twoPi * bars / periodBars);
            // At low sample rates the sweep's top would pass Nyquist, where
            // the prewarped gain turns infinite; the filter stops just below.
            const double f = std::min(lowHz * std::pow(ratio, sweep), 0.49 * context.sampleRate);
            const double g = std::tan(std::numbers::pi * f / context.sampleRate);
            a1 = 1.0 / (1.0 + g * (g + k));
            a2 = g * a1;
            a3 = g * a2;
        }
        // Solves both integrators together for this sample: `w1` is the band-pass and `w2` the
        // low-pass output. The states may be advanced only after both are known, because both read
        // the old ones.
        const double w3 = in[i] - s2;
        const double w1 = a1 * s1 + a2 * w3;
        const double w2 = s2 + a2 * s1 + a3 * w3;
        s1 = 2.0 * w1 - s1;
        s2 = 2.0 * w2 - s2;
        out[i] = static_cast<float>(w2);
    }
    return out;
}

BeatRepeat::BeatRepeat(int32_t periodBars_, int32_t sixteenths_) : periodBars(periodBars_), sixteenths(sixteenths_)
{
}

std::vector<float> BeatRepeat::process(const std::vector<float>& in, const FxContext& context) const
{
    std::vector<float> out = in;
    // A sixteenth in samples: 6000 at 120 bpm and 48000 Hz.
    const auto slice = static_cast<int64_t>(std::floor(15.0 / context.bpm * context.sampleRate + 0.5));
    const auto fade = static_cast<int64_t>(context.sampleRate * 0.002);
    // A slice of 0 would make the remainder below divide by zero.
    if (slice < 1 || in.empty())
        return out;
    const auto n = static_cast<int64_t>(in.size());
    const double period = periodBars;
    // The tail to be replaced starts here, counted in sixteenths from the period's start: 2 bars
    // with a tail of 4 give 28.
    const double edge = period * 16.0 - sixteenths;
    for (int64_t i = 0; i < n; ++i) {
        if (renderCancelledAt(static_cast<size_t>(i)))
            return out;
        const double x = barsAt(context.startSample + i, context.bpm, context.sampleRate) / period;
        // Using floor rather than truncation keeps the position in range for times before the
        // song's zero as well.
        const double pos = (x - std::floor(x)) * period * 16.0;
        if (pos < edge)
            continue;
        // `r` is the distance into the tail, and its remainder picks the place in the tail's first
        // sixteenth. With slices of 6000, r = 13000 gives offset 1000, so the third pass replays
        // the sample 1000 after the tail's start.
        const auto r = static_cast<int64_t>((pos - edge) * static_cast<double>(slice));
        const int64_t start = i - r;
        const int64_t offset = r % slice;
        const int64_t source = start + offset;
        // A tail that began before the buffer has no first sixteenth here.
        if (start < 0 || source >= n)
            continue;
        double gain = 1.0;
        // Each repeat fades in and out over 2 ms to avoid clicks at the joins. If the fade rounds
        // to 0 samples neither branch is taken, so nothing divides by zero.
        if (offset < fade)
            gain = static_cast<double>(offset) / static_cast<double>(fade);
        else if (slice - offset < fade)
            gain = static_cast<double>(slice - offset) / static_cast<double>(fade);
        out[static_cast<size_t>(i)] = static_cast<float>(gain * in[static_cast<size_t>(source)]);
    }
    return out;
}

std::vector<float> TapeStop::process(const std::vector<float>& in, const FxContext& context) const
{
    std::vector<float> out = in;
    const auto n = static_cast<int64_t>(in.size());
    const auto stop = static_cast<int64_t>(context.sampleRate * 0.06);
    for (const auto& [spanStart, spanEnd] : context.lastSyllableSpans) {
        const int64_t a = spanStart - context.startSample;
        const int64_t b = spanEnd - context.startSample;
        const int64_t length = b - a;
        // A span must lie wholly inside the buffer, with at least one sample after it; others are
        // left as they were.
        if (a < 0 || b >= n || length < 2)
            continue;
        // The read head slows linearly from full speed to rest, so it covers
        // half the span's audio in the span's time.
        const double twiceLength = 2.0 * static_cast<double>(length);
        for (int64_t j = 0; j < length; ++j) {
            if (renderCancelledAt(static_cast<size_t>(j)))
                return out;
            const auto jd = static_cast<double>(j);
            // For a span of 1000 samples, j = 500 reads 375 samples in and j = 999 just under 500.
            // The position never falls before `a`, so truncating it is the same as floor.
            const double p = static_cast<double>(a + j) - jd * jd / twiceLength;
            const auto s0 = static_cast<int64_t>(p);
            // Reads come from `in`, not `out`, so audio already slowed or silenced for an earlier
            // span is not picked up again.
            const float here = in[static_cast<size_t>(s0)];
            const float next = in[static_cast<size_t>(std::min(n - 1, s0 + 1))];
            out[static_cast<size_t>(a + j)] =
                static_cast<float>(here + (static_cast<double>(next) - here) * (p - static_cast<double>(s0)));
        }
        // After the stop 60 ms are silenced, or less at the buffer's end, so the voice does not
        // resume at once at full speed.
        std::fill(out.begin() + b, out.begin() + std::min(b + stop, n), 0.0f);
    }
    return out;
}

AutoPan::AutoPan(double periodBeats_, double depth_) : periodBeats(periodBeats_), depth(depth_) {}

std::vector<std::vector<float>> AutoPan::process(const std::vector<std::vector<float>>& channels,
                                                 const FxContext& context) const
{
    // Equal-power panning, lifted by 1.41 so the centre keeps the mono level.
    const StereoInput input(channels);
    const std::vector<float>& mid = input.mid();
    std::vector<float> left(mid.size());
    std::vector<float> right(mid.size());
    for (size_t i = 0; i < mid.size(); ++i) {
        // Leaving the loop instead of returning still delivers two channels of full length, silent
        // from here on.
        if (renderCancelledAt(i))
            break;
        const double beats =
            kBeatsPerBar * barsAt(context.startSample + static_cast<int64_t>(i), context.bpm, context.sampleRate);
        const double s = std::sin(twoPi * beats / periodBeats);
        // The angle runs from 0, all left, to pi / 2, all right. At rest it is pi / 4, where each
        // side gets 0.707 * 1.41, about 1; a depth of 0.5 limits it to pi / 8 to 3 pi / 8.
        const double angle = (s * depth * 0.5 + 0.5) * std::numbers::pi / 2.0;
        left[i] = static_cast<float>(std::cos(angle) * mid[i] * 1.41);
        right[i] = static_cast<float>(std::sin(angle) * mid[i] * 1.41);
    }
    return twoChannels(std::move(left), std::move(right));
}

WideChorus::WideChorus(double mix_) : mix(mix_) {}

std::vector<std::vector<float>> WideChorus::process(const std::vector<std::vector<float>>& channels,
                                                    const FxContext& context) const
{
    const StereoInput input(channels);
    const std::vector<float>& mid = input.mid();
    const double sr = context.sampleRate;
    // The dry part drops only to half at full mix, so the voice keeps its place under the chorus.
    const double dryGain = 1.0 - 0.5 * mix;
    std::vector<float> left(mid.size());
    std::vector<float> right(mid.size());
    for (size_t i = 0; i < mid.size(); ++i) {
        if (renderCancelledAt(i))
            break;
        const double t = static_cast<double>(i) / sr;
        // Both delays swing between 6 and 12 ms, but at different rates and half a cycle apart at
        // the start, so the sides keep drifting against each other.
        const double leftMs = 9.0 + 3.0 * std::sin(twoPi * 0.67 * t);
        const double rightMs = 9.0 + 3.0 * std::sin(twoPi * (0.83 * t + 0.5));
        const auto at = static_cast<double>(i);
        // The delayed part comes from the mid signal while the dry part keeps its own side, which
        // preserves the input's stereo image.
        left[i] = static_cast<float>(readInterpolated(mid, at - sr * leftMs / 1000.0) * mix +
                                     dryGain * input.left[i]);
        right[i] = static_cast<float>(readInterpolated(mid, at - sr * rightMs / 1000.0) * mix +
                                      dryGain * input.rightAt(i));
    }
    return twoChannels(std::move(left), std::move(right));
}

} // namespace qo::fx
