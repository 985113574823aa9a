/*
 * Renders speech samples between two parameter frames. Each block of at most 16 samples gets one
 * interpolated frame and one set of filter coefficients, then every sample runs through the
 * source, the nasal pair, the cascade and the frication branch, and a DC blocker closes the chain.
 * Filter memories, phase and noise state live in the object and carry over from call to call, so a
 * take needs one instance and its frames in order of time.
 */
#include "voices/FormantSynth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qo {

namespace {

constexpr int kBlockLength = 16;

// Every parameter glides linearly across a frame; listing them once keeps the
// interpolation in step with the frame's fields.
constexpr double FormantFrame::* kFrameFields[] = {
    &FormantFrame::f0,        &FormantFrame::voicing,       &FormantFrame::aspiration, &FormantFrame::frication,
    &FormantFrame::f1,        &FormantFrame::f2,            &FormantFrame::f3,         &FormantFrame::f4,
    &FormantFrame::b1,        &FormantFrame::b2,            &FormantFrame::b3,         &FormantFrame::b4,
    &FormantFrame::nasal,     &FormantFrame::fricFreq,      &FormantFrame::fricBandwidth,
    &FormantFrame::fricFreq2, &FormantFrame::fricMix,       &FormantFrame::fricFlat,
};
// Compares sizes only: 18 listed doubles against the whole struct. A new field that is not listed
// stops the build, and so does a field that is not a double.
static_assert(sizeof(kFrameFields) / sizeof(kFrameFields[0]) * sizeof(double) == sizeof(FormantFrame));

struct ResonatorCoefficients {
    double a, b, c;
};

// Bandwidth sets the pole radius r and frequency sets the pole angle. Choosing a as 1 - b - c
// makes the gain a / (1 - b - c) exactly 1 at DC.
ResonatorCoefficients resonatorCoefficients(double freq, double bandwidth, double sampleRate) noexcept
{
    const double r = std::exp(-std::numbers::pi * bandwidth / sampleRate);
    const double c = -r * r;
    const double b = 2.0 * r * std::cos(2.0 * std::numbers::pi * freq / sampleRate);
    return {1.0 - b - c, b, c};
}

} // namespace

void FormantSynth::Resonator::set(double freq, double bandwidth, double sampleRate) noexcept
{
    const auto k = resonatorCoefficients(freq, bandwidth, sampleRate);
    a = k.a;
    b = k.b;
    c = k.c;
}

// Solves the resonator equation y = a x + b y1 + c y2 for x, which is why tick() remembers past
// inputs instead of past outputs.
void FormantSynth::Antiresonator::set(double freq, double bandwidth, double sampleRate) noexcept
{
    const auto k = resonatorCoefficients(freq, bandwidth, sampleRate);
    a = 1.0 / k.a;
    b = -k.b / k.a;
    c = -k.c / k.a;
}

FormantSynth::FormantSynth(double rate, FormantSource shape, int seed) noexcept
    : sampleRate(rate), source(shape), noiseState(static_cast<std::uint32_t>(seed))
{
    // The pole never moves, so it is set once here; only the matching zero is recomputed per
    // block.
    nasalPole.set(270.0, 100.0, sampleRate);
}

void FormantSynth::renderFrame(const FormantFrame& from, const FormantFrame& to, std::vector<float>& out,
                               int offset, int count) noexcept
{
    for (int s = 0; s < count; s += kBlockLength) {
        const int n = std::min(kBlockLength, count - s);
        // Parameters are taken at the block's midpoint.
        const double t = (static_cast<double>(s) + n / 2.0) / static_cast<double>(count);
        // With count 240 the first block uses t = 8/240 and the last 232/240, so neither end frame
        // is hit exactly. The next call continues the glide from there.
        for (auto field : kFrameFields)
            current.*field = from.*field + (to.*field - from.*field) * t;
        updateCoefficients(current);
        float* dst = out.data() + offset + s;
        for (int j = 0; j < n; ++j)
            dst[j] = static_cast<float>(nextSample(current));
    }
}

// Replaces coefficients only. The resonators keep y1 and y2, so the sound runs on across block
// borders.
void FormantSynth::updateCoefficients(const FormantFrame& frame) noexcept
{
    cascade[0].set(frame.f1, frame.b1, sampleRate);
    cascade[1].set(frame.f2, frame.b2, sampleRate);
    cascade[2].set(frame.f3, frame.b3, sampleRate);
    cascade[3].set(frame.f4, frame.b4, sampleRate);
    cascade[4].set(3850.0, 300.0, sampleRate);
    // At nasal 1 the zero sits at 500 Hz, above the fixed 270 Hz pole.
    nasalZero.set(270.0 + 230.0 * frame.nasal, 100.0, sampleRate);
    frication1.set(frame.fricFreq, frame.fricBandwidth, sampleRate);
    frication2.set(frame.fricFreq2, 1.5 * frame.fricBandwidth, sampleRate);
}

double FormantSynth::nextSample(const FormantFrame& frame) noexcept
{
    // The C standard's example generator, so a seed always gives one sequence.
    noiseState = noiseState * 1103515245u + 12345u;
    const double noise = static_cast<double>(noiseState >> 8) * (1.0 / 16777216.0) * 2.0 - 1.0;

    // Phase counts cycles in 0..1; one subtraction is enough while f0 stays below the sample rate.
    phase += frame.f0 / sampleRate;
    if (phase >= 1.0)
        phase -= 1.0;

    double pulse = 0.0;
    switch (source) {
    case FormantSource::Glottal:
        // Polynomial open phase: rises to 0.4 at a third, closes sharply at -1.2.
        if (phase < 0.6) {
            const double x = phase / 0.6;
            pulse = (2.0 * x - 3.0 * x * x) * 1.2;
        }
        break;
    case FormantSource::Saw:
        pulse = (1.0 - 2.0 * phase) * 0.6;
        break;
    case FormantSource::Pulse:
        // The two levels nearly balance over a cycle: 0.18 * 0.9 = 0.162 against 0.82 * 0.2 =
        // 0.164.
        pulse = phase < 0.18 ? 0.9 : -0.2;
        break;
    }

    double src = pulse * frame.voicing + noise * frame.aspiration * 0.35;
    if (frame.nasal > 0.0) {
        const double z = nasalZero.tick(nasalPole.tick(src));
        src += (z - src) * frame.nasal;
    }

    double voiced = src;
    for (int k = 4; k >= 0; --k)
        voiced = cascade[k].tick(voiced);

    // A first difference tilts the frication noise towards the highs.
    const double fricIn = (noise - lastNoise) * frame.frication;
    lastNoise = noise;
    const double q1 = frication1.tick(fricIn);
    const double q2 = frication2.tick(fricIn);

    const double mix = ((1.0 - frame.fricMix) * q1 + frame.fricMix * q2) * (1.0 - frame.fricFlat) * 1.6
                       + noise * frame.frication * frame.fricFlat * 0.5 + voiced;

    // A constant input cancels in mix - dcIn, and what is left in dcOut shrinks by 0.996 per
    // sample.
    const double output = mix - dcIn + 0.996 * dcOut;
    dcIn = mix;
    dcOut = output;
    return output;
}

} // namespace qo
