#include "effects/Dynamics.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace qo {
namespace {

using testing::makeContext;

TEST(LevelTest, MeasuresWholeTwentyMillisecondBlocksOnly)
{
    // A final partial block is ignored: the first block alone sets the gain,
    // so a louder partial block after it does not change the result.
    for (const auto& [sampleRate, block] : {std::pair{48000.0, size_t{960}}, std::pair{44100.0, size_t{882}}}) {
        SCOPED_TRACE(sampleRate);
        const fx::Level level(-20.0);
        const auto context = makeContext(sampleRate);

        const std::vector<float> tooShort(block - 1, 0.5f);
        EXPECT_EQ(level.process(tooShort, context), tooShort);

        std::vector<float> in(2 * block - 1, 0.5f);
        std::fill(in.begin() + static_cast<std::ptrdiff_t>(block), in.end(), 0.9f);
        const auto out = level.process(in, context);
        ASSERT_EQ(out.size(), in.size());
        EXPECT_NEAR(out[0], 0.1, 1e-6);
        EXPECT_NEAR(out[block], 0.18, 1e-6);
    }
}

TEST(LevelTest, QuietBlocksBelowTheGateDoNotLowerTheMeasure)
{
    // Second half 60 dB below the first: those blocks fall under the
    // −40 dB gate, so the loud half alone lands on the target.
    const auto context = makeContext(48000.0);
    std::vector<float> in(48000, 0.5f);
    std::fill(in.begin() + 24000, in.end(), 0.0005f);
    const auto out = fx::Level(-18.0).process(in, context);
    EXPECT_NEAR(out[0], std::pow(10.0, -18.0 / 20.0), 1e-6);
    EXPECT_NEAR(out[30000], std::pow(10.0, -18.0 / 20.0) / 1000.0, 1e-8);
}

TEST(LevelTest, SilenceAndNearSilence)
{
    const fx::Level level(-20.0);
    const auto context = makeContext(48000.0);

    const std::vector<float> silent(4800, 0.0f);
    EXPECT_EQ(level.process(silent, context), silent);

    // A take of denormals has an RMS whose inverse overflows a float gain; it
    // must pass unchanged rather than turn into infinities and NaNs.
    std::vector<float> denormal(4800, 0.0f);
    for (size_t i = 0; i < denormal.size(); i += 3)
        denormal[i] = std::numeric_limits<float>::denorm_min();
    const auto out = level.process(denormal, context);
    for (float x : out)
        ASSERT_TRUE(std::isfinite(x));
    EXPECT_EQ(out, denormal);

    // Tiny but normal input is still brought to the target.
    const std::vector<float> tiny(4800, 1e-37f);
    EXPECT_NEAR(level.process(tiny, context)[0], 0.1, 1e-6);
}

TEST(LevelTest, RatesTooLowForATwentyMillisecondBlockGiveACopy)
{
    // Below 50 Hz a 20 ms block holds no whole sample: nothing to measure.
    const std::vector<float> in(1000, 0.5f);
    for (double sampleRate : {49.0, 1.0, 0.0})
        EXPECT_EQ(fx::Level(-20.0).process(in, makeContext(sampleRate)), in) << sampleRate;
    EXPECT_NEAR(fx::Level(-20.0).process(in, makeContext(50.0))[0], 0.1, 1e-6);
}

TEST(CompressorTest, BelowThresholdOrAtRatioOneTheSignalIsUnchanged)
{
    const auto context = makeContext(48000.0);
    const auto quiet = testing::sine(440.0, 0.1, 48000.0, 4800); // about −23 dB
    EXPECT_EQ(fx::Compressor(-16.0, 4.0, 1.0, 60.0).process(quiet, context), quiet);

    const auto loud = testing::noise(1.0, 4800);
    EXPECT_EQ(fx::Compressor(-40.0, 1.0, 1.0, 60.0).process(loud, context), loud);
}

TEST(CompressorTest, SteadyLevelAboveThresholdIsReducedByTheRatio)
{
    // A full-scale constant sits 16 dB over a −16 dB threshold; ratio 4
    // takes 12 dB off once the envelope has settled.
    const auto context = makeContext(48000.0);
    const std::vector<float> in(48000, 1.0f);
    const auto out = fx::Compressor(-16.0, 4.0, 1.0, 60.0).process(in, context);
    EXPECT_NEAR(20.0 * std::log10(out.back()), -12.0, 1e-3);
}

TEST(CompressorTest, MatchesTheDecibelDomainReference)
{
    // The reference works in dB, as the compressor is usually described.
    auto reference = [](const std::vector<float>& in, double sampleRate, double thresholdDb, double ratio,
                        double attackMs, double releaseMs) {
        const double a = std::exp(-1.0 / (sampleRate * attackMs / 1000.0));
        const double r = std::exp(-1.0 / (sampleRate * releaseMs / 1000.0));
        double e = 0.0;
        std::vector<double> out;
        for (float sample : in) {
            const double x = sample;
            const double p = x * x;
            e = p > e ? (1.0 - a) * p + a * e : (1.0 - r) * p + r * e;
            const double over = 10.0 * std::log10(e + 1e-12) - thresholdDb;
            const double gainDb = over > 0.0 ? -(1.0 - 1.0 / ratio) * over : 0.0;
            out.push_back(x * std::pow(10.0, gainDb / 20.0));
        }
        return out;
    };
    auto in = testing::noise(1.0, 24000);
    for (size_t i = 12000; i < in.size(); ++i)
        in[i] *= 0.05f; // a quiet stretch lets the release act
    struct Settings {
        double thresholdDb, ratio, attackMs, releaseMs;
    };
    for (const auto& s : {Settings{-16.0, 4.0, 1.0, 60.0}, Settings{-20.0, 3.0, 10.0, 400.0},
                          Settings{-40.0, 20.0, 0.1, 5.0}}) {
        const auto out = fx::Compressor(s.thresholdDb, s.ratio, s.attackMs, s.releaseMs)
                             .process(in, makeContext(44100.0));
        const auto expected = reference(in, 44100.0, s.thresholdDb, s.ratio, s.attackMs, s.releaseMs);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], expected[i], 1e-6) << s.thresholdDb << " dB, sample " << i;
    }
}

TEST(DriveTest, FullScaleStaysFullScale)
{
    const fx::Drive drive(2.5);
    const auto out = drive.process({1.0f, -1.0f, 0.0f, 0.5f}, FxContext{});
    EXPECT_NEAR(out[0], 1.0f, 1e-6);
    EXPECT_NEAR(out[1], -1.0f, 1e-6);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_NEAR(out[3], std::tanh(1.25) / std::tanh(2.5), 1e-6);
}

/// Lengths of the runs of equal consecutive values.
std::vector<size_t> runLengths(const std::vector<float>& x)
{
    std::vector<size_t> runs;
    size_t run = 1;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i] == x[i - 1]) {
            ++run;
        } else {
            runs.push_back(run);
            run = 1;
        }
    }
    return runs; // the last, possibly cut, run is left out
}

TEST(CrusherTest, HoldsSamplesAtTheReducedRate)
{
    std::vector<float> ramp(4410);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i + 1) / static_cast<float>(ramp.size());
    const fx::Crusher crusher(11025, 24); // fine steps: only the hold shows

    for (size_t run : runLengths(crusher.process(ramp, makeContext(44100.0))))
        ASSERT_EQ(run, 4u);

    // 48000 / 11025 = 4.35...: holds of four and five samples, averaging the step.
    const auto runs = runLengths(crusher.process(ramp, makeContext(48000.0)));
    std::set<size_t> kinds(runs.begin(), runs.end());
    EXPECT_EQ(kinds, (std::set<size_t>{4, 5}));
    double total = 0.0;
    for (size_t run : runs)
        total += static_cast<double>(run);
    EXPECT_NEAR(total / static_cast<double>(runs.size()), 48000.0 / 11025.0, 0.01);
}

TEST(CrusherTest, QuantisesRelativeToThePeak)
{
    const double peak = 0.8;
    std::vector<float> ramp(2001);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(peak * (static_cast<double>(i) / 1000.0 - 1.0));
    // A rate at the take's own rate takes every sample: only quantisation acts.
    const auto out = fx::Crusher(48000, 5).process(ramp, makeContext(48000.0));

    std::set<float> positive;
    for (float x : out) {
        const double steps = x / peak * 16.0;
        ASSERT_NEAR(steps, std::round(steps), 1e-5);
        if (x > 0.0f)
            positive.insert(x);
    }
    EXPECT_EQ(positive.size(), 16u);
    EXPECT_EQ(out.back(), ramp.back());
    EXPECT_EQ(out.front(), ramp.front());

    const std::vector<float> silent(100, 0.0f);
    EXPECT_EQ(fx::Crusher(11025, 8).process(silent, makeContext(48000.0)), silent);
}

/// Gate gain in the middle of every sixteenth of the buffer, compared with
/// the pattern character of that sixteenth's absolute slot.
void expectGateFollowsPattern(const char* pattern, int64_t startSample)
{
    const double sampleRate = 48000.0;
    const double bpm = 120.0;
    const int64_t sixteenth = 6000; // 15 / 120 × 48000
    const std::vector<float> ones(static_cast<size_t>(2 * 16 * sixteenth), 1.0f);
    const auto out = fx::Gate(pattern).process(ones, makeContext(sampleRate, bpm, startSample));
    ASSERT_EQ(out.size(), ones.size());

    const std::string p = pattern;
    const int64_t end = startSample + static_cast<int64_t>(ones.size());
    // The first whole sixteenth at or after the take's start.
    int64_t first = startSample >= 0 ? (startSample + sixteenth - 1) / sixteenth : -((-startSample) / sixteenth);
    for (int64_t s = first; (s + 1) * sixteenth <= end; ++s) {
        const int64_t slot = ((s % 16) + 16) % 16;
        const bool open = p[static_cast<size_t>(slot) % p.size()] == 'x';
        const auto index = static_cast<size_t>(s * sixteenth + sixteenth / 2 - startSample);
        EXPECT_EQ(out[index], open ? 1.0f : 0.0f) << "sixteenth " << s << " slot " << slot;
    }
}

TEST(GateTest, FollowsThePatternOnTheSongsGrid)
{
    // On the bar line, before it (as takes with a lead-in start) and after it,
    // aligned and not aligned to a sixteenth.
    for (int64_t start : {int64_t{0}, int64_t{-100}, int64_t{-6000}, int64_t{-96000 - 2500}, int64_t{7777},
                          int64_t{96000 * 3}}) {
        SCOPED_TRACE(start);
        expectGateFollowsPattern("xx.xx.x.xx.xx.x.", start);
    }
}

TEST(GateTest, ClosedSlotsOfTheStutterPattern)
{
    // Third, sixth, eighth, eleventh, fourteenth and sixteenth are closed.
    const std::string pattern = "xx.xx.x.xx.xx.x.";
    std::vector<int> closed;
    for (int i = 0; i < 16; ++i)
        if (pattern[static_cast<size_t>(i)] != 'x')
            closed.push_back(i + 1);
    EXPECT_EQ(closed, (std::vector<int>{3, 6, 8, 11, 14, 16}));
    expectGateFollowsPattern(pattern.c_str(), 0);
}

TEST(GateTest, SampleJustBeforeTheBarLineIsInTheLastSlot)
{
    // Position −1 belongs to the bar's sixteenth slot 15, not slot 0.
    const auto out = fx::Gate("x..............o").process(std::vector<float>(6000, 1.0f),
                                                          makeContext(48000.0, 120.0, -5000));
    // Slot 15 is closed; the ramp never opens during the 5000 samples before 0.
    EXPECT_EQ(out[4999], 0.0f);
    // From the bar line slot 0 opens over the 3 ms ramp (144 samples).
    EXPECT_NEAR(out[5000 + 143], 1.0f, 1e-6);
}

TEST(GateTest, OnlyLowerCaseXOpensAndTheGateStartsClosed)
{
    const auto context = makeContext(48000.0);
    const std::vector<float> ones(1000, 1.0f);
    for (float x : fx::Gate("X").process(ones, context))
        ASSERT_EQ(x, 0.0f);

    const auto open = fx::Gate("x").process(ones, context);
    EXPECT_NEAR(open[0], 1.0 / 144.0, 1e-7);
    EXPECT_LT(open[100], 1.0f);
    EXPECT_EQ(open[144], 1.0f);
}

} // namespace
} // namespace qo
