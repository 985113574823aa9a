/*
 * Speech is reduced to a few numbers per 25 ms frame and rebuilt from them. `process` resamples
 * the take to 8 kHz, levels it, measures each frame's spectrum, loudness and voicing, and has
 * `codeLpcChipFrame` round these to coarse steps. `speakLpcChipFrames` then drives a lattice
 * filter with chirps or noise, and the result is held back up to the take's rate and gated by the
 * original voice. Positions are counted in chip samples until the context is asked for noise or
 * pitch, which needs them converted to the take's rate plus `startSample`.
 */
#include "effects/LpcChip.h"

#include "dsp/Dsp.h"
#include "dsp/RenderCancel.h"
#include "effects/EffectTables.h"
#include "effects/Vocoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qo::fx {

namespace {

constexpr int kChipRate = 8000;
/// 25 ms at the chip's rate.
constexpr int64_t kFrame = 200;
/// The analysis window reaches 25 samples past each side of its frame.
constexpr int64_t kWindow = 250;
// The lattice below addresses its top stages as `k[9]` and `k[8]`, and `LpcChipFrame` stores ten
// coefficients, so this cannot change alone.
constexpr int kOrder = 10;
constexpr int kChirpLength = static_cast<int>(std::size(tables::lpcChipChirp));

/// A reflection coefficient kept with `bits` bits, on a scale even in
/// arcsine so that values near +-1, where the filter is most sensitive, get
/// the finer steps.
double quantise(double k, int bits)
{
    const double kappa = std::clamp(k, -0.999, 0.999);
    const double levels = std::pow(2.0, bits) - 1.0;
    // Steps run from 0 to 2^bits - 1, an even count, so none falls on zero: with 3 bits k = 0
    // gives q = 4, which decodes to sin(pi / 14), about 0.22.
    const double q = std::floor((std::asin(kappa) / (std::numbers::pi / 2.0) + 1.0) * 0.5 * levels + 0.5);
    // The lattice is stable only while every coefficient stays inside +-1, hence the final limit.
    return std::clamp(std::sin(((q / levels) * 2.0 - 1.0) * std::numbers::pi / 2.0), -0.995, 0.995);
}

/// The chip's gain table: 3 dB steps above 0.002, 15 steps at most.
double quantisedGain(double rms)
{
    if (rms < 0.002)
        return 0.0;
    // An RMS of 0.008 is 4 times the floor, so idx = floor(4.5) = 4 and the gain is 4 * 0.002 * 3
    // = 0.024. The lower limit keeps a frame just above the floor from falling to step 0.
    const double idx = std::clamp(std::floor(2.0 * std::log2(rms / 0.002) + 0.5), 1.0, 15.0);
    return std::pow(2.0, idx / 2.0) * 0.002 * 3.0;
}

} // namespace

void normalizeLoudestBlock(std::vector<float>& signal)
{
    double loudest = 0.0;
    for (size_t from = 0; from < signal.size(); from += static_cast<size_t>(kFrame)) {
        const size_t to = std::min(signal.size(), from + static_cast<size_t>(kFrame));
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += static_cast<double>(signal[i]) * signal[i];
        // The last block may be shorter, so the mean uses its real length.
        loudest = std::max(loudest, std::sqrt(sum / static_cast<double>(to - from)));
    }
    if (loudest <= 0.0)
        return;
    const auto scale = static_cast<float>(0.128 / loudest);
    for (auto& x : signal)
        x *= scale;
}

LpcChip::LpcChip(int32_t bits_) : bits(bits_) {}

std::vector<float> LpcChip::process(const std::vector<float>& in, const FxContext& context) const
{
    const size_t n = in.size();
    const double sr = context.sampleRate;
    auto s = dsp::resample(in, static_cast<int>(sr), kChipRate);
    const auto m = static_cast<int64_t>(s.size());
    // Levelling must precede the analysis, because the voicing and gain thresholds are absolute.
    normalizeLoudestBlock(s);
    // Rounded up so that a partial last frame is still spoken: 500 samples make 3 frames.
    const int64_t frameCount = (m + kFrame - 1) / kFrame;
    if (frameCount == 0)
        return std::vector<float>(n, 0.0f);
    // Reads outside the take give zero, since the first and last windows reach past its ends.
    const auto v = [&](int64_t j) { return j >= 0 && j < m ? static_cast<double>(s[static_cast<size_t>(j)]) : 0.0; };

    std::array<double, kWindow> hamming{};
    for (int64_t k = 0; k < kWindow; ++k)
        hamming[static_cast<size_t>(k)] = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / 249.0);

    // Analysis.
    std::vector<LpcChipFrame> frames(static_cast<size_t>(frameCount));
    std::vector<double> windowed(kWindow);
    for (int64_t f = 0; f < frameCount; ++f) {
        if (f % 64 == 63 && renderCancelled())
            return std::vector<float>(n, 0.0f);
        // Frame 0 has its centre at 100 and its window from -25 to 224.
        const int64_t centre = kFrame * f + kFrame / 2;
        const int64_t first = centre - kWindow / 2;
        int crossings = 0;
        double energy = 0.0;
        for (int64_t k = 0; k < kWindow; ++k) {
            const double now = v(first + k);
            const double before = v(first + k - 1);
            // The difference from the previous sample lifts the highs before prediction; crossings
            // and energy use the unfiltered signal.
            windowed[static_cast<size_t>(k)] = (now - 0.9375 * before) * hamming[static_cast<size_t>(k)];
            if (k >= 1 && (now >= 0.0) != (before >= 0.0))
                ++crossings;
            energy += now * now;
        }
        const double rms = std::sqrt(energy / static_cast<double>(kWindow));
        const auto lp = dsp::lpc(windowed, kOrder);
        // The centre is a chip sample: at 48000 Hz, centre 100 becomes take sample 600 before the
        // start offset is added.
        const double noise = context.noiseAt(static_cast<int64_t>(static_cast<double>(centre) * sr / kChipRate) +
                                             context.startSample);
        // A frame is voiced only if the voice is not pure noise there, it is loud enough, and it
        // crosses zero at most 62 times, about what a 1 kHz tone does in this window.
        const bool voiced = noise < 1.0 && crossings < 62.5 && rms > 0.004;
        frames[static_cast<size_t>(f)] = codeLpcChipFrame(lp.reflection, rms, voiced);
    }

    // Synthesis at the chip's rate through the ten-stage lattice.
    const auto chip = speakLpcChipFrames(frames, m, bits, context);

    // Back to the take's rate by holding each chip sample: no smoothing, so
    // the chip's aliasing stays.
    std::vector<float> out(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        // The resampled signal may end a little early; output past it stays zero.
        const auto index = static_cast<int64_t>(static_cast<double>(i) * kChipRate / sr);
        if (index < m)
            out[i] = chip[static_cast<size_t>(index)];
    }
    return voiceGate(std::move(out), in, sr, 25.0);
}

LpcChipFrame codeLpcChipFrame(const std::vector<double>& reflection, double rms, bool voiced)
{
    LpcChipFrame frame;
    frame.voiced = voiced;
    // `reflection` needs at least 11 entries, as entry 0 is skipped.
    for (int i = 0; i < kOrder; ++i)
        frame.k[static_cast<size_t>(i)] =
            quantise(reflection[static_cast<size_t>(i) + 1], tables::lpcChipCoefficientBits[i]);
    // Unvoiced frames keep only four coefficients.
    if (!voiced)
        std::fill(frame.k.begin() + 4, frame.k.end(), 0.0);
    frame.gain = quantisedGain(rms);
    return frame;
}

std::vector<float> speakLpcChipFrames(const std::vector<LpcChipFrame>& frames, int64_t length, int32_t bits,
                                      const FxContext& context)
{
    const double sr = context.sampleRate;
    const auto frameCount = static_cast<int64_t>(frames.size());
    std::vector<float> chip(static_cast<size_t>(std::max<int64_t>(length, 0)));
    std::array<double, kOrder> b{};
    double period = 0.0;
    int chirpIndex = kChirpLength; // past the table until the first pitch period
    auto noiseState = static_cast<uint32_t>(context.seed);
    const double steps = std::pow(2.0, bits - 1);
    // Samples past the last frame have nothing to speak and stay silent.
    const int64_t spoken = std::min(length, frameCount * kFrame);
    for (int64_t j = 0; j < spoken; ++j) {
        const int64_t a = j / kFrame;
        // The last frame blends towards itself, which holds its values.
        const int64_t bIndex = std::min(a + 1, frameCount - 1);
        // Parameters move in eight steps a frame, as the chip's interpolator did.
        const double t = static_cast<double>((j % kFrame) * 8 / kFrame) * 0.125;
        const LpcChipFrame& from = frames[static_cast<size_t>(a)];
        const LpcChipFrame& to = frames[static_cast<size_t>(bIndex)];
        const double gain = from.gain + (to.gain - from.gain) * t;
        std::array<double, kOrder> k{};
        for (size_t i = 0; i < kOrder; ++i)
            k[i] = from.k[i] + (to.k[i] - from.k[i]) * t;

        double e = 0.0;
        // Voicing is not blended; it switches at the frame border. The pitch countdown pauses
        // through unvoiced frames.
        if (!from.voiced) {
            e = detail::lcgNoise(noiseState) * 0.35;
        } else {
            period -= 1.0;
            if (period > 0.0) {
                if (chirpIndex < kChirpLength)
                    e = tables::lpcChipChirp[chirpIndex++] / 128.0;
            } else {
                const double pitch = std::clamp(
                    context.pitchAt(static_cast<int64_t>(static_cast<double>(j) * sr / kChipRate) + context.startSample),
                    50.0, 400.0);
                // Adding to the remainder instead of replacing it keeps the average pitch exact:
                // at 130 Hz the period is 61.54 samples, so pulses fall 61 or 62 apart.
                period += kChipRate / pitch;
                // The pulse sample itself gets no excitation; the next one reads entry 1, and once
                // the table ends the excitation is zero until the next period.
                chirpIndex = 1;
            }
        }

        // k[i] holds k_(i+1) and b[i] holds b_i.
        double y = gain * e - k[9] * b[9] - k[8] * b[8];
        b[9] = k[8] * y + b[8];
        // Stages run downwards so that `b[i - 1]` still holds the previous sample's value when
        // `b[i]` is computed from it.
        for (int i = 8; i >= 1; --i) {
            y = y - k[static_cast<size_t>(i - 1)] * b[static_cast<size_t>(i - 1)];
            b[static_cast<size_t>(i)] = k[static_cast<size_t>(i - 1)] * y + b[static_cast<size_t>(i - 1)];
        }
        b[0] = y;

        // Only the output is rounded, never the lattice state: with 8 bits steps is 128, so y =
        // 0.1 gives floor(51.2 + 0.5) / 128 = 51 / 128.
        chip[static_cast<size_t>(j)] = static_cast<float>(std::floor(steps * std::clamp(4.0 * y, -1.0, 1.0) + 0.5) / steps);
    }
    return chip;
}

} // namespace qo::fx
