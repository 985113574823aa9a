#include "effects/FilterEffects.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qo {
namespace {

using testing::makeContext;

/// Steady-state gain of an effect for a sine, measured over the second half.
double sineGain(const Effect& effect, double hz, double sampleRate)
{
    const size_t n = static_cast<size_t>(sampleRate); // one second
    const auto in = testing::sine(hz, 0.5, sampleRate, n);
    const auto out = effect.process(in, makeContext(sampleRate));
    return testing::rms(out, n / 2, n) / testing::rms(in, n / 2, n);
}

TEST(EqTest, CutsAndPasses)
{
    struct Case {
        double lowCut, highCut, hz, minGain, maxGain;
    };
    const Case cases[] = {
        {70.0, 0.0, 20.0, 0.0, 0.1},       // 70 Hz low cut: 20 Hz far down
        {70.0, 0.0, 1000.0, 0.99, 1.01},   // and the voice band untouched
        {400.0, 3200.0, 100.0, 0.0, 0.1},  // telephone band: lows cut
        {400.0, 3200.0, 1100.0, 0.9, 1.1}, // mids pass
        {400.0, 3200.0, 12000.0, 0.0, 0.1} // highs cut
    };
    for (double sampleRate : {44100.0, 48000.0}) {
        for (const auto& c : cases) {
            const double gain = sineGain(fx::Eq(c.lowCut, c.highCut), c.hz, sampleRate);
            EXPECT_GE(gain, c.minGain) << c.lowCut << "/" << c.highCut << " at " << c.hz << " Hz, " << sampleRate;
            EXPECT_LE(gain, c.maxGain) << c.lowCut << "/" << c.highCut << " at " << c.hz << " Hz, " << sampleRate;
        }
    }
}

TEST(EqTest, NoStagesGivesACopy)
{
    const auto in = testing::noise(1.0, 1000);
    EXPECT_EQ(fx::Eq(0.0, 0.0).process(in, makeContext(48000.0)), in);
}

TEST(CombTest, CombLineRepeatsEveryDelay)
{
    // 2.5 ms at 44100 Hz rounds to 110 samples.
    const double feedback = 0.7;
    const double mix = 0.7;
    std::vector<float> impulse(1000, 0.0f);
    impulse[0] = 1.0f;
    const auto out = fx::Comb(2.5, feedback, mix).process(impulse, makeContext(44100.0));
    ASSERT_EQ(out.size(), impulse.size());
    EXPECT_NEAR(out[0], (1.0 - mix) + mix * (1.0 - feedback), 1e-6);
    for (size_t i = 1; i < out.size(); ++i) {
        if (i % 110 == 0)
            EXPECT_NEAR(out[i], mix * (1.0 - feedback) * std::pow(feedback, static_cast<double>(i / 110)), 1e-6);
        else
            EXPECT_EQ(out[i], 0.0f) << i;
    }
}

TEST(CombTest, SlapRepeatsTheDryInputSixteenthsLater)
{
    // One sixteenth at 120 bpm and 48000 Hz is 6000 samples; the 4 ms comb
    // (192 samples) never lands there, so only the slap does.
    std::vector<float> impulse(8000, 0.0f);
    impulse[0] = 1.0f;
    const auto out = fx::Comb(4.0, 0.55, 0.5, 1, 0.3).process(impulse, makeContext(48000.0, 120.0));
    EXPECT_FLOAT_EQ(out[6000], 0.3f);
    EXPECT_EQ(out[5999], 0.0f);
    EXPECT_EQ(out[6001], 0.0f);
}

TEST(CombTest, DelayIsAtLeastOneSample)
{
    std::vector<float> impulse(4, 0.0f);
    impulse[0] = 1.0f;
    const auto out = fx::Comb(0.001, 0.5, 1.0).process(impulse, makeContext(48000.0));
    EXPECT_FLOAT_EQ(out[1], 0.25f); // mix × (1 − feedback) × feedback
}

/// Centre of mass of |x| over [from, to).
double centroid(const std::vector<float>& x, size_t from, size_t to)
{
    double weight = 0.0;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) {
        weight += std::abs(x[i]);
        sum += std::abs(x[i]) * static_cast<double>(i);
    }
    return sum / weight;
}

TEST(FlangerTest, DelayFollowsTheBarGrid)
{
    // Period 2 bars at 120 bpm and 48000 Hz: 192000 samples. The echo of an
    // impulse shows the delay: 0.4 ms (19.2 samples) on the period boundary,
    // 3.4 ms (163.2 samples) half a period later.
    const double sampleRate = 48000.0;
    const int64_t start = -1000;
    const fx::Flanger flanger(2.0);
    for (const auto& [at, delay] : {std::pair{int64_t{0}, 19.2}, std::pair{int64_t{96000}, 163.2},
                                     std::pair{int64_t{192000}, 19.2}}) {
        std::vector<float> impulse(static_cast<size_t>(at - start) + 400, 0.0f);
        const auto i0 = static_cast<size_t>(at - start);
        impulse[i0] = 1.0f;
        const auto out = flanger.process(impulse, makeContext(sampleRate, 120.0, start));
        EXPECT_FLOAT_EQ(out[i0], 0.6f);
        // Only the first echo: the feedback's second pass comes one delay later.
        EXPECT_NEAR(centroid(out, i0 + 1, i0 + static_cast<size_t>(delay * 1.5)) - static_cast<double>(i0), delay,
                    0.01)
            << "at " << at;
    }
}

TEST(SweepTest, ZeroOnPeriodBoundariesOneHalfwayOnTheSongsGrid)
{
    const auto context = makeContext(48000.0, 120.0);
    EXPECT_NEAR(fx::sweepAt(0, 1.0, context), 0.0, 1e-12);
    EXPECT_NEAR(fx::sweepAt(48000, 1.0, context), 1.0, 1e-12);
    EXPECT_NEAR(fx::sweepAt(-96000, 1.0, context), 0.0, 1e-12);
    EXPECT_NEAR(fx::sweepAt(24000, 1.0, context), 0.5, 1e-12);
    EXPECT_NEAR(fx::sweepAt(96000, 2.0, context), 1.0, 1e-12);
}

TEST(PhaserTest, SweepsExponentiallyFromLowAtTheBarLineToHighAtTheHalfBar)
{
    // With six stages at their quarter-wave frequency the all-passes invert
    // the input; with feedback 0.55 and mix 0.5 the output then falls to
    // 0.5 × (1 − 1/1.55) of the input. Probe that notch with a sine at the
    // expected sweep frequency around each point of the bar.
    const double sampleRate = 48000.0;
    const double bar = 96000.0; // 120 bpm
    const double notch = 0.5 * (1.0 - 1.0 / 1.55);
    const fx::Phaser phaser(1.0);
    struct Probe {
        double bars, hz;
    };
    for (const auto& p : {Probe{0.0, 300.0}, Probe{0.5, 2600.0}, Probe{0.25, 300.0 * std::sqrt(2600.0 / 300.0)},
                          Probe{1.0, 300.0}}) {
        const auto centre = static_cast<int64_t>(p.bars * bar);
        const int64_t start = centre - 4800;
        const auto in = testing::sine(p.hz, 0.5, sampleRate, 9600);
        const auto out = phaser.process(in, makeContext(sampleRate, 120.0, start));
        const double gain = testing::rms(out, 4800 - 240, 4800 + 240) / testing::rms(in, 4800 - 240, 4800 + 240);
        EXPECT_NEAR(gain, notch, 0.03) << p.bars << " bars, " << p.hz << " Hz";
    }
}

TEST(RingModTest, OutputStaysWithinTheNormalisedTanhBound)
{
    const double drive = 2.5;
    const double bound = 1.0 / std::tanh(drive); // about 1.0136
    EXPECT_NEAR(bound, 1.0136, 1e-4);
    auto loud = testing::noise(1.0, 48000);
    for (auto& x : loud)
        x *= 100.0f; // far beyond full scale
    const auto out = fx::RingMod(30.0, drive).process(loud, makeContext(48000.0));
    const double peak = testing::peakOf(out);
    EXPECT_LE(peak, bound + 1e-6);
    EXPECT_GT(peak, 1.0); // the saturation really is reached
}

TEST(RingModTest, LiftsTheMidsBeforeModulating)
{
    // Quiet tones keep tanh in its linear range, so the output level follows
    // the fixed +6 dB peak at 1100 Hz: about twice the level of a tone at
    // 100 Hz or 5 kHz, where the lift is nearly flat.
    const double sampleRate = 48000.0;
    const fx::RingMod ring(30.0, 2.5);
    auto level = [&](double hz) {
        const auto in = testing::sine(hz, 0.01, sampleRate, 48000);
        const auto out = ring.process(in, makeContext(sampleRate));
        return testing::rms(out, 24000, 48000) / testing::rms(in, 24000, 48000);
    };
    // Linear-range gain of the ring modulation alone: drive / tanh(drive),
    // halved in power by the sine modulator.
    const double plain = 2.5 / std::tanh(2.5) / std::sqrt(2.0);
    EXPECT_NEAR(level(1100.0) / plain, std::pow(10.0, 6.0 / 20.0), 0.05);
    EXPECT_NEAR(level(100.0) / plain, 1.0, 0.05);
    EXPECT_NEAR(level(5000.0) / plain, 1.05, 0.05);
}

TEST(RingModTest, ModulatorStartsAtTheTakesFirstSample)
{
    // sin(0) = 0: the first sample is silent whatever the input or the grid.
    const auto out = fx::RingMod(30.0, 2.5).process({1.0f, 1.0f}, makeContext(48000.0, 120.0, 12345));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NE(out[1], 0.0f);
}

} // namespace
} // namespace qo
