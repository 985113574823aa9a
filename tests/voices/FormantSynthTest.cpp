#include "voices/FormantSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using qo::FormantFrame;
using qo::FormantSource;
using qo::FormantSynth;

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
    for (int seed : {0, 1, -7, 123456}) {
        FormantSynth synth(48000.0, FormantSource::Glottal, seed);
        const auto out = renderSteady(synth, frame, 64);
        std::uint32_t state = static_cast<std::uint32_t>(seed);
        double x1 = 0.0, y1 = 0.0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            state = state * 1103515245u + 12345u;
            const double noise = static_cast<double>(state >> 8) / 16777216.0 * 2.0 - 1.0;
            if (seed == 0 && i == 0)
                EXPECT_DOUBLE_EQ(noise, 48.0 / 16777216.0 * 2.0 - 1.0);
            const double mix = noise * 0.5;
            const double y = mix - x1 + 0.996 * y1;
            x1 = mix;
            y1 = y;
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
    for (const Case c : {Case{40, 36.0 / 40.0}, Case{240, 232.0 / 240.0}, Case{16, 0.5}, Case{7, 3.5 / 7.0}}) {
        FormantSynth synth(44100.0, FormantSource::Glottal, 0);
        std::vector<float> out(static_cast<std::size_t>(c.count) + 5, 9.0f);
        synth.renderFrame(from, to, out, 5, c.count);
        EXPECT_DOUBLE_EQ(synth.currentFrame().voicing, c.lastT) << c.count;
        EXPECT_DOUBLE_EQ(synth.currentFrame().f1, 400.0 + 400.0 * c.lastT) << c.count;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(out[static_cast<std::size_t>(i)], 9.0f); // before the offset nothing is written
    }
}

TEST(FormantSynth, VowelIsPeriodicAtItsPitchWithItsFormants)
{
    const double sr = 48000.0;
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

TEST(FormantTargets, RowsCarryTheirSpecialFeatures)
{
    using qo::Ph;
    for (int code = 0; code < qo::kPhoneCount; ++code) {
        const auto ph = static_cast<Ph>(code);
        const auto& t = qo::formantTarget(ph);
        const bool diphthong = ph == Ph::AW || ph == Ph::AY || ph == Ph::EY || ph == Ph::OW || ph == Ph::OY;
        const bool aspirated = ph == Ph::P || ph == Ph::T || ph == Ph::K;
        const bool nasal = ph == Ph::M || ph == Ph::N || ph == Ph::NG;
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
