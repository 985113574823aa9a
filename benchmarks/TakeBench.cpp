// How long one take of a line costs on a render thread: phone timing, the
// voice engine, levelling, alignment and the effect stages. Every song edit
// re-renders every line's takes, spread over the hardware threads.

#include "phones/Lexicon.h"
#include "phones/Lyrics.h"
#include "phones/Text.h"
#include "render/plan/Fitting.h"
#include "render/plan/Flows.h"
#include "render/score/ScoreRequest.h"
#include "render/take/TakeRenderer.h"
#include "voices/VoiceRegistry.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The song a fresh instance opens with.
const std::string kDemoLyrics = "I am the voice of the machine\nEvery word right on the beat\nTurn the dial, push the key\nQuorvane, talk to me";

/// The demo lines planned as the line renderer plans them with the song's
/// default flow and no line records.
const std::vector<qo::PlannedLine>& demoLines()
{
    static const std::vector<qo::PlannedLine> lines = [] {
        std::ifstream in(std::string(QO_RESOURCES_DIR) + "/cmudict.bin", std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const qo::Lyrics lyrics(std::make_shared<const qo::Lexicon>(std::move(bytes)));
        const qo::ScoreRequest request;
        const qo::FlowPreset& flow = qo::findFlowPreset(request.song.flow);
        std::vector<qo::PlannedLine> planned;
        for (const std::string& text : qo::splitLyricsLines(kDemoLyrics).lines) {
            qo::PlannedLine line;
            line.syllables = qo::syllablesOf(lyrics.pronounceLine(text));
            line.flow = &flow;
            line.bpm = request.bpm;
            line.swing = flow.swing;
            line.delayMs = flow.delayMs;
            line.gate = flow.gate;
            line.feel = request.song.feel;
            line.primary = qo::fitLine(line.syllables, flow, request.bpm, std::nullopt, {}, INT32_MIN);
            line.alternate = line.primary;
            planned.push_back(std::move(line));
        }
        return planned;
    }();
    return lines;
}

/// One take of demo line `range(0)` with the character preset `effect`.
void renderDemoTake(benchmark::State& state, const char* effect)
{
    const auto registry = qo::VoiceRegistry::shared();
    const qo::PlannedLine& line = demoLines().at(static_cast<std::size_t>(state.range(0)));
    qo::ScoreRequest request;
    request.song.voice = "formant/unit1";
    request.song.effect = effect;
    std::int64_t samples = 0;
    for (auto _ : state) {
        const qo::LineTake take = qo::renderTake(request, *registry, line, line.primary, INT64_MAX, 1);
        samples = static_cast<std::int64_t>(take.channels.front().size());
        benchmark::DoNotOptimize(take.peak);
    }
    // Seconds of take audio rendered per second of work.
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(samples) / request.sampleRate,
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["takeSeconds"] = static_cast<double>(samples) / request.sampleRate;
}

// No effects: the voice engine and the take post-processing alone.
BENCHMARK_CAPTURE(renderDemoTake, dry, "dry")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
// "phase" runs the master chain (two levels, a low cut, two compressors)
// and then a phaser.
BENCHMARK_CAPTURE(renderDemoTake, masterChainPhase, "phase")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace
