// Offline cost of the effect stages on a take: the master chain alone, every
// character row, and each row's own effects after the master chain. The
// "x_realtime" counter is seconds of audio processed per CPU second.
//
//   build/benchmarks/qo_benchmarks --benchmark_filter='MasterChain|CharacterRow|CharacterOwn'

#include "SpokenTake.h"

#include "effects/FxPresets.h"

#include <benchmark/benchmark.h>

#include <memory>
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

/// A row's own effects on the take as the master chain hands it over.
void BM_CharacterOwn(benchmark::State& state, std::shared_ptr<const qo::Effect> own)
{
    const auto& take = spokenTake();
    const auto levelled = qo::masterChain({})->process(take.samples, take.context);
    for (auto _ : state)
        benchmark::DoNotOptimize(own->process(levelled, take.context));
    setRealtimeCounter(state);
}

constexpr size_t kMasterStages = 5;

// One benchmark per row of the character list, in its order, and one for
// the own effects of each row that runs the master chain first.
const bool registered = [] {
    for (const auto& row : qo::effectPresets()) {
        benchmark::RegisterBenchmark(("BM_CharacterRow/" + row.id).c_str(), BM_CharacterRow, &row)
            ->Unit(benchmark::kMillisecond);
        const auto chain = std::dynamic_pointer_cast<const qo::fx::Chain>(row.effect);
        if (!chain || chain->effects.size() <= kMasterStages)
            continue;
        auto own = std::make_shared<qo::fx::Chain>(std::vector<std::shared_ptr<const qo::Effect>>(
            chain->effects.begin() + static_cast<std::ptrdiff_t>(kMasterStages), chain->effects.end()));
        benchmark::RegisterBenchmark(("BM_CharacterOwn/" + row.id).c_str(), BM_CharacterOwn,
                                     std::shared_ptr<const qo::Effect>(std::move(own)))
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
