/*
 * Compares the talkbox with a slow reference that keeps whole buffers, then checks audible
 * properties: silence, hiss on an "s" and formants on a saw. The reference crossfades carrier and
 * noise into an excitation, drives an all-pole filter fitted to each windowed voice frame,
 * overlap-adds the frames and undoes the pre-emphasis at the end. Both renders read the same
 * context, so seed, start position, pitch and noise weight must be used identically for the
 * samples to agree.
 */
#include "effects/Talkbox.h"

#include "dsp/Dsp.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace qo {
namespace {

using fx::CarrierKind;
using testing::makeContext;

/// The talkbox straight from its rules: the whole excitation first, every
/// frame overlap-added into one long buffer, then de-emphasis and hiss.
std::vector<float> referenceTalkbox(const fx::Talkbox& box, const std::vector<float>& in, const FxContext& c)
{
    const size_t n = in.size();
    const double sr = c.sampleRate;
    // Rounding down to an even count makes the hop exactly half a frame.
    const size_t N = static_cast<size_t>(std::trunc(sr * 0.016)) / 2 * 2;
    const size_t H = N / 2;
    // A Hann window that divides by N, not N - 1, so w[k] + w[k + H] = 1 and overlapping frames
    // add up to unit gain.
    std::vector<double> w(N);
    for (size_t k = 0; k < N; ++k)
        w[k] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(N));
    fx::Carrier carrier(box.carrier, sr, static_cast<uint32_t>(c.seed), 0.25);
    const double m = std::pow(2.0, box.octave);
    uint32_t u = static_cast<uint32_t>(c.seed) ^ 0x5eedu;
    const double smooth = std::exp(-1.0 / (sr * 0.003));
    double z = 0;
    // The last frame starts before n and runs N samples, so N extra entries hold its overhang; the
    // excitation there stays zero.
    std::vector<double> E(n + N, 0.0), Y(n + N, 0.0);
    for (size_t i = 0; i < n; ++i) {
        const int64_t t = c.startSample + static_cast<int64_t>(i);
        // The noise weight is smoothed with a 3 ms time constant, so switching between carrier and
        // noise does not click.
        z = c.noiseAt(t) * (1 - smooth) + z * smooth;
        const double p = c.pitchAt(t);
        // The noise generator steps on every sample, even at weight 0, so its position depends on
        // the sample index and not on the voice.
        u = u * 1103515245u + 12345u;
        const double wn = 2.0 * (u >> 8) / 16777216.0 - 1.0;
        E[i] = carrier.next(p * m) * (1 - z) + wn * z;
    }
    for (size_t s = 0; s < n; s += H) {
        std::vector<double> x(N);
        // The pre-emphasis restarts from zero in each frame instead of reading the sample before
        // it.
        double prev = 0;
        for (size_t k = 0; k < N; ++k) {
            const double v = s + k < n ? in[s + k] : 0.0;
            x[k] = (v - 0.95 * prev) * w[k];
            prev = v;
        }
        const auto lp = dsp::lpc(x, box.order);
        // The root of the prediction error per sample sets the frame's loudness, since the
        // excitation itself has a fixed level.
        const double g = std::sqrt(lp.error / static_cast<double>(N));
        std::vector<double> y(N);
        for (size_t k = 0; k < N; ++k) {
            double acc = 0;
            // The filter memory is empty at the start of a frame, so for k below the order just k
            // past outputs are used. Index 0 of the predictor is skipped.
            for (size_t j = 1; j <= std::min<size_t>(static_cast<size_t>(box.order), k); ++j)
                acc += lp.predictor[j] * y[k - j];
            // Overlapping frames read the same excitation samples, which keeps them in phase where
            // they are crossfaded.
            y[k] = g * E[s + k] - acc;
            Y[s + k] += y[k] * w[k];
        }
    }
    auto hp = dsp::highPass(5000.0, 0.7, sr);
    std::vector<float> out(n);
    double d = 0;
    for (size_t i = 0; i < n; ++i) {
        // Inverts the 0.95 pre-emphasis with one running state over the summed frames; restarting
        // it per frame would break the tails across hops.
        d = 0.95 * d + Y[i];
        out[i] = static_cast<float>(hp.process(in[i]) * box.hiss + d * 1.5);
    }
    return out;
}

/// A vowel-like take: a 120 Hz pulse train through two resonances.
std::vector<float> vowel(double sr, size_t n)
{
    std::vector<float> out(n);
    auto f1 = dsp::bandPass(700.0, 5.0, sr), f2 = dsp::bandPass(1200.0, 5.0, sr);
    // Truncated to whole samples: 400 at 48 kHz, and 367 from 367.5 at 44.1 kHz.
    const auto period = static_cast<size_t>(sr / 120.0);
    for (size_t i = 0; i < n; ++i) {
        const double pulse = i % period == 0 ? 1.0 : 0.0;
        out[i] = static_cast<float>(2.0 * (f1.process(pulse) + f2.process(pulse)));
    }
    return out;
}

// At 44.1 kHz, 16 ms is 705.6 samples, truncated to 705 and then made even, 704.
TEST(TalkboxTest, FramesOfSixteenMillisecondsEveryEight)
{
    struct Case {
        double sampleRate;
        size_t frame;
    };
    // The hop is half a frame: 384 at 48 kHz, 352 at 44.1 kHz.
    for (const auto& c : {Case{48000.0, 768}, Case{44100.0, 704}, Case{8000.0, 128}, Case{192000.0, 3072}})
        EXPECT_EQ(fx::Talkbox::frameLength(c.sampleRate), c.frame) << c.sampleRate;
}

struct TalkboxCase {
    const char* name;
    CarrierKind carrier;
    int32_t order;
    double hiss;
    int32_t octave;
    double sampleRate;
    size_t length; // not a whole number of hops, so the last frame overhangs
};

// 9000 samples are 23 hops of 384 plus 168. The 500-sample take is shorter than one frame of 768
// yet still starts two, at 0 and 384.
const TalkboxCase talkboxCases[] = {
    {"MouthTube48k", CarrierKind::Saw, 24, 0.0, 0, 48000.0, 9000},
    {"TalkTube44k", CarrierKind::Pulse, 24, 0.6, 0, 44100.0, 9001},
    {"LowOrderOctaveUp", CarrierKind::Supersaw, 8, 0.2, 1, 48000.0, 5000},
    {"ShorterThanAFrame", CarrierKind::Square, 24, 0.6, 0, 48000.0, 500},
};

class TalkboxCases : public ::testing::TestWithParam<TalkboxCase> {};

TEST_P(TalkboxCases, MatchesItsPlainReading)
{
    const auto& c = GetParam();
    const fx::Talkbox box(c.carrier, c.order, c.hiss, c.octave);
    const auto in = vowel(c.sampleRate, c.length);
    // With the start at -3000, the noisy stretch begins at buffer index 3001 and the pitch jump
    // falls at index 4000, in the middle of the noise. The 500-sample case ends before either.
    FxContext context = makeContext(c.sampleRate, 120.0, -3000);
    context.seed = 77;
    context.noiseAt = [](int64_t t) { return t > 0 && t < 2000 ? 1.0 : 0.0; };
    context.pitchAt = [](int64_t t) { return t < 1000 ? 150.0 : 190.0; };
    const auto out = box.process(in, context);
    const auto expected = referenceTalkbox(box, in, context);
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], expected[i], 1e-5 * (1.0 + std::abs(expected[i]))) << "sample " << i;
    // Two silent renders would agree as well, so the output must also be audible.
    EXPECT_GT(testing::peakOf(out), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Talkbox, TalkboxCases, ::testing::ValuesIn(talkboxCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TalkboxTest, SilenceGivesNearSilence)
{
    for (double hiss : {0.0, 0.6}) {
        const fx::Talkbox box(CarrierKind::Pulse, 24, hiss, 0);
        const auto out = box.process(std::vector<float>(9600, 0.0f), makeContext(48000.0));
        EXPECT_LT(testing::peakOf(out), 1e-5) << hiss;
    }
    // An empty take gives an empty result, even with an untouched context.
    EXPECT_TRUE(fx::Talkbox(CarrierKind::Saw, 24, 0.0, 0).process({}, FxContext{}).empty());
}

TEST(TalkboxTest, TheHissPathCarriesAnEssAboveFiveKilohertz)
{
    // A vowel, then an "s" (white noise); the carrier stays tonal throughout.
    // With hiss 0.6 the "s" reaches the output's top octave far more
    // strongly than through the carrier alone.
    const double sr = 48000.0;
    auto in = vowel(sr, 24000);
    const auto ess = testing::noise(0.3, 12000, 9u);
    std::copy(ess.begin(), ess.end(), in.begin() + 12000);
    const auto topEnergy = [&](const std::vector<float>& x) {
        // Two filters in series steepen the cut, and they are built anew per call so no state
        // leaks from one signal to the next.
        auto hp1 = dsp::highPass(7000.0, 0.7, sr), hp2 = dsp::highPass(7000.0, 0.7, sr);
        double e = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double y = hp2.process(hp1.process(x[i]));
            // Counting starts 1000 samples into the "s", past the splice and the filters' response
            // to it.
            if (i >= 13000)
                e += y * y;
        }
        return e;
    };
    const auto context = makeContext(sr);
    const auto hissy = fx::Talkbox(CarrierKind::Pulse, 24, 0.6, 0).process(in, context);
    const auto plain = fx::Talkbox(CarrierKind::Pulse, 24, 0.0, 0).process(in, context);
    EXPECT_GT(topEnergy(hissy), 4.0 * topEnergy(plain));
}

TEST(TalkboxTest, TheVoicesFormantsShapeTheCarrier)
{
    // A vowel with resonances at 700 and 1200 Hz: the talkbox's output is
    // much stronger there than at 3 kHz, although the saw carrier is not.
    const double sr = 48000.0;
    const auto out = fx::Talkbox(CarrierKind::Saw, 24, 0.0, 0).process(vowel(sr, 48000), makeContext(sr));
    const auto bandEnergy = [&](double hz) {
        // Two band-passes in series narrow the band, so strong formants leak less into the 3 kHz
        // reading.
        auto b1 = dsp::bandPass(hz, 8.0, sr), b2 = dsp::bandPass(hz, 8.0, sr);
        double e = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const double y = b2.process(b1.process(out[i]));
            // Skips the first 100 ms, while filters and frames are still building up.
            if (i >= 4800)
                e += y * y;
        }
        return e;
    };
    EXPECT_GT(bandEnergy(700.0), 10.0 * bandEnergy(3000.0));
    EXPECT_GT(bandEnergy(1200.0), 10.0 * bandEnergy(3000.0));
}

} // namespace
} // namespace qo
