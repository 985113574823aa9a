/*
 * Checks the filter designs, linear prediction, resampler and length fitter against results worked
 * out separately: closed formulas, hand-traced recursions and slow direct sums. Test signals are
 * plain sines, ramps or a fixed-seed generator, so a failure repeats exactly. Comparisons are
 * exact where samples must be copied or sums taken in a set order, and have a tolerance where
 * filtering rounds. Several expected numbers follow from the fitter's fade length and period
 * search, so changing those means working the numbers out again.
 */
#include "dsp/Dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using qo::dsp::Biquad;

// Magnitude of the transfer function on the unit circle, with the leading denominator coefficient
// taken as 1. It reads only the coefficients, so the filter's running state has no effect on it.
double gainAt(const Biquad& f, double freq, double sampleRate)
{
    const double w = 2.0 * std::numbers::pi * freq / sampleRate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((f.b0 + f.b1 * z1 + f.b2 * z2) / (1.0 + f.a1 * z1 + f.a2 * z2));
}

// For amplitude ratios, not power: 0.5 gives about -6.02 dB.
double toDb(double g) { return 20.0 * std::log10(g); }

// The period is in samples and need not be whole; the first sample is 0.
std::vector<float> sine(int n, double period, double amplitude = 0.5)
{
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * i / period));
    return x;
}

TEST(Biquad, DesignsHaveTheirCookbookGains)
{
    const double sr = 48000.0;
    EXPECT_NEAR(gainAt(qo::dsp::bandPass(1000.0, 4.0, sr), 1000.0, sr), 1.0, 1e-12);
    // Two octaves above the centre, a band this narrow has fallen to roughly 0.07.
    EXPECT_LT(gainAt(qo::dsp::bandPass(1000.0, 4.0, sr), 4000.0, sr), 0.1);

    EXPECT_NEAR(gainAt(qo::dsp::lowPass(2000.0, 0.7071, sr), 0.0, sr), 1.0, 1e-12);
    EXPECT_LT(gainAt(qo::dsp::lowPass(2000.0, 0.7071, sr), 20000.0, sr), 0.02);
    // At its corner a second-order low-pass has a gain equal to its Q, and 0.7071 is -3.01 dB.
    EXPECT_NEAR(toDb(gainAt(qo::dsp::lowPass(2000.0, 0.7071, sr), 2000.0, sr)), -3.01, 0.01);

    EXPECT_NEAR(gainAt(qo::dsp::highPass(200.0, 0.7, sr), sr / 2.0, sr), 1.0, 1e-12);
    // Well below the corner the gain falls with the square of the frequency: (10 / 200) squared is
    // 0.0025.
    EXPECT_LT(gainAt(qo::dsp::highPass(200.0, 0.7, sr), 10.0, sr), 0.01);

    const Biquad shelf = qo::dsp::highShelf(2000.0, 6.0, sr);
    EXPECT_NEAR(toDb(gainAt(shelf, 0.0, sr)), 0.0, 0.05);
    // Just under the Nyquist frequency of 24000 Hz, where the shelf has reached its full gain.
    EXPECT_NEAR(toDb(gainAt(shelf, 23900.0, sr)), 6.0, 0.1);

    const Biquad peak = qo::dsp::peaking(3000.0, 2.0, -9.0, sr);
    EXPECT_NEAR(toDb(gainAt(peak, 3000.0, sr)), -9.0, 1e-9);
    EXPECT_NEAR(toDb(gainAt(peak, 50.0, sr)), 0.0, 0.05);
}

TEST(Biquad, DesignsStartFromRestAndStepInDirectFormOne)
{
    Biquad f = qo::dsp::lowPass(5000.0, 0.9, 44100.0);
    EXPECT_EQ(f.x1, 0.0);
    EXPECT_EQ(f.x2, 0.0);
    EXPECT_EQ(f.y1, 0.0);
    EXPECT_EQ(f.y2, 0.0);

    // Impulse response worked out by hand from the coefficients.
    const double y0 = f.process(1.0);
    const double y1 = f.process(0.0);
    // The impulse has reached the second input delay, so b2 is the only feed-forward term left.
    const double y2 = f.process(0.0);
    EXPECT_DOUBLE_EQ(y0, f.b0);
    EXPECT_DOUBLE_EQ(y1, f.b1 - f.a1 * y0);
    EXPECT_DOUBLE_EQ(y2, f.b2 - f.a1 * y1 - f.a2 * y0);
    // After three samples the impulse has left both input delays, while the output delays hold the
    // two latest results, newest first.
    EXPECT_EQ(f.x1, 0.0);
    EXPECT_EQ(f.x2, 0.0);
    EXPECT_EQ(f.y1, y2);
    EXPECT_EQ(f.y2, y1);
}

TEST(Levinson, OrderZeroKeepsTheConditionedEnergy)
{
    // Even at order 0 both vectors have order + 1 entries. The first reflection entry is a filler
    // of 0, so reflection[i] belongs to order i.
    const auto res = qo::dsp::levinson({2.0}, 0);
    EXPECT_EQ(res.predictor, std::vector<double>{1.0});
    EXPECT_EQ(res.reflection, std::vector<double>{0.0});
    // The conditioning scales lag 0 slightly and adds a tiny floor, which keeps the energy above
    // zero for a silent frame.
    EXPECT_DOUBLE_EQ(res.error, 2.0 * 1.0001 + 1e-12);
}

TEST(Levinson, MissingLagsCountAsZero)
{
    // Fewer than order + 1 lags: the missing ones are read as uncorrelated
    // rather than past the end of the vector.
    const auto res = qo::dsp::levinson({1.0, 0.5}, 3);
    const auto full = qo::dsp::levinson({1.0, 0.5, 0.0, 0.0}, 3);
    EXPECT_EQ(res.predictor, full.predictor);
    EXPECT_EQ(res.reflection, full.reflection);
    EXPECT_EQ(res.error, full.error);
    // With no lags at all, even lag 0 is read as zero.
    EXPECT_EQ(qo::dsp::levinson({}, 0).predictor, std::vector<double>{1.0});
}

TEST(Levinson, ReflectionBeyondTheLimitIsClamped)
{
    // r[1] > r[0] would ask for |k| > 1, which no stable filter has.
    const auto res = qo::dsp::levinson({1.0, -2.0}, 1);
    // The unclamped value would be 2 / 1.0001, about 1.9998; a negative lag 1 gives a positive
    // reflection.
    EXPECT_DOUBLE_EQ(res.reflection[1], 0.9999);
    EXPECT_DOUBLE_EQ(res.predictor[1], 0.9999);
    // Each order multiplies the error by 1 - k * k, so the clamp keeps it just above zero, here
    // about 0.0002.
    EXPECT_DOUBLE_EQ(res.error, (1.0001 + 1e-12) * (1.0 - 0.9999 * 0.9999));
}

TEST(Lpc, SilentFrameGivesTheIdentityPredictor)
{
    const auto res = qo::dsp::lpc(std::vector<double>(64, 0.0), 10);
    ASSERT_EQ(res.predictor.size(), 11u);
    ASSERT_EQ(res.reflection.size(), 11u);
    EXPECT_EQ(res.predictor[0], 1.0);
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(res.predictor[static_cast<std::size_t>(i)], 0.0);
        EXPECT_EQ(res.reflection[static_cast<std::size_t>(i)], 0.0);
    }
    // With every lag at zero only the conditioning floor remains, so nothing is divided by zero.
    EXPECT_DOUBLE_EQ(res.error, 1e-12);
}

TEST(Lpc, RecoversASecondOrderResonance)
{
    // x[n] = 1.6 x[n-1] - 0.81 x[n-2] + noise: the predictor is {1, -1.6, 0.81}.
    std::vector<double> x(20000, 0.0);
    std::uint32_t state = 1;
    // Starts at 2 because each sample reads the two before it. The poles have radius 0.9, the
    // square root of 0.81, so the signal stays bounded.
    for (std::size_t n = 2; n < x.size(); ++n) {
        state = state * 1103515245u + 12345u;
        // The top 24 bits of the state divided by 2 to the 24th lie in [0, 1), which makes the
        // noise run from -0.5 up to just below 0.5.
        const double e = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
        x[n] = 1.6 * x[n - 1] - 0.81 * x[n - 2] + e;
    }
    const auto res = qo::dsp::lpc(x, 2);
    EXPECT_NEAR(res.predictor[1], -1.6, 0.01);
    EXPECT_NEAR(res.predictor[2], 0.81, 0.01);
    // The reflection of the highest order is always the last predictor coefficient.
    EXPECT_NEAR(res.reflection[2], 0.81, 0.01);
    EXPECT_GT(res.error, 0.0);
}

TEST(Lpc, AutocorrelationIsEachLagsSumInFrameOrder)
{
    // Bit for bit what summing one lag after another over the frame gives,
    // for orders below, at and beyond the frame's length.
    std::vector<double> x(301);
    std::uint32_t state = 7;
    for (auto& v : x) {
        state = state * 1103515245u + 12345u;
        v = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    }
    // Order 24 is far below the 301 samples, order 9 makes the last lag of 10 samples a single
    // product, and order 8 leaves lags 5 to 8 of 5 samples at zero.
    for (const auto& [frame, order] : {std::pair{x, 24}, std::pair{std::vector<double>(x.begin(), x.begin() + 10), 9},
                                       std::pair{std::vector<double>(x.begin(), x.begin() + 5), 8}}) {
        std::vector<double> r(static_cast<std::size_t>(order) + 1, 0.0);
        for (std::size_t k = 0; k < r.size() && k < frame.size(); ++k) {
            double acc = 0.0;
            for (std::size_t j = 0; j + k < frame.size(); ++j)
                acc += frame[j + k] * frame[j];
            r[k] = acc;
        }
        const auto expected = qo::dsp::levinson(r, order);
        const auto res = qo::dsp::lpc(frame, order);
        // Exact equality is meant: adding the same products in another grouping could round
        // differently and fail here.
        EXPECT_EQ(res.predictor, expected.predictor) << order;
        EXPECT_EQ(res.reflection, expected.reflection) << order;
        EXPECT_EQ(res.error, expected.error) << order;
    }
}

TEST(Lpc, OrderBeyondTheFrameReadsZeroLags)
{
    // Lags 2, 3 and 4 have no pair of samples to sum.
    const auto res = qo::dsp::lpc({1.0, 0.5}, 4);
    ASSERT_EQ(res.predictor.size(), 5u);
    for (double a : res.predictor)
        EXPECT_TRUE(std::isfinite(a));
}

TEST(Resample, EqualRatesAndEmptyInputGiveCopies)
{
    const std::vector<float> x = sine(300, 37.0);
    // Equal rates must bypass the kernel, as filtering would alter the samples slightly.
    EXPECT_EQ(qo::dsp::resample(x, 22050, 22050), x);
    EXPECT_TRUE(qo::dsp::resample({}, 22050, 44100).empty());
    EXPECT_TRUE(qo::dsp::resample({}, 44100, 8000).empty());
}

TEST(Resample, OutputLengthIsTheCeilingOfTheRatio)
{
    struct Case {
        int n, from, to;
        std::size_t expected;
    };
    // 1000 * 8000 / 44100 is 181.4, so 182 samples; one sample at a sixth of the rate still gives
    // one; 441 * 48000 / 44100 is exactly 480 and must not round up to 481.
    for (const Case c : {Case{1000, 22050, 44100, 2000}, Case{1000, 44100, 8000, 182}, Case{44100, 44100, 8000, 8000},
                         Case{1, 48000, 8000, 1}, Case{441, 44100, 48000, 480}}) {
        EXPECT_EQ(qo::dsp::resample(sine(c.n, 50.0), c.from, c.to).size(), c.expected)
            << c.n << " " << c.from << "->" << c.to;
    }
}

TEST(Resample, KeepsAPassbandSineAndItsLevel)
{
    // 441 Hz at 44100 Hz (period 100) up to 48000 Hz: the same tone, period 108.84.
    const auto x = sine(4410, 100.0);
    const auto y = qo::dsp::resample(x, 44100, 48000);
    double worst = 0.0;
    // The ends are left out because the kernel reaches past the input there and the level drops.
    // Its 16 input samples are about 17 output samples, well inside the margin of 100.
    for (std::size_t i = 100; i + 100 < y.size(); ++i) {
        const double expected = 0.5 * std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / 48000.0);
        worst = std::max(worst, std::abs(y[i] - expected));
    }
    EXPECT_LT(worst, 2e-3);
}

TEST(Resample, DownSamplingRemovesToneAboveTheNewNyquist)
{
    // 6 kHz at 44100 Hz lies above 4 kHz, the Nyquist frequency of 8000 Hz.
    const auto y = qo::dsp::resample(sine(44100, 44100.0 / 6000.0), 44100, 8000);
    double peak = 0.0;
    // The abrupt start and stop of the tone hold energy below the new Nyquist frequency, so the
    // ends are skipped.
    for (std::size_t i = 200; i + 200 < y.size(); ++i)
        peak = std::max(peak, static_cast<double>(std::abs(y[i])));
    // About 34 dB below the input's amplitude of 0.5.
    EXPECT_LT(peak, 0.01);
}

/// Windowed sinc evaluated directly in double, with no table.
double referenceKernel(double x)
{
    x = std::abs(x);
    if (x >= 16.0)
        return 0.0;
    // The quotient is 0 / 0 at the centre, where its limit is 1.
    const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    // Maps 0 to 16 onto 0.5 to 1, the falling half of a Blackman window: the weight is 1 at the
    // centre and 0 at the edge.
    const double t = (x / 16.0 + 1.0) / 2.0;
    return sinc * (0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * t) + 0.08 * std::cos(4.0 * std::numbers::pi * t));
}

TEST(Resample, MatchesADirectWindowedSincInBothDirections)
{
    // Down-sampling stretches the kernel to the new Nyquist frequency and
    // scales it by the ratio, so a passband tone keeps its level; up-sampling
    // uses the kernel as it is.
    std::vector<float> x(3000);
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < x.size(); ++i) {
        state = state * 1103515245u + 12345u;
        x[i] = static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(i))
                                  + 0.3 * (static_cast<double>(state >> 8) / 16777216.0 - 0.5));
    }
    for (const auto& [from, to] : {std::pair{44100, 8000}, std::pair{48000, 44100}, std::pair{22050, 44100},
                                   std::pair{8000, 48000}}) {
        const auto y = qo::dsp::resample(x, from, to);
        const double ratio = static_cast<double>(to) / from;
        // Going from 44100 to 8000 the factor is about 0.181, so the kernel reaches about 88 input
        // samples to each side instead of 16.
        const double cutoff = std::min(ratio, 1.0);
        // The small subtraction stops a product that rounds to just above a whole number from
        // asking for one more sample.
        ASSERT_EQ(y.size(), static_cast<std::size_t>(std::ceil(x.size() * ratio - 1e-9)));
        // The direct sum visits the whole input for each output sample; checking every seventh
        // keeps the test quick.
        for (std::size_t i = 0; i < y.size(); i += 7) {
            // Output sample i sits at this place on the input's time axis.
            const double t = static_cast<double>(i) / ratio;
            double sum = 0.0;
            for (std::size_t j = 0; j < x.size(); ++j)
                sum += referenceKernel((t - static_cast<double>(j)) * cutoff) * x[j];
            ASSERT_NEAR(y[i], sum * cutoff, 2e-4) << from << "->" << to << " at " << i;
        }
    }
}

TEST(Resample, RatesOfZeroOrBelowGiveNoSamplesAndLowRatesStayFinite)
{
    const auto x = sine(200, 20.0);
    EXPECT_TRUE(qo::dsp::resample(x, 0, 8000).empty());
    EXPECT_TRUE(qo::dsp::resample(x, 44100, 0).empty());
    EXPECT_TRUE(qo::dsp::resample(x, -8000, 8000).empty());

    // Very low rates and steep ratios: the integer ceiling gives 798, 1 and 600 samples.
    for (const auto& [from, to] : {std::pair{100, 399}, std::pair{399, 1}, std::pair{1, 3}}) {
        const auto y = qo::dsp::resample(x, from, to);
        EXPECT_EQ(y.size(), static_cast<std::size_t>((200LL * to + from - 1) / from));
        for (float v : y)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(FitLength, EmptyTargetsAndEmptyInputs)
{
    const auto x = sine(500, 40.0);
    EXPECT_TRUE(qo::dsp::fitLength(x, 0, 44100.0).empty());
    EXPECT_TRUE(qo::dsp::fitLength(x, -5, 44100.0).empty());
    // With nothing to repeat, the requested length is filled with silence.
    EXPECT_EQ(qo::dsp::fitLength({}, 7, 44100.0), std::vector<float>(7, 0.0f));
    EXPECT_EQ(qo::dsp::fitLength(x, 500, 44100.0), x);
}

TEST(FitLength, ShorteningKeepsTheHeadAndTheTailJoinedByACrossfade)
{
    std::vector<float> x(1000);
    // A ramp gives every sample its own value, so a sample taken from the wrong position shows up.
    for (int i = 0; i < 1000; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<float>(i) / 1000.0f;
    const auto y = qo::dsp::fitLength(x, 400, 44100.0);
    ASSERT_EQ(y.size(), 400u);
    // Half of the target, 200 samples, comes unchanged from the head. The tail is the input moved
    // forward by 1000 - 400 = 600.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(y[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)]);
    EXPECT_EQ(y[200], x[200]); // the fade starts on the input's own continuation
    for (int i = 1; i < 192; ++i) {
        const float t = static_cast<float>(i) / 192.0f;
        EXPECT_FLOAT_EQ(y[static_cast<std::size_t>(200 + i)],
                        (1.0f - t) * x[static_cast<std::size_t>(200 + i)] + t * x[static_cast<std::size_t>(800 + i)]);
    }
    // The 192-sample fade ends at 392; from there the output is input samples 992 to 999.
    for (int i = 392; i < 400; ++i)
        EXPECT_EQ(y[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(600 + i)]);

    // A target of one has no room for a head, so the tail's last sample is what remains.
    EXPECT_EQ(qo::dsp::fitLength(x, 1, 44100.0), std::vector<float>{x.back()});
}

TEST(FitLength, ShortInputsAreLengthenedWithSilence)
{
    const auto x = sine(958, 200.0);
    // This input is padded, not looped, although a period of 200 would fit in it; the longer input
    // of the next test is looped.
    const auto y = qo::dsp::fitLength(x, 2000, 22050.0);
    ASSERT_EQ(y.size(), 2000u);
    for (std::size_t i = 0; i < 958; ++i)
        EXPECT_EQ(y[i], x[i]);
    for (std::size_t i = 958; i < 2000; ++i)
        EXPECT_EQ(y[i], 0.0f);
}

TEST(FitLength, LengtheningRepeatsWholePeriods)
{
    const auto x = sine(2205, 200.0);
    // The bounds are 30 and 70 percent of 2205, rounded down: the search covers the steady middle,
    // away from attack and release.
    EXPECT_EQ(qo::dsp::detail::findPeriod(x, 661, 1543, 22050.0), 200);

    const auto y = qo::dsp::fitLength(x, 4410, 22050.0);
    ASSERT_EQ(y.size(), 4410u);
    for (std::size_t i = 0; i < 1543; ++i)
        ASSERT_EQ(y[i], x[i]);
    // The block in[743..1543) goes at 1543, 2343 and (605 samples) 3143. Past
    // the splice fades every copy matches its source exactly.
    for (std::size_t i = 192; i < 800; ++i) {
        // Comparison starts at 192 because the samples before it are a crossfade, whose weighted
        // sum may round differently from the source. The block of 800 samples is four periods.
        ASSERT_EQ(y[1543 + i], x[743 + i]);
        ASSERT_EQ(y[2343 + i], x[743 + i]);
    }
    for (std::size_t i = 192; i < 605; ++i)
        ASSERT_EQ(y[3143 + i], x[743 + i]);
    // The tail starts at 3748, faded in from input sample 1348.
    for (std::size_t i = 0; i < 192; ++i) {
        const float t = static_cast<float>(i) / 192.0f;
        // 1348 is 743 + 605, where the cut-off third copy would have gone on. It lies 195 samples
        // before 1543, five short of a whole period, and the fade hides that difference.
        ASSERT_FLOAT_EQ(y[3748 + i], (1.0f - t) * x[1348 + i] + t * x[1543 + i]);
    }
    // The tail has 2205 - 1543 = 662 samples; less the 192 of the fade, 470 must be exact copies.
    for (std::size_t i = 0; i < 470; ++i)
        ASSERT_EQ(y[4410 - 470 + i], x[2205 - 470 + i]);
    // Whole periods keep the sine continuous across the splices.
    for (std::size_t i = 1; i < y.size(); ++i)
        ASSERT_LT(std::abs(y[i] - y[i - 1]), 0.03f) << i;
}

TEST(FindPeriod, SearchesTheVoiceRangeOfTheRate)
{
    // Half the span at most, and only lags that fit between 66 and 400 Hz.
    const auto x = sine(4000, 1000.0); // no period inside the range: the edges win
    const int p44 = qo::dsp::detail::findPeriod(x, 0, 4000, 44100.0);
    // 44100 / 400 is 110.25 and 44100 / 66 is 668.2, both cut to whole lags; at 8000 Hz the same
    // limits give 20 and 121.
    EXPECT_GE(p44, 110);
    EXPECT_LE(p44, 668);
    const int p8 = qo::dsp::detail::findPeriod(x, 0, 4000, 8000.0);
    EXPECT_GE(p8, 20);
    EXPECT_LE(p8, 121);
    // Half of a 40-sample span does not exceed 44100 / 400 = 110: the span itself.
    EXPECT_EQ(qo::dsp::detail::findPeriod(x, 100, 140, 44100.0), 40);
}

TEST(FitLength, RatesBelowFourHundredHertzStillLengthenExactly)
{
    const auto x = sine(2000, 37.0);
    for (double sr : {0.0, 1.0, 100.0, 399.0, 650.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()}) {
        const auto y = qo::dsp::fitLength(x, 5000, sr);
        ASSERT_EQ(y.size(), 5000u) << sr;
        for (float v : y)
            ASSERT_TRUE(std::isfinite(v)) << sr;
        // At 399 Hz the shortest lag, 399 / 400, would cut to 0, and a period of 0 leaves no block
        // to repeat. Zero, negative and non-finite rates must also give at least 1.
        EXPECT_GE(qo::dsp::detail::findPeriod(x, 600, 1400, sr), 1) << sr;
    }
}

} // namespace
