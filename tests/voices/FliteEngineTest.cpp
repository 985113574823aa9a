/*
 * Tests the path from timed phones to Flite speech in the order the data takes it: phones become
 * segments with a length in seconds and a pitch, the segments are synthesised to 16-bit samples,
 * and those are scaled to floats. The last group runs the whole path through the engine's render
 * and measures loudness, pitch and repeatability in the take. Direct calls into the synthesiser
 * hold the shared speech mutex, whereas the render tests call the engine without taking it
 * themselves.
 */
#include "voices/FliteEngine.h"
#include "voices/SpeechLock.h"
#include "voices/SpeechFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace {

using qo::FliteSegment;
using qo::Ph;
using qotest::timedLine;

TEST(Pcm16ToFloat, ScalesBy2ToTheMinus15)
{
    const std::int16_t in[] = {-32768, 0, 32767, 16384};
    const auto out = qo::pcm16ToFloat(in, 4);
    EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768.0f, 0.5f}));
    // A count of zero or less gives an empty result, so a failed synthesis count cannot turn into
    // a huge size.
    EXPECT_TRUE(qo::pcm16ToFloat(in, 0).empty());
    EXPECT_TRUE(qo::pcm16ToFloat(in, -3).empty());
}

TEST(FliteSegments, OnePhoneGetsATenthOfASecondOfPauseEitherSide)
{
    // The phone lasts 4410 samples, which is 0.1 s at 44100 Hz, and both pauses take over its
    // pitch of 120.
    const auto segments = qo::fliteSegments(timedLine({{Ph::AA, 10000, 14410, 0, 0, true, 120.0}}), 44100.0);
    EXPECT_EQ(segments, (std::vector<FliteSegment>{{"pau", 0.1f, 120.0}, {"aa", 0.1f, 120.0}, {"pau", 0.1f, 120.0}}));
}

TEST(FliteSegments, AShortPhoneIsLengthenedAndPushesTheNextOneBack)
{
    // 100 samples become 529 (12 ms); the next phone starts 429 samples late
    // and still ends where the timer put its end.
    const auto segments =
        qo::fliteSegments(timedLine({{Ph::T, 10000, 10100}, {Ph::IY, 10100, 20000}}), 44100.0);
    // Two phones and the two outer pauses make four; the late start of the second phone must not
    // add a pause between them.
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[1].phone, "t");
    EXPECT_FLOAT_EQ(segments[1].seconds, static_cast<float>(529.0 / 44100.0));
    EXPECT_EQ(segments[2].phone, "iy");
    EXPECT_FLOAT_EQ(segments[2].seconds, static_cast<float>((20000.0 - 10529.0) / 44100.0));
}

TEST(FliteSegments, OnlyAGapOfMoreThanAMillisecondBecomesAPauseWithTheNextPhonesPitch)
{
    struct Case {
        const char* name;
        std::int64_t gap;
        bool pause;
    };
    // One millisecond at 44100 Hz is 44.1 samples, so 44 and 45 are the nearest whole gaps on
    // either side of the limit.
    for (const Case c : {Case{"44 samples", 44, false}, Case{"45 samples", 45, true}, Case{"no gap", 0, false}}) {
        SCOPED_TRACE(c.name);
        const auto segments = qo::fliteSegments(
            timedLine({{Ph::M, 1000, 5000, 0, 0, true, 100.0}, {Ph::AA, 5000 + c.gap, 9000, 1, 0, true, 150.0}}),
            44100.0);
        std::vector<std::string> names;
        for (const auto& s : segments)
            names.push_back(s.phone);
        if (c.pause) {
            EXPECT_EQ(names, (std::vector<std::string>{"pau", "m", "pau", "aa", "pau"}));
            EXPECT_FLOAT_EQ(segments[2].seconds, static_cast<float>(c.gap / 44100.0));
            EXPECT_EQ(segments[2].f0, 150.0);
        } else {
            EXPECT_EQ(names, (std::vector<std::string>{"pau", "m", "aa", "pau"}));
        }
        EXPECT_EQ(segments.front().f0, 100.0);
        EXPECT_EQ(segments.back().f0, 150.0);
    }
}

/// Synthesises through the glue under the lock; the samples as floats.
std::vector<float> synthPhones(const char* phones, const std::vector<float>& durations,
                               const std::vector<float>& pitches, int count)
{
    std::int16_t* buffer = nullptr;
    int n = 0;
    {
        // The lock covers only the call into the synthesiser; converting and freeing the returned
        // buffer happen after it is released.
        std::lock_guard<std::mutex> lock(qo::speechMutex);
        n = qo::fliteSynthPhones(phones, durations.data(), pitches.data(), count, &buffer);
    }
    if (n <= 0)
        return {};
    auto out = qo::pcm16ToFloat(buffer, n);
    // The caller owns the buffer and returns it with free, which must wait until the samples have
    // been copied out.
    std::free(buffer);
    return out;
}

TEST(FliteSynthPhones, SegmentsBeyondTheGivenOnesLastAFiftiethOfASecondAt100Hz)
{
    const auto given = synthPhones("pau aa pau", {0.1f, 0.05f, 0.05f}, {100.0f, 100.0f, 100.0f}, 3);
    // The count of 1 tells the glue that only the first segment has values. The other two must
    // then come out exactly as if they had been given 0.05 s and 100 Hz, as in the call above.
    const auto extra = synthPhones("pau aa pau", {0.1f}, {100.0f}, 1);
    ASSERT_FALSE(given.empty());
    EXPECT_EQ(extra, given);
}

TEST(FliteSynthPhones, TheVoiceReportsItsOwnRate)
{
    std::lock_guard<std::mutex> lock(qo::speechMutex);
    EXPECT_EQ(qo::fliteVoice(), 8000);
}

class FliteRender : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees an engine that another one
    // has used.
    qo::FliteEngine engine;
};

TEST_F(FliteRender, NoPhonesGiveNoSamples)
{
    const auto take = engine.render({}, "flite/kal", 44100.0, 0);
    EXPECT_EQ(take.start, 0);
    EXPECT_TRUE(take.samples.empty());
}

TEST_F(FliteRender, StartsATenthOfASecondBeforeTheFirstPhone)
{
    const auto take = engine.render(timedLine({{Ph::AA, 10000, 14410}}), "flite/kal", 44100.0, 0);
    // A tenth of a second is 4410 samples, and 10000 - 4410 = 5590.
    EXPECT_EQ(take.start, 5590);
    EXPECT_FALSE(take.samples.empty());
    EXPECT_TRUE(qotest::allFinite(take.samples));
}

TEST_F(FliteRender, SpeaksEachPhoneWhereTheTimerPutItAndIsSilentInBetween)
{
    const double sr = 48000.0;
    const auto line = timedLine({{Ph::M, 24000, 30000, 0, 0},
                                 {Ph::AA, 30000, 48000, 0, 0},
                                 {Ph::S, 72000, 80000, 1, 1},
                                 {Ph::IY, 80000, 96000, 1, 1}});
    const auto take = engine.render(line, "flite/kal", sr, 0);
    ASSERT_FALSE(take.samples.empty());
    // The two speech windows stay 2000 samples inside their vowels, and the gap window keeps 4000
    // samples away from the phones around it, so that onsets and decays do not blur the
    // comparison.
    const double first = qotest::rmsBetween(take, 32000, 46000);
    const double second = qotest::rmsBetween(take, 82000, 94000);
    const double gap = qotest::rmsBetween(take, 52000, 68000);
    EXPECT_GT(first, 0.02);
    EXPECT_GT(second, 0.02);
    EXPECT_LT(gap, 0.1 * std::min(first, second));
}

TEST_F(FliteRender, HoldsEachPhonesOwnPitch)
{
    const double sr = 44100.0;
    struct Case {
        const char* name;
        double f0;
    };
    for (const Case c : {Case{"low", 90.0}, Case{"middle", 140.0}, Case{"high", 220.0}}) {
        SCOPED_TRACE(c.name);
        const auto take = engine.render(timedLine({{Ph::AA, 4410, 30870, 0, 0, true, c.f0}}), "flite/kal", sr, 0);
        // The window leaves out 4410 samples at each end of the vowel. The tolerance is relative:
        // 4.5 Hz at 90 Hz, 11 Hz at 220 Hz.
        EXPECT_NEAR(qotest::pitchBetween(take, 8820, 26460, sr), c.f0, 0.05 * c.f0);
    }
}

TEST_F(FliteRender, RepeatsBitForBitAndIgnoresVoiceIdAndSeed)
{
    const auto line = timedLine({{Ph::HH, 4410, 6000}, {Ph::EH, 6000, 12000}, {Ph::L, 12000, 14000},
                                 {Ph::OW, 14000, 22050}});
    const auto a = engine.render(line, "flite/kal", 44100.0, 1);
    // The second take comes from the same engine, so exact equality also shows that the first
    // render left nothing behind that alters the next.
    const auto b = engine.render(line, "flite/other", 44100.0, 99999);
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.samples, b.samples);
}

TEST_F(FliteRender, APitchThatIsNotAPositiveNumberStillSpeaks)
{
    for (double f0 : {0.0, -50.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(f0);
        const auto take = engine.render(timedLine({{Ph::AA, 4410, 13230, 0, 0, true, f0}}), "flite/kal", 44100.0, 0);
        EXPECT_FALSE(take.samples.empty());
        EXPECT_TRUE(qotest::allFinite(take.samples));
    }
}

} // namespace
