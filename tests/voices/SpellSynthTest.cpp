#include "voices/SpellSynth.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using qo::SpellFrame;

TEST(SpellNoiseRegister, OnlyTheLow12BitsOfTheSeedCountAndBit12IsSet)
{
    struct Case {
        int seed;
        std::uint32_t reg;
    };
    for (const Case c : {Case{0, 0x1FFF}, Case{0xFFF, 0x1000}, Case{0x1000, 0x1FFF}, Case{-1, 0x1000},
                         Case{0x123, 0x1EDC}})
        EXPECT_EQ(qo::spellNoiseRegister(c.seed), c.reg) << c.seed;
}

TEST(SpellOutputValue, WrapsIn15BitsAndKeeps8)
{
    struct Case {
        std::int32_t y;
        float value;
    };
    for (const Case c : {Case{0, 0.0f}, Case{16, 1.0f / 128}, Case{-1, -1.0f / 128}, Case{2100, 127.0f / 128},
                         Case{-40000, -1.0f}, Case{2047, 127.0f / 128}, Case{-2048, -1.0f}})
        EXPECT_EQ(qo::spellOutputValue(c.y), c.value) << c.y;
}

TEST(SpreadChipSample, WeighsEachOutputSampleByTheShareItCovers)
{
    // One chip sample at 8000 Hz covers 5.5125 samples at 44100 Hz.
    std::vector<float> out(8, 0.0f);
    qo::spreadChipSample(out, 0.5, 44100.0 / 8000.0, 1.0f);
    const std::vector<float> expected = {0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0125f, 0.0f};
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-6) << i;
    // What lies outside the output is dropped.
    std::vector<float> edge(2, 0.0f);
    qo::spreadChipSample(edge, -1.5, 3.0, 2.0f);
    EXPECT_NEAR(edge[0], 2.0f, 1e-6);
    EXPECT_NEAR(edge[1], 1.0f, 1e-6);
}

/// A frame at 8000 Hz with mid-table coefficients.
SpellFrame frame(double start, double end, std::int32_t energyIndex, bool voiced, double f0)
{
    return {start, end, energyIndex, {20, 20, 10, 9, 8, 8, 8, 4, 4, 4}, voiced, f0};
}

qo::SpellSynth freshSynth(int seed = 0)
{
    qo::SpellSynth s;
    s.codebook = &qo::spellCodebook();
    s.noise = qo::spellNoiseRegister(seed);
    return s;
}

// The lattice by hand. A codebook of a few chosen entries and a pitch of
// 100 Hz at an output rate of 8000 Hz: one chip sample is one output sample,
// and the state after the run shows each value exactly.

/// A codebook with energy values {0, e1, e2}, the first two stages' tables
/// as given, every other stage 0, and `chirp` as the excitation.
qo::SpellCodebook handCodebook(std::int32_t e1, std::int32_t e2, std::vector<std::int32_t> k0,
                               std::vector<std::int32_t> k1, std::vector<std::int32_t> chirp)
{
    qo::SpellCodebook book;
    book.energy[1] = e1;
    book.energy[2] = e2;
    book.k[0] = std::move(k0);
    book.k[1] = std::move(k1);
    for (std::size_t i = 2; i < 10; ++i)
        book.k[i] = {0};
    book.chirp = std::move(chirp);
    return book;
}

/// The state after `samples` chip samples of one voiced frame at energy
/// index 1 and coefficient index 0, played from a fresh start.
qo::SpellSynth afterSamples(const qo::SpellCodebook& book, int samples)
{
    qo::SpellSynth synth;
    synth.codebook = &book;
    std::vector<float> out;
    qo::synthesiseSpellFrames(synth, out, {{0, static_cast<double>(samples), 1, {}, true, 100.0}}, samples, 8000.0);
    return synth;
}

TEST(SpellLattice, TwoStagesByHand)
{
    // Energy 600 is read in 10 bits: -424. Stage 0 is +0.5 (256/512), stage
    // 1 is -0.25 (-128/512). The first sample's excitation (40) meets the
    // energy of before the frame, 0, so the lattice stays at rest.
    const auto book = handCodebook(600, 0, {256}, {-128}, {40, 100, -50});
    const auto first = afterSamples(book, 1);
    EXPECT_EQ(first.u[0], 0);
    EXPECT_EQ(first.lastEnergy, 600);

    // Sample 1, excitation 100: u10 = (-424 * 6400) >> 9 = -5300, which
    // passes the silent stages and the two at rest unchanged. Backwards:
    // x2 = 0 + (-5300 * -128) >> 9 = 1325, x1 = 0 + (-5300 * 256) >> 9 = -2650.
    const auto second = afterSamples(book, 2);
    EXPECT_EQ(second.u[10], -5300);
    EXPECT_EQ(second.u[0], -5300);
    EXPECT_EQ(second.x[0], -5300);
    EXPECT_EQ(second.x[1], -2650);
    EXPECT_EQ(second.x[2], 1325);

    // Sample 2, excitation -50: u10 = (-424 * -3200) >> 9 = 2650;
    // u1 = 2650 - (-128 * -2650) >> 9 = 2650 - 662 = 1988 (662.5 floored);
    // u0 = 1988 - (256 * -5300) >> 9 = 1988 + 2650 = 4638;
    // x2 = -2650 + (1988 * -128) >> 9 = -3147; x1 = -5300 + (4638 * 256) >> 9
    // = -2981; x3 takes the old x2, 1325.
    const auto third = afterSamples(book, 3);
    EXPECT_EQ(third.u[10], 2650);
    EXPECT_EQ(third.u[1], 1988);
    EXPECT_EQ(third.u[0], 4638);
    EXPECT_EQ(third.x[0], 4638);
    EXPECT_EQ(third.x[1], -2981);
    EXPECT_EQ(third.x[2], -3147);
    EXPECT_EQ(third.x[3], 1325);
}

TEST(SpellLattice, ValuesWrapIn15BitsWhereTheyEnterAProduct)
{
    // Stage 0 at -512/512 turns the lattice into a running sum: u0 = u1 + x0.
    // Energy 500 and excitation 200 give u10 = (500 * 12800) >> 9 = 12500.
    const auto book = handCodebook(500, 0, {-512}, {0}, {200});
    const auto second = afterSamples(book, 2);
    EXPECT_EQ(second.u[0], 12500);
    EXPECT_EQ(second.x[1], -12500);

    // u0 = 12500 + 12500 = 25000, kept whole; on its way back it is read as
    // 25000 - 32768 = -7768: x1 = 12500 + 7768 = 20268.
    const auto third = afterSamples(book, 3);
    EXPECT_EQ(third.u[0], 25000);
    EXPECT_EQ(third.x[0], 25000);
    EXPECT_EQ(third.x[1], 20268);

    // x0 = 25000 enters the next forward product as -7768: u0 = 12500 - 7768.
    const auto fourth = afterSamples(book, 4);
    EXPECT_EQ(fourth.u[0], 4732);
    EXPECT_EQ(fourth.x[1], 25000 - 4732);
}

TEST(SpellLattice, ParametersStepTowardsTheNextFrameByTheSlotShifts)
{
    // A frame of 8 chip samples steps once per sample, by the shifts 3, 3, 3,
    // 2, 2, 1, 1. Energy rises from 10 towards 86: 19, 27, 34, 47, 56, 71, 78.
    // Stage 0 falls from 400 towards -400, shifts rounding down:
    // 300, 212, 135, 1, -100, -250, -325.
    // The excitation is 0 but for the last sample (100), so that sample shows
    // the values: u10 = (71 * 6400) >> 9 = 887, the energy of the sample
    // before, and x1 = (887 * -325) >> 9 = -564 with the stage after all seven
    // steps. The next frame, of no length, only loads its own values.
    const auto book = handCodebook(10, 86, {400, -400}, {0}, {0, 0, 0, 0, 0, 0, 0, 100, 0});
    std::array<std::int32_t, 10> towards{};
    towards[0] = 1;
    qo::SpellSynth synth;
    synth.codebook = &book;
    std::vector<float> out;
    qo::synthesiseSpellFrames(synth, out, {{0, 8, 1, {}, true, 100.0}, {8, 8, 2, towards, true, 100.0}}, 8, 8000.0);
    EXPECT_EQ(synth.u[10], 887);
    EXPECT_EQ(synth.x[1], -564);
    EXPECT_EQ(synth.lastEnergy, 78);
    EXPECT_EQ(synth.energy, 86);
    EXPECT_EQ(synth.k[0], -400);
}

TEST(SynthesiseSpellFrames, EachPitchPeriodIsAWholeNumberOfChipSamplesAtTheExactPitch)
{
    struct Case {
        double f0;
        std::int32_t period;
        double rate;
    };
    for (const Case c : {Case{100.0, 80, 8000.0}, Case{130.0, 62, 8060.0}}) {
        auto synth = freshSynth();
        std::vector<float> out;
        qo::synthesiseSpellFrames(synth, out, {frame(0, 4000, 12, true, c.f0)}, 4000, 8000.0);
        EXPECT_EQ(synth.period, c.period) << c.f0;
        EXPECT_DOUBLE_EQ(synth.rate, c.rate) << c.f0;
    }
}

TEST(SynthesiseSpellFrames, APitchThatIsNotAPositiveNumberPlaysAtTheLowestPitch)
{
    for (const double f0 : {0.0, -100.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()}) {
        auto synth = freshSynth();
        std::vector<float> out;
        qo::synthesiseSpellFrames(synth, out, {frame(0, 2000, 12, true, f0)}, 4000, 44100.0);
        EXPECT_EQ(synth.period, 400) << f0;
        EXPECT_GT(synth.rate, 0.0) << f0;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); })) << f0;
    }
}

TEST(SynthesiseSpellFrames, SilenceFadesOutOver24ChipSamplesAndStaysSilent)
{
    auto synth = freshSynth();
    std::vector<float> out;
    qo::synthesiseSpellFrames(synth, out, {frame(0, 800, 13, true, 100.0), frame(800, 1600, 0, true, 100.0)}, 1600,
                              8000.0);
    double loud = 0.0;
    for (int i = 400; i < 800; ++i)
        loud = std::max(loud, std::abs(static_cast<double>(out[static_cast<std::size_t>(i)])));
    EXPECT_GT(loud, 0.05);
    // Up to 24 chip samples of fading, then nothing.
    for (int i = 800 + 24; i < 1600; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f) << i;
    EXPECT_EQ(synth.energy, 0);
}

TEST(SynthesiseSpellFrames, NothingSoundsWithoutEnergyAndTheOutputHasTheAskedLength)
{
    auto synth = freshSynth();
    std::vector<float> out(3, 1.0f);
    qo::synthesiseSpellFrames(synth, out, {frame(0, 1000, 0, true, 100.0), frame(1000, 2000, 0, false, 100.0)}, 1500,
                              8000.0);
    ASSERT_EQ(out.size(), 1500u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    qo::synthesiseSpellFrames(synth, out, {}, -5, 8000.0);
    EXPECT_TRUE(out.empty());
}

TEST(SynthesiseSpellFrames, NoiseFramesFollowTheSeedsLow12Bits)
{
    const std::vector<SpellFrame> frames = {frame(0, 2000, 12, false, 100.0)};
    auto render = [&](int seed) {
        auto synth = freshSynth(seed);
        std::vector<float> out;
        qo::synthesiseSpellFrames(synth, out, frames, 2000, 44100.0);
        return out;
    };
    EXPECT_EQ(render(0x123), render(0x7123));
    EXPECT_NE(render(0x123), render(0x124));
}

} // namespace
