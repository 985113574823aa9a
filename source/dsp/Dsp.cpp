#include "dsp/Dsp.h"
#include "dsp/RenderCancel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace qo::dsp {

namespace {

struct Trig {
    double cosw;
    double sinw;
};

/// Every design takes its frequency through here. A cut-off at or past the
/// Nyquist frequency (a 7.6 kHz band at 8 kHz, an air shelf at 11.025 kHz)
/// puts the biquad's poles outside the unit circle and the output rings up
/// to infinity; such a filter sits just below Nyquist instead.
Trig trigOf(double freq, double sampleRate) noexcept
{
    freq = std::min(freq, 0.49 * sampleRate);
    const double w0 = 2.0 * std::numbers::pi * freq / sampleRate;
    return {std::cos(w0), std::sin(w0)};
}

Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    Biquad f;
    f.b0 = b0 / a0;
    f.b1 = b1 / a0;
    f.b2 = b2 / a0;
    f.a1 = a1 / a0;
    f.a2 = a2 / a0;
    return f;
}

} // namespace

Biquad bandPass(double freq, double q, double sampleRate) noexcept
{
    const auto [cosw, sinw] = trigOf(freq, sampleRate);
    const double alpha = sinw / (2.0 * q);
    return normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha);
}

Biquad highPass(double freq, double q, double sampleRate) noexcept
{
    const auto [cosw, sinw] = trigOf(freq, sampleRate);
    const double alpha = sinw / (2.0 * q);
    return normalised((1.0 + cosw) * 0.5, -(1.0 + cosw), (1.0 + cosw) * 0.5, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha);
}

Biquad lowPass(double freq, double q, double sampleRate) noexcept
{
    const auto [cosw, sinw] = trigOf(freq, sampleRate);
    const double alpha = sinw / (2.0 * q);
    return normalised((1.0 - cosw) * 0.5, 1.0 - cosw, (1.0 - cosw) * 0.5, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha);
}

Biquad highShelf(double freq, double gainDb, double sampleRate) noexcept
{
    const auto [cosw, sinw] = trigOf(freq, sampleRate);
    const double A = std::pow(10.0, gainDb / 40.0);
    // 2 * sqrt(A) * alpha at shelf slope 1.
    const double s = std::sqrt(2.0 * A) * sinw;
    const double a0 = (A + 1.0) - (A - 1.0) * cosw + s;
    return normalised(A * ((A + 1.0) + (A - 1.0) * cosw + s),
                      -2.0 * A * ((A - 1.0) + (A + 1.0) * cosw),
                      A * ((A + 1.0) + (A - 1.0) * cosw - s),
                      a0,
                      2.0 * ((A - 1.0) - (A + 1.0) * cosw),
                      (A + 1.0) - (A - 1.0) * cosw - s);
}

Biquad peaking(double freq, double q, double gainDb, double sampleRate) noexcept
{
    const auto [cosw, sinw] = trigOf(freq, sampleRate);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double alpha = sinw / (2.0 * q);
    return normalised(1.0 + alpha * A, -2.0 * cosw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cosw, 1.0 - alpha / A);
}

LpcResult lpc(const std::vector<double>& frame, int order)
{
    order = std::max(order, 0);
    const auto n = static_cast<std::int64_t>(frame.size());
    std::vector<double> r(static_cast<std::size_t>(order) + 1, 0.0);
    // All lags advance together, one frame sample at a time: each lag still
    // sums its products in the order of j, so the values are those of one
    // lag after another, but the lags' sums no longer wait on each other.
    const double* x = frame.data();
    double* lags = r.data();
    for (std::int64_t j = 0; j < n; ++j) {
        const std::int64_t last = std::min<std::int64_t>(order, n - 1 - j);
        const double xj = x[j];
        for (std::int64_t k = 0; k <= last; ++k)
            lags[k] += x[j + k] * xj;
    }
    return levinson(std::move(r), order);
}

LpcResult levinson(std::vector<double> r, int order)
{
    order = std::max(order, 0);
    const auto size = static_cast<std::size_t>(order) + 1;
    // Lags the caller did not supply count as uncorrelated.
    if (r.size() < size)
        r.resize(size, 0.0);

    // White-noise conditioning keeps the recursion away from a singular matrix.
    r[0] = r[0] * 1.0001 + 1e-12;

    LpcResult res;
    res.predictor.assign(size, 0.0);
    res.predictor[0] = 1.0;
    res.reflection.assign(size, 0.0);
    double err = r[0];
    std::vector<double> previous(size, 0.0);

    for (std::size_t i = 1; i < size; ++i) {
        double acc = r[i];
        for (std::size_t j = 1; j < i; ++j)
            acc += res.predictor[j] * r[i - j];
        const double k = std::clamp(-acc / err, -0.9999, 0.9999);
        res.reflection[i] = k;
        std::copy(res.predictor.begin(), res.predictor.begin() + static_cast<std::ptrdiff_t>(i), previous.begin());
        for (std::size_t j = 1; j < i; ++j)
            res.predictor[j] = previous[j] + k * previous[i - j];
        res.predictor[i] = k;
        err *= 1.0 - k * k;
    }
    res.error = err;
    return res;
}

namespace {

constexpr int kZeroCrossings = 16;
constexpr int kTableStepsPerCrossing = 512;
constexpr int kTableSize = kZeroCrossings * kTableStepsPerCrossing; // 8192, plus two guard zeros

const std::vector<float>& sincTable()
{
    static const std::vector<float> table = [] {
        std::vector<float> t(kTableSize + 2, 0.0f);
        for (int i = 0; i < kTableSize; ++i) {
            const double x = static_cast<double>(i) / kTableStepsPerCrossing;
            const double px = std::numbers::pi * x;
            const double sinc = (i == 0) ? 1.0 : std::sin(px) / px;
            const double u = (x / kZeroCrossings + 1.0) / 2.0;
            const double w = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * u)
                             + 0.08 * std::cos(4.0 * std::numbers::pi * u);
            t[static_cast<std::size_t>(i)] = static_cast<float>(sinc * w);
        }
        return t;
    }();
    return table;
}

} // namespace

std::vector<float> resample(const std::vector<float>& in, int fromRate, int toRate)
{
    if (fromRate == toRate || in.empty())
        return in;
    if (fromRate <= 0 || toRate <= 0)
        return {};

    const auto& table = sincTable();
    const double ratio = static_cast<double>(toRate) / static_cast<double>(fromRate);
    const double cutoff = std::min(ratio, 1.0);
    const double halfWidth = kZeroCrossings / cutoff;
    const auto n = static_cast<std::int64_t>(in.size());
    // ceil(n * toRate / fromRate) in exact integer arithmetic, so a whole
    // number of output samples never gains one through rounding.
    const std::int64_t outLength = (n * toRate + fromRate - 1) / fromRate;
    const double scale = cutoff * kTableStepsPerCrossing;

    std::vector<float> out(static_cast<std::size_t>(outLength));
    for (std::int64_t i = 0; i < outLength; ++i) {
        // A whole take at dozens of taps a sample: an abandoned render stops here.
        if (renderCancelledAt(static_cast<std::size_t>(i)))
            return out;
        const double t = static_cast<double>(i) / ratio;
        const auto lo = static_cast<std::int64_t>(std::max(0.0, std::ceil(t - halfWidth)));
        const auto hi = static_cast<std::int64_t>(std::min(std::floor(t + halfWidth), static_cast<double>(n - 1)));
        double sum = 0.0;
        for (std::int64_t j = lo; j <= hi; ++j) {
            const double p = std::abs(t - static_cast<double>(j)) * scale;
            const auto k = static_cast<int>(p);
            if (k >= kTableSize)
                continue;
            const float frac = static_cast<float>(p - k);
            const float kv = table[static_cast<std::size_t>(k)]
                             + (table[static_cast<std::size_t>(k) + 1] - table[static_cast<std::size_t>(k)]) * frac;
            sum += static_cast<double>(kv * in[static_cast<std::size_t>(j)]);
        }
        out[static_cast<std::size_t>(i)] = static_cast<float>(sum * cutoff);
    }
    return out;
}

namespace {
// Longest crossfade at a splice of fitLength, in samples.
constexpr int kSpliceFade = 192;
} // namespace

namespace detail {

void crossfadeOver(std::vector<float>& dst, int dstPos, const std::vector<float>& src, int srcPos, int count)
{
    const auto dstSize = static_cast<std::int64_t>(dst.size());
    const auto srcSize = static_cast<std::int64_t>(src.size());
    for (int i = 0; i < count; ++i) {
        const std::int64_t d = static_cast<std::int64_t>(dstPos) + i;
        const std::int64_t s = static_cast<std::int64_t>(srcPos) + i;
        if (d < 0 || d >= dstSize || s < 0 || s >= srcSize)
            continue;
        const float t = static_cast<float>(i) / static_cast<float>(count);
        dst[static_cast<std::size_t>(d)] = (1.0f - t) * src[static_cast<std::size_t>(s)] + t * dst[static_cast<std::size_t>(d)];
    }
}

void copyWithFade(std::vector<float>& dst, int dstPos, const std::vector<float>& src, int fadeFrom, int from,
                  int count)
{
    const auto srcSize = static_cast<std::int64_t>(src.size());
    const int f = std::min(count, kSpliceFade);
    for (int i = 0; i < count; ++i) {
        float v = src[static_cast<std::size_t>(from + i)];
        const std::int64_t c = static_cast<std::int64_t>(fadeFrom) + i;
        if (i < f && c >= 0 && c < srcSize) {
            const float t = static_cast<float>(i) / static_cast<float>(f);
            v = (1.0f - t) * src[static_cast<std::size_t>(c)] + t * v;
        }
        dst[static_cast<std::size_t>(dstPos + i)] = v;
    }
}

int findPeriod(const std::vector<float>& in, int lo, int hi, double sampleRate)
{
    // A rate that is not a positive finite number has no pitch range; it
    // leaves only the lowest lag, like a rate too low to hold a 400 Hz period.
    const int sr = (std::isfinite(sampleRate) && sampleRate > 0.0)
                       ? static_cast<int>(std::min(sampleRate, 1.0e9))
                       : 0;
    // At least one sample: a zero lag would match the signal with itself and
    // leave the repeated block without length.
    const int minLag = std::max(1, sr / 400);
    const int maxLag = std::min((hi - lo) / 2, sr / 66);
    if (maxLag <= minLag)
        return std::max(hi - lo, 1);

    int best = minLag;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (int lag = minLag; lag <= maxLag; ++lag) {
        double num = 0.0;
        double den = 1e-9;
        for (int i = lo; i < hi - lag; ++i) {
            const double a = in[static_cast<std::size_t>(i)];
            const double b = in[static_cast<std::size_t>(i + lag)];
            num += a * b;
            den += b * b;
        }
        const double score = num / den;
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

std::vector<float> extendByPeriods(const std::vector<float>& in, int targetLength, double sampleRate)
{
    const int n = static_cast<int>(in.size());
    const int lo = static_cast<int>(0.3 * static_cast<double>(n));
    const int hi = static_cast<int>(0.7 * static_cast<double>(n));
    const int span = hi - lo;

    std::vector<float> out(static_cast<std::size_t>(targetLength), 0.0f);
    if (span < 384) {
        std::copy(in.begin(), in.end(), out.begin());
        return out;
    }

    const int period = findPeriod(in, lo, hi, sampleRate);
    const int block = std::max(period, span - span % period);
    const int tail = n - hi;

    std::copy(in.begin(), in.begin() + hi, out.begin());
    int pos = hi;
    int cont = hi;
    while (pos + tail < targetLength) {
        const int count = std::min(targetLength - pos - tail, block);
        copyWithFade(out, pos, in, cont, hi - block, count);
        pos += count;
        cont = hi - block + count;
    }
    copyWithFade(out, pos, in, cont, hi, std::min(targetLength - pos, tail));
    return out;
}

} // namespace detail

std::vector<float> fitLength(const std::vector<float>& in, int targetLength, double sampleRate)
{
    if (targetLength < 1)
        return {};
    const int n = static_cast<int>(in.size());
    if (n == 0)
        return std::vector<float>(static_cast<std::size_t>(targetLength), 0.0f);
    if (targetLength == n)
        return in;
    if (targetLength > n)
        return detail::extendByPeriods(in, targetLength, sampleRate);

    // Keep the first half and the tail; the join starts on the input's own
    // continuation after the first half and fades into the kept tail.
    const int h = targetLength / 2;
    const int rest = targetLength - h;
    std::vector<float> out(static_cast<std::size_t>(targetLength));
    std::copy(in.begin(), in.begin() + h, out.begin());
    std::copy(in.end() - rest, in.end(), out.begin() + h);
    detail::crossfadeOver(out, h, in, h, std::min({h, rest, kSpliceFade}));
    return out;
}

} // namespace qo::dsp
