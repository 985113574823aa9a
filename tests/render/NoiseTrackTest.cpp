#include "render/take/NoiseTrack.h"

#include <gtest/gtest.h>
#include "TimedPhoneFixtures.h"

namespace {

using qo::Ph;
using qo::TimedPhone;

TimedPhone phone(Ph ph, std::int64_t start, std::int64_t end, double f0 = 100.0)
{
    return qotest::timedPhone(ph, start, end, 0, f0);
}

TEST(NoiseTrack, StopHoldsThePreviousLevelThroughItsClosure)
{
    // "stop" at 48 kHz: the bursts of T and P are their last 20 ms (960
    // samples), 0.4 of their length being longer.
    const std::vector<TimedPhone> phones{phone(Ph::S, 0, 5000), phone(Ph::T, 5000, 8600),
                                         phone(Ph::AA, 8600, 20000), phone(Ph::P, 20000, 24000)};
    const auto noise = qo::renderer::noiseTrack(phones, 48000.0);
    const std::vector<std::pair<std::int64_t, double>> expected{
        {-1, 0.0},     // before the first part
        {0, 1.0},      {4999, 1.0},  // S
        {5000, 1.0},   {7639, 1.0},  // T's closure keeps S's level
        {7640, 1.0},   {8599, 1.0},  // T's burst
        {8600, 0.0},   {19999, 0.0}, // AA
        {20000, 0.0},  {23039, 0.0}, // P's closure keeps AA's level
        {23040, 1.0},  {23999, 1.0}, // P's burst
        {24000, 1.0},  {90000, 1.0}, // after the line
    };
    for (const auto& [t, level] : expected)
        EXPECT_EQ(noise(t), level) << t;
}

TEST(NoiseTrack, VoicedFricativesAreHalfNoiseAndAnEmptyTakeIsVoiced)
{
    const auto noise = qo::renderer::noiseTrack({phone(Ph::Z, 100, 2000), phone(Ph::IY, 2000, 6000)}, 48000.0);
    EXPECT_EQ(noise(100), 0.5);
    EXPECT_EQ(noise(2500), 0.0);
    EXPECT_EQ(qo::renderer::noiseTrack({}, 48000.0)(0), 0.0);
}

TEST(PitchLookup, PitchOfThePhoneSoundingAtEachSample)
{
    const auto pitch = qo::renderer::pitchLookup(
        {phone(Ph::M, -3000, 0, 110.0), phone(Ph::AY, 0, 9000, 220.0), phone(Ph::T, 9000, 10000, 330.0)});
    const std::vector<std::pair<std::int64_t, double>> expected{
        {-100000, 110.0}, {-3000, 110.0}, {-1, 110.0}, {0, 220.0}, {8999, 220.0}, {9000, 330.0}, {500000, 330.0}};
    for (const auto& [t, hz] : expected)
        EXPECT_EQ(pitch(t), hz) << t;
}

} // namespace
