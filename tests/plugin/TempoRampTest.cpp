// The plug-in in a host that reports as Ardour 7.3 does: a ramp's start
// tempo all through it, the beat rounded to 1/1920, each block labelled at
// its output. A key held across a one-bar ramp from 60 to 180 bpm plays its
// line on and starts the next line of its stanza on the bar where the ramp
// ends, at 44.1 and at 48 kHz.

#include "ProcessorFixture.h"
#include "ProcessorProbe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qotest;

constexpr int kBlock = 1024;

/// 60 bpm to beat 8, a ramp linear in the beat to 180 at beat 12, then 180.
struct OneBarRamp {
    double rate;

    double beatAt(double t) const
    {
        const double rampStart = 8.0 * 60.0 * rate / 60.0;
        const double k = (180.0 - 60.0) / 4.0;
        const double rampLength = 60.0 * rate / k * std::log(180.0 / 60.0);
        if (t < rampStart)
            return t * 60.0 / (60.0 * rate);
        if (t < rampStart + rampLength)
            return 8.0 + 60.0 / k * std::expm1(k * (t - rampStart) / (60.0 * rate));
        return 12.0 + (t - rampStart - rampLength) * 180.0 / (60.0 * rate);
    }
    double reportedTempoAt(double beat) const { return beat < 12.0 ? 60.0 : 180.0; }
};

class TempoRamp : public ::testing::TestWithParam<double> {};

TEST_P(TempoRamp, AKeyHeldAcrossAOneBarRampPlaysItsStanzaOn)
{
    const double rate = GetParam();
    PluginProcessor p;
    FakePlayHead head;
    p.setPlayHead(&head);
    head.set(false, 0.0, 60.0);
    PluginProcessorProbe::labelAtOutput(p);
    p.prepareToPlay(rate, kBlock);
    juce::AudioBuffer<float> buffer(2, kBlock);
    ASSERT_TRUE(pumpUntil([&] {
        juce::MidiBuffer none;
        p.processBlock(buffer, none); // the processor reads the host's tempo in its blocks
        const auto* s = PluginProcessorProbe::scores(p).current.load();
        return s != nullptr && s->bpm == 60.0 && s->sampleRate == rate;
    })) << "no score at 60 bpm";
    const auto* score = PluginProcessorProbe::scores(p).current.load();
    ASSERT_GE(score->lines.size(), 2u);
    ASSERT_EQ(score->lines[0].next, 1) << "the demo song's first lines are a stanza";

    const OneBarRamp map{rate};
    const int latency = p.getLatencySamples();
    auto& player = PluginProcessorProbe::livePlayer(p);
    bool keyDown = false;
    bool released = false;
    bool nextLineSounds = false;
    for (double t = 6.0 * rate; map.beatAt(t) < 15.0; t += kBlock) {
        const double beat = map.beatAt(t);
        head.set(true, std::round(beat * 1920.0) / 1920.0, map.reportedTempoAt(beat), std::floor(beat / 4.0) * 4.0);
        juce::MidiBuffer midi;
        // The key on beat 8, at the sample where the host's MIDI has it.
        for (int j = 0; j < kBlock; ++j) {
            if (!keyDown && map.beatAt(t + latency + j) >= 8.0) {
                midi.addEvent(juce::MidiMessage::noteOn(1, 36, 0.8f), j);
                keyDown = true;
            }
        }
        const bool heldBefore = player.held[36];
        p.processBlock(buffer, midi);
        released = released || (heldBefore && !player.held[36]);
        for (const auto& v : player.voices)
            nextLineSounds = nextLineSounds || (v.active && v.line == 1 && std::fabs(v.startBeat - 12.0) < 1e-6 && v.sounding);
    }
    p.setPlayHead(nullptr);
    EXPECT_TRUE(keyDown);
    EXPECT_FALSE(released) << "the held key is never forgotten";
    EXPECT_TRUE(nextLineSounds) << "the next line of the stanza starts on the bar where the ramp ends";
}

INSTANTIATE_TEST_SUITE_P(Ardour, TempoRamp, ::testing::Values(44100.0, 48000.0),
                         [](const auto& info) { return info.param == 44100.0 ? "at44k1" : "at48k"; });

} // namespace
