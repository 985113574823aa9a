/*
 * Checks the building blocks of the chip encoder one by one, from table lookup and pitch period to
 * spectrum and span analysis, and then whole runs of encodeSpellFrames on synthetic tones.
 * Expected values are worked out by hand or rebuilt from the same codebook, which the tests share
 * read-only. Signals are at 8000 Hz, so 800 samples are 100 ms. The tests keep no state between
 * them and can run in any order.
 */
#include "voices/SpellEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

const qo::SpellCodebook& book() { return qo::spellCodebook(); }

TEST(SpellCodebook, HoldsTheChipsTableSizes)
{
    const std::size_t sizes[10] = {32, 32, 16, 16, 16, 16, 16, 8, 8, 8};
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(book().k[i].size(), sizes[i]) << "k[" << i << "]";
    EXPECT_EQ(book().chirp.size(), 52u);
    // Index 15 holds 0 rather than a level above 86, which is why the search over energies in the
    // last test stops at 14.
    EXPECT_EQ(book().energy[15], 0);
    EXPECT_EQ(book().energy[14], 86);
}

TEST(NearestIndex, PicksTheNearestEntryAndTheLowerOneOnATie)
{
    struct Case {
        const char* name;
        std::size_t table;
        double x;
        std::int32_t index;
    };
    // On a tie the lower index wins: -499 is 2 away from both -501 and -497, and entry 0 is taken.
    // A value past the end of the table gets the last entry, 31 for k0.
    for (const Case c : {Case{"zero on k0: -21 is nearer than 45", 0, 0.0, 17},
                         Case{"tie on k0 between -501 and -497", 0, -499.0, 0}, Case{"beyond the top of k0", 0, 600.0, 31},
                         Case{"the entry -1 of k3", 3, -1.0, 7}})
        EXPECT_EQ(qo::nearestIndex(book().k[c.table], c.x), c.index) << c.name;
    // An empty table has no nearest entry; the result is 0, not an error.
    EXPECT_EQ(qo::nearestIndex({}, 3.0), 0);
}

TEST(ChipPeriod, IsAWholeNumberOfChipSamplesWithin16To400)
{
    struct Case {
        double f0;
        std::int32_t period;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The period is 8000 / f0, rounded and then held in range: 8000 / 130 = 61.5 gives 62, 1000 Hz
    // would give 8 and is raised to 16, 10 Hz would give 800 and is cut to 400. Pitches of zero or
    // below and NaN take the longest period.
    for (const Case c : {Case{100.0, 80}, Case{130.0, 62}, Case{1000.0, 16}, Case{10.0, 400}, Case{0.0, 400},
                         Case{-20.0, 400}, Case{nan, 400}})
        EXPECT_EQ(qo::chipPeriod(c.f0), c.period) << c.f0;
}

TEST(NoiseRegister, FromAllOnesTheFirstBitIsZero)
{
    std::uint32_t reg = 0x1FFF;
    EXPECT_EQ(qo::stepNoise(reg), 0u);
    // The register is changed in place: thirteen ones become 0x1FFE, as if moved up by one within
    // 13 bits with the returned 0 entering at the bottom.
    EXPECT_EQ(reg, 0x1FFEu);
}

TEST(PowerSpectrum, ASineAndACosineLandInTheirOwnBin)
{
    // The sine's imaginary part reads the cosine table a quarter period back,
    // wrapping below index 128.
    for (const bool sine : {false, true}) {
        // Exactly five cycles fit into 512 samples, so nothing leaks into the neighbouring bins
        // and they can be tested against zero.
        std::vector<double> x(512);
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double phase = 2.0 * std::numbers::pi * 5.0 * static_cast<double>(n) / 512.0;
            x[n] = sine ? std::sin(phase) : std::cos(phase);
        }
        const auto p = qo::powerSpectrum(x);
        ASSERT_EQ(p.size(), 256u);
        // The spectrum is not normalised: a tone of amplitude 1 has magnitude 512 / 2 = 256 in its
        // bin, and the power is its square.
        EXPECT_NEAR(p[5], 256.0 * 256.0, 1e-6) << (sine ? "sine" : "cosine");
        for (std::size_t b = 0; b < p.size(); ++b)
            if (b != 5)
                EXPECT_NEAR(p[b], 0.0, 1e-6) << b;
    }
}

TEST(ChirpWeighting, IsTheChirpsSpectrumFlooredAtOnePercentOfItsPeak)
{
    const auto w = qo::chirpWeighting(book());
    const std::vector<double> chirp(book().chirp.begin(), book().chirp.end());
    const auto p = qo::powerSpectrum(chirp);
    const double peak = *std::max_element(p.begin(), p.end());
    // Exact equality holds only while chirpWeighting does the same arithmetic as here; the floor
    // is on power, so 1 % is 20 dB below the peak.
    for (std::size_t b = 0; b < w.size(); ++b)
        EXPECT_EQ(w[b], std::max(p[b], 0.01 * peak)) << b;
}

TEST(AnalyseSpellSpan, ReadsZerosOutsideTheSignal)
{
    const std::vector<float> signal(100, 0.5f);
    // Half the window lies before sample 0: half the samples count.
    const auto a = qo::analyseSpellSpan(signal, 0, 160, nullptr);
    // The 160-sample window around 0 has 80 samples of 0.5 and 80 zeros, and the mean is still
    // taken over 160: sqrt(20 / 160) = 0.354.
    EXPECT_NEAR(a.rms, std::sqrt(80.0 * 0.25 / 160.0), 1e-9);
    ASSERT_EQ(a.reflection.size(), 11u);
    EXPECT_EQ(a.reflection[0], 0.0);
}

// Centres a window of 160 samples on the middle of the span. At 200 Hz that is four whole cycles,
// so the measured level does not depend on the phase.
qo::SpellSpan span(double start, double end, bool voiced, bool silent = false)
{
    return {start, end, (start + end) / 2.0, 160.0, voiced, 110.0, silent};
}

/// A 200 Hz tone at 8000 Hz whose level changes at each step of `levels`, 800 samples a step.
std::vector<float> steps(const std::vector<double>& levels)
{
    std::vector<float> out;
    // The phase follows the total length so far, so the tone runs on without a jump where the
    // level changes.
    for (double level : levels)
        for (int n = 0; n < 800; ++n)
            out.push_back(static_cast<float>(level * std::sin(2.0 * std::numbers::pi * 200.0 * (out.size() / 8000.0))));
    return out;
}

TEST(EncodeSpellFrames, FramesFarBelowTheLoudestOneAreSilent)
{
    // The two quiet steps lie on either side of the silence threshold, relative to the loudest
    // frame. The last step is as loud as the first, so only its silent flag can mute it.
    const auto signal = steps({0.5, 0.5 * 0.015, 0.5 * 0.005, 0.5});
    const std::vector<qo::SpellSpan> spans = {span(0, 800, true), span(800, 1600, true), span(1600, 2400, true),
                                              span(2400, 3200, true, true)};
    const auto frames = qo::encodeSpellFrames(signal, 1.0, spans, book());
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_GT(frames[0].energyIndex, 0);
    EXPECT_GT(frames[1].energyIndex, 0) << "1.5 % of the loudest";
    EXPECT_LT(frames[1].energyIndex, frames[0].energyIndex);
    EXPECT_EQ(frames[2].energyIndex, 0) << "0.5 % of the loudest";
    EXPECT_EQ(frames[3].energyIndex, 0) << "a forced silence";
    EXPECT_EQ(frames[0].start, 0.0);
    EXPECT_EQ(frames[3].end, 3200.0);
}

TEST(EncodeSpellFrames, SilenceEverywhereGivesEnergyZeroEverywhere)
{
    const std::vector<qo::SpellSpan> spans = {span(0, 800, true), span(800, 1600, false)};
    for (const auto& f : qo::encodeSpellFrames(std::vector<float>(1600, 0.0f), 1.0, spans, book()))
        EXPECT_EQ(f.energyIndex, 0);
    // Here the signal is loud but every span is forced silent, so no sounding frame is left to set
    // the reference level.
    const std::vector<qo::SpellSpan> silentSpans = {span(0, 800, true, true), span(800, 1600, false, true)};
    for (const auto& f : qo::encodeSpellFrames(steps({0.5, 0.5}), 1.0, silentSpans, book()))
        EXPECT_EQ(f.energyIndex, 0);
}

TEST(PickEnergyIndex, TheLoudestFrameComesOutAtItsTargetLevel)
{
    const std::int32_t flat[10] = {17, 16, 8, 7, 8, 6, 7, 3, 3, 3}; // coefficients near zero
    const auto voiced = span(0, 800, true);
    const double gain = qo::unitEnergyGain(book(), flat, voiced);
    ASSERT_GT(gain, 0.0);
    const auto e = qo::pickEnergyIndex(book(), flat, voiced, 0.24);
    // Distance is a ratio, so half and twice the target are equally far off. Indices 0 and 15 are
    // left out; the logarithm of energy 0 has no finite value.
    ASSERT_GT(e, 0);
    // No other energy value lands nearer to the target on a log scale.
    for (int other = 1; other <= 14; ++other)
        EXPECT_LE(std::abs(std::log(book().energy[static_cast<std::size_t>(e)] * gain / 0.24)),
                  std::abs(std::log(book().energy[static_cast<std::size_t>(other)] * gain / 0.24)) + 1e-12)
            << other;
    EXPECT_EQ(qo::pickEnergyIndex(book(), flat, voiced, 0.0), 0) << "no target";
}

} // namespace
