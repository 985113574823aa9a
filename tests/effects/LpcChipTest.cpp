#include "effects/LpcChip.h"

#include "LpcChipTables.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

namespace qo {
namespace {

using testing::makeContext;

TEST(NormalizeLoudestBlockTest, TheLoudestBlockOfTwoHundredLandsOnTheTarget)
{
    // Blocks of 200 from the start; the short last block counts by its own
    // length, so a loud tail of 50 samples sets the scale.
    std::vector<float> signal(450, 0.1f);
    std::fill(signal.begin() + 400, signal.end(), 0.4f);
    fx::normalizeLoudestBlock(signal);
    EXPECT_NEAR(signal[449], 0.128, 1e-6);
    EXPECT_NEAR(signal[0], 0.032, 1e-6);

    std::vector<float> silent(300, 0.0f);
    fx::normalizeLoudestBlock(silent);
    EXPECT_EQ(silent, std::vector<float>(300, 0.0f));
    std::vector<float> empty;
    fx::normalizeLoudestBlock(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(LpcChipFrameTest, GainStepsOf3dBFromTheFloorUp)
{
    // idx = floor(2 log2(rms / 0.002) + 0.5) within 1 ... 15, gain 2^(idx/2) x 0.006.
    struct Case {
        double rms;
        double gain;
    };
    for (const Case c : {Case{0.0019, 0.0},                         // below the floor: silent
                         Case{0.002, 0.006 * std::sqrt(2.0)},       // idx 0, held at 1
                         Case{0.0035, 0.012},                       // 2 log2(1.75) = 1.61: idx 2
                         Case{0.004, 0.012},                        // idx 2
                         Case{0.1, 0.006 * 32.0 * std::sqrt(2.0)},  // 2 log2(50) = 11.29: idx 11
                         Case{1.0, 0.006 * 128.0 * std::sqrt(2.0)}}) // idx 18, held at 15
        EXPECT_NEAR(fx::codeLpcChipFrame(std::vector<double>(11, 0.0), c.rms, true).gain, c.gain, 1e-12) << c.rms;
}

TEST(LpcChipFrameTest, EachStageKeepsItsOwnBitsAndNoiseFramesOnlyFour)
{
    // 0.5 is a third of the way up the arcsine scale: q = floor(4/3 x L/2 + 0.5)
    // of L = 2^bits - 1 steps, k = sin((2q/L - 1) pi/2).
    const auto withBits = [](int32_t bits) {
        switch (bits) {
        case 5:
            return std::sin(11.0 / 31.0 * std::numbers::pi / 2.0); // q = 21 of 31
        case 4:
            return 0.5; // q = 10 of 15
        case 3:
            return std::sin(3.0 / 7.0 * std::numbers::pi / 2.0); // q = 5 of 7
        default:
            ADD_FAILURE() << "no value worked out for " << bits << " bits";
            return 0.0;
        }
    };
    std::vector<double> reflection(11, 0.5);
    const auto voiced = fx::codeLpcChipFrame(reflection, 0.1, true);
    const auto noise = fx::codeLpcChipFrame(reflection, 0.1, false);
    EXPECT_TRUE(voiced.voiced);
    EXPECT_FALSE(noise.voiced);
    for (size_t i = 0; i < 10; ++i) {
        const double k = withBits(testing::expectedLpcChipCoefficientBits[i]);
        EXPECT_NEAR(voiced.k[i], k, 1e-12) << "k" << i + 1;
        EXPECT_EQ(noise.k[i], i < 4 ? voiced.k[i] : 0.0) << "k" << i + 1;
    }
    // At the ends of the scale every width reaches one, held at 0.995.
    std::vector<double> extremes(11, 1.0);
    extremes[5] = -1.0;
    const auto held = fx::codeLpcChipFrame(extremes, 0.1, true);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(held.k[i], i == 4 ? -0.995 : 0.995) << "k" << i + 1;
}

/// A voiced frame of gain `gain` whose only coefficient is k`stage` = 0.5
/// (none for stage 0).
fx::LpcChipFrame oneStage(int stage, double gain)
{
    fx::LpcChipFrame frame;
    frame.gain = gain;
    frame.voiced = true;
    if (stage > 0)
        frame.k[static_cast<size_t>(stage - 1)] = 0.5;
    return frame;
}

/// Speaks at 8 kHz at a steady 100 Hz: a period of 80 samples, whose first
/// sample starts the chirp at its second value.
std::vector<float> speak(const fx::LpcChipFrame& frame, int64_t length)
{
    auto context = makeContext(8000.0);
    context.pitchAt = [](int64_t) { return 100.0; };
    return fx::speakLpcChipFrames({frame}, length, 8, context);
}

TEST(LpcChipLatticeTest, TwoStagesByHand)
{
    // With k1 = k2 = 0.5 alone the lattice is
    // y(n) = G e(n) - k1 (1 + k2) y(n - 1) - k2 y(n - 2); G = 0.25, and the
    // chirp's values are in 128ths:
    // y1 = 0.25 x 42 = 10.5, 4 y1 = 42;
    // y2 = 0.25 x -44 - 0.75 x 10.5 = -18.875, 4 y2 = -75.5, rounded up to -75;
    // y3 = 0.25 x 50 + 0.75 x 18.875 - 0.5 x 10.5 = 21.40625, 4 y3 = 85.625: 86.
    auto frame = oneStage(1, 0.25);
    frame.k[1] = 0.5;
    EXPECT_EQ(speak(frame, 4), (std::vector<float>{0.0f, 42.0f / 128, -75.0f / 128, 86.0f / 128}));
}

class LpcChipStageTest : public ::testing::TestWithParam<int> {};

TEST_P(LpcChipStageTest, FeedsBackItsOwnDelay)
{
    // With stage i alone the lattice reduces to y(n) = G e(n) - k_i y(n - i):
    // the other stages only pass their values on, one sample later each. The
    // excitation of the first period is the chirp from its second value on.
    const int stage = GetParam();
    const double gain = 0.125;
    const int64_t length = 80;
    std::vector<double> y(static_cast<size_t>(length), 0.0);
    std::vector<float> expected(static_cast<size_t>(length), 0.0f);
    for (int64_t n = 0; n < length; ++n) {
        const auto chirp = testing::expectedLpcChipChirp;
        const double e = n >= 1 && n < static_cast<int64_t>(chirp.size()) ? chirp[static_cast<size_t>(n)] / 128.0 : 0.0;
        double v = gain * e;
        if (stage > 0 && n >= stage)
            v -= 0.5 * y[static_cast<size_t>(n - stage)];
        y[static_cast<size_t>(n)] = v;
        expected[static_cast<size_t>(n)] =
            static_cast<float>(std::floor(128.0 * std::clamp(4.0 * v, -1.0, 1.0) + 0.5) / 128.0);
    }
    EXPECT_EQ(speak(oneStage(stage, gain), length), expected);
}

INSTANTIATE_TEST_SUITE_P(Stages, LpcChipStageTest, ::testing::Range(0, 11),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("ChirpAlone") : "K" + std::to_string(info.param);
                         });

/// A loud voiced take: a 200 Hz tone with a third harmonic, loud enough
/// everywhere that the voice gate stays open after its first millisecond.
std::vector<float> voiced(double sr, size_t n)
{
    auto x = testing::sine(200.0, 0.5, sr, n);
    const auto h = testing::sine(600.0, 0.2, sr, n);
    for (size_t i = 0; i < n; ++i)
        x[i] += h[i];
    return x;
}

TEST(LpcChipTest, EightBitOutputHeldSixSamplesAt48k)
{
    // Once the voice gate has opened fully (its 1 ms attack has settled to
    // the last bit after 50 ms), every output sample is a chip sample: a
    // multiple of 1/128 in [-1, 1] (at most 257 values), each held for six
    // samples at 48 kHz.
    const double sr = 48000.0;
    const auto in = voiced(sr, 48000);
    const auto out = fx::LpcChip(8).process(in, makeContext(sr));
    ASSERT_EQ(out.size(), in.size());
    std::set<float> values;
    for (size_t i = 2400; i < out.size(); ++i) {
        const double steps = static_cast<double>(out[i]) * 128.0;
        ASSERT_EQ(steps, std::round(steps)) << i;
        ASSERT_LE(std::abs(out[i]), 1.0f);
        values.insert(out[i]);
        if (i % 6 != 0)
            ASSERT_EQ(out[i], out[i - 1]) << i;
    }
    EXPECT_LE(values.size(), 257u);
    EXPECT_GT(values.size(), 8u);
}

TEST(LpcChipTest, QuietFramesAreSilentAndSoftOnesTurnToNoise)
{
    // Three parts of one breathy tone, normalised against the loud first
    // part: at 1.3 % its frames fall below the gain floor and are silent; at
    // 2.5 % they are unvoiced but audible, so their noise depends on the
    // seed. (The breath keeps the lattice from ringing on as a pure tone's
    // near-unit reflections would.)
    const double sr = 8000.0;
    auto in = testing::sine(200.0, 0.8, sr, 4800);
    const auto breath = testing::noise(0.3, 4800, 3u);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] += breath[i];
    for (size_t i = 1600; i < 3200; ++i)
        in[i] *= 0.013f;
    for (size_t i = 3200; i < 4800; ++i)
        in[i] *= 0.025f;
    FxContext a = makeContext(sr), b = makeContext(sr);
    a.seed = 1;
    b.seed = 2;
    const fx::LpcChip chip(8);
    const auto outA = chip.process(in, a);
    const auto outB = chip.process(in, b);
    // Well inside the quiet part, away from the frames that interpolate
    // towards their neighbours.
    for (size_t i = 2000; i < 2800; ++i)
        ASSERT_EQ(outA[i], 0.0f) << i;
    EXPECT_GT(testing::peakOf(std::vector<float>(outA.begin() + 3600, outA.begin() + 4600)), 0.0);
    EXPECT_NE(std::vector<float>(outA.begin() + 3600, outA.begin() + 4600),
              std::vector<float>(outB.begin() + 3600, outB.begin() + 4600));
    // The loud part is voiced: no noise, so both seeds agree there.
    EXPECT_EQ(std::vector<float>(outA.begin() + 100, outA.begin() + 1300),
              std::vector<float>(outB.begin() + 100, outB.begin() + 1300));
}

TEST(LpcChipTest, ANoisyVoiceIsUnvoicedHoweverLoud)
{
    // The same loud take: voiced it ignores the seed, and where the voice's
    // noise weight reaches 1 it is spoken by seeded noise.
    const double sr = 48000.0;
    const auto in = voiced(sr, 24000);
    for (const auto& [weight, seedMatters] : {std::pair{0.0, false}, std::pair{0.99, false}, std::pair{1.0, true},
                                              std::pair{1.5, true}}) {
        FxContext a = makeContext(sr), b = makeContext(sr);
        a.seed = 11;
        b.seed = 12;
        a.noiseAt = b.noiseAt = [w = weight](int64_t) { return w; };
        const fx::LpcChip chip(8);
        EXPECT_EQ(chip.process(in, a) != chip.process(in, b), seedMatters) << weight;
    }
}

TEST(LpcChipTest, PitchPeriodsAreClampedBetween50And400Hz)
{
    // The pitch is read once a period, so the positions it is read at show
    // the period: 8000 / pitch chip samples, six take samples each at 48 kHz.
    const double sr = 48000.0;
    const auto in = voiced(sr, 24000);
    struct Case {
        double pitch;
        int64_t spacing;
    };
    for (const auto& c : {Case{20.0, 960}, Case{50.0, 960}, Case{100.0, 480}, Case{400.0, 120}, Case{1000.0, 120}}) {
        SCOPED_TRACE(c.pitch);
        std::vector<int64_t> reads;
        FxContext context = makeContext(sr, 120.0, 1000);
        context.pitchAt = [&reads, p = c.pitch](int64_t t) {
            reads.push_back(t);
            return p;
        };
        fx::LpcChip(8).process(in, context);
        ASSERT_GT(reads.size(), 3u);
        // The first period is one sample short: the counter steps down
        // before it is tested.
        EXPECT_EQ(reads[0], 1000);
        EXPECT_EQ(reads[1] - reads[0], c.spacing - 6);
        for (size_t i = 2; i < reads.size(); ++i)
            ASSERT_EQ(reads[i] - reads[i - 1], c.spacing) << i;
    }
}

TEST(LpcChipTest, SilenceAndEmptyInput)
{
    const fx::LpcChip chip(8);
    EXPECT_TRUE(chip.process({}, FxContext{}).empty());
    for (double sr : {44100.0, 48000.0}) {
        const std::vector<float> silent(4410, 0.0f);
        EXPECT_EQ(chip.process(silent, makeContext(sr)), silent) << sr;
    }
    // Fewer bits, coarser steps: 4 bits give multiples of 1/8.
    const auto out = fx::LpcChip(4).process(voiced(8000.0, 4000), makeContext(8000.0));
    for (size_t i = 400; i < out.size(); ++i)
        ASSERT_EQ(out[i] * 8.0f, std::round(out[i] * 8.0f)) << i;
}

} // namespace
} // namespace qo
