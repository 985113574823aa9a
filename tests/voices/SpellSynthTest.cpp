#include "voices/SpellSynth.h"

#include <gtest/gtest.h>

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
