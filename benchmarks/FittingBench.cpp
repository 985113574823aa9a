// Fitting one long lyric line: the render worker does this for every line of
// every render, before any take is synthesised.

#include "render/plan/Fitting.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <string>

namespace {

// Words of one to three syllables with a comma every few words, stress on
// the first syllable of each word: a plain, dense lyric line.
std::vector<qo::Syllable> handBuiltLine(int count)
{
    std::vector<qo::Syllable> line;
    int word = 0, inWord = 0;
    for (int i = 0; i < count; ++i) {
        const int wordLength = 1 + word % 3;
        qo::Syllable s;
        s.text = "sy";
        s.phones = {{qo::Ph::S, 0}, {word % 2 ? qo::Ph::AY : qo::Ph::IH, inWord == 0 ? 1 : 0}, {qo::Ph::N, 0}};
        s.nucleus = 1;
        s.stress = inWord == 0 ? 1 : 0;
        s.word = word;
        s.first = inWord == 0;
        s.last = inWord == wordLength - 1 || i == count - 1;
        s.functionWord = wordLength == 1 && word % 4 == 0;
        if (s.last && word % 5 == 4)
            s.pauseAfter = 0u;
        line.push_back(s);
        if (s.last) {
            ++word;
            inWord = 0;
        } else {
            ++inWord;
        }
    }
    return line;
}

void BM_FitLine64Syllables(benchmark::State& state, std::string flowId)
{
    const auto line = handBuiltLine(64);
    const auto& flow = qo::findFlowPreset(flowId);
    const double bpm = (flow.minBpm + flow.maxBpm) / 2.0;
    int bars = 0;
    for (auto _ : state) {
        const auto placement = qo::fitLine(line, flow, bpm, std::nullopt, {}, INT_MIN);
        bars = placement.bars;
        benchmark::DoNotOptimize(placement.cost);
    }
    state.counters["bars"] = bars;
}

BENCHMARK_CAPTURE(BM_FitLine64Syllables, robot8, std::string("robot8"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FitLine64Syllables, rapid16, std::string("rapid16"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FitLine64Syllables, triplet, std::string("triplet"))->Unit(benchmark::kMillisecond);

} // namespace
