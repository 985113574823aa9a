/*
 * Five mono effects run one pass over the take, sample by sample, building their filter states and
 * delay lines as locals so that nothing carries over to the next call. Flanger and Phaser take
 * their movement from `sweepAt`, which works on absolute positions, so their sweep stays on the
 * song grid wherever the buffer starts. Comb and Flanger keep a delay line as long as the take and
 * index it directly, without wrapping. A cancelled render returns the output written so far, with
 * zeros after it.
 */
#include "effects/FilterEffects.h"

#include "dsp/Dsp.h"
#include "dsp/RenderCancel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qo::fx {

double sweepAt(int64_t sample, double periodBars, const FxContext& context) noexcept
{
    // At 120 bpm and 48000 Hz a bar is 96000 samples, so with a period of 4 bars sample 192000
    // lies at bar 2 and gives 0.5 - 0.5 * cos(pi) = 1.
    const double bars = barsAt(sample, context.bpm, context.sampleRate);
    return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * bars / periodBars);
}

Eq::Eq(double lowCutHz_, double highCutHz_) : lowCutHz(lowCutHz_), highCutHz(highCutHz_) {}

std::vector<float> Eq::process(const std::vector<float>& in, const FxContext& context) const
{
    // Biquads change as they run, so each call builds its own set; sharing them would mix the
    // takes of different threads.
    std::vector<dsp::Biquad> stages;
    if (lowCutHz > 0.0)
        stages.push_back(dsp::highPass(lowCutHz, 0.7, context.sampleRate));
    if (highCutHz > 0.0)
        stages.push_back(dsp::lowPass(highCutHz, 0.7, context.sampleRate));
    for (const auto& band : peaks)
        stages.push_back(dsp::peaking(band.hz, band.q, band.gainDb, context.sampleRate));
    if (stages.empty())
        return in;

    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (renderCancelledAt(i))
            return out;
        double x = in[i];
        // The cascade passes doubles from stage to stage and rounds to float once, at the end.
        for (auto& stage : stages)
            x = stage.process(x);
        out[i] = static_cast<float>(x);
    }
    return out;
}

// With 0 sixteenths the slap stays off, so the level of 0.3 has no effect.
Comb::Comb(double delayMs_, double feedback_, double mix_) : Comb(delayMs_, feedback_, mix_, 0, 0.3) {}

Comb::Comb(double delayMs_, double feedback_, double mix_, int32_t slapSixteenths_, double slapLevel_)
    : delayMs(delayMs_), feedback(feedback_), mix(mix_), slapSixteenths(slapSixteenths_), slapLevel(slapLevel_)
{
}

std::vector<float> Comb::process(const std::vector<float>& in, const FxContext& context) const
{
    const size_t n = in.size();
    // Rounded to the nearest sample and held at 1 or more, since a delay of 0 would read `comb[i]`
    // while it is being computed.
    const auto delay =
        static_cast<size_t>(std::max(1.0, std::floor(delayMs * context.sampleRate / 1000.0 + 0.5)));
    // A sixteenth is a quarter of a beat: 3 of them at 120 bpm and 48000 Hz give 3 * 0.5 * 0.25 *
    // 48000 = 18000 samples.
    const size_t slap = slapSixteenths > 0
                            ? static_cast<size_t>(std::floor(slapSixteenths * 60.0 / context.bpm * 0.25 *
                                                                 context.sampleRate +
                                                             0.5))
                            : 0;
    // The comb's own gain peaks at 1 / (1 - feedback); scaling by
    // (1 - feedback) keeps its ringing at the dry voice's level.
    const double wet = mix * (1.0 - feedback);

    std::vector<double> comb(n);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        if (renderCancelledAt(i))
            return out;
        const double x = in[i];
        comb[i] = x + (i >= delay ? comb[i - delay] * feedback : 0.0);
        // The slap reads the input rather than `comb`, so it sounds once and never enters the
        // feedback.
        const double slapped = slap > 0 && i >= slap ? in[i - slap] * slapLevel : 0.0;
        out[i] = static_cast<float>(x * (1.0 - mix) + wet * comb[i] + slapped);
    }
    return out;
}

Flanger::Flanger(double periodBars_) : periodBars(periodBars_), depthMs(3.0), feedback(0.6) {}

std::vector<float> Flanger::process(const std::vector<float>& in, const FxContext& context) const
{
    const size_t n = in.size();
    std::vector<double> line(n);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        if (renderCancelledAt(i))
            return out;
        const double sweep = sweepAt(context.startSample + static_cast<int64_t>(i), periodBars, context);
        // The delay runs from 0.4 to 3.4 ms, which is 19.2 to 163.2 samples at 48000 Hz.
        const double delay = (sweep * depthMs + 0.4) * context.sampleRate / 1000.0;
        const double position = static_cast<double>(i) - delay;
        const auto j = static_cast<int64_t>(position);
        double tap = 0.0;
        // Until the delay fits inside the take there is nothing to read, and the tap stays silent.
        if (j >= 1) {
            const auto k = static_cast<size_t>(j);
            tap = line[k] + (line[std::min(i, k + 1)] - line[k]) * (position - static_cast<double>(j));
        }
        // The line stores the input plus the fed-back tap, so it must be written after the tap is
        // read.
        line[i] = tap * feedback + in[i];
        out[i] = static_cast<float>((in[i] + tap) * 0.6);
    }
    return out;
}

Phaser::Phaser(double periodBars_) : Phaser(periodBars_, 0.5) {}

Phaser::Phaser(double periodBars_, double mix_)
    : periodBars(periodBars_), lowHz(300.0), highHz(2600.0), feedback(0.55), mix(mix_)
{
}

std::vector<float> Phaser::process(const std::vector<float>& in, const FxContext& context) const
{
    constexpr int stageCount = 6;
    double state[stageCount] = {};
    double y = 0.0;
    const double ratio = highHz / lowHz;
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (renderCancelledAt(i))
            return out;
        const double sweep = sweepAt(context.startSample + static_cast<int64_t>(i), periodBars, context);
        // Equal steps of the sweep are equal pitch intervals: halfway, f is 300 * sqrt(2600 /
        // 300), about 883 Hz.
        const double f = lowHz * std::pow(ratio, sweep);
        const double t = std::tan(std::numbers::pi * f / context.sampleRate);
        // This coefficient places each all-pass stage's 90 degree phase shift at f; it is 0 when f
        // is a quarter of the sample rate.
        const double k = (t - 1.0) / (t + 1.0);
        double x = in[i] + feedback * y;
        // Each stage's output becomes the next one's input through `x`, which ends as the
        // cascade's output and is fed back one sample later.
        for (double& s : state) {
            const double stageOut = k * x + s;
            s = x - k * stageOut;
            x = stageOut;
        }
        y = x;
        out[i] = static_cast<float>((1.0 - mix) * in[i] + mix * y);
    }
    return out;
}

RingMod::RingMod(double hz_, double drive_) : hz(hz_), drive(drive_) {}

std::vector<float> RingMod::process(const std::vector<float>& in, const FxContext& context) const
{
    auto mids = dsp::peaking(1100.0, 0.8, 6.0, context.sampleRate);
    // `drive` must not be 0, where this gain would be infinite. The output never exceeds `norm` in
    // size, however far the mid lift raises the input.
    const double norm = 1.0 / std::tanh(drive);
    const double phaseStep = 2.0 * std::numbers::pi * hz / context.sampleRate;
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (renderCancelledAt(i))
            return out;
        const double m = mids.process(in[i]);
        // The phase is computed from the index, not accumulated, so rounding errors do not build
        // up; it starts at 0 with the buffer.
        out[i] = static_cast<float>(std::tanh(std::sin(phaseStep * static_cast<double>(i)) * m * drive) * norm);
    }
    return out;
}

} // namespace qo::fx
