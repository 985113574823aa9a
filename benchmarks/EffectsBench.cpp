// Offline cost of the effect stages on a take: the master chain alone and
// every character row. The "x_realtime" counter is seconds of audio
// processed per second of wall time on one core.
//
//   build/benchmarks/qo_benchmarks --benchmark_filter='MasterChain|CharacterRow'

#include "SpokenTake.h"

#include "effects/FxPresets.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using qo::bench::seconds;
using qo::bench::spokenTake;

void setRealtimeCounter(benchmark::State& state)
{
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MasterChain(benchmark::State& state)
{
    const auto& take = spokenTake();
    const auto chain = qo::masterChain({});
    for (auto _ : state)
        benchmark::DoNotOptimize(chain->process(take.samples, take.context));
    setRealtimeCounter(state);
}
BENCHMARK(BM_MasterChain)->Unit(benchmark::kMillisecond);

void BM_CharacterRow(benchmark::State& state, const qo::FxPreset* row)
{
    const auto& take = spokenTake();
    const std::vector<std::vector<float>> channels{take.samples};
    for (auto _ : state)
        benchmark::DoNotOptimize(qo::applyPreset(*row, channels, take.context));
    setRealtimeCounter(state);
}

// One benchmark per row of the character list, in its order.
const bool registered = [] {
    for (const auto& row : qo::effectPresets())
        benchmark::RegisterBenchmark(("BM_CharacterRow/" + row.id).c_str(), BM_CharacterRow, &row)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
