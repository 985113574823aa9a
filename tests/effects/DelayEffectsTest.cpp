/*
 * Checks tempo-synced echoes sample by sample, from turning beats into a delay length to the mask
 * that picks the syllables to echo. Inputs are clicks, constants or noise, so the expected output
 * follows directly from the input shifted by the delay. Syllable spans count samples from the
 * song's sample 0, and the context's start sample maps them into the buffer: buffer index =
 * position − start.
 */
#include "effects/DelayEffects.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace qo {
namespace {

using testing::makeContext;

// At this rate and 120 bpm a beat is 24000 samples, so the delays of 0.5 and 0.25 beats used below
// are exactly 12000 and 6000.
constexpr double kRate = 48000.0;

TEST(BeatDelayTimeTest, BeatsBecomeWholeSamplesAtTheSongsTempo)
{
    struct Case {
        const char* name;
        double beats, bpm, sampleRate;
        int64_t expected;
    };
    // The delay is beats × 60 / bpm × rate: 0.75 beats at 93 bpm and 44.1 kHz is 21338.7, hence
    // 21339. A result below one sample is raised to 1, and a tempo of zero must give the int32_t
    // maximum.
    const Case cases[] = {
        {"dotted eighth at 120 bpm", 0.75, 120.0, 48000.0, 18000},
        {"eighth at 120 bpm", 0.5, 120.0, 48000.0, 12000},
        {"quarter at 90 bpm, 44.1 kHz", 1.0, 90.0, 44100.0, 29400},
        {"dotted eighth at 93 bpm rounds to the nearest sample", 0.75, 93.0, 44100.0, 21339},
        {"too short for one sample is one sample", 1e-9, 120.0, 48000.0, 1},
        {"a standing tempo puts the echo out of reach", 0.75, 0.0, 48000.0, std::numeric_limits<int32_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fx::beatDelaySamples(c.beats, makeContext(c.sampleRate, c.bpm)), c.expected) << c.name;
}

TEST(BeatDelayTest, WithoutFeedbackThereIsExactlyOneEcho)
{
    const auto in = testing::noise(0.5, 30000);
    const auto out = fx::BeatDelay(0.5, 0.0, 0.35, 4500.0, false, false).process(in, makeContext(kRate));
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // The sum stays in double and is cast to float once. The exact comparison below holds only
        // if the effect rounds the same way.
        const double echo = i >= 12000 ? 0.35 * in[i - 12000] : 0.0;
        ASSERT_EQ(out[i], static_cast<float>(in[i] + echo)) << i;
    }
}

TEST(BeatDelayTest, AnEchoBeyondTheBufferLeavesItUnchanged)
{
    // 0.75 beats is 18000 samples, so the first echo would land at index 18000, one past the last
    // sample.
    const auto in = testing::noise(0.5, 18000);
    EXPECT_EQ(fx::BeatDelay(0.75, 0.4, 0.35, 4500.0, false, false).process(in, makeContext(kRate)), in);
    EXPECT_EQ(fx::BeatDelay(0.75, 0.4, 0.35, 4500.0, false, false).process(in, makeContext(kRate, 0.0)), in)
        << "at a tempo of zero";
}

TEST(BeatDelayTest, RepeatsComeBackThroughTheFeedbackFilters)
{
    // A click: the first echo is the click itself at `wet`; the second has
    // passed the 250 Hz high-pass, so it carries no DC and is smeared.
    std::vector<float> click(40000, 0.0f);
    click[0] = 1.0f;
    const auto out = fx::BeatDelay(0.5, 0.6, 0.5, 4500.0, false, false).process(click, makeContext(kRate));
    EXPECT_FLOAT_EQ(out[12000], 0.5f);
    for (size_t i = 1; i < 12000; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    // An exact zero right after the click shows that the first echo skips the filters, which would
    // have left a tail here.
    EXPECT_EQ(out[12001], 0.0f);
    // The samples of a filtered click add up to the filter's gain at DC, which is zero for a
    // high-pass. The window holds the second echo alone, since the third starts at 36000.
    const double secondSum = std::accumulate(out.begin() + 24000, out.begin() + 36000, 0.0);
    const double secondPeak = testing::peakOf({out.begin() + 24000, out.begin() + 36000});
    EXPECT_GT(secondPeak, 0.05);
    // Unfiltered, the second echo would peak at wet × feedback = 0.3; the filters must bring it
    // below that.
    EXPECT_LT(secondPeak, 0.5 * 0.6);
    EXPECT_NEAR(secondSum, 0.0, 0.01);
}

TEST(BeatDelayTest, DriveKeepsEvenRunawayFeedbackBounded)
{
    // Feedback of 5 would explode a clean delay; the saturated one holds
    // every repeat below 1 / 1.5 of feedback signal.
    const auto in = testing::noise(1.0, 96000);
    const double wet = 1.0;
    const auto driven = fx::BeatDelay(0.25, 5.0, wet, 4500.0, true, false).process(in, makeContext(kRate));
    const size_t delay = 6000;
    for (size_t i = delay; i < in.size(); ++i) {
        // Taking away the dry signal and the first, unsaturated echo leaves only what came round
        // the feedback loop, which is the part the saturation bounds.
        const double feedbackPart = driven[i] - in[i] - wet * in[i - delay];
        ASSERT_LE(std::abs(feedbackPart), wet / 1.5 + 1e-5) << i;
    }
    // The same settings with only the drive switched off. The buffer is 16 delays long, time
    // enough for a loop gain of 5 to build up.
    const auto clean = fx::BeatDelay(0.25, 5.0, wet, 4500.0, false, false).process(in, makeContext(kRate));
    EXPECT_GT(testing::peakOf(clean), 100.0);
}

TEST(BeatDelayTest, AnEchoThrowFeedsOnlyTheLastSyllable)
{
    const std::vector<float> in(40000, 0.5f);
    auto context = makeContext(kRate, 120.0, -3000);
    const fx::BeatDelay echoThrow(0.5, 0.0, 0.5, 4500.0, false, true);
    EXPECT_EQ(echoThrow.process(in, context), in) << "no last syllable, no echo";

    context.lastSyllableSpans = {{2000, 4000}};
    // Expected values come from the same mask function, so this loop checks how the mask is
    // applied; the fixed indices below check where it lies.
    const auto mask = segmentMask(40000, context, context.lastSyllableSpans);
    const auto out = echoThrow.process(in, context);
    for (size_t i = 0; i < in.size(); ++i) {
        // Mask and input are multiplied in float before widening, because another order could
        // round differently and fail the exact comparison.
        const double echo = i >= 12000 ? 0.5 * static_cast<double>(mask[i - 12000] * in[i - 12000]) : 0.0;
        ASSERT_EQ(out[i], static_cast<float>(in[i] + echo)) << i;
    }
    // The syllable (buffer samples 5000 to 7000) echoes at 17000 to 19000,
    // ramped in over its first 5 ms.
    EXPECT_EQ(out[17000], 0.5f);
    // 120 samples into the 240-sample ramp the mask is 0.5, so the echo is 0.5 wet × 0.5 input ×
    // 0.5 = 0.125 on top of the dry 0.5.
    EXPECT_FLOAT_EQ(out[17120], 0.5f + 0.25f * 0.5f);
    EXPECT_FLOAT_EQ(out[18000], 0.75f);
    // The span's end is exclusive: the mask is already 0 at buffer sample 7000, which echoes here.
    EXPECT_EQ(out[19000], 0.5f);
}

TEST(PingPongTest, MidEchoesLeftThenFilteredRight)
{
    // One channel in, two out. Without feedback: the click at D on the
    // left, then once filtered at 2D on the right, and nothing after.
    std::vector<float> click(50000, 0.0f);
    click[100] = 1.0f;
    const auto out = fx::PingPong(0.5, 0.0, 0.4, 4200.0, 300.0).process({click}, makeContext(kRate));
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), click.size());
    ASSERT_EQ(out[1].size(), click.size());
    EXPECT_EQ(out[0][100], 1.0f);
    EXPECT_EQ(out[1][100], 1.0f);
    EXPECT_FLOAT_EQ(out[0][12100], 0.4f);
    double leftLater = 0.0;
    for (size_t i = 12101; i < click.size(); ++i)
        leftLater += std::abs(out[0][i]);
    EXPECT_EQ(leftLater, 0.0);
    double rightBefore = 0.0;
    // Starts at 101 because sample 100 holds the dry click, which goes to both sides.
    for (size_t i = 101; i < 24100; ++i)
        rightBefore += std::abs(out[1][i]);
    EXPECT_EQ(rightBefore, 0.0);
    const std::vector<float> second(out[1].begin() + 24100, out[1].begin() + 36100);
    EXPECT_GT(testing::peakOf(second), 0.05);
    EXPECT_NEAR(std::accumulate(second.begin(), second.end(), 0.0), 0.0, 0.01);
    // The filter's tail fades without having to reach exact zero, hence a bound here where the
    // left side is compared with 0.
    for (size_t i = 36100; i < click.size(); ++i)
        ASSERT_LT(std::abs(out[1][i]), 1e-6f) << i;
}

TEST(PingPongTest, EachSideKeepsItsOwnDryAndTheMidIsWhatEchoes)
{
    std::vector<float> left(30000, 0.0f);
    std::vector<float> right(30000, 0.0f);
    left[0] = 1.0f;
    right[0] = 0.5f;
    const auto out = fx::PingPong(0.5, 0.0, 1.0, 4200.0, 300.0).process({left, right}, makeContext(kRate));
    EXPECT_EQ(out[0][0], 1.0f);
    EXPECT_EQ(out[1][0], 0.5f);
    // The mid is the mean of the sides, (1.0 + 0.5) / 2 = 0.75, and with wet at 1 it comes back at
    // that height.
    EXPECT_FLOAT_EQ(out[0][12000], 0.75f);
}

TEST(SegmentMaskTest, RampsInsideEachSpan)
{
    // 48 kHz: ramps of 240 samples.
    const auto context = makeContext(kRate, 120.0, 500);
    // With the buffer starting at 500, the span covers indices 100 to 1099. The mask is the
    // distance to the nearer end divided by 240, capped at 1.
    const auto mask = segmentMask(3000, context, {{600, 1600}});
    ASSERT_EQ(mask.size(), 3000u);
    int ones = 0;
    for (size_t i = 0; i < mask.size(); ++i) {
        if (i < 100 || i >= 1100)
            ASSERT_EQ(mask[i], 0.0f) << i;
        if (mask[i] == 1.0f)
            ++ones;
    }
    // Full weight runs from 100 + 240 = 340 to 1100 − 240 = 860, both included: 521 samples.
    EXPECT_EQ(ones, 521);
    EXPECT_EQ(mask[100 + 239], 239.0f / 240.0f);
    EXPECT_EQ(mask[100 + 240], 1.0f);
    EXPECT_EQ(mask[100 + 760], 1.0f);
    EXPECT_EQ(mask[1099], 1.0f / 240.0f);
}

TEST(SegmentMaskTest, EdgeCases)
{
    const auto context = makeContext(kRate, 120.0, 1000);
    struct Case {
        const char* name;
        std::vector<std::pair<int64_t, int64_t>> spans;
        size_t index;
        float expected;
    };
    // The buffer covers positions 1000 to 2999. In the overlap case index 190 is 10 samples before
    // the first span's end and 40 after the second's start, so 40/240 wins over 10/240. In the cut
    // case the ramp counts from index 0, so index 120 gives 0.5.
    const Case cases[] = {
        {"a one-sample span is 0 at its only sample", {{1100, 1101}}, 100, 0.0f},
        {"overlapping spans take the larger value", {{1100, 1200}, {1150, 1700}}, 190, 40.0f / 240.0f},
        {"a span cut by the buffer's start ramps from the buffer's start", {{0, 1500}}, 120, 0.5f},
        {"a span wholly after the buffer leaves it untouched", {{5000, 6000}}, 1999, 0.0f},
        {"a span wholly before the buffer leaves it untouched", {{0, 900}}, 0, 0.0f},
    };
    for (const auto& c : cases) {
        const auto mask = segmentMask(2000, context, c.spans);
        EXPECT_FLOAT_EQ(mask[c.index], c.expected) << c.name;
    }
    EXPECT_TRUE(segmentMask(0, context, {{1000, 2000}}).empty());
}

} // namespace
} // namespace qo
