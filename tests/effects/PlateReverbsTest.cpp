/*
 * Checks the plate, the reverse swell and the stereo plate by comparing whole output buffers, most
 * often through the reverb alone, which is output minus dry input. Inputs are seeded noise, a
 * click or silence, so a run repeats exactly. Several expectations come from a second render that
 * differs in one parameter: no pre-delay, no gate, or full wet level. The last test runs the
 * effects under a cancel scope that reports the render as abandoned from the start and expects the
 * dry signal back.
 */
#include "effects/PlateReverbs.h"

#include "dsp/RenderCancel.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qo {
namespace {

using testing::makeContext;

constexpr double kRate = 48000.0;

TEST(PlateTest, TuningLengthsFollowTheSampleRateAndTheSpread)
{
    struct Case {
        const char* name;
        double sampleRate;
        int32_t spread;
        std::array<int32_t, 8> combs;
        std::array<int32_t, 4> allPasses;
    };
    // Lengths are scaled from 44.1 kHz and truncated: 1116 * 48000 / 44100 = 1214.69 gives 1214.
    // The spread is added before the scaling, so (1116 + 23) * 48000 / 44100 = 1239.7 gives 1239,
    // not 1214 + 23 = 1237.
    const Case cases[] = {
        {"44.1 kHz", 44100.0, 0, {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617}, {556, 441, 341, 225}},
        {"48 kHz", 48000.0, 0, {1214, 1293, 1389, 1475, 1547, 1622, 1694, 1760}, {605, 480, 371, 244}},
        {"48 kHz, spread 23", 48000.0, 23, {1239, 1318, 1414, 1500, 1572, 1647, 1719, 1785}, {630, 505, 396, 269}},
    };
    for (const auto& c : cases) {
        const fx::Plate plate(0.5, 0.5, 0.2, 0.0, 0.0, c.spread);
        EXPECT_EQ(plate.combLengths(c.sampleRate), c.combs) << c.name;
        EXPECT_EQ(plate.allPassLengths(c.sampleRate), c.allPasses) << c.name;
    }
    // So low a rate that a length would truncate to nothing keeps one sample.
    EXPECT_EQ(fx::Plate(0.5, 0.5, 0.2, 0.0, 0.0).allPassLengths(100.0)[3], 1);
}

TEST(PlateTest, PreDelayMovesTheWholeReverbLater)
{
    // 12 ms at 48 kHz is 576 samples: the output starts as the input, and
    // the reverb is the undelayed plate's, 576 samples later.
    const auto in = testing::noise(0.5, 20000);
    const auto context = makeContext(kRate);
    const auto delayed = fx::Plate(0.5, 0.5, 0.16, 12.0, 0.0).process(in, context);
    const auto direct = fx::Plate(0.5, 0.5, 0.16, 0.0, 0.0).process(in, context);
    ASSERT_EQ(delayed.size(), in.size());
    for (size_t i = 0; i < 576; ++i)
        ASSERT_EQ(delayed[i], in[i]) << i;
    // The summed reverb proves there was something to compare; two plates that added nothing would
    // pass the loop below as well.
    double reverb = 0.0;
    for (size_t i = 576; i < in.size(); ++i) {
        ASSERT_NEAR(delayed[i] - in[i], direct[i - 576] - in[i - 576], 1e-6) << i;
        reverb += std::abs(delayed[i] - in[i]);
    }
    EXPECT_GT(reverb, 1.0);
}

TEST(PlateTest, ALargerRoomRingsLonger)
{
    // After sample 0 the input is zero, so the rest of the output is reverb alone.
    std::vector<float> click(3 * static_cast<size_t>(kRate), 0.0f);
    click[0] = 1.0f;
    const auto context = makeContext(kRate);
    // The level from one to two seconds over that of the first 0.2 s. Dividing cancels the overall
    // loudness, which may change with size, and starting at sample 1 leaves the dry click out.
    auto tailShare = [&](double size) {
        const auto out = fx::Plate(size, 0.35, 0.22, 0.0, 0.0).process(click, context);
        return testing::rms(out, 48000, 96000) / testing::rms(out, 1, 9600);
    };
    EXPECT_GT(tailShare(0.86), 4.0 * tailShare(0.5));
}

TEST(PlateTest, SilenceStaysSilent)
{
    const std::vector<float> silence(20000, 0.0f);
    // Both the open and the gated path run; with silent input the gate has a peak of zero to
    // measure against.
    for (double gateBeats : {0.0, 0.5})
        EXPECT_EQ(fx::Plate(0.88, 0.3, 0.35, 12.0, gateBeats).process(silence, makeContext(kRate)), silence)
            << gateBeats;
}

TEST(PlateTest, GateHoldsTheTailForItsBeatsAfterTheVoiceThenFadesInTenMilliseconds)
{
    // Half a beat at 120 bpm and 48 kHz holds 12,000 samples; the release
    // takes 480. The gate follows the dry input's level against 2 % of its peak.
    std::vector<float> in(60000, 0.0f);
    const auto burst = testing::noise(0.5, 24000);
    std::copy(burst.begin(), burst.end(), in.begin() + 2000);
    const auto context = makeContext(kRate, 120.0);
    // The two renders differ in the gate length alone, so the open one shows what the gated one
    // must equal while the gate is open.
    const auto gated = fx::Plate(0.88, 0.3, 0.35, 12.0, 0.5).process(in, context);
    const auto open = fx::Plate(0.88, 0.3, 0.35, 12.0, 0.0).process(in, context);
    const float threshold = static_cast<float>(testing::peakOf(in)) * 0.02f;
    // Both scans end inside the buffer, because the peak sample itself exceeds 2 % of the peak.
    size_t firstLoud = 0;
    while (std::abs(in[firstLoud]) <= threshold)
        ++firstLoud;
    size_t lastLoud = in.size() - 1;
    while (std::abs(in[lastLoud]) <= threshold)
        --lastLoud;

    for (size_t j = 0; j < in.size(); ++j) {
        if (j < firstLoud) {
            ASSERT_EQ(gated[j], in[j]) << "closed before the voice, at " << j;
        } else if (j <= lastLoud + 11999) {
            ASSERT_EQ(gated[j], open[j]) << "open, at " << j;
        } else if (j < lastLoud + 12000 + 480) {
            const double reverb = open[j] - in[j];
            if (std::abs(reverb) > 1e-3) {
                // The fade's first sample, lastLoud + 12000, has level 1 - 1/480 and its last,
                // lastLoud + 12479, has exactly 0. The check above skips tiny reverb values, where
                // the division would magnify float rounding.
                const double level = 1.0 - static_cast<double>(j - lastLoud - 11999) / 480.0;
                ASSERT_NEAR((gated[j] - in[j]) / reverb, level, 2e-3) << "releasing, at " << j;
            }
        } else {
            ASSERT_EQ(gated[j], in[j]) << "closed after the release, at " << j;
        }
    }
    // The open plate still rings where the gated one is shut.
    EXPECT_GT(testing::rms(open, lastLoud + 13000, lastLoud + 20000), 1e-3);
}

TEST(ReverseSwellTest, GrowsIntoTheFirstSyllableAndLeavesWhatFollowsDry)
{
    const size_t n = 96000;
    std::vector<float> in(n, 0.0f);
    const auto syllable = testing::noise(0.5, 9600);
    std::copy(syllable.begin(), syllable.end(), in.begin() + 48000);
    // Starting at -48000 puts buffer index 48000 at song position 0, so the span {0, 9600} below,
    // given in song positions, covers the syllable.
    auto context = makeContext(kRate, 120.0, -48000);
    const fx::ReverseSwell swell(0.9, 0.6);
    EXPECT_EQ(swell.process(in, context), in) << "no first syllable, no swell";

    context.firstSyllableSpans = {{0, 9600}};
    const auto out = swell.process(in, context);
    ASSERT_EQ(out.size(), n);
    for (size_t i = 48000 + 9600; i < n; ++i)
        ASSERT_EQ(out[i], in[i]) << i;
    std::vector<float> swellOnly(n);
    for (size_t i = 0; i < n; ++i)
        swellOnly[i] = out[i] - in[i];
    // Both windows lie before the syllable, where the input is zero: 0.25 to 0.5 s against 0.75 to
    // 1 s. The floor on the later one keeps two negligible levels from passing on their ratio.
    const double early = testing::rms(swellOnly, 12000, 24000);
    const double late = testing::rms(swellOnly, 36000, 48000);
    EXPECT_GT(late, 1e-3);
    EXPECT_GT(late, 2.0 * early);
}

TEST(StereoPlateTest, TwoDetunedPlatesOnTheMidOverEachSidesDry)
{
    const std::vector<std::vector<float>> in{testing::noise(0.5, 20000, 1u), testing::noise(0.3, 20000, 2u)};
    const auto context = makeContext(kRate);
    const auto out = fx::StereoPlate(0.75, 0.22).process(in, context);
    ASSERT_EQ(out.size(), 2u);
    const auto mid = fx::toMono(in);
    // Rendered at wet level 1.0 and scaled by 0.22 below, so the test also pins that the level
    // acts linearly on the reverb. Spreads 0 and 23 give the two sides different delay lengths.
    const auto leftPlate = fx::Plate(0.75, 0.45, 1.0, 12.0, 0.0, 0).process(mid, context);
    const auto rightPlate = fx::Plate(0.75, 0.45, 1.0, 12.0, 0.0, 23).process(mid, context);
    for (size_t i = 0; i < mid.size(); ++i) {
        ASSERT_NEAR(out[0][i], in[0][i] + (leftPlate[i] - mid[i]) * 0.22, 1e-6) << i;
        ASSERT_NEAR(out[1][i], in[1][i] + (rightPlate[i] - mid[i]) * 0.22, 1e-6) << i;
    }

    // A single channel still yields two, and the differing spreads keep them from being equal.
    const auto fromMono = fx::StereoPlate(0.75, 0.22).process({in[0]}, context);
    ASSERT_EQ(fromMono.size(), 2u);
    EXPECT_NE(fromMono[0], fromMono[1]);
}

TEST(PlateReverbsTest, AnAbandonedRenderLeavesTheReverbsDry)
{
    const std::function<bool()> abandoned = [] { return true; };
    const RenderCancelScope scope(abandoned);
    const auto in = testing::noise(0.5, 30000);
    auto context = makeContext(kRate);
    // Without a span the swell returns its input anyway, so the cancelled case would prove
    // nothing.
    context.firstSyllableSpans = {{10000, 20000}};
    EXPECT_EQ(fx::Plate(0.86, 0.35, 0.22, 25.0, 0.0).process(in, context), in);
    EXPECT_EQ(fx::ReverseSwell(0.9, 0.6).process(in, context), in);
    EXPECT_EQ(fx::StereoPlate(0.75, 0.22).process({in}, context), (std::vector<std::vector<float>>{in, in}));
}

} // namespace
} // namespace qo
