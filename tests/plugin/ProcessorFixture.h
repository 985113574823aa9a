#pragma once
// Drives a PluginProcessor the way a host does: a play head it controls,
// prepare, blocks of audio, and the message loop pumped for the timer.

#include "ProcessorProbe.h"
#include "plugin/HostInput.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace qotest {

struct FakePlayHead : juce::AudioPlayHead {
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    juce::Optional<PositionInfo> info;

    void set(bool playing, double ppq, double bpm, double barStart = 0.0)
    {
        PositionInfo p;
        p.setIsPlaying(playing);
        p.setPpqPosition(ppq);
        p.setBpm(bpm);
        p.setPpqPositionOfLastBarStart(barStart);
        p.setTimeSignature(juce::AudioPlayHead::TimeSignature { 4, 4 });
        info = p;
    }
};

inline void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

/// Pumps the message loop until `done` holds or `timeoutMs` pass.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    while (!done()) {
        if (juce::Time::getMillisecondCounterHiRes() - t0 > timeoutMs)
            return false;
        pump(5);
    }
    return true;
}

/// Counts the latency changes a host hears about.
struct ChangeCounter : juce::AudioProcessorListener {
    int latencyChanges = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
};

inline juce::MemoryBlock saveState(PluginProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

} // namespace qotest
