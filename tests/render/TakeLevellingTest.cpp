#include "render/take/TakeLevelling.h"

#include "dsp/Dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include "TimedPhoneFixtures.h"

namespace {

using qo::Ph;
using qo::TimedPhone;

constexpr double kRate = 48000.0;

TimedPhone phone(Ph ph, std::int64_t start, std::int64_t end, std::int32_t syllable)
{
    return qotest::timedPhone(ph, start, end, syllable);
}

/// Writes a sine of `hz` at `amplitude` over [from, to) of the take.
void sine(std::vector<float>& take, std::int64_t from, std::int64_t to, double hz, double amplitude)
{
    for (std::int64_t i = from; i < to; ++i)
        take[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
}

double rms(const std::vector<float>& x, std::int64_t from, std::int64_t to)
{
    double sum = 0.0;
    for (std::int64_t i = from; i < to; ++i)
        sum += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i)];
    return std::sqrt(sum / static_cast<double>(to - from));
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

/// Magnitude response of a biquad at `hz`, from its coefficients.
double response(const qo::dsp::Biquad& f, double hz)
{
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);
    return std::abs((f.b0 + f.b1 * z + f.b2 * z * z) / (1.0 + f.a1 * z + f.a2 * z * z));
}

TEST(LevelTake, EmptyTakeOrPhonesAreLeftAlone)
{
    std::vector<float> take(1000, 0.25f);
    qo::renderer::levelTake(take, 0, {}, kRate);
    EXPECT_EQ(take, std::vector<float>(1000, 0.25f));

    std::vector<float> empty;
    qo::renderer::levelTake(empty, 0, {phone(Ph::AA, 0, 100, 0)}, kRate);
    EXPECT_TRUE(empty.empty());
}

TEST(LevelTake, SilenceStaysSilent)
{
    std::vector<float> take(20000, 0.0f);
    qo::renderer::levelTake(take, -5000, {phone(Ph::S, -4000, 0, 0), phone(Ph::AA, 0, 9000, 0)}, kRate);
    EXPECT_EQ(take, std::vector<float>(20000, 0.0f));
}

TEST(LevelTake, QuieterVowelsAreRaisedByHalfTheirDeficitUpTo6Db)
{
    struct Case {
        double deficitDb;
        double boostDb;
    };
    // Two 1 kHz vowels, the first the loudest moment; the boost is read from
    // the middle of each, where the loudness has settled and the loud
    // vowel's 15 ms release has long died away.
    for (const Case& c : {Case{12.0, 6.0}, Case{20.0, 6.0}, Case{45.0, 4.0}, Case{55.0, 0.0}, Case{70.0, 0.0}}) {
        std::vector<float> take(45000, 0.0f);
        sine(take, 1000, 10600, 1000.0, 0.5);
        sine(take, 25000, 40000, 1000.0, 0.5 * std::pow(10.0, -c.deficitDb / 20.0));
        const std::vector<float> before = take;
        const std::int64_t takeStart = 2000;
        qo::renderer::levelTake(take, takeStart,
                                {phone(Ph::AA, takeStart + 1000, takeStart + 10600, 0),
                                 phone(Ph::IY, takeStart + 25000, takeStart + 40000, 1)},
                                kRate);
        const double loudGain = db(rms(take, 4000, 8000) / rms(before, 4000, 8000));
        const double quietGain = db(rms(take, 28000, 37000) / rms(before, 28000, 37000));
        EXPECT_NEAR(quietGain - loudGain, c.boostDb, 0.05) << c.deficitDb;
    }
}

TEST(LevelTake, OnlyVoicedSoundInsideTheSungSegmentsIsRaised)
{
    // A loud vowel; 12 dB quieter: an unvoiced S in its own syllable, and a
    // stretch of the take that no phone covers.
    std::vector<float> take(40000, 0.0f);
    sine(take, 1000, 10600, 1000.0, 0.5);
    sine(take, 15000, 24600, 1000.0, 0.125);
    sine(take, 30000, 39000, 1000.0, 0.125);
    const std::vector<float> before = take;
    qo::renderer::levelTake(take, 0, {phone(Ph::AA, 1000, 10600, 0), phone(Ph::S, 15000, 24600, 1)}, kRate);

    // Relative to the vowel, the noise-excited S misses the presence shelf.
    const qo::dsp::Biquad shelf = qo::dsp::highShelf(2000.0, 6.0, kRate);
    const double vowelGain = db(rms(take, 4000, 8000) / rms(before, 4000, 8000));
    const double sGain = db(rms(take, 18000, 22000) / rms(before, 18000, 22000));
    const double bareGain = db(rms(take, 33000, 37000) / rms(before, 33000, 37000));
    EXPECT_NEAR(vowelGain - sGain, db(response(shelf, 1000.0)), 0.05);
    EXPECT_NEAR(bareGain, vowelGain, 0.05);
}

TEST(TameFricatives, LowersTheBandAbove2500HzByTheExcessOverItsTarget)
{
    struct Case {
        Ph fricative;
        double levelDb; ///< its band above 2.5 kHz against its vowel's full band
        double loweredDb;
    };
    const std::vector<Case> cases{
        {Ph::S, 0.0, 6.0},
        {Ph::S, 10.0, 12.0}, // 16 dB over, capped
        {Ph::SH, -3.0, 3.0},
        {Ph::F, 0.0, 10.0},
        {Ph::F, -12.0, 0.0},
    };
    for (const Case& c : cases) {
        // The fricative a 16 kHz sine, well above the split, so its band is
        // all of it; the vowel a 500 Hz sine.
        std::vector<float> take(30000, 0.0f);
        sine(take, 2000, 7000, 16000.0, 0.4 * std::pow(10.0, c.levelDb / 20.0));
        sine(take, 7000, 20000, 500.0, 0.4);
        const std::vector<float> before = take;
        qo::renderer::tameFricatives(take, 1000,
                                     {phone(c.fricative, 3000, 8000, 4), phone(Ph::AA, 8000, 21000, 4)}, kRate);
        EXPECT_NEAR(db(rms(take, 3000, 6000) / rms(before, 3000, 6000)), -c.loweredDb, 0.3)
            << qo::phoneName(c.fricative) << " " << c.levelDb;
        // The vowel is untouched beyond the 5 ms ramp.
        EXPECT_NEAR(db(rms(take, 8000, 20000) / rms(before, 8000, 20000)), 0.0, 0.01);
    }
}

TEST(TameFricatives, FricativeWithoutAVowelInItsSyllableIsNotMeasured)
{
    std::vector<float> take(30000, 0.0f);
    sine(take, 2000, 7000, 16000.0, 0.8);
    sine(take, 7000, 20000, 500.0, 0.1);
    const std::vector<float> before = take;
    qo::renderer::tameFricatives(take, 0, {phone(Ph::S, 2000, 7000, 0), phone(Ph::AA, 7000, 20000, 1)}, kRate);
    EXPECT_EQ(take, before);
}

TEST(PeakBandRms, LoudestTenMillisecondsOrTheWholeShortStretch)
{
    std::vector<float> take(10000, 0.0f);
    for (std::size_t i = 5000; i < 5480; ++i)
        take[i] = (i % 2 == 0) ? 0.5f : -0.5f;
    // A 10 ms window (480 samples) that covers the burst exactly.
    EXPECT_NEAR(qo::renderer::peakBandRms(take, 0, 10000, kRate, 0.0), 0.5, 1e-9);
    // Shorter than 10 ms: the stretch is the window.
    EXPECT_NEAR(qo::renderer::peakBandRms(take, 5380, 5580, kRate, 0.0), 0.5 * std::sqrt(0.5), 1e-9);
    // Outside the take, or empty.
    EXPECT_EQ(qo::renderer::peakBandRms(take, 12000, 13000, kRate, 0.0), 0.0);
    EXPECT_EQ(qo::renderer::peakBandRms(take, 4000, 4000, kRate, 0.0), 0.0);
    EXPECT_EQ(qo::renderer::peakBandRms(take, -500, 0, kRate, 2500.0), 0.0);
    // The band above 2.5 kHz keeps the Nyquist-rate burst almost whole and
    // leaves little of a 200 Hz tone.
    EXPECT_GT(qo::renderer::peakBandRms(take, 0, 10000, kRate, 2500.0), 0.49);
    sine(take, 0, 4000, 200.0, 0.5);
    EXPECT_LT(qo::renderer::peakBandRms(take, 1000, 4000, kRate, 2500.0),
              0.15 * qo::renderer::peakBandRms(take, 1000, 4000, kRate, 0.0));
}

} // namespace
