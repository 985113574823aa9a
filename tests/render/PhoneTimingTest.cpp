#include "render/plan/PhoneTiming.h"

#include "render/plan/Fitting.h"
#include "render/take/TakeRenderer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <stdexcept>

namespace {

using qo::Ph;
using qo::TimedPhone;

constexpr double kRate = 48000.0; // at 120 bpm a 16-slot step is 6000 samples

/// A syllable from its phones; the first vowel is the nucleus.
qo::Syllable syllable(std::vector<Ph> phones, std::int32_t stress = 1, std::int32_t word = 0,
                      std::optional<std::uint32_t> pauseAfter = std::nullopt)
{
    qo::Syllable s;
    for (const Ph ph : phones)
        s.phones.push_back({ph, qo::isVowel(ph) ? stress : 0});
    s.nucleus = static_cast<std::int32_t>(
        std::find_if(phones.begin(), phones.end(), [](Ph ph) { return qo::isVowel(ph); }) - phones.begin());
    s.stress = stress;
    s.word = word;
    s.pauseAfter = pauseAfter;
    return s;
}

/// Syllable i on the given steps, each held until the next; the last to the
/// end of the bar count.
qo::LinePlacement placement(const std::vector<std::int32_t>& steps, std::int32_t bars = 2)
{
    qo::LinePlacement p;
    p.bars = bars;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::int32_t next = i + 1 < steps.size() ? steps[i + 1] : bars * 16;
        p.syllables.push_back({static_cast<std::int32_t>(i), steps[i], next - steps[i]});
    }
    return p;
}

const std::function<double(std::int32_t)> kPitch = [](std::int32_t s) { return 100.0 + s; };

std::vector<TimedPhone> timeLine(const std::vector<qo::Syllable>& syllables, const qo::LinePlacement& p,
                                 const qo::PlannedLine& timing = {},
                                 std::int64_t previousEnd = INT64_MIN, std::int64_t nextStart = INT64_MAX)
{
    return qo::timePhones(kRate, syllables, p, 0, timing, 0, 0, previousEnd, nextStart, kPitch);
}

struct Span {
    Ph ph;
    std::int64_t start, end;
    friend bool operator==(const Span&, const Span&) = default;
};
void PrintTo(const Span& s, std::ostream* os)
{
    *os << qo::phoneName(s.ph) << "[" << s.start << "," << s.end << ")";
}

/// The first `count` phones as (phone, start, end).
std::vector<Span> spans(const std::vector<TimedPhone>& phones, std::size_t count)
{
    std::vector<Span> out;
    for (std::size_t i = 0; i < std::min(count, phones.size()); ++i)
        out.push_back({phones[i].ph, phones[i].start, phones[i].end});
    return out;
}

TEST(PhoneDurations, TableRowsByPhoneCode)
{
    EXPECT_EQ(qo::phoneDurations[static_cast<int>(Ph::AA)].typicalMs, 240);
    EXPECT_EQ(qo::phoneDurations[static_cast<int>(Ph::AY)].minMs, 150);
    EXPECT_EQ(qo::phoneDurations[static_cast<int>(Ph::HH)].minMs, 20);
    EXPECT_EQ(qo::phoneDurations[static_cast<int>(Ph::OY)].typicalMs, 280);
    EXPECT_EQ(qo::phoneDurations[static_cast<int>(Ph::ZH)].typicalMs, 70);
    EXPECT_EQ(qo::phoneDurations[static_cast<int>(Ph::ZH)].minMs, 40);
}

TEST(PhoneTiming, GateIsCappedAtTwoStepsAndTheVowelAtTheStep)
{
    // "bat" on a 4-step slot: the gate gives 20400 samples, the 2-step cap
    // 12000, so the coda ends at 12000 and the vowel before it.
    const auto phones = timeLine({syllable({Ph::B, Ph::AE, Ph::T}), syllable({Ph::AH})}, placement({0, 4}));
    ASSERT_EQ(phones.size(), 4u);
    EXPECT_THAT(spans(phones, 3),
                ::testing::ElementsAre(Span{Ph::B, -4080, 0}, Span{Ph::AE, 0, 8400}, Span{Ph::T, 8400, 12000}));

    const TimedPhone& b = phones[0];
    EXPECT_TRUE(b.accent);
    EXPECT_DOUBLE_EQ(b.f0, 100.0);
    EXPECT_TRUE(b.firstSyllable);
    EXPECT_FALSE(b.lastSyllable);
    EXPECT_FALSE(b.vowel);
    EXPECT_TRUE(phones[1].vowel);
    EXPECT_TRUE(phones[3].lastSyllable);
    EXPECT_DOUBLE_EQ(phones[3].f0, 101.0);
}

TEST(PhoneTiming, LastSyllableAndSyllableBeforeAPauseSoundThreeSteps)
{
    struct Case {
        std::optional<std::uint32_t> pause;
        std::int64_t firstVowelEnd;
    };
    // Steps 0 and 4, 4 steps each: the gate (0.85) would give 20400 samples.
    for (const Case& c : {Case{std::nullopt, 12000}, Case{0u, 18000}, Case{1u, 18000}}) {
        const auto phones =
            timeLine({syllable({Ph::AA}, 1, 0, c.pause), syllable({Ph::AA}, 1, 1)}, placement({0, 4}, 1));
        ASSERT_EQ(phones.size(), 2u);
        EXPECT_EQ(phones[0].end, std::min<std::int64_t>(c.firstVowelEnd, 24000 - 720));
        EXPECT_EQ(phones[1].end, 24000 + 18000);
    }
}

TEST(PhoneTiming, FeelMovesTheVowelAfterTheStepByAtMost60Ms)
{
    // "pa": a 90 ms onset (4320 samples).
    for (const auto& [feel, vowelStart] : std::vector<std::pair<double, std::int64_t>>{
             {0.0, 0}, {0.5, 2160}, {1.0, 2880}}) {
        qo::PlannedLine timing;
        timing.feel = feel;
        const auto phones = timeLine({syllable({Ph::P, Ph::AA})}, placement({0}), timing);
        ASSERT_EQ(phones.size(), 2u);
        EXPECT_EQ(phones[1].start, vowelStart) << feel;
        EXPECT_EQ(phones[0].end, vowelStart);
        EXPECT_EQ(phones[0].start, vowelStart - 4320);
    }
}

TEST(PhoneTiming, HoldsReplaceTheGate)
{
    struct Case {
        std::int32_t hold;
        std::int64_t vowelEnd;
    };
    // The last syllable on step 0 of one bar, 16 steps long.
    for (const Case& c : {Case{0, 6000}, Case{-3, 6000}, Case{1, 6000}, Case{5, 30000}, Case{40, 96000}}) {
        qo::PlannedLine timing;
        timing.holds = {{0, c.hold}};
        const auto phones = timeLine({syllable({Ph::AA})}, placement({0}, 1), timing);
        ASSERT_EQ(phones.size(), 1u);
        EXPECT_EQ(phones[0].end, c.vowelEnd) << c.hold;
    }
    // A hold shorter than the vowel's minimum (AY, 150 ms) still gives the minimum.
    qo::PlannedLine timing;
    timing.holds = {{0, 1}};
    qo::PlannedLine fast = timing;
    fast.bpm = 480.0; // a step of 1500 samples
    EXPECT_EQ(timeLine({syllable({Ph::AY})}, placement({0}, 1), fast)[0].end, 7200);
}

TEST(PhoneTiming, FirstOnsetReachesAtMost125MsBeforeItsStep)
{
    // S (105 ms) fits the 6000-sample room whole; S T (180 ms) is shrunk
    // towards the minimums (60 + 50 ms) to exactly 6000 samples.
    auto phones = timeLine({syllable({Ph::S, Ph::AA})}, placement({0}));
    EXPECT_EQ(phones[0].start, -5040);

    phones = timeLine({syllable({Ph::S, Ph::T, Ph::AA})}, placement({0}));
    EXPECT_THAT(spans(phones, 2),
                ::testing::ElementsAre(Span{Ph::S, -6000, -2657}, Span{Ph::T, -2657, 0}));
}

TEST(PhoneTiming, OnsetAgainstThePreviousEndShrinksToThirtyPercentOfItsMinimums)
{
    // Nothing before the step is free: S and T keep 30 % of 2880 and 2400.
    const auto phones = timeLine({syllable({Ph::S, Ph::T, Ph::AA})}, placement({0}), {}, 0);
    EXPECT_THAT(spans(phones, 2),
                ::testing::ElementsAre(Span{Ph::S, -1584, -720}, Span{Ph::T, -720, 0}));
}

TEST(PhoneTiming, VowelLastsAtLeast20MsWhenTheNextSyllableCrowdsIt)
{
    // At 480 bpm a step is 1500 samples; the next limit is 1500 - 720 = 780.
    // The coda T is squeezed to 30 % of its minimum and starts after the
    // 20 ms vowel, past the sound end.
    qo::PlannedLine timing;
    timing.bpm = 480.0;
    const auto phones = timeLine({syllable({Ph::AA, Ph::T}), syllable({Ph::AA})}, placement({0, 1}), timing);
    EXPECT_THAT(spans(phones, 2),
                ::testing::ElementsAre(Span{Ph::AA, 0, 960}, Span{Ph::T, 960, 1680}));
}

TEST(PhoneTiming, TheLastSyllableEndsBeforeTheNextLine)
{
    // The next line's first phone 30000 samples on: the vowel stops 10 ms before it.
    const auto phones = timeLine({syllable({Ph::AA})}, placement({0}, 1), {}, INT64_MIN, 6000);
    EXPECT_EQ(phones[0].end, 6000 - 480);
}

TEST(PhoneTiming, SwingDelayAndBasesReachThePhones)
{
    qo::PlannedLine timing;
    timing.swing = 0.75;  // step 1 (tick 120) moves 60 ticks late
    timing.delayMs = 15.0; // 720 samples later, starts and ends alike
    const auto phones = qo::timePhones(kRate, {syllable({Ph::AA}), syllable({Ph::IY}, 0, 3)}, placement({0, 1}),
                                       0, timing, 10, 20, INT64_MIN, INT64_MAX, kPitch);
    ASSERT_EQ(phones.size(), 2u);
    EXPECT_EQ(phones[0].start, 720);
    EXPECT_EQ(phones[1].start, 6000 + 3000 + 720);
    EXPECT_EQ(phones[0].syllable, 10);
    EXPECT_EQ(phones[1].syllable, 11);
    EXPECT_EQ(phones[1].word, 23);
    EXPECT_FALSE(phones[1].accent);
    EXPECT_DOUBLE_EQ(phones[1].f0, 101.0);
}

TEST(PhoneTiming, OverlappingSyllablesComeOutInOrderOfStart)
{
    // "ants" then "stra" one step later: the onset S T R cannot shrink
    // enough and starts before the coda S of "ants" does.
    const auto phones = timeLine({syllable({Ph::AE, Ph::N, Ph::T, Ph::S}),
                                  syllable({Ph::S, Ph::T, Ph::R, Ph::AA}, 1, 1)},
                                 placement({0, 1}));
    ASSERT_EQ(phones.size(), 8u);
    for (std::size_t i = 1; i < phones.size(); ++i)
        EXPECT_LE(phones[i - 1].start, phones[i].start) << i;
    // The overlap is real: the second syllable's S starts inside the first's.
    EXPECT_EQ(phones[3].syllable, 1);
    EXPECT_EQ(phones[3].start, 3984);
    EXPECT_EQ(phones[4].syllable, 0);
    EXPECT_EQ(phones[4].start, 4236);
}

TEST(PhoneTiming, EmptyPlacementAndMissingPitchFunction)
{
    EXPECT_TRUE(timeLine({}, qo::LinePlacement{}).empty());
    EXPECT_THROW(qo::timePhones(kRate, {syllable({Ph::AA})}, placement({0}), 0, {}, 0, 0, INT64_MIN, INT64_MAX, {}),
                 std::bad_function_call);
}

TEST(FitDurations, ShrinksAboveTheMinimumsThenScalesDownToThirtyPercent)
{
    const std::vector<Ph> st{Ph::S, Ph::T}; // minimums 2880 and 2400 samples
    const std::vector<std::int64_t> typical{5040, 3600};
    EXPECT_EQ(qo::fitDurations(kRate, st, typical, 9000), typical);
    EXPECT_EQ(qo::fitDurations(kRate, st, typical, 8640), typical);
    EXPECT_EQ(qo::fitDurations(kRate, st, typical, 6000), (std::vector<std::int64_t>{3343, 2657}));
    EXPECT_EQ(qo::fitDurations(kRate, st, typical, 5280), (std::vector<std::int64_t>{2880, 2400}));
    EXPECT_EQ(qo::fitDurations(kRate, st, typical, 2640), (std::vector<std::int64_t>{1440, 1200}));
    EXPECT_EQ(qo::fitDurations(kRate, st, typical, 0), (std::vector<std::int64_t>{864, 720}));
    EXPECT_EQ(qo::fitDurations(kRate, st, typical, -500), (std::vector<std::int64_t>{864, 720}));
    EXPECT_EQ(qo::fitDurations(kRate, st, {0, 0}, -5), (std::vector<std::int64_t>{0, 0}));
    // At 1 kHz a sample is a millisecond. T's share is 45 x 35 / 50 = 31.5
    // samples exactly, which rounds up; scaling by a pre-divided 0.7 lands
    // just below the half and would round down.
    EXPECT_EQ(qo::fitDurations(1000.0, st, {65, 95}, 145), (std::vector<std::int64_t>{64, 82}));
}

TEST(NoteToHz, EqualTemperamentOnA440)
{
    EXPECT_DOUBLE_EQ(qo::noteToHz(69), 440.0);
    EXPECT_DOUBLE_EQ(qo::noteToHz(57), 220.0);
    EXPECT_DOUBLE_EQ(qo::noteToHz(81), 880.0);
    EXPECT_NEAR(qo::noteToHz(60), 261.6256, 1e-4);
}

TEST(HashLineText, ThirtyOneTimesOverUtf16Units)
{
    EXPECT_EQ(qo::hashLineText("abc"), 96354);
    EXPECT_EQ(qo::hashLineText(""), 0);
    EXPECT_EQ(qo::hashLineText("hello world"), 1794106052); // wraps at 32 bits
    EXPECT_EQ(qo::hashLineText("polygenelubricants"), INT32_MIN);
    EXPECT_EQ(qo::hashLineText("\xC3\xA9"), 233);                 // U+00E9 is one unit
    EXPECT_EQ(qo::hashLineText("\xF0\x9F\x98\x80"), 1772899);    // U+1F600 as D83D DE00
}

} // namespace
