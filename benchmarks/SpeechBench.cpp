// Real-time factor of the library voices (Flite, the speech chip over Flite,
// eSpeak NG) on the demo song's timed phones, beside the formant render of the
// same phones: seconds of audio per CPU second on one core. The libraries
// speak one take at a time in the whole process, so this is also their
// ceiling across render threads.

#include "DemoLines.h"

#include "voices/EspeakEngine.h"
#include "voices/VoiceRegistry.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void BM_DemoLines(benchmark::State& state, const std::string& voiceId)
{
    qo::EspeakEngine::setDataPath(QO_ESPEAK_DATA);
    const auto registry = qo::VoiceRegistry::shared();
    const qo::VoiceEngine& engine = registry->engineFor(voiceId);
    const double sr = 48000.0;
    const qo::Voice* voice = registry->find(voiceId);
    const auto lines = qo::bench::demoPhones(sr, voice != nullptr ? voice->homeNote : 48);
    double seconds = 0.0;
    for (auto _ : state) {
        seconds = 0.0;
        for (const auto& phones : lines) {
            const auto take = engine.render(phones, voiceId, sr, 1);
            benchmark::DoNotOptimize(take.samples.data());
            seconds += static_cast<double>(take.samples.size()) / sr;
        }
    }
    state.counters["realtime_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_DemoLines, formant_unit1, std::string("formant/unit1"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoLines, flite_kal, std::string("flite/kal"))->Unit(benchmark::kMillisecond);
// The chip renders a Flite reference first, then encodes and replays it.
BENCHMARK_CAPTURE(BM_DemoLines, chip_speller, std::string("chip/speller"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoLines, espeak_robosoft, std::string("espeak/robosoft"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoLines, espeak_klatt3, std::string("espeak/klatt3"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoLines, espeak_m3, std::string("espeak/m3"))->Unit(benchmark::kMillisecond);

} // namespace
