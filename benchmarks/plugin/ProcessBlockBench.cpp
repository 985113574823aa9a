// CPU time of the audio callback per block, as a share of the block's
// duration: eight lines sounding from the host's keys, then the preview with
// its drums while the host stands still.
#include "ProcessorProbe.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr double kRate = 48000.0;

struct PlayHead : juce::AudioPlayHead {
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    void set(bool playing, double ppq)
    {
        PositionInfo p;
        p.setIsPlaying(playing);
        p.setPpqPosition(ppq);
        p.setBpm(120.0);
        p.setPpqPositionOfLastBarStart(std::floor(ppq / 4.0) * 4.0);
        info = p;
    }
    juce::Optional<PositionInfo> info;
};

// Eight stanzas of one long line each, so eight keys sound eight lines at once.
const char* const kEightLines = "Every word right on the beat and every beat right on the word again and again\n\n"
                                "Turn the dial push the key and let the machine talk back to me all night\n\n"
                                "I am the voice of the machine and the machine is the voice of me tonight\n\n"
                                "Quorvane talk to me talk to me talk to me until the morning light\n\n"
                                "Numbers and letters and pauses and breaths in a line that never ends\n\n"
                                "Steps on the grid and syllables fitted to every slot of the bar\n\n"
                                "Pickups and bar lines and latency counted down to the very sample\n\n"
                                "Eight voices sounding together and not one of them out of time";

struct Session {
    PluginProcessor processor;
    PlayHead head;
    juce::AudioBuffer<float> buffer;
    double ppq = 0.0;
    int block;

    explicit Session(int blockSize) : buffer(2, blockSize), block(blockSize)
    {
        processor.getSong().setProperty(qo::song::ids::lyrics, kEightLines, nullptr);
        processor.setPlayHead(&head);
        processor.prepareToPlay(kRate, blockSize);
        const auto t0 = juce::Time::getMillisecondCounter();
        while (processor.getLatestScore() == nullptr && juce::Time::getMillisecondCounter() - t0 < 30000)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    ~Session() { processor.setPlayHead(nullptr); }

    void process(juce::MidiBuffer& midi)
    {
        head.set(true, ppq);
        processor.processBlock(buffer, midi);
        ppq += block / (kRate * 0.5);
    }

    // Sets all eight lines sounding from the bar line at beat 4. Keys on one
    // bar would cut each other (a player sounds one line per bar), so the
    // voices are laid down directly: the worst case the mixer can meet.
    void restart()
    {
        ppq = 3.5;
        const auto* score = PluginProcessorProbe::scores(processor).current.load();
        int k = 0;
        for (auto& v : PluginProcessorProbe::livePlayer(processor).voices) {
            v = {};
            if (score == nullptr || k >= static_cast<int>(score->lines.size()))
                continue;
            v.active = true;
            v.score = score;
            v.take = score->lines[static_cast<size_t>(k)].take.get();
            v.line = k;
            v.startBeat = 4.0;
            v.key = 36 + k;
            v.stopAt = qo::PlayerVoice::kNever;
            ++k;
        }
        PluginProcessorProbe::livePlayer(processor).wasPlaying = true;
        PluginProcessorProbe::livePlayer(processor).jumped = false;
        PluginProcessorProbe::livePlayer(processor).expectedBeat = ppq;
    }

    int activeVoices()
    {
        int n = 0;
        for (const auto& v : PluginProcessorProbe::livePlayer(processor).voices)
            n += v.active ? 1 : 0;
        return n;
    }
};

// CPU time per block as a percentage of the block's duration.
void reportShare(benchmark::State& state, int blockSize)
{
    const double blockSeconds = blockSize / kRate;
    state.counters["cpu_share_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSeconds / 100.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ProcessBlockEightLines(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    Session session(blockSize);
    session.restart();
    double voices = 0.0;
    for (auto _ : state) {
        if (session.ppq > 8.0) {
            state.PauseTiming();
            session.restart();
            state.ResumeTiming();
        }
        juce::MidiBuffer midi;
        session.process(midi);
        voices += session.activeVoices();
    }
    state.counters["voices"] = voices / static_cast<double>(state.iterations());
    reportShare(state, blockSize);
}

void BM_ProcessBlockPreviewWithDrums(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    Session session(blockSize);
    session.head.set(false, 0.0);
    session.processor.setPreviewOn(true);
    for (auto _ : state) {
        juce::MidiBuffer midi;
        session.processor.processBlock(session.buffer, midi);
    }
    reportShare(state, blockSize);
}

} // namespace

BENCHMARK(BM_ProcessBlockEightLines)->Arg(64)->Arg(512);
BENCHMARK(BM_ProcessBlockPreviewWithDrums)->Arg(64)->Arg(512);
