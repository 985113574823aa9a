/*
 * Checks the carrier, the excitation and the whole vocoder against plain re-implementations, then
 * by properties such as range, aliasing, pitch and dependence on the seed. The reference vocoder
 * measures an envelope per band of the voice, applies it to the same band of a carrier and noise
 * mix, and adds air, dry signal and gate. It takes its carrier from fx::Carrier, which the carrier
 * tests compare with ReferenceCarrier on its own. Oscillators, generators and filters carry state
 * from sample to sample, so a reference must be stepped from the first sample in the same order.
 */
#include "effects/Vocoder.h"

#include "dsp/Dsp.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace qo {
namespace {

using fx::CarrierKind;
using testing::makeContext;

// ---- an independent, plain reading of the carrier and vocoder rules -----

/// The carrier written straight from its rules: library fmod, pow for the
/// intervals, no compile-time kinds.
struct ReferenceCarrier {
    CarrierKind kind;
    double sr;
    double width;
    // One phase in [0, 1) per voice. Kinds with fewer than seven voices use the first ones.
    double phase[7];
    uint32_t noise;
    // The sub-bass sine has its own phase, apart from the seven voices.
    double sub = 0.0;

    ReferenceCarrier(CarrierKind kind_, double sr_, uint32_t seed, double width_)
        : kind(kind_), sr(sr_), width(width_), noise(seed)
    {
        // Phases start spread over the cycle, so the detuned voices do not begin with all their
        // jumps aligned.
        for (int k = 0; k < 7; ++k)
            phase[k] = k / 7.0;
    }

    // Rounds off a jump at phase 0 over one sample step on either side. The value rises from 0 at
    // 1 - dt towards 1 just before the wrap, starts at -1 after it and returns to 0 at dt. dt must
    // stay below 0.5 or the two zones would overlap.
    static double blep(double t, double dt)
    {
        if (t < dt) {
            const double u = t / dt;
            return 2 * u - u * u - 1;
        }
        if (t > 1 - dt) {
            const double u = (t - 1) / dt;
            return u * u + 2 * u + 1;
        }
        return 0.0;
    }
    double saw(int v, double f)
    {
        const double dt = f / sr;
        // The phase advances before it is read, so the first sample already lies one step past the
        // starting phase.
        phase[v] = std::fmod(phase[v] + dt, 1.0);
        // Just before the wrap the raw saw is near 1 and the correction near 1; just after it both
        // are -1. The difference passes through 0 on both sides instead of jumping by 2.
        return 2 * phase[v] - 1 - blep(phase[v], dt);
    }
    double pulse(int v, double f, double w)
    {
        const double dt = f / sr;
        phase[v] = std::fmod(phase[v] + dt, 1.0);
        // The wave rises at phase 0 and falls at phase w, so it takes two corrections of opposite
        // sign. Adding 1 - w moves the falling edge to 0: with w = 0.25, phase 0.25 becomes 1.0
        // and wraps to 0.
        return (phase[v] < w ? 1.0 : -1.0) + blep(phase[v], dt) - blep(std::fmod(phase[v] + 1 - w, 1.0), dt);
    }
    double next(double f)
    {
        const double semi = std::pow(2.0, 1.0 / 12.0);
        switch (kind) {
        case CarrierKind::Saw: return saw(0, f);
        case CarrierKind::Square: return pulse(0, f, 0.5);
        case CarrierKind::Pulse: return pulse(0, f, width);
        case CarrierKind::Supersaw: {
            // One voice on pitch and three pairs placed evenly above and below it, such as 1.0045
            // and 0.9955, so the detuning leaves the average pitch in place.
            const double d[7] = {1.0, 1.0045, 0.9955, 1.0092, 0.9908, 1.0151, 0.9849};
            double s = 0;
            for (int k = 0; k < 7; ++k)
                s += saw(k, f * d[k]);
            return s / 3;
        }
        case CarrierKind::MinorTriads: {
            // The third lies 3 semitones and the fifth 7 above the root. Root, third and fifth
            // each get two slightly detuned saws, six voices in all.
            const double m = std::pow(semi, 3) * f;
            const double p = std::pow(semi, 7) * f;
            return (saw(0, f) + saw(1, 1.003 * f) + saw(2, m) + saw(3, 0.997 * m) + saw(4, p) + saw(5, 1.002 * p)) / 3;
        }
        case CarrierKind::SubBass:
            // The sine runs two octaves below the pitch, the saw and the square one octave below.
            // Saw and square use voices 1 and 0, since sharing a phase would advance it twice per
            // sample.
            sub = std::fmod(f * 0.25 / sr + sub, 1.0);
            return 0.9 * std::sin(2 * std::numbers::pi * sub) + 0.5 * saw(1, 0.5 * f) + 0.5 * pulse(0, 0.5 * f, 0.5);
        case CarrierKind::Noise:
            // Ignores the frequency. The top 24 bits of the state, divided by 2^23 and less 1,
            // give a value in [-1, 1).
            noise = noise * 1103515245u + 12345u;
            return 2.0 * (noise >> 8) / 16777216.0 - 1.0;
        }
        return 0.0;
    }
};

/// The vocoder straight from its rules, one biquad object per filter.
std::vector<float> referenceVocoder(const fx::VocoderSettings& s, const std::vector<float>& x, const FxContext& c)
{
    const double sr = c.sampleRate;
    std::vector<dsp::Biquad> an1, an2, sy1, sy2;
    std::vector<double> env(static_cast<size_t>(s.bands), 0.0), att, rel;
    for (int k = 0; k < s.bands; ++k) {
        // Bands are spaced by equal ratios from lowHz to highHz inclusive; 20 bands from 130 to
        // 7400 Hz lie a factor of about 1.24 apart. The formula needs at least two bands.
        const double f = s.lowHz * std::pow(s.highHz / s.lowHz, static_cast<double>(k) / (s.bands - 1));
        an1.push_back(dsp::bandPass(f, s.q, sr));
        an2.push_back(dsp::bandPass(f, s.q, sr));
        sy1.push_back(dsp::bandPass(f, s.q, sr));
        sy2.push_back(dsp::bandPass(f, s.q, sr));
        // A low band's attack is at least half its period and its release at least two periods, so
        // the envelope does not follow the wave itself. At 130 Hz that is 3.8 ms instead of 1 and
        // 15.4 ms instead of 10; at 1 kHz the settings apply unchanged.
        att.push_back(std::exp(-1.0 / (std::max(500.0 / f, s.attackMs) * sr / 1000.0)));
        rel.push_back(std::exp(-1.0 / (std::max(2000.0 / f, s.releaseMs) * sr / 1000.0)));
    }
    auto air = dsp::highPass(5200.0, 0.7, sr);
    fx::Carrier carrier(s.carrier, sr, static_cast<uint32_t>(c.seed), 0.25);
    const double smooth = std::exp(-1.0 / (sr * 3.0 / 1000.0));
    double z = 0.0;
    uint32_t u = static_cast<uint32_t>(c.seed) ^ 0x5eedu;
    const double m = std::pow(2.0, s.octave);
    // Evens out the level when settings change: fewer bands or narrower ones pass less, so the
    // gain grows with the root of both. With 20 bands and q 6.5 it is about 15.3.
    const double g = std::sqrt(20.0 / s.bands) * std::sqrt(s.q) * 6.0;
    std::vector<float> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const int64_t t = c.startSample + static_cast<int64_t>(i);
        z = c.noiseAt(t) * (1 - smooth) + z * smooth;
        // Stepped on every sample, even where the noise weight is 0, so the noise does not depend
        // on what the voice did before.
        u = u * 1103515245u + 12345u;
        const double w = 2.0 * (u >> 8) / 16777216.0 - 1.0;
        const double p = c.pitchAt(t);
        const double e = carrier.next(p * m) * (1 - z) + w * z;
        double sum = 0.0;
        for (size_t k = 0; k < env.size(); ++k) {
            const double a = std::abs(an2[k].process(an1[k].process(x[i])));
            // A rising level uses the attack coefficient, a falling or equal one the release.
            if (a > env[k])
                env[k] = att[k] * env[k] + (1 - att[k]) * a;
            else
                env[k] = rel[k] * env[k] + (1 - rel[k]) * a;
            // Filtering the excitation before scaling it lets the envelope act directly on the
            // band's output; the filters run even while the envelope is 0.
            sum = sum + sy2[k].process(sy1[k].process(e)) * env[k];
        }
        out[i] = static_cast<float>(air.process(x[i]) * s.air + sum * g + x[i] * s.dry);
    }
    // The gate comes last, on the finished float output but keyed by the dry voice x. A release of
    // 0 leaves it out. It is fx::voiceGate itself, not a second reading of its rules.
    if (s.gateReleaseMs > 0)
        return fx::voiceGate(out, x, sr, s.gateReleaseMs);
    return out;
}

/// A voice-like take: a 140 Hz buzz with syllable swells, a hiss burst in
/// the middle and a silent gap.
std::vector<float> voiceLike(double sr, size_t n)
{
    auto buzz = testing::sine(140.0, 0.3, sr, n);
    const auto harmonic = testing::sine(420.0, 0.15, sr, n);
    const auto hiss = testing::noise(0.2, n, 5u);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sr;
        // Three swells a second, from 0 up to 1 and back.
        const double swell = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * 3.0 * t);
        buzz[i] = static_cast<float>(swell * (buzz[i] + harmonic[i]));
        // The burst and the gap overwrite the buzz. For 20000 samples the hiss fills 10001 to
        // 12499 and the gap 15001 to 17499.
        if (i > n / 2 && i < n / 2 + n / 8)
            buzz[i] = hiss[i];
        if (i > 3 * n / 4 && i < 7 * n / 8)
            buzz[i] = 0.0f;
    }
    return buzz;
}

/// A context whose voice is noisy in its middle and glides in pitch.
FxContext speakingContext(double sr, int64_t start, int32_t seed)
{
    FxContext c = makeContext(sr, 120.0, start);
    c.seed = seed;
    // Positions are taken relative to the start, so takes at different song positions get the same
    // voice. The half weight from 14000 to 14999 exercises a true mix of carrier and noise.
    c.noiseAt = [start](int64_t t) {
        const int64_t i = t - start;
        return i > 10000 && i < 14000 ? 1.0 : (i >= 14000 && i < 15000 ? 0.5 : 0.0);
    };
    // The integer division makes the glide a staircase: 7 Hz more every 2000 samples, from 110 Hz
    // up to 173 Hz at the end of a 20000-sample take.
    c.pitchAt = [start](int64_t t) { return 110.0 + static_cast<double>((t - start) / 2000) * 7.0; };
    return c;
}

// ---- carrier -------------------------------------------------------------

struct KindCase {
    const char* name;
    CarrierKind kind;
};

const KindCase kinds[] = {{"Saw", CarrierKind::Saw},           {"Square", CarrierKind::Square},
                          {"Pulse", CarrierKind::Pulse},       {"Supersaw", CarrierKind::Supersaw},
                          {"MinorTriads", CarrierKind::MinorTriads}, {"SubBass", CarrierKind::SubBass},
                          {"Noise", CarrierKind::Noise}};

class CarrierKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(CarrierKinds, FollowsItsRulesSampleBySample)
{
    // A glide from 60 Hz up to 6 kHz, so the step corrections and the phase
    // wrap are exercised at every increment size.
    fx::Carrier carrier(GetParam().kind, 48000.0, 99u, 0.25);
    ReferenceCarrier reference(GetParam().kind, 48000.0, 99u, 0.25);
    for (int i = 0; i < 48000; ++i) {
        const double hz = 60.0 * std::pow(100.0, i / 48000.0);
        // Phases add up over the run, so a wrong step at one sample also shifts the ones after it.
        ASSERT_NEAR(carrier.next(hz), reference.next(hz), 1e-12) << "sample " << i;
    }
}

TEST_P(CarrierKinds, StaysWithinItsRangeAndHasNoOffset)
{
    fx::Carrier carrier(GetParam().kind, 44100.0, 7u, 0.25);
    double sum = 0.0, peak = 0.0;
    // One second at 220 Hz holds whole cycles, also of the sub-bass parts at 110 and 55 Hz, so no
    // partial cycle biases the mean.
    const int n = 44100;
    for (int i = 0; i < n; ++i) {
        const double v = carrier.next(220.0);
        sum += v;
        peak = std::max(peak, std::abs(v));
    }
    // Seven saws over 3 reach 7/3; the pulse is the only kind with a DC
    // share (its duty cycle), 2 * 0.25 - 1 = -0.5.
    EXPECT_LE(peak, 2.4);
    // Rules out a silent carrier, which would pass the upper limit and most of the mean checks.
    EXPECT_GT(peak, 0.5);
    const double mean = sum / n;
    if (GetParam().kind == CarrierKind::Pulse)
        EXPECT_NEAR(mean, -0.5, 0.01);
    else
        EXPECT_NEAR(mean, 0.0, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Vocoder, CarrierKinds, ::testing::ValuesIn(kinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CarrierTest, BandLimitingKeepsAHighSawCleanerThanANaiveOne)
{
    // A 2900 Hz saw at 44.1 kHz: its 15th harmonic (43.5 kHz) folds back to
    // 600 Hz and its 14th to 3500 Hz, where no harmonic lies. The corrected
    // wave puts far less there than the naive 2 * phase - 1.
    const double sr = 44100.0, hz = 2900.0;
    const size_t n = 44100; // one-hertz bins
    fx::Carrier carrier(CarrierKind::Saw, sr, 1u, 0.25);
    std::vector<double> smooth(n), naive(n);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        smooth[i] = carrier.next(hz);
        phase = std::fmod(phase + hz / sr, 1.0);
        naive[i] = 2 * phase - 1;
    }
    // The size of a single Fourier bin. The Hann window keeps the strong harmonics from leaking
    // into the alias bins. The result is not normalised, which is harmless because it is used in
    // ratios of equally long signals.
    const auto magnitudeAt = [&](const std::vector<double>& x, double f) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n);
            re += w * x[i] * std::cos(2 * std::numbers::pi * f * static_cast<double>(i) / sr);
            im += w * x[i] * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / sr);
        }
        return std::hypot(re, im);
    };
    for (double alias : {600.0, 3500.0}) {
        SCOPED_TRACE(alias);
        EXPECT_LT(magnitudeAt(smooth, alias), 0.25 * magnitudeAt(naive, alias));
    }
    // The fundamental itself is kept.
    EXPECT_NEAR(magnitudeAt(smooth, hz) / magnitudeAt(naive, hz), 1.0, 0.1);
}

// ---- vocoder -------------------------------------------------------------

TEST(VocoderDefaultsTest, UsualSettingsOnTheGivenCarrier)
{
    // The vocoder cases below start from these values and change a few, so a new default also
    // changes what they cover.
    const auto s = fx::vocoderDefaults(CarrierKind::Square);
    EXPECT_EQ(s.bands, 20);
    EXPECT_EQ(s.lowHz, 130.0);
    EXPECT_EQ(s.highHz, 7400.0);
    EXPECT_EQ(s.q, 6.5);
    EXPECT_EQ(s.attackMs, 1.0);
    EXPECT_EQ(s.releaseMs, 10.0);
    EXPECT_EQ(s.carrier, CarrierKind::Square);
    EXPECT_EQ(s.octave, 0);
    EXPECT_EQ(s.air, 0.5);
    EXPECT_EQ(s.dry, 0.0);
    EXPECT_EQ(s.gateReleaseMs, 20.0);
}

struct VocoderCase {
    const char* name;
    fx::VocoderSettings settings;
    double sampleRate;
    int64_t start;
};

// Takes a plain function pointer, so the lambdas passed in cannot capture anything.
fx::VocoderSettings with(CarrierKind kind, void (*change)(fx::VocoderSettings&))
{
    auto s = fx::vocoderDefaults(kind);
    change(s);
    return s;
}

// Between them the cases vary band count, q, octave, dry share and sample rate, start before and
// far after position 0, and switch the gate and air off.
const VocoderCase vocoderCases[] = {
    {"SawDefaults", fx::vocoderDefaults(CarrierKind::Saw), 48000.0, 0},
    {"SquareBeforeTheBarLine", fx::vocoderDefaults(CarrierKind::Square), 44100.0, -7000},
    {"PulseSixteenBands", with(CarrierKind::Pulse, [](auto& s) { s.bands = 16; s.lowHz = 50.0; s.highHz = 5080.0; s.q = 5.0; s.attackMs = 6.0; }), 48000.0, 123456},
    {"OddBandCount", with(CarrierKind::Supersaw, [](auto& s) { s.bands = 5; }), 48000.0, 0},
    {"SubBassOctaveDown", with(CarrierKind::SubBass, [](auto& s) { s.octave = -1; s.dry = 0.3; }), 44100.0, 0},
    {"MinorTriadsUngated", with(CarrierKind::MinorTriads, [](auto& s) { s.gateReleaseMs = 0.0; s.air = 0.0; }), 48000.0, 0},
    {"NoiseCarrier", with(CarrierKind::Noise, [](auto& s) { s.q = 4.0; s.air = 0.7; }), 48000.0, 0},
};

class VocoderSettingsCases : public ::testing::TestWithParam<VocoderCase> {};

TEST_P(VocoderSettingsCases, MatchesItsPlainReading)
{
    const auto& c = GetParam();
    const size_t n = 20000;
    const auto in = voiceLike(c.sampleRate, n);
    // The take's hiss lies inside the stretch that the context marks as noisy, so the analysis
    // bands and the noise excitation are busy together.
    const auto context = speakingContext(c.sampleRate, c.start, 321);
    const auto out = fx::Vocoder(c.settings).process(in, context);
    const auto expected = referenceVocoder(c.settings, in, context);
    ASSERT_EQ(out.size(), n);
    // The tolerance is absolute for small samples and relative for large ones.
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(out[i], expected[i], 1e-6 * (1.0 + std::abs(expected[i]))) << "sample " << i;
    EXPECT_GT(testing::peakOf(out), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Vocoder, VocoderSettingsCases, ::testing::ValuesIn(vocoderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VocoderTest, SilenceInSilenceOut)
{
    const std::vector<float> silent(9600, 0.0f);
    for (const auto& k : kinds) {
        // The carrier keeps running, but envelopes fed with zeros stay at 0 and multiply it away,
        // so the comparison can be exact.
        const auto out = fx::Vocoder(fx::vocoderDefaults(k.kind)).process(silent, speakingContext(48000.0, 0, 5));
        EXPECT_EQ(out, silent) << k.name;
    }
    EXPECT_TRUE(fx::Vocoder(fx::vocoderDefaults(CarrierKind::Saw)).process({}, FxContext{}).empty());
}

TEST(VocoderTest, ADefaultContextHoldsTheCarrierAt130Hz)
{
    // With the gate, air and dry off the output is the carrier through the
    // bands, so its period is the carrier's: 130 Hz, or 65 Hz an octave down.
    const double sr = 48000.0;
    // White noise holds energy in all the bands, so the carrier is heard through each of them, and
    // it has no period of its own to mislead the search.
    const auto in = testing::noise(0.5, 48000, 3u);
    for (const auto& [octave, hz] : {std::pair{0, 130.0}, std::pair{-1, 65.0}}) {
        auto s = fx::vocoderDefaults(CarrierKind::Saw);
        s.octave = octave;
        s.gateReleaseMs = 0.0;
        s.air = 0.0;
        const auto out = fx::Vocoder(s).process(in, makeContext(sr));
        // Autocorrelation over the second half peaks at the carrier's period.
        const auto lagScore = [&](int lag) {
            double acc = 0;
            for (size_t i = 24000; i + static_cast<size_t>(lag) < out.size(); ++i)
                acc += static_cast<double>(out[i]) * out[i + static_cast<size_t>(lag)];
            return acc;
        };
        int best = 0;
        double bestScore = -1e300;
        // The range holds both periods: 48000 / 130 = 369.2 and 48000 / 65 = 738.5 samples. At 130
        // Hz twice the period also falls inside it; that lag sums fewer products, and the strict
        // comparison keeps the shorter lag on a tie.
        for (int lag = 300; lag < 1000; ++lag)
            if (const double score = lagScore(lag); score > bestScore) {
                bestScore = score;
                best = lag;
            }
        EXPECT_NEAR(sr / best, hz, 1.0) << "octave " << octave;
    }
}

TEST(VocoderTest, ANoisyVoiceTurnsTheExcitationIntoPureNoise)
{
    // Where the noise weight is 1 the excitation becomes the vocoder's own
    // noise (seed XOR 0x5eed) once the 3 ms smoothing has settled.
    FxContext context = makeContext(48000.0);
    context.seed = 42;
    context.noiseAt = [](int64_t) { return 1.0; };
    fx::Excitation<CarrierKind::Saw> excitation(0, context);
    std::vector<double> e(4800);
    excitation.render(e.size(), e.data());
    uint32_t u = 42u ^ 0x5eedu;
    // The generator is stepped from the first sample, although the comparison starts later, to
    // stay aligned with the excitation.
    for (size_t i = 0; i < e.size(); ++i) {
        u = u * 1103515245u + 12345u;
        const double w = 2.0 * (u >> 8) / 16777216.0 - 1.0;
        if (i >= 2400) // 50 ms: the smoothing is far below 1e-6 by now
            ASSERT_NEAR(e[i], w, 1e-6) << i;
    }
    // And the weight is smoothed: the first sample is still mostly carrier.
    fx::Excitation<CarrierKind::Saw> fresh(0, context);
    double first = 0.0;
    fresh.render(1, &first);
    fx::Carrier carrier(CarrierKind::Saw, 48000.0, 42u, 0.25);
    // 3 ms at 48 kHz is 144 samples. After one sample the weight is 1 - c, about 0.007, so the
    // carrier still has about 99.3 %.
    const double c = std::exp(-1.0 / 144.0);
    uint32_t v = 42u ^ 0x5eedu;
    v = v * 1103515245u + 12345u;
    // Pins the order within a sample: the weight is smoothed and the noise stepped before they are
    // mixed. The context sets no pitch, hence 130 Hz.
    EXPECT_DOUBLE_EQ(first, carrier.next(130.0) * c + (2.0 * (v >> 8) / 16777216.0 - 1.0) * (1.0 - c));
}

TEST(VocoderTest, TheSeedMovesOnlyTheNoise)
{
    const double sr = 48000.0;
    const auto in = voiceLike(sr, 12000);
    struct Case {
        const char* name;
        CarrierKind kind;
        bool noisy;
        bool changes;
    };
    for (const auto& c : {Case{"saw on a voiced take", CarrierKind::Saw, false, false},
                          Case{"saw where the voice is noisy", CarrierKind::Saw, true, true},
                          Case{"noise carrier", CarrierKind::Noise, false, true}}) {
        FxContext a = makeContext(sr), b = makeContext(sr);
        a.seed = 1;
        b.seed = 2;
        if (c.noisy)
            a.noiseAt = b.noiseAt = [](int64_t t) { return t > 6000 ? 1.0 : 0.0; };
        const fx::Vocoder vocoder(fx::vocoderDefaults(c.kind));
        const auto outA = vocoder.process(in, a);
        // A second run on the same object must match exactly, so no oscillator or filter state may
        // survive a call.
        EXPECT_EQ(outA, vocoder.process(in, a)) << c.name;
        EXPECT_EQ(outA != vocoder.process(in, b), c.changes) << c.name;
    }
}

} // namespace
} // namespace qo
