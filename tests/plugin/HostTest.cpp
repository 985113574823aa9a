// Loads the built VST3 bundle through JUCE's VST3 hosting and checks what a
// host sees: identity, buses, MIDI input, a processed block and the state.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include "ProcessorFixture.h"
#include "render/score/LineRenderer.h"
#include "voices/VoiceRegistry.h"

#include <cmath>
#include <memory>

namespace {

// What loadPlugin hands back. After a failure the instance is null, so tests that use it assert it
// first.
struct LoadedPlugin {
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// The manager owns the format, so the pointer is good for as long as the manager lives. It is null
// if no VST3 hosting is among the formats.
juce::AudioPluginFormat* vst3Format(juce::AudioPluginFormatManager& manager)
{
    for (int i = 0; i < manager.getNumFormats(); ++i)
        if (manager.getFormat(i)->getName() == "VST3")
            return manager.getFormat(i);
    return nullptr;
}

// Uses EXPECT with early returns, because ASSERT needs a function that returns nothing. A failed
// load is therefore reported here and comes back with an empty instance.
LoadedPlugin loadPlugin(double sampleRate = 48000.0, int blockSize = 512)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    auto* format = vst3Format(manager);
    EXPECT_NE(format, nullptr);
    LoadedPlugin loaded;
    if (format == nullptr)
        return loaded;

    juce::OwnedArray<juce::PluginDescription> types;
    // Scans the bundle as a host would. Exactly one plug-in must be in it.
    format->findAllTypesForFile(types, QO_VST3_BUNDLE);
    EXPECT_EQ(types.size(), 1) << "bundle: " << QO_VST3_BUNDLE;
    if (types.isEmpty())
        return loaded;

    // Copied, since the array deletes its descriptions when this function returns.
    loaded.description = *types[0];
    juce::String error;
    loaded.instance = manager.createPluginInstance(loaded.description, sampleRate, blockSize, error);
    EXPECT_NE(loaded.instance, nullptr) << error;
    return loaded;
}

TEST(PluginHost, IdentityAsTheHostSeesIt)
{
    const auto loaded = loadPlugin();
    const auto& d = loaded.description;
    EXPECT_EQ(d.name, "Quorvane");
    EXPECT_EQ(d.manufacturerName, "Ostrafen");
    EXPECT_EQ(d.version, "0.1.0");
    EXPECT_EQ(d.category, "Instrument|Synth");
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 0);
    EXPECT_EQ(d.numOutputChannels, 2);
}

TEST(PluginHost, OneStereoOutputBusAndMidiIn)
{
    auto loaded = loadPlugin();
    ASSERT_NE(loaded.instance, nullptr);
    auto& p = *loaded.instance;
    // The argument true asks for input buses and false for output buses: an instrument here has
    // none of the first and one of the second.
    EXPECT_EQ(p.getBusCount(true), 0);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());

    // Without this flag, a plug-in that had lost its Level parameter would pass the loop
    // unnoticed.
    bool sawLevel = false;
    for (auto* param : p.getParameters()) {
        if (param->getName(64) == "Level") {
            sawLevel = true;
            EXPECT_EQ(param->getLabel(), "dB");
        }
    }
    EXPECT_TRUE(sawLevel);
}

TEST(PluginHost, ProcessesABlockWithANote)
{
    auto loaded = loadPlugin();
    ASSERT_NE(loaded.instance, nullptr);
    auto& p = *loaded.instance;
    p.prepareToPlay(48000.0, 512);
    // The plug-in reports a latency change through the component handler,
    // which the host hears on its message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    // 7200 samples are 150 milliseconds at 48 kHz.
    EXPECT_EQ(p.getLatencySamples(), 7200);

    juce::AudioBuffer<float> buffer(2, 512);
    // Eight blocks are 4096 samples, less than the latency, so no line is expected to sound yet.
    // The test asks for finite samples while a key is pressed and let go.
    for (int block = 0; block < 8; ++block) {
        buffer.clear();
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 36, 0.8f), 10);
        if (block == 6)
            midi.addEvent(juce::MidiMessage::noteOff(1, 36), 0);
        p.processBlock(buffer, midi);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i)));
    }
    p.releaseResources();
}

TEST(PluginHost, StateRoundTrips)
{
    auto first = loadPlugin();
    ASSERT_NE(first.instance, nullptr);
    // 0.25 is the parameter's 0 to 1 value, not a level in dB.
    for (auto* param : first.instance->getParameters())
        if (param->getName(64) == "Level")
            param->setValueNotifyingHost(0.25f);

    juce::MemoryBlock saved;
    first.instance->getStateInformation(saved);
    EXPECT_GT(saved.getSize(), 0u);

    auto second = loadPlugin();
    ASSERT_NE(second.instance, nullptr);
    second.instance->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    juce::MemoryBlock again;
    second.instance->getStateInformation(again);
    EXPECT_EQ(saved, again);

    // Equal states alone would not show this: if the level were never saved, both states could
    // still match.
    for (auto* param : second.instance->getParameters())
        if (param->getName(64) == "Level")
            EXPECT_NEAR(param->getValue(), 0.25f, 1e-3f);
}

// Plays one key through the bundle and compares the output with the same take rendered directly in
// the test, shifted by the bar line and the latency.
TEST(PluginHost, AKeyPlaysItsLineFromTheNextBarLineAfterTheLatency)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    auto loaded = loadPlugin(rate, blockSize);
    ASSERT_NE(loaded.instance, nullptr);
    auto& p = *loaded.instance;
    qotest::FakePlayHead head;
    head.set(false, 0.0, 120.0);
    p.setPlayHead(&head);
    p.prepareToPlay(rate, blockSize);
    // A fixed wait of three seconds, because the hosted instance offers no way to ask whether its
    // score is ready.
    qotest::pump(3000); // the plug-in renders its song in the background
    const int latency = p.getLatencySamples();
    ASSERT_EQ(latency, 7200);

    // The same song rendered here: renders are deterministic, so this is the
    // take the plug-in plays.
    qo::LineRenderer renderer(PluginProcessor::sharedLyrics(), qo::VoiceRegistry::shared());
    // Tempo and sample rate must be those given to the plug-in, or the two takes would differ.
    const auto score = renderer.render(qo::song::makeScoreRequest(qo::song::create(), 120.0, rate), {});
    ASSERT_NE(score, nullptr);
    const auto& take = *score->lines.at(0).take;

    // Transport rolling from beat 0; key 36 (line 0) half a beat in. The
    // line belongs on the bar line at beat 4.
    std::vector<float> out;
    const double samplesPerBeat = rate * 60.0 / 120.0;
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int b = 0; b < 600; ++b) {
        // 24000 samples make a beat, so block 23 starts at 11776 / 24000, about beat 0.49.
        const double ppq = b * blockSize / samplesPerBeat;
        head.set(true, ppq, 120.0, std::floor(ppq / 4.0) * 4.0);
        juce::MidiBuffer midi;
        if (b == 23) // beat 0.49..0.51
            midi.addEvent(juce::MidiMessage::noteOn(1, 36, 0.8f), 10);
        buffer.clear();
        p.processBlock(buffer, midi);
        for (int i = 0; i < blockSize; ++i)
            out.push_back(buffer.getSample(0, i));
    }
    // The head is a local object that is destroyed before the plug-in, so the plug-in must let go
    // of it.
    p.setPlayHead(nullptr);

    const auto barLine = static_cast<std::int64_t>(4.0 * samplesPerBeat);
    // Beat 4 is sample 96000, and the latency moves it to 103200. take.start is counted from the
    // bar line, so adding it gives the place of the take's first sample.
    const auto first = barLine + latency + take.start;
    // The take has to begin after the block with the key, or its opening would be due before the
    // key was known.
    ASSERT_GT(first, 23 * blockSize);
    for (std::int64_t s = 0; s < first; ++s)
        ASSERT_EQ(out[static_cast<size_t>(s)], 0.0f) << "sound before the take's first sample, at " << s;
    const auto& samples = take.channels.at(0);
    // At most one second is compared. The 600 blocks give 307200 samples, which reach well past
    // it.
    const auto length = std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), 48000);
    // The take is stored without the score's gain, so the gain is applied here before comparing.
    for (std::int64_t i = 0; i < length; ++i)
        ASSERT_NEAR(out[static_cast<size_t>(first + i)], samples[static_cast<size_t>(i)] * score->gain, 1e-5f)
            << "at take sample " << i;
}

} // namespace
