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
#include <memory>
#include <vector>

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

/// A score of `lines` short lines at 48 kHz, each a 0.1 s take of samples
/// 0.25 on its bar line, to publish straight into a processor's store.
inline std::shared_ptr<qo::LineScore> handMadeScore(int lines)
{
    auto score = std::make_shared<qo::LineScore>();
    for (int i = 0; i < lines; ++i) {
        auto take = std::make_shared<qo::LineTake>();
        take->lastPhoneEnd = 4800;
        take->channels.assign(1, std::vector<float>(4800, 0.25f));
        qo::ScoreLine line;
        line.take = take;
        line.alt = take;
        score->lines.push_back(line);
    }
    return score;
}

inline juce::MemoryBlock saveState(PluginProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

/// A saved state of a fresh song with these remembered keys, and these
/// lyrics when given.
inline juce::MemoryBlock stateWith(const std::vector<qo::MemoryNote>& notes, const char* lyrics = nullptr)
{
    namespace ids = qo::song::ids;
    auto tree = qo::song::create();
    if (lyrics != nullptr)
        tree.setProperty(ids::lyrics, lyrics, nullptr);
    auto memory = tree.getChildWithName(ids::Memory);
    for (const auto& note : notes) {
        juce::ValueTree n(ids::Note);
        n.setProperty(ids::key, note.key, nullptr);
        n.setProperty(ids::start, note.start, nullptr);
        n.setProperty(ids::end, note.end, nullptr);
        memory.appendChild(n, nullptr);
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), blob);
    return blob;
}

} // namespace qotest
