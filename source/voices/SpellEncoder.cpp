/*
 * Codes planned spans of an 8000 Hz signal as codebook indices in two passes. The first measures
 * each span's level and reflection coefficients, dividing out the chirp's spectrum where the span
 * is voiced. The second picks the indices, and must wait for the first because a frame's energy is
 * judged against the loudest span not marked silent. Choosing an energy means playing the
 * quantised filter, so a frame's coefficient indices are settled before it.
 */
#include "voices/SpellEncoder.h"

#include "dsp/Dsp.h"
#include "dsp/RenderCancel.h"
#include "voices/PoleLimiter.h"
#include "voices/VoiceEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qo {

namespace {

constexpr int kOrder = 10;
constexpr double kChipRate = 8000.0;
/// The loudest frame's level; the others in proportion.
constexpr double kLoudestTarget = 0.24;
/// Frames more than 40 dB below the loudest are silent.
constexpr double kSilenceRatio = 0.01;
constexpr std::size_t kSpansPerCancelCheck = 64;

/// A non-negative index into the 512-step cosine table.
inline std::size_t wrap512(std::int64_t t) { return static_cast<std::size_t>(((t % 512) + 512) % 512); }

} // namespace

const std::vector<double>& cosineTable()
{
    static const std::vector<double> table = [] {
        std::vector<double> t(512);
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = std::cos(static_cast<double>(i) * std::numbers::pi / 256.0);
        return t;
    }();
    return table;
}

std::vector<double> powerSpectrum(const std::vector<double>& x)
{
    const auto& cosine = cosineTable();
    std::vector<double> power(256, 0.0);
    for (std::int64_t b = 0; b < 256; ++b) {
        double re = 0.0;
        double im = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            const std::int64_t t = (static_cast<std::int64_t>(n) * b) % 512;
            re += x[n] * cosine[static_cast<std::size_t>(t)];
            // cos(t - 128 steps) is sin(t); the index wraps for t < 128.
            im -= x[n] * cosine[wrap512(t - 128)];
        }
        power[static_cast<std::size_t>(b)] = re * re + im * im;
    }
    return power;
}

// The floor keeps the later division from blowing up bins where the chirp has little energy. The
// ratio applies to power here, so the floor lies 20 dB below the peak, not the 40 dB it means for
// levels.
std::vector<double> chirpWeighting(const SpellCodebook& codebook)
{
    const std::vector<double> chirp(codebook.chirp.begin(), codebook.chirp.end());
    auto w = powerSpectrum(chirp);
    const double floor = kSilenceRatio * *std::max_element(w.begin(), w.end());
    for (double& v : w)
        v = std::max(v, floor);
    return w;
}

// The level comes from the plain samples, while the prediction sees them pre-emphasised and
// windowed. Lengths below 2 return zeros, since the window formula divides by length - 1.
SpellAnalysis analyseSpellSpan(const std::vector<float>& signal, std::int32_t centre, std::int32_t length,
                               const std::vector<double>* weighting)
{
    SpellAnalysis result;
    result.reflection.assign(kOrder + 1, 0.0);
    // The plan's windows are at least 20 ms long; a shorter one measures nothing.
    if (length < 2)
        return result;
    const auto n = static_cast<std::size_t>(length);
    const auto sampleAt = [&signal](std::int64_t p) {
        return (p >= 0 && p < static_cast<std::int64_t>(signal.size())) ? static_cast<double>(signal[static_cast<std::size_t>(p)])
                                                                         : 0.0;
    };
    std::vector<double> x(n);
    double sum = 0.0;
    const std::int64_t first = static_cast<std::int64_t>(centre) - length / 2;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t p = first + static_cast<std::int64_t>(i);
        const double s = sampleAt(p);
        sum += s * s;
        const double hamming = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
        x[i] = hamming * (s - 0.7 * sampleAt(p - 1));
    }
    result.rms = std::sqrt(sum / static_cast<double>(n));

    std::vector<double> r(kOrder + 1, 0.0);
    if (weighting == nullptr) {
        for (std::size_t k = 0; k <= kOrder && k < n; ++k)
            for (std::size_t i = 0; i + k < n; ++i)
                r[k] += x[i] * x[i + k];
    } else {
        // The measured spectrum over the chirp's own, so that the filter does
        // not learn the excitation's colour.
        auto spectrum = powerSpectrum(x);
        for (std::size_t b = 0; b < spectrum.size(); ++b)
            spectrum[b] /= (*weighting)[b];
        const auto& cosine = cosineTable();
        // The inverse cosine transform of a power spectrum is the autocorrelation. Its overall
        // scale is left out, because reflection coefficients depend only on ratios between lags.
        // The planner's longest window, 240 samples here, plus 10 lags stays under 512, so the
        // lags do not wrap round.
        for (std::size_t k = 0; k <= kOrder; ++k)
            for (std::size_t b = 0; b < 256; ++b)
                r[k] += cosine[(k * b) % 512] * spectrum[b];
    }
    result.reflection = limitPoleBandwidths(dsp::levinson(r, kOrder).reflection);
    return result;
}

std::int32_t nearestIndex(const std::vector<std::int32_t>& table, double x)
{
    std::int32_t best = 0;
    double bestDistance = 0.0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double d = std::abs(static_cast<double>(table[i]) - x);
        if (i == 0 || d < bestDistance) {
            best = static_cast<std::int32_t>(i);
            bestDistance = d;
        }
    }
    return best;
}

std::int32_t chipPeriod(double f0)
{
    return static_cast<std::int32_t>(std::clamp(std::floor(kChipRate / playablePitch(f0) + 0.5), 16.0, 400.0));
}

// Plays the excitation through the quantised lattice and takes the RMS of the result. Unvoiced
// spans use the first four coefficients; the rest stay zero, so those stages leave the signal
// unchanged. The first quarter is not measured, which gives the filter time to settle: one of four
// periods when voiced, 200 of 800 samples when not.
double unitEnergyGain(const SpellCodebook& codebook, const std::int32_t kIndex[10], const SpellSpan& span)
{
    std::array<double, kOrder> q{};
    for (int i = 0; i < kOrder; ++i)
        if (i < 4 || span.voiced)
            q[static_cast<std::size_t>(i)] =
                codebook.k[static_cast<std::size_t>(i)][static_cast<std::size_t>(kIndex[i])] / 512.0;

    const std::int32_t period = chipPeriod(span.f0);
    const int length = span.voiced ? 4 * period : 800;
    // The same non-zero start on each call makes the result repeatable; a register of zeros would
    // feed back nothing but zeros.
    std::uint32_t reg = 0x1FFF;
    const int lastChirp = static_cast<int>(codebook.chirp.size()) - 1;

    std::array<double, kOrder> x{};
    std::array<double, kOrder + 1> u{};
    double sum = 0.0;
    for (int n = 0; n < length; ++n) {
        double sample = 0.0;
        // The chirp's last sample is held until the period ends: with 52 samples and a period of
        // 80, positions 52 to 79 repeat sample 51. A shorter period cuts the chirp off.
        if (span.voiced)
            sample = codebook.chirp[static_cast<std::size_t>(std::min(n % period, lastChirp))];
        else
            sample = stepNoise(reg) != 0 ? -64.0 : 64.0;
        u[kOrder] = sample * 0.125;
        for (int i = kOrder - 1; i >= 0; --i)
            u[static_cast<std::size_t>(i)] = u[static_cast<std::size_t>(i) + 1] - q[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
        // Runs from the top stage down so that x[i] still holds the previous sample's value when
        // it is read.
        for (int i = kOrder - 2; i >= 0; --i)
            x[static_cast<std::size_t>(i) + 1] = x[static_cast<std::size_t>(i)] + q[static_cast<std::size_t>(i)] * u[static_cast<std::size_t>(i)];
        x[0] = u[0];
        if (n >= length / 4)
            sum += u[0] * u[0];
    }
    return std::sqrt(sum / static_cast<double>(length - length / 4)) / 2048.0;
}

// The filter is linear, so one run at energy 1 gives each candidate's level by multiplication.
// Distances are ratios: for a target of 0.10, 0.18 beats 0.05, as |ln 1.8| is 0.59 and |ln 0.5| is
// 0.69. A gain of zero makes the distance infinite, which does not beat 1e300, so the index stays
// 0.
std::int32_t pickEnergyIndex(const SpellCodebook& codebook, const std::int32_t kIndex[10], const SpellSpan& span,
                             double target)
{
    const double gain = unitEnergyGain(codebook, kIndex, span);
    std::int32_t best = 0;
    double bestDistance = 1e300;
    for (std::int32_t e = 1; e <= 14; ++e) {
        const auto energy = codebook.energy[static_cast<std::size_t>(e)];
        if (energy <= 0)
            continue;
        const double d = std::abs(std::log(energy * gain / target));
        if (d < bestDistance) {
            best = e;
            bestDistance = d;
        }
    }
    return best;
}

std::vector<SpellFrame> encodeSpellFrames(const std::vector<float>& signal, double ratio,
                                          const std::vector<SpellSpan>& spans, const SpellCodebook& codebook)
{
    const auto weighting = chirpWeighting(codebook);
    std::vector<SpellAnalysis> analyses;
    analyses.reserve(spans.size());
    for (std::size_t j = 0; j < spans.size(); ++j) {
        if (j % kSpansPerCancelCheck == kSpansPerCancelCheck - 1 && renderCancelled())
            return {};
        const SpellSpan& span = spans[j];
        // Spans count output samples: at 32000 Hz the ratio is 0.25 and a 640-sample window
        // becomes 160.
        analyses.push_back(analyseSpellSpan(signal, static_cast<std::int32_t>(ratio * span.centre),
                                            static_cast<std::int32_t>(ratio * span.window),
                                            span.voiced ? &weighting : nullptr));
    }

    double maxRms = 0.0;
    for (std::size_t j = 0; j < spans.size(); ++j)
        if (!spans[j].silent)
            maxRms = std::max(maxRms, analyses[j].rms);

    std::vector<SpellFrame> frames;
    frames.reserve(spans.size());
    for (std::size_t j = 0; j < spans.size(); ++j) {
        const SpellSpan& span = spans[j];
        const SpellAnalysis& a = analyses[j];
        SpellFrame frame{span.start, span.end, 0, {}, span.voiced, span.f0};
        // Silent frames get coefficient indices too; only their energy index stays 0.
        for (std::size_t i = 0; i < kOrder; ++i)
            frame.kIndex[i] = nearestIndex(codebook.k[i], a.reflection[i + 1] * 512.0);
        // The loudest span aims at 0.24, one half as loud at 0.12. Testing maxRms first avoids
        // dividing by zero.
        if (!span.silent && maxRms > 0.0 && a.rms >= kSilenceRatio * maxRms)
            frame.energyIndex = pickEnergyIndex(codebook, frame.kIndex.data(), span, a.rms / maxRms * kLoudestTarget);
        frames.push_back(frame);
    }
    return frames;
}

} // namespace qo
