#include "voices/SpellPlan.h"
#include "voices/SpeechFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using qo::Ph;
using qo::SpellSpan;
using qotest::timedLine;

TEST(SpellPlan, AVowelIsEightStepsBetweenASilentLeadInAndTail)
{
    // 200 ms of AA at 44.1 kHz: steps of 1102.5 samples (25 ms), windows held at 30 ms.
    const auto spans = qo::planSpellSpans(timedLine({{Ph::AA, 4410, 13230, 0, 0, true, 120.0}}), 0, 44100.0, 20000);
    std::vector<SpellSpan> expected;
    expected.push_back({0.0, 4410.0, 0.0, 882.0, false, 120.0, true});
    expected.push_back({4410.0, 4961.25, 4961.25, 1323.0, true, 120.0, false});
    for (int k = 0; k < 8; ++k) {
        const double start = 4410.0 + (k + 0.5) * 1102.5;
        expected.push_back({start, k < 7 ? start + 1102.5 : 13230.0, start, 1323.0, true, 120.0, false});
    }
    expected.push_back({13230.0, 20000.0, 13230.0, 882.0, false, 120.0, true});
    EXPECT_EQ(spans, expected);
}

TEST(SpellPlan, WindowsFollowTheStepWithin20To30Milliseconds)
{
    struct Case {
        const char* name;
        std::int64_t length;
        double window;
        std::size_t steps;
    };
    // At 8000 Hz: 10 ms is one step (window held at 20 ms); 100 ms four steps of 25 ms (held at 30 ms);
    // 40 ms two steps of 20 ms (window 30 ms).
    for (const Case c : {Case{"10 ms", 80, 160.0, 1}, Case{"100 ms", 800, 240.0, 4}, Case{"40 ms", 320, 240.0, 2}}) {
        const auto spans = qo::planSpellSpans(timedLine({{Ph::M, 1000, 1000 + c.length}}), 0, 8000.0, 4000);
        // silent lead-in, change frame, the steps, silent tail
        ASSERT_EQ(spans.size(), c.steps + 3) << c.name;
        for (std::size_t j = 1; j + 1 < spans.size(); ++j)
            EXPECT_EQ(spans[j].window, c.window) << c.name;
    }
}

TEST(SpellPlan, AVoicedStopBecomesAVoicedRunAndANoiseRunWithItsOwnChangeFrame)
{
    const auto spans = qo::planSpellSpans(timedLine({{Ph::D, 4410, 8820}}), 0, 44100.0, 20000);
    bool sawNoise = false;
    for (const auto& s : spans) {
        if (s.silent)
            continue;
        if (!s.voiced && !sawNoise) {
            sawNoise = true;
            EXPECT_LT(s.start, s.centre) << "the release run opens with a change frame";
        }
        if (sawNoise)
            EXPECT_FALSE(s.voiced);
    }
    EXPECT_TRUE(sawNoise);
    EXPECT_TRUE(spans[1].voiced);
}

TEST(SpellPlan, OnlyAGapOfMoreThanOneSampleMakesASilentFrame)
{
    for (const std::int64_t gap : {0, 1, 2, 50}) {
        const auto spans = qo::planSpellSpans(timedLine({{Ph::AA, 1000, 3000, 0, 0}, {Ph::IY, 3000 + gap, 5000, 1, 0}}),
                                              0, 8000.0, 8000);
        int silent = 0;
        for (const auto& s : spans)
            silent += s.silent ? 1 : 0;
        EXPECT_EQ(silent, gap > 1 ? 3 : 2) << "gap " << gap;
    }
}

TEST(SpellPlan, AStressedWordEndsWithABreakWhereTheExcitationWouldRunOn)
{
    // At 44.1 kHz the break is 441 samples; words of M, 4410 samples each.
    struct Case {
        const char* name;
        std::int64_t gap;
        bool stressed;
        Ph nextPhone;
        double expectedEnd;
    };
    const std::vector<Case> cases = {
        {"5 ms gap, voice meets voice", 220, true, Ph::M, 8820.0 - 221.0},
        {"10 ms gap", 441, true, Ph::M, 8820.0},
        {"unstressed word", 220, false, Ph::M, 8820.0},
        {"noise after voice", 220, true, Ph::S, 8820.0},
    };
    for (const auto& c : cases) {
        const auto line = timedLine({{Ph::M, 4410, 8820, 0, 0, c.stressed}, {c.nextPhone, 8820 + c.gap, 13230, 1, 1, false}});
        const auto spans = qo::planSpellSpans(line, 0, 44100.0, 20000);
        // The first word's frames end where the gap's silent frame starts.
        bool found = false;
        for (std::size_t j = 1; j < spans.size(); ++j)
            if (spans[j].silent && spans[j].start > 4410.0 && spans[j].start < 13230.0) {
                EXPECT_DOUBLE_EQ(spans[j].start, c.expectedEnd) << c.name;
                found = true;
            }
        EXPECT_TRUE(found) << c.name;
    }
    // A voiceless end before a vowel is not cut: the excitation changes there anyway.
    const auto spans = qo::planSpellSpans(timedLine({{Ph::S, 4410, 8820, 0, 0}, {Ph::AA, 9040, 13230, 1, 1}}), 0,
                                          44100.0, 20000);
    EXPECT_TRUE(std::any_of(spans.begin(), spans.end(), [](const SpellSpan& s) { return s.silent && s.start == 8820.0; }));
}

TEST(SpellPlan, FramesTileTheRenderingAndTheTailIsOneSampleWhenThePhonesReachItsEnd)
{
    const auto spans = qo::planSpellSpans(timedLine({{Ph::S, 500, 2000, 0, 0}, {Ph::AA, 1800, 6000, 0, 0}}), 0,
                                          8000.0, 6000);
    for (std::size_t j = 0; j + 1 < spans.size(); ++j) {
        EXPECT_EQ(spans[j].end, spans[j + 1].start) << j;
        EXPECT_GT(spans[j].end, spans[j].start) << j;
    }
    EXPECT_EQ(spans.back().start, 6000.0);
    EXPECT_EQ(spans.back().end, 6001.0);
    // The AA starts where the S ended, not where the timer put it.
    for (const auto& s : spans)
        EXPECT_FALSE(s.start > 1800.0 && s.start < 2000.0 && s.voiced) << s.start;
}

TEST(SpellPlan, TheOriginShiftsEveryFrame)
{
    const auto line = timedLine({{Ph::AA, 4410, 13230}});
    auto shifted = timedLine({{Ph::AA, 4410 + 1000, 13230 + 1000}});
    EXPECT_EQ(qo::planSpellSpans(shifted, 1000, 44100.0, 20000), qo::planSpellSpans(line, 0, 44100.0, 20000));
}

} // namespace
