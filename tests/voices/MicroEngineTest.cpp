// The three-tone micro synthesiser and the micro engine's voices.

#include "voices/MicroEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace qo::retro;

// Fields not set here keep the values of the default frame, so a test changes only what it is
// about.
Frame toneFrame(double f0)
{
    Frame f = defaultFrame();
    f.f0 = f0;
    f.av = 60.0;
    f.f1 = 700.0;
    f.f2 = 1200.0;
    f.f3 = 2600.0;
    return f;
}

// Each frame lasts one block, and one synth renders them all in order, so levels and tone phases
// carry over between blocks. The defaults are the 4-bit form at 7350 steps per second.
std::vector<float> runMicro(const std::vector<Frame>& frames, std::uint32_t seed = 1, std::uint32_t bits = 4,
                            double stepRate = 7350.0)
{
    auto synth = newMicroSynth(seed, bits, stepRate);
    std::vector<float> out(frames.size() * kBlock, 0.0f);
    for (std::size_t i = 0; i < frames.size(); ++i)
        synth->synth(frames[i], out, static_cast<int>(i * kBlock), kBlock);
    return out;
}

std::vector<Frame> repeated(const Frame& f, std::size_t blocks) { return std::vector<Frame>(blocks, f); }

TEST(MicroSynth, StepsPerPeriodFollowTheStepRate)
{
    struct Case {
        double stepRate;
        double pitch;
        std::int32_t steps;
    };
    // The quotient plus 0.5 is cut to a whole number. At 220 Hz 33.41 becomes 33, at 4900 Hz 1.5
    // becomes 2, and at 9000 Hz 0.82 would give 1 and is raised to 2.
    const Case cases[] = {
        {7350.0, 100.0, 74},  // 73.5 + 0.5
        {7350.0, 220.0, 33},
        {7350.0, 4900.0, 2},
        {7350.0, 9000.0, 2},  // never fewer than two
        {14700.0, 100.0, 147},
    };
    for (const auto& c : cases)
        EXPECT_EQ(microStepsPerPeriod(c.stepRate, c.pitch), c.steps) << c.pitch << " Hz at " << c.stepRate;
}

TEST(MicroSynth, APitchWithoutADefinedPeriodCountsAsTheLowestNote)
{
    const std::int32_t lowest = microStepsPerPeriod(7350.0, qo::kLowestPitchHz);
    // 899 steps at 7350 per second correspond to about 8.2 Hz.
    EXPECT_EQ(lowest, 899);
    // The value 1e-300 is positive and finite, but its period of about 7e303 steps fits no 32-bit
    // integer, so it is treated like zero, negative, infinite and NaN pitches.
    for (double pitch : {0.0, -5.0, 1e-300, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(microStepsPerPeriod(7350.0, pitch), lowest) << pitch;
        EXPECT_EQ(microPeriodPitch(pitch), qo::kLowestPitchHz) << pitch;
    }
    // An infinite pitch in a frame still gives a finite take.
    const auto out = runMicro(repeated(toneFrame(std::numeric_limits<double>::infinity()), 20));
    for (float s : out)
        ASSERT_TRUE(std::isfinite(s));
}

TEST(MicroSynth, OutputSamplesSitOnTheLevelsOfItsBitDepth)
{
    Frame hissy = toneFrame(130.0);
    hissy.af = 55.0;
    hissy.a4 = 50.0;
    hissy.ab = 45.0;
    std::vector<Frame> frames = repeated(hissy, 30);
    // Growing the vector appends 30 blocks of the plain tone, so the levels are checked with and
    // without the added noise, and across the change between them.
    frames.resize(60, toneFrame(90.0));
    for (std::uint32_t bits : {4u, 8u}) {
        const double half = std::ldexp(1.0, static_cast<int>(bits) - 1);
        const auto out = runMicro(frames, 3, bits, bits == 4 ? 7350.0 : 14700.0);
        int sounding = 0;
        for (float s : out) {
            // Silence is written as a plain zero, which lies on none of the levels because they
            // are all offset by half a step.
            if (s == 0.0f)
                continue;
            ++sounding;
            // s = 0.5 (k + 0.5) / half with k a whole number from -half to half - 1.
            const double k = s * 2.0 * half - 0.5;
            // Exact comparison works because the levels are fractions over powers of two, which a
            // float holds without rounding. With 4 bits, 0.09375 gives 0.09375 * 16 - 0.5 = 1.
            ASSERT_EQ(k, std::round(k)) << bits << " bits: " << s;
            ASSERT_GE(k, -half);
            ASSERT_LE(k, half - 1.0);
        }
        // Zeros are skipped above, so a silent take would pass without this count.
        EXPECT_GT(sounding, 1000) << bits << " bits";
    }
}

TEST(MicroSynth, EveryPulseRestartsTheTones)
{
    // 220.5 Hz: a period of exactly 100 samples, so the held tone repeats
    // every 100 samples once the levels have settled.
    const auto out = runMicro(repeated(toneFrame(220.5), 40));
    bool sounding = false;
    // In 100 samples a 700 Hz tone makes about 3.17 cycles, so the waveform can only repeat if the
    // tones start afresh at each pulse. The first period is left out.
    for (std::size_t i = 100; i + 100 < out.size(); ++i) {
        ASSERT_EQ(out[i], out[i + 100]) << "sample " << i;
        sounding = sounding || out[i] != 0.0f;
    }
    EXPECT_TRUE(sounding);
}

TEST(MicroSynth, VoicingWithoutFricationDropsTheNoise)
{
    Frame breathy = toneFrame(150.0);
    breathy.ah = 50.0;
    // The seed affects only the noise, so identical takes from two seeds show that no noise got
    // through. The second pair must differ, which shows that the comparison can detect it.
    EXPECT_EQ(runMicro(repeated(breathy, 30), 1), runMicro(repeated(breathy, 30), 2));
    Frame fricative = breathy;
    fricative.af = 55.0;
    fricative.a3 = 50.0;
    EXPECT_NE(runMicro(repeated(fricative, 30), 1), runMicro(repeated(fricative, 30), 2));
}

TEST(MicroSynth, FricationDuringVoicingIsAtHalfLevelInTheFirstHalfOfEachPeriod)
{
    // Voicing so faint that its tones quantise to nothing, so only the noise
    // is heard, at 220.5 Hz: a period of exactly 100 samples from sample 0.
    Frame f = defaultFrame();
    f.f0 = 220.5;
    f.av = 1.0;
    f.af = 60.0;
    f.ab = 60.0;
    // A level of 3/15 is 1.6 steps of 1/8 and lands on 1.5, while half of it is 0.8 steps and
    // lands on 0.5. The expected samples are therefore 0.09375 and 0.03125 in size, with either
    // sign.
    const auto out = runMicro(repeated(f, 40));
    // The noise level settles at 3/15; quantised to 4 bits that is 1.5/8 at
    // full level and 0.5/8 at half level, each halved at the output.
    for (std::size_t i = 2 * kBlock; i < out.size(); ++i) {
        // Samples 45 to 52 and 97 to 99 are left unchecked, as they lie around the changes between
        // half and full level.
        const std::size_t inPeriod = i % 100;
        if (inPeriod < 45)
            ASSERT_EQ(std::abs(out[i]), 0.5f * 0.5f / 8.0f) << "sample " << i;
        else if (inPeriod > 52 && inPeriod < 97)
            ASSERT_EQ(std::abs(out[i]), 0.5f * 1.5f / 8.0f) << "sample " << i;
    }
}

TEST(MicroSynth, SeedZeroBehavesAsTheFixedNonZeroSeed)
{
    Frame hiss = defaultFrame();
    hiss.af = 60.0;
    hiss.a5 = 55.0;
    hiss.ah = 50.0;
    EXPECT_EQ(runMicro(repeated(hiss, 30), 0), runMicro(repeated(hiss, 30), 506952121u));
    // A different seed must change the take, or the equality above would prove nothing.
    EXPECT_NE(runMicro(repeated(hiss, 30), 0), runMicro(repeated(hiss, 30), 5));
}

TEST(MicroSynth, TonesFadeOutOverABlockWhenTheVoicingStops)
{
    Frame off = toneFrame(150.0);
    off.av = 0.0;
    std::vector<Frame> frames = repeated(toneFrame(150.0), 10);
    // Blocks 0 to 9 sound and blocks 10 to 19 are off. Block 10 holds the fade and is not checked,
    // and exact silence is required from block 11.
    frames.resize(20, off);
    const auto out = runMicro(frames);
    bool soundedBefore = false;
    for (std::size_t i = 0; i < 10 * kBlock; ++i)
        soundedBefore = soundedBefore || out[i] != 0.0f;
    EXPECT_TRUE(soundedBefore);
    // The first silent block fades; after it nothing sounds.
    for (std::size_t i = 11 * kBlock; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "sample " << i;
}

TEST(MicroEngine, ListsFiveVoicesHomeFirst)
{
    const qo::MicroEngine engine;
    const auto& voices = engine.voices();
    // Ends the test on a wrong count, because the code below reads five entries by index.
    ASSERT_EQ(voices.size(), 5u);
    const char* ids[] = {"micro/home", "micro/stuffed", "micro/tinybot", "micro/visitor", "micro/crisp"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(voices[i].id, ids[i]);
        EXPECT_EQ(voices[i].engine, "8-BIT");
        EXPECT_FALSE(voices[i].description.empty());
    }
    EXPECT_EQ(voices[0].name, "HOME MICRO");
    EXPECT_EQ(voices[0].homeNote, 45);
    EXPECT_EQ(voices[4].homeNote, 43);
}

TEST(MicroEngine, PicksThePresetByTheNameAfterTheSlash)
{
    const qo::MicroEngine engine;
    struct Case {
        const char* voiceId;
        const char* preset;
    };
    // Only the text after the slash counts, so another engine's prefix still finds a preset. A
    // name without a slash is taken whole, and an unknown or empty one falls back to home.
    const Case cases[] = {{"micro/crisp", "crisp"}, {"crisp", "crisp"}, {"micro/nobody", "home"},
                          {"micro/", "home"},       {"", "home"},       {"retro/visitor", "visitor"}};
    for (const auto& c : cases)
        EXPECT_EQ(engine.presetFor(c.voiceId).id, c.preset) << '"' << c.voiceId << '"';
    const qo::MicroPreset& crisp = engine.presetFor("micro/crisp");
    EXPECT_EQ(crisp.bits, 8);
    EXPECT_EQ(crisp.stepRate, 14700.0);
}

TEST(MicroEngine, VoicesScaleFirstAndHigherFormantsApart)
{
    const qo::MicroEngine engine;
    struct Case {
        const char* voiceId;
        double f1;
        double others;
    };
    const Case cases[] = {{"micro/home", 1.0, 1.0},
                          {"micro/stuffed", 0.84, 0.88},
                          {"micro/tinybot", 1.45, 1.4},
                          {"micro/visitor", 1.5, 1.15}};
    for (const auto& c : cases) {
        const VoicePreset shape = qo::MicroEngine::timelinePreset(engine.presetFor(c.voiceId));
        // No phones are needed here, since resolve is handed the target frame directly and only
        // the voice's shaping acts on it.
        const Timeline timeline(shape, {}, 0, 44100.0, 100.0);
        const Frame aa = timeline.resolve(targetFor(qo::Ph::AA, true).frame);
        // The first formant has its own factor: for the stuffed voice 730 becomes 613.2, while the
        // second goes from 1090 to 959.2.
        EXPECT_NEAR(aa.f1, 730.0 * c.f1, 1e-9) << c.voiceId;
        EXPECT_NEAR(aa.f2, 1090.0 * c.others, 1e-9) << c.voiceId;
        // Nothing else of the retro voices' shaping.
        EXPECT_EQ(aa.oq, 0.5) << c.voiceId;
        EXPECT_EQ(aa.voiceLowpass, 5000.0) << c.voiceId;
        EXPECT_TRUE(shape.arpeggio.empty());
        EXPECT_EQ(shape.breath, 0.0);
    }
}

TEST(MicroEngine, SeedZeroRendersAsTheFixedNonZeroSeed)
{
    const qo::MicroEngine engine;
    std::vector<qo::TimedPhone> phones;
    const qo::Ph word[] = {qo::Ph::S, qo::Ph::IY, qo::Ph::T};
    // The phones are laid end to end: 4800 to 12000, 12000 to 19200 and 19200 to 26400. Each start
    // is taken from the previous end, so there are no gaps.
    std::int64_t t = 4800;
    for (qo::Ph ph : word) {
        qo::TimedPhone p;
        p.ph = ph;
        p.start = t;
        p.end = t + 7200;
        p.f0 = 120.0;
        p.accent = true;
        phones.push_back(p);
        t = p.end;
    }
    const auto zero = engine.render(phones, "micro/home", 48000.0, 0);
    EXPECT_EQ(zero.samples, engine.render(phones, "micro/home", 48000.0, 506952121).samples);
    // Another seed has to give other samples, which shows that the seed passed to render reaches
    // the sound.
    EXPECT_NE(zero.samples, engine.render(phones, "micro/home", 48000.0, 8).samples);
}

} // namespace
