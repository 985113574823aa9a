/*
 * Checks how a phone is split into stretches of noise and of voicing, each with a start, an end
 * and a level. One test compares both lists with a table, the next goes through the phone codes to
 * see that the voiced stretches join end to end, and the last sorts phones by whether voicing runs
 * through them. The tests call free functions and keep no state between them.
 */
#include "voices/Excitation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qo::Ph;
using qo::excitation::Part;
using Parts = std::vector<Part>;

struct Case {
    Ph ph;
    double start, end, sampleRate;
    Parts noise;
    Parts voiced;
};

TEST(Excitation, PartsOfEachKindOfPhone)
{
    // Positions are in samples: 20 ms at 44100 Hz is 882, so a T ending at 10000 releases at 9118.
    // Affricates switch at their midpoint instead, which is 200 for a phone from 100 to 300, where
    // the 40 % rule would give 220.
    const Case cases[] = {
        // The release of a stop is capped at 20 ms ...
        {Ph::T, 0, 10000, 44100, {{9118, 10000, 1.0}}, {{0, 10000, 1.0}}},
        // ... and at 40 % of the phone.
        {Ph::T, 0, 1000, 44100, {{600, 1000, 1.0}}, {{0, 1000, 1.0}}},
        {Ph::K, 0, 1000, 44100, {{600, 1000, 1.0}}, {{0, 1000, 1.0}}},
        {Ph::P, 0, 1000, 44100, {{600, 1000, 1.0}}, {{0, 1000, 1.0}}},
        {Ph::D, 0, 1000, 44100, {{0, 600, 0.0}, {600, 1000, 1.0}}, {{0, 600, 0.0}, {600, 1000, 1.0}}},
        {Ph::G, 0, 10000, 44100, {{0, 9118, 0.0}, {9118, 10000, 1.0}}, {{0, 9118, 0.0}, {9118, 10000, 1.0}}},
        {Ph::CH, 100, 300, 44100, {{200, 300, 1.0}}, {{100, 300, 1.0}}},
        {Ph::JH, 100, 300, 44100, {{100, 200, 0.0}, {200, 300, 1.0}}, {{100, 200, 0.0}, {200, 300, 1.0}}},
        {Ph::Z, 0, 500, 48000, {{0, 500, 0.5}}, {{0, 500, 0.5}}},
        {Ph::DH, 0, 500, 48000, {{0, 500, 0.5}}, {{0, 500, 0.5}}},
        {Ph::HH, 0, 500, 48000, {{0, 500, 1.0}}, {{0, 500, 1.0}}},
        {Ph::S, 0, 500, 48000, {{0, 500, 1.0}}, {{0, 500, 1.0}}},
        {Ph::AA, 0, 500, 48000, {{0, 500, 0.0}}, {{0, 500, 0.0}}},
        {Ph::M, 0, 500, 48000, {{0, 500, 0.0}}, {{0, 500, 0.0}}},
        // A phone of no length still has its parts, all at one point.
        {Ph::B, 70, 70, 48000, {{70, 70, 0.0}, {70, 70, 1.0}}, {{70, 70, 0.0}, {70, 70, 1.0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qo::excitation::noiseParts(c.ph, c.start, c.end, c.sampleRate), c.noise) << qo::phoneName(c.ph);
        EXPECT_EQ(qo::excitation::voicedParts(c.ph, c.start, c.end, c.sampleRate), c.voiced) << qo::phoneName(c.ph);
    }
}

TEST(Excitation, VoicedPartsCoverEveryPhoneWithoutAGap)
{
    for (int code = 0; code < qo::kPhoneCount; ++code) {
        const auto ph = static_cast<Ph>(code);
        const Parts parts = qo::excitation::voicedParts(ph, 1000.0, 5000.0, 48000.0);
        // front() and back() are undefined on an empty vector, so the test has to stop here if
        // there are no parts.
        ASSERT_FALSE(parts.empty());
        EXPECT_EQ(parts.front().start, 1000.0);
        EXPECT_EQ(parts.back().end, 5000.0);
        for (std::size_t i = 1; i < parts.size(); ++i)
            EXPECT_EQ(parts[i].start, parts[i - 1].end);
        for (const auto& p : qo::excitation::noiseParts(ph, 1000.0, 5000.0, 48000.0))
            EXPECT_TRUE(p.level == 0.0 || p.level == 0.5 || p.level == 1.0);
    }
}

TEST(Excitation, VoicedThroughout)
{
    for (Ph ph : {Ph::AA, Ph::M, Ph::L, Ph::W, Ph::V, Ph::ZH, Ph::DH, Ph::NG, Ph::OY})
        EXPECT_TRUE(qo::excitation::isVoicedThroughout(ph)) << qo::phoneName(ph);
    // Voiced stops and JH belong in this list too, because their closure has level 0.0 in the
    // voiced parts.
    for (Ph ph : {Ph::B, Ph::D, Ph::G, Ph::JH, Ph::P, Ph::T, Ph::K, Ph::CH, Ph::S, Ph::HH, Ph::F})
        EXPECT_FALSE(qo::excitation::isVoicedThroughout(ph)) << qo::phoneName(ph);
}

} // namespace
