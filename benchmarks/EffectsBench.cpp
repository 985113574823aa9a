// Offline cost of the effect stages on a take: the master chain alone and
// the character rows built on it. The "x_realtime" counter is seconds of
// audio processed per second of wall time.

#include "effects/FxPresets.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr double sampleRate = 48000.0;
constexpr double seconds = 10.0;

/// A voice-like test take: a buzzy 130 Hz tone, syllable-shaped at 4 Hz,
/// with a little noise.
std::vector<float> voiceLikeTake()
{
    const auto n = static_cast<size_t>(sampleRate * seconds);
    std::vector<float> take(n);
    uint32_t state = 1u;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        double tone = 0.0;
        for (int h = 1; h <= 12; ++h)
            tone += std::sin(2.0 * std::numbers::pi * 130.0 * h * t) / h;
        state = state * 1664525u + 1013904223u;
        const double hiss = static_cast<double>(state) / 4294967296.0 - 0.5;
        const double envelope = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * 4.0 * t);
        take[i] = static_cast<float>(0.2 * envelope * (tone + 0.1 * hiss));
    }
    return take;
}

qo::FxContext takeContext()
{
    qo::FxContext context;
    context.sampleRate = sampleRate;
    context.bpm = 120.0;
    context.startSample = -7200;
    return context;
}

void setRealtimeCounter(benchmark::State& state)
{
    state.counters["x_realtime"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MasterChain(benchmark::State& state)
{
    const auto take = voiceLikeTake();
    const auto context = takeContext();
    const auto chain = qo::masterChain({});
    for (auto _ : state)
        benchmark::DoNotOptimize(chain->process(take, context));
    setRealtimeCounter(state);
}
BENCHMARK(BM_MasterChain)->Unit(benchmark::kMillisecond);

void BM_CharacterRow(benchmark::State& state, const char* id)
{
    const std::vector<std::vector<float>> take{voiceLikeTake()};
    const auto context = takeContext();
    const auto& row = qo::findEffectPreset(id);
    for (auto _ : state)
        benchmark::DoNotOptimize(qo::applyPreset(row, take, context));
    setRealtimeCounter(state);
}
BENCHMARK_CAPTURE(BM_CharacterRow, exterminator, "exterminator")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CharacterRow, phase, "phase")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CharacterRow, jet, "jet")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CharacterRow, tincan, "tincan")->Unit(benchmark::kMillisecond);

} // namespace
