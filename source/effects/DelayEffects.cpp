#include "effects/DelayEffects.h"

#include "dsp/RenderCancel.h"
#include "effects/StereoInput.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace qo {

std::vector<float> segmentMask(int64_t length, const FxContext& context,
                               const std::vector<std::pair<int64_t, int64_t>>& spans)
{
    const int64_t n = std::max<int64_t>(0, length);
    std::vector<float> mask(static_cast<size_t>(n), 0.0f);
    const auto ramp = static_cast<float>(std::max<int32_t>(1, static_cast<int32_t>(context.sampleRate * 0.005)));
    for (const auto& [spanStart, spanEnd] : spans) {
        const int64_t s = std::clamp<int64_t>(spanStart - context.startSample, 0, n);
        const int64_t e = std::clamp<int64_t>(spanEnd - context.startSample, 0, n);
        for (int64_t i = s; i < e; ++i) {
            const float up = std::min(static_cast<float>(i - s) / ramp, 1.0f);
            const float down = std::min(static_cast<float>(e - i) / ramp, 1.0f);
            float& m = mask[static_cast<size_t>(i)];
            m = std::max(m, std::min(up, down));
        }
    }
    return mask;
}

namespace fx {

namespace {

/// The feedback path's tone: a one-pole low-pass, then a one-pole high-pass
/// on its output, so every repeat comes back darker and thinner.
struct FeedbackFilter {
    double a;
    double b;
    double lp = 0.0;
    double hp = 0.0;
    double lpPrev = 0.0;

    FeedbackFilter(double lowPassHz, double highPassHz, double sampleRate) noexcept
        : a(std::exp(-2.0 * std::numbers::pi * lowPassHz / sampleRate)),
          b(std::exp(-2.0 * std::numbers::pi * highPassHz / sampleRate))
    {
    }

    double operator()(double v) noexcept
    {
        lp = (1.0 - a) * v + a * lp;
        hp = b * (hp + lp - lpPrev);
        lpPrev = lp;
        return hp;
    }
};

/// A delay line of `delay` samples as a ring: `read` gives what `write`
/// stored one delay earlier (once a whole delay has been written). Never
/// longer than the signal, since a longer delay is never read back.
class DelayRing {
public:
    DelayRing(size_t delay, size_t signalLength) : ring(std::max<size_t>(1, std::min(delay, signalLength))) {}

    double read() const noexcept { return ring[position]; }

    void write(double v) noexcept
    {
        ring[position] = v;
        if (++position == ring.size())
            position = 0;
    }

private:
    std::vector<double> ring;
    size_t position = 0;
};

} // namespace

int64_t beatDelaySamples(double beats, const FxContext& context) noexcept
{
    const double d = std::floor(beats * 60.0 / context.bpm * context.sampleRate + 0.5);
    // A tempo near zero would put the echo beyond any buffer (and beyond what
    // an integer holds); such an echo is simply never heard.
    if (!(d < static_cast<double>(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    return d < 1.0 ? 1 : static_cast<int64_t>(d);
}

BeatDelay::BeatDelay(double beats_, double feedback_, double wet_, double lowPassHz_, bool drive_,
                     bool lastSyllableOnly_)
    : beats(beats_), feedback(feedback_), wet(wet_), lowPassHz(lowPassHz_), highPassHz(250.0), drive(drive_),
      lastSyllableOnly(lastSyllableOnly_)
{
}

std::vector<float> BeatDelay::process(const std::vector<float>& in, const FxContext& context) const
{
    const size_t n = in.size();
    const auto delay = static_cast<size_t>(beatDelaySamples(beats, context));
    const std::vector<float> mask =
        lastSyllableOnly ? segmentMask(static_cast<int64_t>(n), context, context.lastSyllableSpans)
                         : std::vector<float>{};
    FeedbackFilter filter(lowPassHz, highPassHz, context.sampleRate);
    // The delay line is only ever read one delay back, so a ring of one
    // delay's length holds all of it.
    DelayRing line(delay, n);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        if (renderCancelledAt(i))
            return out;
        const double d = i < delay ? 0.0 : line.read();
        double f = feedback * filter(d);
        if (drive)
            f = std::tanh(1.5 * f) / 1.5;
        const float fed = lastSyllableOnly ? mask[i] * in[i] : in[i];
        line.write(fed + f);
        out[i] = static_cast<float>(in[i] + wet * d);
    }
    return out;
}

PingPong::PingPong(double beats_, double feedback_, double wet_, double lowPassHz_, double highPassHz_)
    : beats(beats_), feedback(feedback_), wet(wet_), lowPassHz(lowPassHz_), highPassHz(highPassHz_)
{
}

std::vector<std::vector<float>> PingPong::process(const std::vector<std::vector<float>>& channels,
                                                  const FxContext& context) const
{
    const StereoInput input(channels);
    const size_t n = input.size();
    const auto delay = static_cast<size_t>(beatDelaySamples(beats, context));
    FeedbackFilter toLeft(lowPassHz, highPassHz, context.sampleRate);
    FeedbackFilter toRight(lowPassHz, highPassHz, context.sampleRate);
    // e feeds the left side's echo, f the right's; each crosses to the other.
    DelayRing e(delay, n);
    DelayRing f(delay, n);
    std::vector<float> left(n);
    std::vector<float> right(n);
    for (size_t i = 0; i < n; ++i) {
        if (renderCancelledAt(i))
            break;
        const double fd = i < delay ? 0.0 : f.read();
        const double ed = i < delay ? 0.0 : e.read();
        const float r = input.rightAt(i);
        const float sum = input.left[i] + r;
        e.write(feedback * toLeft(fd) + 0.5 * sum);
        f.write(toRight(ed));
        left[i] = static_cast<float>(input.left[i] + wet * ed);
        right[i] = static_cast<float>(r + wet * fd);
    }
    return twoChannels(std::move(left), std::move(right));
}

} // namespace fx
} // namespace qo
