// Offline cost of every motion and space row on a 3 s spoken take at 48 kHz,
// one line each in one table. The "x_realtime" counter is seconds of audio
// processed per second of wall time on one core.
//
//   build/benchmarks/qo_benchmarks --benchmark_filter='MotionRow|SpaceRow'

#include "SpokenTake.h"

#include "effects/FxPresets.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using qo::bench::seconds;

/// The spoken take with its first and last syllables marked, so that the
/// tape stop, the echo throw and the reverse swell have work to do.
qo::FxContext takeContext()
{
    qo::FxContext context = qo::bench::spokenTake().context;
    context.firstSyllableSpans = {{0, 12000}};
    context.lastSyllableSpans = {{108000, 132000}};
    return context;
}

void BM_Row(benchmark::State& state, const qo::FxPreset* row)
{
    const std::vector<std::vector<float>> take{qo::bench::spokenTake().samples};
    const auto context = takeContext();
    for (auto _ : state)
        benchmark::DoNotOptimize(qo::applyPreset(*row, take, context));
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

const bool registered = [] {
    // One benchmark per row, in list order.
    for (const auto& [name, rows] :
         {std::pair{"BM_MotionRow/", &qo::motionPresets()}, std::pair{"BM_SpaceRow/", &qo::spacePresets()}})
        for (const auto& row : *rows)
            benchmark::RegisterBenchmark((name + row.id).c_str(), BM_Row, &row)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
