/*
 * Checks a formant synthesiser in three ways: against closed-form values for single parts of the
 * signal path, by comparing energy at chosen frequencies, and sample by sample against a second
 * model written in double precision. Steady sounds are rendered in several calls on one synth, so
 * phase, noise and filter memory must run on from call to call. The model carries the same kinds
 * of state, so both sides need the same seed and the same sequence of frames or they drift apart.
 * The last test renders nothing and checks the table of phone targets.
 */
#include "voices/FormantSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <vector>

namespace {

using qo::FormantFrame;
using qo::FormantSource;
using qo::FormantSynth;

// Passing the same frame as both ends of the glide keeps every parameter constant. A count that is
// not a multiple of 240 ends in a shorter call: 1000 gives four calls of 240 and one of 40.
std::vector<float> renderSteady(FormantSynth& synth, const FormantFrame& frame, int count)
{
    std::vector<float> out(static_cast<std::size_t>(count));
    for (int offset = 0; offset < count; offset += 240)
        synth.renderFrame(frame, frame, out, offset, std::min(240, count - offset));
    return out;
}

/// Energy of `x` at `freq` (Goertzel).
double energyAt(const std::vector<float>& x, double freq, double sampleRate)
{
    // The sum is not divided by the length, so energies compare only between signals with the same
    // number of samples.
    std::complex<double> acc = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
        acc += static_cast<double>(x[n]) * std::polar(1.0, -2.0 * std::numbers::pi * freq * n / sampleRate);
    return std::norm(acc);
}

TEST(FormantSynth, FlatNoiseFollowsTheSeededGenerator)
{
    // With only flat frication the mix is half the plain noise; the DC blocker
    // passes the first sample unchanged and then y = x - x1 + 0.996 y1.
    FormantFrame frame;
    frame.frication = 1.0;
    frame.fricFlat = 1.0;
    // Zero and a negative seed are included because the seed is reinterpreted as unsigned: -7
    // starts the generator at 4294967289.
    for (int seed : {0, 1, -7, 123456}) {
        FormantSynth synth(48000.0, FormantSource::Glottal, seed);
        const auto out = renderSteady(synth, frame, 64);
        std::uint32_t state = static_cast<std::uint32_t>(seed);
        double x1 = 0.0, y1 = 0.0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. From seed 0
            // the first state is 12345, and 12345 >> 8 is 48, the number expected below.
            state = state * 1103515245u + 12345u;
            const double noise = static_cast<double>(state >> 8) / 16777216.0 * 2.0 - 1.0;
            if (seed == 0 && i == 0)
                EXPECT_DOUBLE_EQ(noise, 48.0 / 16777216.0 * 2.0 - 1.0);
            const double mix = noise * 0.5;
            const double y = mix - x1 + 0.996 * y1;
            x1 = mix;
            y1 = y;
            // The recursion carries an error into later samples, so the check stops at the first
            // mismatch and names it.
            ASSERT_FLOAT_EQ(out[i], static_cast<float>(y)) << "seed " << seed << " sample " << i;
        }
    }
}

TEST(FormantSynth, ConstantSourceDecaysThroughTheDcBlocker)
{
    // At f0 0 the phase stands still: the saw holds 0.6, the pulse 0.9, the
    // glottal pulse 0. The resonators pass DC at unity, the blocker removes it.
    for (auto [source, holds] : {std::pair{FormantSource::Saw, true}, std::pair{FormantSource::Pulse, true},
                                  std::pair{FormantSource::Glottal, false}}) {
        // Aspiration, frication and nasal keep their defaults. The exact zeros demanded of the
        // glottal source hold only if those defaults add no noise.
        FormantFrame frame;
        frame.f0 = 0.0;
        frame.voicing = 1.0;
        // Wide formants settle within a few hundred samples, leaving the
        // blocker's own decay.
        frame.b1 = frame.b2 = frame.b3 = frame.b4 = 1000.0;
        FormantSynth synth(48000.0, source, 3);
        const auto out = renderSteady(synth, frame, 48000);
        if (!holds) {
            for (float v : out)
                ASSERT_EQ(v, 0.0f);
            continue;
        }
        // Once the resonators have settled, each sample is 0.996 of the last.
        EXPECT_GT(std::abs(out[1000]), 0.001f);
        for (std::size_t i = 1000; i < 1100; ++i)
            EXPECT_NEAR(out[i] / out[i - 1], 0.996, 1e-5);
        EXPECT_LT(std::abs(out.back()), 1e-6f);
    }
}

TEST(FormantSynth, BlocksTakeTheirParametersAtTheirMidpoints)
{
    FormantFrame from, to;
    from.voicing = 0.0;
    to.voicing = 1.0;
    from.f1 = 400.0;
    to.f1 = 800.0;
    struct Case {
        int count;
        double lastT; // midpoint of the frame's last block
    };
    // Blocks are 16 samples long and the last one takes what is left. A count of 40 splits into
    // 16, 16 and 8, so the last block starts at 32 and its midpoint is 36. A count of 7 is a
    // single short block with its midpoint at 3.5.
    for (const Case c : {Case{40, 36.0 / 40.0}, Case{240, 232.0 / 240.0}, Case{16, 0.5}, Case{7, 3.5 / 7.0}}) {
        FormantSynth synth(44100.0, FormantSource::Glottal, 0);
        // The value 9 marks untouched samples, and the five extra places let the frame be written
        // at offset 5.
        std::vector<float> out(static_cast<std::size_t>(c.count) + 5, 9.0f);
        synth.renderFrame(from, to, out, 5, c.count);
        // After a call the current frame still holds the values of the last block, not those of
        // the target. For a count of 40, voicing is 0.9 and f1 is 760, short of 800.
        EXPECT_DOUBLE_EQ(synth.currentFrame().voicing, c.lastT) << c.count;
        EXPECT_DOUBLE_EQ(synth.currentFrame().f1, 400.0 + 400.0 * c.lastT) << c.count;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(out[static_cast<std::size_t>(i)], 9.0f); // before the offset nothing is written
    }
}

TEST(FormantSynth, VowelIsPeriodicAtItsPitchWithItsFormants)
{
    const double sr = 48000.0;
    // Each vowel gets a new synth, so no filter memory passes from one to the other. The first
    // 4800 samples, ten pitch periods, are dropped to let the resonators settle.
    auto vowel = [&](double f1, double f2, double f3) {
        FormantFrame frame;
        frame.f0 = 100.0;
        frame.voicing = 1.0;
        frame.f1 = f1;
        frame.f2 = f2;
        frame.f3 = f3;
        FormantSynth synth(sr, FormantSource::Glottal, 1);
        auto out = renderSteady(synth, frame, 24000);
        return std::vector<float>(out.begin() + 4800, out.end());
    };
    const auto aa = vowel(730, 1090, 2440);
    const auto iy = vowel(270, 2290, 3010);

    // The waveform repeats every 480 samples.
    double diff = 0.0, energy = 0.0;
    // The difference is judged relative to the signal's own energy, so the limit does not depend
    // on how loud the vowel is.
    for (std::size_t i = 480; i < aa.size(); ++i) {
        diff += std::pow(aa[i] - aa[i - 480], 2.0);
        energy += std::pow(aa[i], 2.0);
    }
    EXPECT_LT(diff, energy * 1e-6);

    // AA is loud at 700 Hz where IY is not, and IY at 2300 Hz where AA is not.
    EXPECT_GT(energyAt(aa, 700.0, sr), 10.0 * energyAt(iy, 700.0, sr));
    EXPECT_GT(energyAt(iy, 2300.0, sr), 10.0 * energyAt(aa, 2300.0, sr));
}

TEST(FormantSynth, NasalBranchChangesTheSoundOnlyWhenAsked)
{
    FormantFrame oral;
    oral.f0 = 110.0;
    oral.voicing = 1.0;
    FormantFrame nasal = oral;
    nasal.nasal = 1.0;
    // Equal seeds and rates leave the nasal parameter as the only difference between the two
    // renders.
    FormantSynth a(22050.0, FormantSource::Glottal, 5);
    FormantSynth b(22050.0, FormantSource::Glottal, 5);
    const auto x = renderSteady(a, oral, 4410);
    const auto y = renderSteady(b, nasal, 4410);
    EXPECT_NE(x, y);
    // The 270 Hz pole against the 500 Hz zero lifts the low end.
    EXPECT_GT(energyAt(y, 220.0, 22050.0), energyAt(x, 220.0, 22050.0));
}

TEST(FormantSynth, SecondFricationResonatorAloneAtFullMix)
{
    // A mix of 1 gives the first resonator no weight. Its 2000 Hz peak should then be missing even
    // though its frequency is still set.
    FormantFrame frame;
    frame.frication = 1.0;
    frame.fricFreq = 2000.0;
    frame.fricFreq2 = 7000.0;
    frame.fricBandwidth = 400.0;
    frame.fricMix = 1.0;
    FormantSynth synth(44100.0, FormantSource::Glottal, 11);
    const auto out = renderSteady(synth, frame, 44100);
    EXPECT_GT(energyAt(out, 7000.0, 44100.0), 20.0 * energyAt(out, 2000.0, 44100.0));
}

/// The synthesiser written out again, straight from its description, to
/// compare against sample by sample.
class ReferenceSynth {
public:
    ReferenceSynth(double sampleRate, FormantSource source, int seed)
        : sr(sampleRate), source(source), state(static_cast<std::uint32_t>(seed))
    {
        // The nasal pole never moves, so it is computed once. The calculation reads sr, which must
        // already be set.
        pole = coefficients(270.0, 100.0);
    }

    // Appends count samples to out. Phase, noise and filter memory carry over to the next call, so
    // the frames of a sound must be given in order to one object.
    void frame(const FormantFrame& from, const FormantFrame& to, std::vector<double>& out, int count)
    {
        for (int s = 0; s < count; s += 16) {
            const int n = std::min(16, count - s);
            // Parameters hold still within a block and take their value at its midpoint. In a
            // frame of 240 the first block uses 8/240 and the last 232/240, so neither end of the
            // glide is reached exactly.
            const double t = (s + n / 2.0) / count;
            auto mix = [t](double a, double b) { return a + (b - a) * t; };
            FormantFrame f;
            f.f0 = mix(from.f0, to.f0);
            f.voicing = mix(from.voicing, to.voicing);
            f.aspiration = mix(from.aspiration, to.aspiration);
            f.frication = mix(from.frication, to.frication);
            f.f1 = mix(from.f1, to.f1);
            f.f2 = mix(from.f2, to.f2);
            f.f3 = mix(from.f3, to.f3);
            f.f4 = mix(from.f4, to.f4);
            f.b1 = mix(from.b1, to.b1);
            f.b2 = mix(from.b2, to.b2);
            f.b3 = mix(from.b3, to.b3);
            f.b4 = mix(from.b4, to.b4);
            f.nasal = mix(from.nasal, to.nasal);
            f.fricFreq = mix(from.fricFreq, to.fricFreq);
            f.fricBandwidth = mix(from.fricBandwidth, to.fricBandwidth);
            f.fricFreq2 = mix(from.fricFreq2, to.fricFreq2);
            f.fricMix = mix(from.fricMix, to.fricMix);
            f.fricFlat = mix(from.fricFlat, to.fricFlat);
            const Coef cascade[5] = {coefficients(f.f1, f.b1), coefficients(f.f2, f.b2), coefficients(f.f3, f.b3),
                                     coefficients(f.f4, f.b4), coefficients(3850.0, 300.0)};
            // With nasal near 0 the zero lies on the 270 Hz pole with the same bandwidth and
            // cancels it, so the branch comes in gently. At 0.5 the zero is at 385 Hz, at 1 it is
            // at 500 Hz.
            const Coef zero = coefficients(270.0 + 230.0 * f.nasal, 100.0);
            const Coef fric1 = coefficients(f.fricFreq, f.fricBandwidth);
            // The second resonator is half as wide again: a bandwidth of 1600 Hz becomes 2400 Hz.
            const Coef fric2 = coefficients(f.fricFreq2, 1.5 * f.fricBandwidth);
            for (int j = 0; j < n; ++j) {
                // The generator steps once per sample even when no noise is audible. Skipping
                // steps would shift all later noise against the synth under test.
                state = state * 1103515245u + 12345u;
                // The upper 24 bits are scaled to the range from -1 up to, but not including, 1.
                const double noise = (state >> 8) * std::ldexp(1.0, -24) * 2.0 - 1.0;
                // The phase moves before the pulse is read, so the first sample of a sound is at
                // f0 / sr rather than 0. One subtraction is enough to wrap as long as f0 stays
                // below the sample rate.
                phase += f.f0 / sr;
                if (phase >= 1.0)
                    phase -= 1.0;
                double pulse = 0.0;
                // The glottal pulse fills the first 0.6 of the period and is zero for the rest. It
                // peaks at 0.4 at phase 0.2, then falls towards -1.2 just before 0.6 and jumps
                // back to zero.
                if (source == FormantSource::Glottal && phase < 0.6)
                    pulse = (2.0 * (phase / 0.6) - 3.0 * (phase / 0.6) * (phase / 0.6)) * 1.2;
                else if (source == FormantSource::Saw)
                    pulse = (1.0 - 2.0 * phase) * 0.6;
                else if (source == FormantSource::Pulse)
                    pulse = phase < 0.18 ? 0.9 : -0.2;
                double src = pulse * f.voicing + noise * f.aspiration * 0.35;
                // At exactly zero the branch is skipped and its filter memories stand still until
                // nasal rises again.
                if (f.nasal > 0.0) {
                    const double p = resonate(pole, poleState, src);
                    // Antiresonator: 1/a, -b/a, -c/a on the input and the last two inputs.
                    const double z = p / zero.a - zero.b / zero.a * zeroIn[0] - zero.c / zero.a * zeroIn[1];
                    // The older input must be moved along before the newer one is overwritten, or
                    // both places would hold the same value.
                    zeroIn[1] = zeroIn[0];
                    zeroIn[0] = p;
                    // Crossfades between the plain and the nasal signal: at 0.5 the result is
                    // their mean, at 1 only the filtered signal remains.
                    src += (z - src) * f.nasal;
                }
                double v = src;
                // Runs from the fixed 3850 Hz resonator down to the first formant. With constant
                // coefficients the order would hardly matter, but while they glide each stage's
                // memory depends on what feeds it.
                for (int k = 4; k >= 0; --k)
                    v = resonate(cascade[k], cascadeState[k], v);
                // Differencing the noise weakens its low frequencies before the resonators. The
                // last value is kept up to date even without frication, so the first difference is
                // right when frication sets in.
                const double in = (noise - lastNoise) * f.frication;
                lastNoise = noise;
                const double q1 = resonate(fric1, fricState[0], in);
                const double q2 = resonate(fric2, fricState[1], in);
                // The two resonators run side by side and flat noise displaces both. With a mix of
                // 0.3 and flat 0.4 they get 0.672 and 0.288, and the undifferenced noise gets 0.2
                // times the frication.
                const double m = ((1.0 - f.fricMix) * q1 + f.fricMix * q2) * (1.0 - f.fricFlat) * 1.6
                                 + noise * f.frication * f.fricFlat * 0.5 + v;
                const double y = m - dcIn + 0.996 * dcOut;
                dcIn = m;
                dcOut = y;
                out.push_back(y);
            }
        }
    }

private:
    struct Coef {
        double a, b, c;
    };
    struct Past {
        double y1 = 0.0, y2 = 0.0;
    };
    // The bandwidth sets the pole radius and the frequency its angle. Taking a as 1 - b - c makes
    // the gain at DC exactly one, so a constant input settles at its own value.
    Coef coefficients(double freq, double bandwidth) const
    {
        const double r = std::exp(-std::numbers::pi * bandwidth / sr);
        const double c = -r * r;
        const double b = 2.0 * r * std::cos(2.0 * std::numbers::pi * freq / sr);
        return {1.0 - b - c, b, c};
    }
    static double resonate(const Coef& k, Past& p, double x)
    {
        const double y = k.a * x + k.b * p.y1 + k.c * p.y2;
        p.y2 = p.y1;
        p.y1 = y;
        return y;
    }

    double sr;
    FormantSource source;
    std::uint32_t state;
    Coef pole;
    // Each resonator needs its own memory of past outputs; sharing one would mix the stages.
    Past poleState, cascadeState[5], fricState[2];
    // The antiresonator has no feedback, so it remembers its last two inputs instead of outputs.
    double zeroIn[2] = {0.0, 0.0};
    double phase = 0.0, dcIn = 0.0, dcOut = 0.0, lastNoise = 0.0;
};

TEST(FormantSynth, MatchesTheReferenceAcrossGlidingFrames)
{
    // A vowel that turns nasal, then frication with both resonators and some
    // flat noise, then breathy aspiration: every branch of the signal path.
    FormantFrame vowel;
    vowel.f0 = 140.0;
    vowel.voicing = 0.9;
    vowel.aspiration = 0.03;
    vowel.f1 = 700.0;
    vowel.f2 = 1200.0;
    vowel.f3 = 2500.0;
    vowel.f4 = 3400.0;
    FormantFrame nasal = vowel;
    nasal.nasal = 1.0;
    nasal.f1 = 280.0;
    nasal.b1 = 100.0;
    FormantFrame fricative = vowel;
    fricative.voicing = 0.3;
    fricative.frication = 0.6;
    fricative.fricFreq = 6200.0;
    fricative.fricBandwidth = 1600.0;
    fricative.fricFreq2 = 8500.0;
    fricative.fricMix = 0.3;
    fricative.fricFlat = 0.4;
    FormantFrame breath = vowel;
    breath.voicing = 0.0;
    breath.aspiration = 0.8;
    breath.f0 = 180.0;
    // Nine points give eight glides. Points that appear twice in a row hold the sound steady
    // between the changes.
    const FormantFrame path[] = {FormantFrame{}, vowel, vowel, nasal, nasal, fricative, fricative, breath, vowel};

    for (auto source : {FormantSource::Glottal, FormantSource::Saw, FormantSource::Pulse}) {
        for (double sr : {22050.0, 48000.0}) {
            FormantSynth synth(sr, source, 31);
            ReferenceSynth reference(sr, source, 31);
            // Sized by points, not glides, so the last 240 samples stay unwritten. The comparison
            // runs over the 1920 expected samples only.
            std::vector<float> out(std::size(path) * 240);
            std::vector<double> expected;
            for (std::size_t k = 0; k + 1 < std::size(path); ++k) {
                synth.renderFrame(path[k], path[k + 1], out, static_cast<int>(k * 240), 240);
                reference.frame(path[k], path[k + 1], expected, 240);
            }
            double peak = 0.0;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                peak = std::max(peak, std::abs(expected[i]));
                // The synth delivers floats and the model doubles, so the tolerance has an
                // absolute part for quiet samples and a part that grows with the level.
                ASSERT_NEAR(out[i], expected[i], 1e-5 * (1.0 + std::abs(expected[i])))
                    << "source " << static_cast<int>(source) << " at " << sr << " Hz, sample " << i;
            }
            // Two silent outputs would also agree, so the sound must reach a real level.
            EXPECT_GT(peak, 0.1);
        }
    }
}

TEST(FormantTargets, RowsCarryTheirSpecialFeatures)
{
    using qo::Ph;
    for (int code = 0; code < qo::kPhoneCount; ++code) {
        const auto ph = static_cast<Ph>(code);
        const auto& t = qo::formantTarget(ph);
        const bool diphthong = ph == Ph::AW || ph == Ph::AY || ph == Ph::EY || ph == Ph::OW || ph == Ph::OY;
        const bool aspirated = ph == Ph::P || ph == Ph::T || ph == Ph::K;
        const bool nasal = ph == Ph::M || ph == Ph::N || ph == Ph::NG;
        // Comparing for equality catches a flag set on the wrong phone as well as one that is
        // missing.
        EXPECT_EQ(t.hasOffglide, diphthong) << qo::phoneName(ph);
        EXPECT_EQ(t.kind == qo::FormantKind::Diphthong, diphthong) << qo::phoneName(ph);
        EXPECT_EQ(t.aspiratedRelease, aspirated) << qo::phoneName(ph);
        EXPECT_EQ(t.b1, nasal ? 100.0 : 60.0) << qo::phoneName(ph);
        EXPECT_EQ(t.kind == qo::FormantKind::Nasal, nasal) << qo::phoneName(ph);
        // Vowel rows of the table are exactly the inventory's vowels.
        const bool vowelRow = t.kind == qo::FormantKind::Vowel || t.kind == qo::FormantKind::Diphthong;
        EXPECT_EQ(vowelRow, qo::isVowel(ph)) << qo::phoneName(ph);
    }
    const auto& ay = qo::formantTarget(Ph::AY);
    EXPECT_EQ(ay.f1, 720.0);
    EXPECT_EQ(ay.offglide[1], 2050.0);
    const auto& s = qo::formantTarget(Ph::S);
    EXPECT_EQ(s.kind, qo::FormantKind::Fricative);
    EXPECT_EQ(s.fricFreq, 6200.0);
    EXPECT_EQ(s.fricFreq2, 8500.0);
    EXPECT_EQ(qo::formantTarget(Ph::HH).aspiration, 0.8);
}

} // namespace
