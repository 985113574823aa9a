#include "render/take/OnsetAlignment.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include "TimedPhoneFixtures.h"

namespace {

using qo::Ph;
using qo::TimedPhone;
using qo::renderer::SampleSpan;

constexpr double kRate = 48000.0;

TimedPhone phone(Ph ph, std::int64_t start, std::int64_t end, std::int32_t syllable = 0)
{
    return qotest::timedPhone(ph, start, end, syllable);
}

// A take of silence with one full-scale click `delay` samples after each
// vowel start: the first sample that reaches a tenth of the vowel's peak.
std::vector<float> clicks(std::size_t length, const std::vector<std::pair<std::int64_t, std::int64_t>>& at)
{
    std::vector<float> take(length, 0.0f);
    for (const auto& [v, delay] : at)
        take[static_cast<std::size_t>(v + delay)] = 1.0f;
    return take;
}

TEST(PeakAbs, LargestMagnitudeInsideTheRangeOnly)
{
    const std::vector<float> take{0.1f, -0.7f, 0.3f, 0.9f};
    EXPECT_FLOAT_EQ(qo::renderer::peakAbs(take, 0, 3), 0.7f);
    EXPECT_FLOAT_EQ(qo::renderer::peakAbs(take, 2, 4), 0.9f);
    EXPECT_EQ(qo::renderer::peakAbs(take, 3, 3), 0.0f);
    EXPECT_EQ(qo::renderer::peakAbs(take, 3, 1), 0.0f);
    // Ranges reaching outside the take read only what is there.
    EXPECT_FLOAT_EQ(qo::renderer::peakAbs(take, -5, 100), 0.9f);
}

TEST(OnsetDelay, UpperMedianOfTheMeasuredVowelsCappedAt20Ms)
{
    struct Case {
        std::vector<std::int64_t> delays;
        std::int64_t expected;
    };
    const std::vector<Case> cases{
        {{500}, 0},             // a single vowel is not enough to judge
        {{80, 200}, 200},       // even count: the upper median
        {{100, 300, 2000}, 300},
        {{1000, 1200, 2000}, 960}, // 20 ms at 48 kHz
    };
    for (const Case& c : cases) {
        std::vector<TimedPhone> phones;
        std::vector<std::pair<std::int64_t, std::int64_t>> at;
        const std::int64_t takeStart = -7000; // the take's axis differs from the line's
        for (std::size_t k = 0; k < c.delays.size(); ++k) {
            const std::int64_t v = 1000 + static_cast<std::int64_t>(k) * 5000;
            at.emplace_back(v, c.delays[k]);
            phones.push_back(phone(Ph::T, takeStart + v - 300, takeStart + v, static_cast<std::int32_t>(k)));
            phones.push_back(phone(Ph::AA, takeStart + v, takeStart + v + 4000, static_cast<std::int32_t>(k)));
        }
        const auto take = clicks(20000, at);
        EXPECT_EQ(qo::renderer::onsetDelay(take, takeStart, phones, kRate), c.expected) << c.delays.size();
    }
}

TEST(OnsetDelay, SkipsVowelsItCannotMeasure)
{
    // Two measurable vowels with delays 100 and 200 give 200; each added
    // vowel below is not measured, so the result stays 200.
    std::vector<TimedPhone> phones{phone(Ph::AA, 2000, 4000, 0), phone(Ph::IY, 8000, 10000, 1)};
    std::vector<float> take = clicks(30000, {{2000, 100}, {8000, 200}});
    ASSERT_EQ(qo::renderer::onsetDelay(take, 0, phones, kRate), 200);

    // Each vowel below would pull the median down to 100 or less if measured.
    // Less than 10 ms into the take.
    phones.push_back(phone(Ph::EH, 300, 1000, 2));
    take[300 + 10] = 1.0f;
    // Its 50 ms window runs past the end of the take.
    phones.push_back(phone(Ph::OW, 29000, 30000, 3));
    take[29000 + 10] = 1.0f;
    // Its preceding 10 ms already reach a tenth of its peak.
    phones.push_back(phone(Ph::UW, 15000, 17000, 4));
    take[15000 - 100] = 0.2f;
    take[15000 + 10] = 1.0f;
    // A silent vowel.
    phones.push_back(phone(Ph::AE, 22000, 24000, 5));
    EXPECT_EQ(qo::renderer::onsetDelay(take, 0, phones, kRate), 200);
}

TEST(SungSegments, PaddedPhonesMergeAcrossShortGaps)
{
    // 15 ms pad each side and a 10 ms gap at 48 kHz: 720 and 480 samples.
    const std::int64_t gap30 = 1440, gap50 = 2400;
    auto segments = qo::renderer::sungSegments(
        {phone(Ph::AA, 5000, 6000), phone(Ph::M, 6000 + gap30, 7000 + gap30)}, 0, 40000, kRate);
    EXPECT_EQ(segments, (std::vector<SampleSpan>{{4280, 7000 + gap30 + 720}}));

    segments = qo::renderer::sungSegments({phone(Ph::AA, 5000, 6000), phone(Ph::M, 6000 + gap50, 7000 + gap50)},
                                          0, 40000, kRate);
    EXPECT_EQ(segments, (std::vector<SampleSpan>{{4280, 6720}, {6000 + gap50 - 720, 7000 + gap50 + 720}}));
}

TEST(SungSegments, ClampedToTheTakeAndTakenInTimeOrder)
{
    // Listed out of time order, as overlapping syllables can leave them;
    // relative to a take that starts at 1000.
    const std::vector<TimedPhone> phones{phone(Ph::S, 9000, 12000), phone(Ph::AA, 900, 3000),
                                         phone(Ph::T, 5000, 5500)};
    const auto segments = qo::renderer::sungSegments(phones, 1000, 10000, kRate);
    EXPECT_EQ(segments, (std::vector<SampleSpan>{{0, 2720}, {3280, 5220}, {7280, 10000}}));
    EXPECT_TRUE(qo::renderer::sungSegments({}, 0, 100, kRate).empty());
}

TEST(SyllableSpans, OneSpanPerMarkedSyllable)
{
    std::vector<TimedPhone> phones{phone(Ph::HH, 0, 100, 0), phone(Ph::AY, 100, 900, 0),
                                   phone(Ph::T, 1000, 1100, 1), phone(Ph::UW, 1100, 2000, 1),
                                   phone(Ph::M, 2100, 2200, 2), phone(Ph::IY, 2200, 3000, 2)};
    for (auto& p : phones) {
        p.firstSyllable = p.syllable == 0;
        p.lastSyllable = p.syllable == 2;
    }
    EXPECT_EQ(qo::renderer::syllableSpans(phones, false), (std::vector<SampleSpan>{{0, 900}}));
    EXPECT_EQ(qo::renderer::syllableSpans(phones, true), (std::vector<SampleSpan>{{2100, 3000}}));

    // A one-syllable line: both lists hold it.
    std::vector<TimedPhone> one{phone(Ph::G, 10, 60, 0), phone(Ph::OW, 60, 500, 0)};
    for (auto& p : one)
        p.firstSyllable = p.lastSyllable = true;
    EXPECT_EQ(qo::renderer::syllableSpans(one, true), (std::vector<SampleSpan>{{10, 500}}));
    EXPECT_EQ(qo::renderer::syllableSpans(one, false), (std::vector<SampleSpan>{{10, 500}}));
    EXPECT_TRUE(qo::renderer::syllableSpans({}, true).empty());
}

class Stutters : public ::testing::Test {
protected:
    static constexpr std::int64_t kTakeStart = -2000;
    static constexpr std::int64_t kSyllableAt = 4000; // take index of syllable 1

    void SetUp() override
    {
        take.resize(40000);
        for (std::size_t i = 0; i < take.size(); ++i)
            take[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
        phones = {phone(Ph::B, kTakeStart + 1000, kTakeStart + 3000, 0),
                  phone(Ph::R, kTakeStart + kSyllableAt, kTakeStart + kSyllableAt + 800, 1),
                  phone(Ph::OW, kTakeStart + kSyllableAt + 800, kTakeStart + 20000, 1)};
        original = take;
    }

    // Each repetition carries the syllable's first `len` samples with a
    // 96-sample (2 ms) fade in and out.
    void expectRepeated(std::int64_t len, std::int64_t count)
    {
        for (std::int64_t r = 0; r < count; ++r) {
            for (std::int64_t i = 0; i < len; ++i) {
                const float gain = std::min({1.0f, static_cast<float>(i) / 96.0f,
                                             static_cast<float>(len - i) / 96.0f});
                ASSERT_FLOAT_EQ(take[static_cast<std::size_t>(kSyllableAt + r * len + i)],
                                original[static_cast<std::size_t>(kSyllableAt + i)] * gain)
                    << "repeat " << r << " sample " << i;
            }
        }
        const auto after = static_cast<std::size_t>(kSyllableAt + count * len);
        EXPECT_EQ(std::vector<float>(take.begin() + after, take.end()),
                  std::vector<float>(original.begin() + after, original.end()));
        EXPECT_EQ(std::vector<float>(take.begin(), take.begin() + kSyllableAt),
                  std::vector<float>(original.begin(), original.begin() + kSyllableAt));
    }

    std::vector<float> take, original;
    std::vector<TimedPhone> phones;
};

TEST_F(Stutters, FourThirtySecondsAtTheSyllableStart)
{
    qo::renderer::applyStutters(take, kTakeStart, phones, {{1, 4}}, 120.0, kRate);
    expectRepeated(3000, 4);
}

TEST_F(Stutters, TwoSixteenths)
{
    qo::renderer::applyStutters(take, kTakeStart, phones, {{1, 2}}, 120.0, kRate);
    expectRepeated(6000, 2);
}

TEST_F(Stutters, RepeatsThatCannotBeMadeLeaveTheTakeAlone)
{
    const std::vector<std::pair<std::int32_t, std::int32_t>> ignored{
        {1, 12},        // 12 x 3000 samples run past the take's end
        {7, 4},         // no phone carries syllable 7
        {1, 0},         // nothing to repeat
        {1, -3},
        {1, INT32_MAX}, // a saved song's count that would overflow 32-bit positions
    };
    qo::renderer::applyStutters(take, kTakeStart, phones, ignored, 120.0, kRate);
    EXPECT_EQ(take, original);

    // A tempo of zero or a non-number gives no repeat length.
    qo::renderer::applyStutters(take, kTakeStart, phones, {{1, 4}}, 0.0, kRate);
    qo::renderer::applyStutters(take, kTakeStart, phones, {{1, 4}}, std::nan(""), kRate);
    EXPECT_EQ(take, original);

    // A syllable before the take's first sample.
    qo::renderer::applyStutters(take, kTakeStart + 5000, phones, {{1, 2}}, 120.0, kRate);
    EXPECT_EQ(take, original);
}

} // namespace
