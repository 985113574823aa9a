/*
 * Checks the effect chain, the mono and stereo channel helpers, the voice gate and the defaults of
 * the context passed to effects. Expected values are worked out by hand, and two gate tests feed a
 * constant 1 so that the output is the gate's gain itself. The chain test passes results back
 * through a vector that it owns and the probes write to, so that vector has to outlive them.
 */
#include "effects/Effect.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qo {
namespace {

/// Applies y = x * scale + offset and notes the context it was given.
class AffineProbe final : public Effect {
public:
    AffineProbe(float scale, float offset, std::vector<const FxContext*>& seen)
        : scale_(scale), offset_(offset), seen_(seen)
    {
    }
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override
    {
        // Stores the address and not a copy, so a test can tell the very same context from an
        // equal one. A const method may push here because seen_ is a reference to a vector outside
        // the object.
        seen_.push_back(&context);
        std::vector<float> out(in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = in[i] * scale_ + offset_;
        return out;
    }

private:
    float scale_;
    float offset_;
    std::vector<const FxContext*>& seen_;
};

TEST(ChainTest, EmptyChainReturnsAnUnchangedCopy)
{
    const fx::Chain chain({});
    const std::vector<float> in{0.5f, -0.25f, 1.0f};
    EXPECT_EQ(chain.process(in, FxContext{}), in);
}

TEST(ChainTest, RunsMembersInListOrderWithTheSameContext)
{
    std::vector<const FxContext*> seen;
    const fx::Chain chain({std::make_shared<AffineProbe>(2.0f, 0.0f, seen),
                           std::make_shared<AffineProbe>(1.0f, 1.0f, seen)});
    // Needs a name: its address is compared after process has returned.
    const FxContext context = testing::makeContext(44100.0, 97.0, -1234);
    // Doubling then adding one gives 2x + 1; the other order would give 2x + 2.
    EXPECT_EQ(chain.process({1.0f, 3.0f}, context), (std::vector<float>{3.0f, 7.0f}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], &context);
    EXPECT_EQ(seen[1], &context);
}

TEST(ChannelTest, ToStereoAndToMono)
{
    const std::vector<float> a{1.0f, 2.0f, -4.0f};
    const std::vector<float> b{3.0f, 0.0f, 4.0f};
    const std::vector<float> c{9.0f, 9.0f, 9.0f};

    EXPECT_EQ(fx::toStereo({a}), (std::vector<std::vector<float>>{a, a}));
    EXPECT_EQ(fx::toStereo({a, b, c}), (std::vector<std::vector<float>>{a, b, c}));

    EXPECT_EQ(fx::toMono({a}), a);
    // Two channels are averaged, not summed: (1 + 1) / 2 gives 1 again.
    EXPECT_EQ(fx::toMono({a, a}), a);
    // Further channels are ignored.
    EXPECT_EQ(fx::toMono({a, b, c}), (std::vector<float>{2.0f, 1.0f, 0.0f}));
}

TEST(ChannelTest, NoChannelsGiveSilenceOfNoLength)
{
    EXPECT_TRUE(fx::toMono({}).empty());
    // Two empty channels still come back, so a caller can index left and right without checking
    // the count.
    EXPECT_EQ(fx::toStereo({}), (std::vector<std::vector<float>>{{}, {}}));
}

TEST(VoiceGateTest, SilentVoiceSilencesEverything)
{
    const auto wet = testing::noise(1.0, 4800);
    // The peak is 0 here, so 1 % of it is 0 too; a zero sample must not count as reaching that
    // level.
    const auto out = fx::voiceGate(wet, std::vector<float>(4800, 0.0f), 48000.0, 20.0);
    ASSERT_EQ(out.size(), wet.size());
    for (float x : out)
        EXPECT_EQ(x, 0.0f);
}

TEST(VoiceGateTest, PastTheVoiceTheGateHoldsThenReleases)
{
    const double sampleRate = 48000.0;
    const double releaseMs = 20.0;
    const size_t voiceLength = 1000;
    const std::vector<float> wet(3000, 1.0f);
    const std::vector<float> voice(voiceLength, 0.5f);
    // The voice is 2000 samples shorter than the wet signal; the missing part counts as silence.
    const auto out = fx::voiceGate(wet, voice, sampleRate, releaseMs);
    ASSERT_EQ(out.size(), wet.size());

    // 1000 samples of a 1 ms attack leave the gate fully open.
    EXPECT_NEAR(out[voiceLength - 1], 1.0, 1e-6);
    // The 4 ms hold (192 samples) keeps it open for 191 samples past the voice.
    const size_t releaseStart = voiceLength + 191;
    EXPECT_NEAR(out[releaseStart - 1], 1.0, 1e-6);
    // One-pole decay per sample: 48000 × 20 / 1000 = 960 samples, so exp(-1/960), about 0.99896.
    // By the last sample the gain is still near 0.15, so the ratios below never divide by
    // something close to zero.
    const double release = std::exp(-1.0 / (sampleRate * releaseMs / 1000.0));
    for (size_t i = releaseStart; i < wet.size(); ++i)
        ASSERT_NEAR(out[i] / out[i - 1], release, 1e-5) << "at " << i;
}

TEST(VoiceGateTest, OpensOnlyAboveOnePercentOfThePeak)
{
    // One full-scale click sets the peak; 1000 samples later the voice
    // continues just below or just above 1 % of it.
    for (const auto& [level, open] : {std::pair{0.009f, false}, std::pair{0.011f, true}}) {
        std::vector<float> voice(4000, 0.0f);
        voice[0] = 1.0f;
        for (size_t i = 1000; i < voice.size(); ++i)
            voice[i] = level;
        // The click itself opens the gate, so the closed case has to wait for the release to end:
        // 5 ms is 240 samples, and the 3800 or so left after the hold bring the gain well under
        // 1e-4.
        const auto out = fx::voiceGate(std::vector<float>(voice.size(), 1.0f), voice, 48000.0, 5.0);
        if (open)
            EXPECT_GT(out.back(), 0.99f) << level;
        else
            EXPECT_LT(out.back(), 1e-4f) << level;
    }
}

TEST(FxContextTest, Defaults)
{
    const FxContext context;
    EXPECT_EQ(context.sampleRate, 48000.0);
    EXPECT_EQ(context.bpm, 120.0);
    EXPECT_EQ(context.startSample, 0);
    EXPECT_EQ(context.seed, 0);
    EXPECT_TRUE(context.lastSyllableSpans.empty() && context.firstSyllableSpans.empty());
    // The default functions must be callable and constant at any position, also before the song's
    // start.
    for (int64_t at : {int64_t{-100000}, int64_t{0}, int64_t{123456789}}) {
        EXPECT_EQ(context.noiseAt(at), 0.0);
        EXPECT_EQ(context.pitchAt(at), 130.0);
    }
}

} // namespace
} // namespace qo
