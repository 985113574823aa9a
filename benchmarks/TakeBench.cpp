// How long one take of a line costs on a render thread: phone timing, the
// voice engine, levelling, alignment and the effect stages. Every song edit
// re-renders every line's takes, spread over the hardware threads.

#include "DemoLines.h"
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

using qo::bench::demoLines;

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
