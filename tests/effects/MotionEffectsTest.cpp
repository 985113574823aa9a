#include "effects/MotionEffects.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qo {
namespace {

using testing::makeContext;

constexpr double kRate = 48000.0;
/// One bar at 120 bpm and 48 kHz.
constexpr int64_t kBar = 96000;

TEST(ReadInterpolatedTest, InterpolatesInsideAndGivesZeroOutside)
{
    const std::vector<float> signal{1.0f, 3.0f, -1.0f};
    struct Case {
        const char* name;
        double x;
        double expected;
    };
    const Case cases[] = {
        {"on a sample", 1.0, 3.0},
        {"between two samples", 0.25, 1.5},
        {"just before the last pair ends", 1.5, 1.0},
        {"before the start", -0.5, 0.0},
        {"on the last sample, which has no right neighbour", 2.0, 0.0},
        {"past the end", 7.0, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(fx::readInterpolated(signal, c.x), c.expected) << c.name;
    EXPECT_EQ(fx::readInterpolated({}, 0.0), 0.0);
}

TEST(EnsembleTest, ThreeCopiesLandBetweenFourAndTenMillisecondsLater)
{
    // An impulse: the dry half at once, then each voice's interpolated copy
    // somewhere in its delay range 7 ± 2.62 ms, together 1.4 × the mix.
    const size_t at = 10000;
    std::vector<float> impulse(at + 2000, 0.0f);
    impulse[at] = 1.0f;
    const auto out = fx::Ensemble(0.5).process(impulse, makeContext(kRate));
    ASSERT_EQ(out.size(), impulse.size());
    EXPECT_FLOAT_EQ(out[at], 0.5f);
    const auto earliest = at + static_cast<size_t>(4.38 * kRate / 1000.0);
    const auto latest = at + static_cast<size_t>(9.62 * kRate / 1000.0) + 1;
    double wet = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i == at)
            continue;
        if (i < earliest || i > latest)
            EXPECT_EQ(out[i], 0.0f) << i;
        wet += out[i];
    }
    EXPECT_NEAR(wet, 0.5 * 1.4, 0.01);
}

TEST(EnsembleTest, DriftsFromTheTakesFirstSampleNotTheBarGrid)
{
    const auto in = testing::noise(0.5, 20000);
    const fx::Ensemble ensemble(0.5);
    EXPECT_EQ(ensemble.process(in, makeContext(kRate, 120.0, 0)),
              ensemble.process(in, makeContext(kRate, 120.0, 12345)));
}

/// Gain of a filter sweep for a sine at `hz` around the bar line `bar`, in a
/// 100 ms window after the filter has settled for half a second.
double sweepGainAt(const fx::FilterSweep& sweep, double hz, int64_t bar)
{
    const int64_t start = bar - 24000;
    const auto in = testing::sine(hz, 0.5, kRate, 28800);
    const auto out = sweep.process(in, makeContext(kRate, 120.0, start));
    return testing::rms(out, 21600, 26400) / testing::rms(in, 21600, 26400);
}

TEST(FilterSweepTest, ClosedOnItsPeriodsBarLinesAndOpenHalfAPeriodLater)
{
    struct Case {
        const char* name;
        fx::FilterSweep sweep;
        double hz;
        int64_t bar;
        double minGain, maxGain;
    };
    const Case cases[] = {
        {"two-bar sweep closed at 350 Hz on bar 2: 2 kHz far down", {2.0, 350.0, 6000.0, 3.5}, 2000.0, 2 * kBar,
         0.0, 0.05},
        {"two-bar sweep closed on bar 0: 350 Hz rings at its resonance", {2.0, 350.0, 6000.0, 3.5}, 350.0, 0, 3.0,
         4.0},
        {"two-bar sweep open at 6 kHz on bar 1: 2 kHz passes", {2.0, 350.0, 6000.0, 3.5}, 2000.0, kBar, 0.95, 1.2},
        {"one-bar wah open at 4 kHz half a bar in: 1 kHz passes", {1.0, 500.0, 4000.0, 5.0}, 1000.0, kBar / 2, 0.95,
         1.2},
        {"one-bar wah closed at 500 Hz on bar 1: 3 kHz far down", {1.0, 500.0, 4000.0, 5.0}, 3000.0, kBar, 0.0,
         0.05},
    };
    for (const auto& c : cases) {
        const double gain = sweepGainAt(c.sweep, c.hz, c.bar);
        EXPECT_GE(gain, c.minGain) << c.name;
        EXPECT_LE(gain, c.maxGain) << c.name;
    }
}

TEST(FilterSweepTest, StaysFiniteWhereTheSweepsTopPassesNyquist)
{
    const auto out = fx::FilterSweep(2.0, 350.0, 6000.0, 3.5).process(testing::noise(1.0, 96000), makeContext(8000.0));
    for (float x : out)
        ASSERT_TRUE(std::isfinite(x));
}

TEST(BeatRepeatTest, TheLastBeatOfEveryTwoBarsRepeatsItsFirstSixteenth)
{
    // 120 bpm at 48 kHz: sixteenths of 6000 samples, fades of 96. The tail
    // is the fourth beat of the second bar, samples 168000 to 192000.
    const int64_t n = 2 * kBar + 20000;
    const auto in = testing::noise(0.5, static_cast<size_t>(n));
    const auto out = fx::BeatRepeat(2, 4).process(in, makeContext(kRate, 120.0, 0));
    ASSERT_EQ(out.size(), in.size());
    const int64_t tail = 168000;
    for (int64_t i = 0; i < n; ++i) {
        const auto at = static_cast<size_t>(i);
        if (i < tail || i >= 2 * kBar) {
            ASSERT_EQ(out[at], in[at]) << "outside the tail at " << i;
            continue;
        }
        const int64_t offset = (i - tail) % 6000;
        const float source = in[static_cast<size_t>(tail + offset)];
        // The position is counted in floating point, so a fade's edge may
        // fall a sample either way.
        if (offset > 96 && offset < 6000 - 97)
            ASSERT_EQ(out[at], source) << i;
        else
            ASSERT_LE(std::abs(out[at]), std::abs(source) + 1e-6f) << "inside a fade at " << i;
    }
    // A fade starts from silence at every repeat.
    EXPECT_EQ(out[static_cast<size_t>(tail + 6000)], 0.0f);
}

TEST(BeatRepeatTest, ATailThatBeganBeforeTheBufferIsLeftAlone)
{
    // Four bars, a half-bar tail (samples 336000 to 384000); the buffer
    // starts inside it.
    const auto in = testing::noise(0.5, 60000);
    const auto out = fx::BeatRepeat(4, 8).process(in, makeContext(kRate, 120.0, 350000));
    EXPECT_EQ(out, in);
}

/// A rising ramp, so that a read position can be seen in the output value.
std::vector<float> ramp(size_t n)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(i) / static_cast<float>(n);
    return x;
}

TEST(TapeStopTest, TheLastSyllableSlowsToAStandstillThenSixtyMillisecondsOfSilence)
{
    const size_t n = 30000;
    const auto in = ramp(n);
    auto context = makeContext(kRate, 120.0, 5000);
    const int64_t a = 8000;
    const int64_t length = 10000;
    context.lastSyllableSpans = {{5000 + a, 5000 + a + length}};
    const auto out = fx::TapeStop().process(in, context);
    ASSERT_EQ(out.size(), n);
    for (int64_t j = 0; j < length; ++j) {
        const double p = static_cast<double>(a + j) - static_cast<double>(j * j) / (2.0 * length);
        ASSERT_NEAR(out[static_cast<size_t>(a + j)], p / n, 1e-6) << j;
    }
    // At the end the head has covered half the syllable, and stands still.
    EXPECT_NEAR(out[static_cast<size_t>(a + length - 1)], (a + length / 2.0) / n, 1e-4);
    const auto stop = static_cast<size_t>(kRate * 0.06);
    for (size_t i = 0; i < n; ++i) {
        const auto index = static_cast<int64_t>(i);
        if (index < a || index >= a + length + static_cast<int64_t>(stop))
            ASSERT_EQ(out[i], in[i]) << i;
        else if (index >= a + length)
            ASSERT_EQ(out[i], 0.0f) << i;
    }
}

TEST(TapeStopTest, SpansItCannotPlayWholeAreSkipped)
{
    const size_t n = 20000;
    const auto in = ramp(n);
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, int64_t>> spans;
    };
    const Case cases[] = {
        {"no spans", {}},
        {"a span of one sample", {{1000, 1001}}},
        {"a span starting before the buffer", {{-10, 500}}},
        {"a span ending on the buffer's end", {{1000, 20000}}},
    };
    for (const auto& c : cases) {
        auto context = makeContext(kRate);
        context.lastSyllableSpans = c.spans;
        EXPECT_EQ(fx::TapeStop().process(in, context), in) << c.name;
    }
}

TEST(AutoPanTest, SwingsOnTheBeatGridAndNeverReachesOneSide)
{
    // Once a bar (4 beats): centre on every bar line, right on beat 1, left
    // on beat 3; the buffer starts a beat before the bar line.
    const std::vector<float> in(200000, 0.5f);
    const auto out = fx::AutoPan(4.0).process({in}, makeContext(kRate, 120.0, -24000));
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), in.size());
    ASSERT_EQ(out[1].size(), in.size());
    const double pi = std::numbers::pi;
    struct Case {
        const char* name;
        size_t index;
        double angle;
    };
    const Case cases[] = {
        {"bar line: centre", 24000, pi / 4.0},
        {"beat 1: furthest right", 48000, 0.45 * pi},
        {"beat 2: centre", 72000, pi / 4.0},
        {"beat 3: furthest left", 96000, 0.05 * pi},
        {"beat 3 before the bar line: furthest left", 0, 0.05 * pi},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(out[0][c.index], std::cos(c.angle) * 0.5 * 1.41, 1e-5) << c.name;
        EXPECT_NEAR(out[1][c.index], std::sin(c.angle) * 0.5 * 1.41, 1e-5) << c.name;
    }
    EXPECT_NEAR(out[0][24000], 0.5 * 0.997, 1e-3);
}

TEST(AutoPanTest, PansTheMidOfTwoChannels)
{
    const std::vector<std::vector<float>> in{std::vector<float>(100, 0.8f), std::vector<float>(100, 0.2f)};
    const auto stereo = fx::AutoPan(2.0).process(in, makeContext(kRate, 120.0, 777));
    const auto mono = fx::AutoPan(2.0).process({std::vector<float>(100, 0.5f)}, makeContext(kRate, 120.0, 777));
    EXPECT_EQ(stereo, mono);
}

TEST(WideChorusTest, KeepsEachSidesDryAndAddsADifferentCopyOfTheMidToEach)
{
    // A click on the left only: each side keeps 0.75 of its own dry signal,
    // and half the mix of the mid's click arrives 6 to 12 ms later on both.
    const size_t at = 1000;
    std::vector<float> left(at + 1000, 0.0f);
    left[at] = 1.0f;
    const std::vector<float> right(left.size(), 0.0f);
    const auto out = fx::WideChorus(0.5).process({left, right}, makeContext(kRate));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0][at], 0.75f);
    EXPECT_EQ(out[1][at], 0.0f);
    const auto earliest = at + static_cast<size_t>(6.0 * kRate / 1000.0);
    const auto latest = at + static_cast<size_t>(12.0 * kRate / 1000.0) + 1;
    for (size_t side = 0; side < 2; ++side) {
        double wet = 0.0;
        for (size_t i = 0; i < left.size(); ++i) {
            if (i == at)
                continue;
            if (i < earliest || i > latest)
                EXPECT_EQ(out[side][i], 0.0f) << side << " at " << i;
            wet += out[side][i];
        }
        EXPECT_NEAR(wet, 0.5 * 0.5, 0.005) << side;
    }
    EXPECT_NE(out[0], out[1]);
}

TEST(WideChorusTest, AMonoTakeKeepsThreeQuartersDryOnBothSides)
{
    std::vector<float> in(500, 0.0f);
    in[0] = 1.0f;
    const auto out = fx::WideChorus(0.5).process({in}, makeContext(kRate));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0][0], 0.75f);
    EXPECT_FLOAT_EQ(out[1][0], 0.75f);
}

} // namespace
} // namespace qo
