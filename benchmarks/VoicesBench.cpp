// Real-time factor of the voice engines (seconds of audio per CPU second, one
// core) and the cost of the shared resampler.

#include "DemoLines.h"
#include "dsp/Dsp.h"
#include "voices/EspeakEngine.h"
#include "voices/FormantEngine.h"
#include "voices/VoiceRegistry.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

/// About six seconds of speech: every phone, in syllables of three.
std::vector<qo::TimedPhone> benchLine(double sampleRate)
{
    std::vector<qo::TimedPhone> line;
    std::int64_t t = 0;
    for (int round = 0; round < 2; ++round) {
        for (int code = 0; code < qo::kPhoneCount; ++code) {
            qo::TimedPhone p;
            p.ph = static_cast<qo::Ph>(code);
            p.start = t;
            p.end = t + static_cast<std::int64_t>(sampleRate * (qo::isVowel(p.ph) ? 0.12 : 0.07));
            p.accent = (code / 3) % 2 == 0;
            p.f0 = 110.0 + 10.0 * (code % 5);
            p.syllable = code / 3;
            p.word = code / 6;
            p.vowel = qo::isVowel(p.ph);
            line.push_back(p);
            t = p.end;
        }
    }
    return line;
}

void BM_FormantVoice(benchmark::State& state, const std::string& voiceId)
{
    const qo::FormantEngine engine;
    const double sr = 48000.0;
    const auto line = benchLine(sr);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto take = engine.render(line, voiceId, sr, 1);
        benchmark::DoNotOptimize(take.samples.data());
        seconds = static_cast<double>(take.samples.size()) / sr;
    }
    // Audio seconds per CPU second.
    state.counters["realtime_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_FormantVoice, unit1, std::string("formant/unit1"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormantVoice, allophone, std::string("formant/allophone"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormantVoice, robovox, std::string("formant/robovox"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormantVoice, tinman, std::string("formant/tinman"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormantVoice, deepunit, std::string("formant/deepunit"))->Unit(benchmark::kMillisecond);

/// The first voice of one engine of the line-up speaking the four demo lines
/// at 48 kHz, each line as one take. Together the rows are the line-up's
/// speed table; an engine missing from the line-up is reported as skipped.
void BM_EngineFirstVoice(benchmark::State& state, const std::string& engineId)
{
    // eSpeak NG speaks only once it has its data; the system's copy will do.
    qo::EspeakEngine::setDataPath(QO_ESPEAK_DATA);
    const auto registry = qo::VoiceRegistry::shared();
    const qo::VoiceEngine* engine = nullptr;
    for (const auto& e : registry->engines)
        if (e->id() == engineId)
            engine = e.get();
    if (engine == nullptr || engine->voices().empty()) {
        state.SkipWithError("engine not in the line-up");
        return;
    }
    const qo::Voice& voice = engine->voices().front();
    const double sr = 48000.0;
    const auto lines = qo::bench::demoPhones(sr, voice.homeNote);
    double seconds = 0.0;
    for (auto _ : state) {
        seconds = 0.0;
        for (const auto& phones : lines) {
            const auto take = engine->render(phones, voice.id, sr, 1);
            benchmark::DoNotOptimize(take.samples.data());
            seconds += static_cast<double>(take.samples.size()) / sr;
        }
    }
    // Audio seconds per CPU second.
    state.counters["realtime_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(voice.id);
}

BENCHMARK_CAPTURE(BM_EngineFirstVoice, formant, std::string("formant"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineFirstVoice, micro, std::string("micro"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineFirstVoice, retro, std::string("retro"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineFirstVoice, flite, std::string("flite"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineFirstVoice, chip, std::string("chip"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineFirstVoice, espeak, std::string("espeak"))->Unit(benchmark::kMillisecond);

void BM_Resample(benchmark::State& state)
{
    const int from = static_cast<int>(state.range(0));
    const int to = static_cast<int>(state.range(1));
    std::vector<float> in(static_cast<std::size_t>(from));
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / from));
    for (auto _ : state) {
        auto out = qo::dsp::resample(in, from, to);
        benchmark::DoNotOptimize(out.data());
    }
    // One second of input per iteration.
    state.counters["realtime_x"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Resample)->Args({22050, 48000})->Args({44100, 8000})->Unit(benchmark::kMillisecond);

} // namespace
