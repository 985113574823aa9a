/*
 * Renders short synthetic songs to memory or to a 24-bit stereo WAV and checks length, level,
 * timing and naming against sample counts worked out by hand. renderMixdown yields the samples
 * directly, while writeWavLoop leaves a file that readWav decodes again. The takes hold constant
 * levels, so a shifted start or a wrong gain shows up at the first or last sample of a sounding
 * stretch.
 */
#include "ExportFixture.h"

#include "plugin/export/ExportFiles.h"
#include "plugin/export/WavLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace {

using namespace qotest;

constexpr double kRate = 48000.0;

struct ReadBack {
    double sampleRate = 0.0;
    unsigned int bits = 0;
    unsigned int channels = 0;
    juce::AudioBuffer<float> audio;
};

// The reader owns the stream once it is created, and the true flag deletes the stream if opening
// fails, so nothing is freed by hand. An unreadable file gives the zeroed defaults, which then
// fail the caller's checks.
ReadBack readWav(const juce::File& file)
{
    ReadBack result;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::FileInputStream(file), true));
    if (reader == nullptr)
        return result;
    result.sampleRate = reader->sampleRate;
    result.bits = reader->bitsPerSample;
    result.channels = reader->numChannels;
    result.audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&result.audio, 0, static_cast<int>(reader->lengthInSamples), 0, true, true);
    return result;
}

/// One one-bar line whose take sounds left 0.5, right −0.25 for its first
/// half bar from the bar line.
std::shared_ptr<qo::LineScore> oneBarSong(double bpm = 120.0, double rate = kRate)
{
    // Two of the bar's four beats: at 120 bpm and 48000 Hz this is 2 * 48000 * 60 / 120 = 48000
    // samples of a 96000-sample bar.
    const auto halfBar = static_cast<std::int64_t>(2 * rate * 60.0 / bpm);
    return makeScore(bpm, rate, { makeTake(1, 0, 0, 0, halfBar, 0.5f, -0.25f) });
}

TEST(WavLoop, OneBarAt120IsTwoSecondsOfStereo24Bit)
{
    ScopedTempFolder temp;
    const auto score = oneBarSong();
    const juce::File file = qo::writeWavLoop(*score, 36, qo::exportLatencySamples(kRate), 1.0f, "Loop");
    // An empty File is how writeWavLoop reports failure, so the test stops before reading from it.
    ASSERT_NE(file, juce::File());
    EXPECT_EQ(file.getFileName(), "Loop 120bpm.wav");
    EXPECT_EQ(file.getParentDirectory(), qo::exportFolder());
    const ReadBack wav = readWav(file);
    EXPECT_EQ(wav.channels, 2u);
    EXPECT_EQ(wav.bits, 24u);
    EXPECT_EQ(wav.sampleRate, kRate);
    EXPECT_EQ(wav.audio.getNumSamples(), 96000);
}

TEST(WavLoop, TheLoopStartsOnTheBarLineWithBothChannels)
{
    // The player sounds a line one latency after its bar line, as a host
    // that compensates the latency expects; the loop must not carry that
    // delay, or it would play late against the host's grid.
    const auto score = oneBarSong();
    const juce::AudioBuffer<float> mix = qo::renderMixdown(*score, 36, qo::exportLatencySamples(kRate), 1.0f);
    ASSERT_EQ(mix.getNumChannels(), 2);
    ASSERT_EQ(mix.getNumSamples(), 96000);
    // Both ends of the sounding half are probed. A leftover latency of 7200 samples would leave
    // samples 0 and 1 silent and carry the take past 48000.
    for (const int i : { 0, 1, 24000, 47999 }) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(mix.getSample(0, i), 0.5f);
        EXPECT_FLOAT_EQ(mix.getSample(1, i), -0.25f);
    }
    for (const int i : { 48000, 60000, 95999 }) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mix.getSample(0, i), 0.0f);
        EXPECT_EQ(mix.getSample(1, i), 0.0f);
    }
}

TEST(WavLoop, GainScalesAndLevelAtTheFloorIsSilentAtFullLength)
{
    const auto score = oneBarSong();
    // -6 dB is a factor of 10^(-6/20), about 0.501, so the 0.5 take comes out near 0.251.
    const auto half = qo::renderMixdown(*score, 36, 7200, qo::levelGain(-6.0f));
    EXPECT_NEAR(half.getSample(0, 100), 0.5f * std::pow(10.0f, -0.3f), 1e-6f);

    ScopedTempFolder temp;
    const juce::File file = qo::writeWavLoop(*score, 36, 7200, qo::levelGain(-60.0f), "Silent");
    const ReadBack wav = readWav(file);
    ASSERT_EQ(wav.audio.getNumSamples(), 96000);
    // A literal -60 dB would be a gain of 0.001 and a peak of 0.0005, which 24 bits can still
    // hold. Exact zero shows that the floor means mute.
    EXPECT_EQ(wav.audio.getMagnitude(0, 96000), 0.0f);
}

TEST(WavLoop, APickupOfTheFirstLineSoundsAtTheEndOfTheLoop)
{
    // Line 0 sings a quarter beat before its bar line (its alternate take,
    // on the bar line, is quieter so the two can be told apart).
    const std::int64_t quarterBeat = 6000;
    const auto primary = makeTake(1, 1, -1, -quarterBeat, 24000, 0.5f, 0.5f);
    const auto alternate = makeTake(1, 0, 0, 0, 24000, 0.125f, 0.125f);
    const auto score = makeScore(120.0, kRate, { primary }, { alternate });
    const auto mix = qo::renderMixdown(*score, 36, 7200, 1.0f);
    ASSERT_EQ(mix.getNumSamples(), 96000);
    // The wrap note plays the pickup at the end, so the start continues the
    // primary take without a gap.
    EXPECT_FLOAT_EQ(mix.getSample(0, 96000 - quarterBeat + 10), 0.5f);
    // The last sample and the first one after the jump back must both be 0.5. A first sample of
    // 0.125 would mean that the alternate was chosen.
    EXPECT_FLOAT_EQ(mix.getSample(0, 95999), 0.5f);
    EXPECT_FLOAT_EQ(mix.getSample(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(mix.getSample(0, 23999), 0.5f);
    EXPECT_EQ(mix.getSample(0, 48000), 0.0f);
}

TEST(WavLoop, TheFileHasTheScoresRateAndTempo)
{
    ScopedTempFolder temp;
    const auto score = oneBarSong(90.0, 44100.0);
    const juce::File file = qo::writeWavLoop(*score, 36, qo::exportLatencySamples(44100.0), 1.0f, "Slow");
    EXPECT_EQ(file.getFileName(), "Slow 90bpm.wav");
    const ReadBack wav = readWav(file);
    EXPECT_EQ(wav.sampleRate, 44100.0);
    EXPECT_EQ(wav.audio.getNumSamples(), 117600); // 4 beats of 29400 samples
}

TEST(WavLoop, ALoopBeyondTenMinutesWritesNothingAndSaysWhy)
{
    ScopedTempFolder temp;
    // Four bars at 1 beat a minute: 16 minutes.
    const auto score = makeScore(1.0, kRate, { makeTake(4, 0, 0, 0, 1000, 0.5f, 0.5f) });
    // 16 minutes at 48000 Hz would take 46,080,000 samples; the renderer returns an empty buffer
    // instead.
    EXPECT_EQ(qo::renderMixdown(*score, 36, 7200, 1.0f).getNumSamples(), 0);
    juce::String failure;
    EXPECT_EQ(qo::writeWavLoop(*score, 36, 7200, 1.0f, "Long", &failure), juce::File());
    EXPECT_TRUE(failure.contains("longer than 10 minutes")) << failure;
    EXPECT_FALSE(qo::exportFolder().getChildFile("Long 1bpm.wav").exists());
}

struct LatencyCase {
    // Becomes the suffix of the test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    double rate;
    int samples;
};

class ExportLatency : public testing::TestWithParam<LatencyCase> {};

TEST_P(ExportLatency, RoundsAsTheProcessorDoes)
{
    EXPECT_EQ(qo::exportLatencySamples(GetParam().rate), GetParam().samples);
}

// The counts match 0.15 s at each rate. 30 * 0.15 = 4.5 must give 5 and 70 * 0.15 = 10.5 must give
// 11, where rounding halves to even would give 4 and 10.
INSTANTIATE_TEST_SUITE_P(Rates, ExportLatency,
                         testing::Values(LatencyCase { "Rate48k", 48000.0, 7200 },
                                         LatencyCase { "Rate44k1", 44100.0, 6615 },
                                         LatencyCase { "HalfRoundsUpFromEven", 30.0, 5 },
                                         LatencyCase { "HalfRoundsUpFromOdd", 70.0, 11 }),
                         [](const testing::TestParamInfo<LatencyCase>& info) { return std::string(info.param.name); });

} // namespace
