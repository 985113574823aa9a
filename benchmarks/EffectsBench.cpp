// Offline cost of the effect stages on a take: the master chain alone and
// every character row. The "x_realtime" counter is seconds of audio
// processed per second of wall time on one core.
//
//   build/benchmarks/qo_benchmarks --benchmark_filter='MasterChain|CharacterRow'

#include "effects/FxPresets.h"
#include "render/take/NoiseTrack.h"
#include "voices/FormantEngine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr double sampleRate = 48000.0;
constexpr double seconds = 3.0;

/// A spoken take of exactly three seconds with the context the take renderer
/// would give it: every phone of the inventory in turn, three to a syllable,
/// spoken by the formant engine, with the noise track and pitch lookup of
/// those phones.
struct Take {
    std::vector<float> samples;
    qo::FxContext context;
};

const Take& spokenTake()
{
    static const Take take = [] {
        const auto length = static_cast<int64_t>(sampleRate * seconds);
        std::vector<qo::TimedPhone> phones;
        int64_t t = 0;
        for (int code = 0; t < length; code = (code + 1) % qo::kPhoneCount) {
            qo::TimedPhone p;
            p.ph = static_cast<qo::Ph>(code);
            p.start = t;
            p.end = std::min(length, t + static_cast<int64_t>(sampleRate * (qo::isVowel(p.ph) ? 0.12 : 0.07)));
            p.accent = (code / 3) % 2 == 0;
            p.f0 = 110.0 + 10.0 * (code % 5);
            p.syllable = code / 3;
            p.word = code / 6;
            p.vowel = qo::isVowel(p.ph);
            phones.push_back(p);
            t = p.end;
        }
        Take out;
        out.samples = qo::FormantEngine().render(phones, "formant/unit1", sampleRate, 7).samples;
        out.samples.resize(static_cast<size_t>(length), 0.0f);
        out.context.sampleRate = sampleRate;
        out.context.bpm = 120.0;
        out.context.startSample = 0;
        out.context.seed = 7;
        out.context.noiseAt = qo::renderer::noiseTrack(phones, sampleRate);
        out.context.pitchAt = qo::renderer::pitchLookup(phones);
        return out;
    }();
    return take;
}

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
