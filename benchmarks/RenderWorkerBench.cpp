// How long a song takes from submission to publication, and how the take
// jobs scale with the number of render threads. The goal: the demo song
// re-renders in well under 250 ms, so that an edit is heard within half a
// second of the last keystroke (250 ms of typing pause plus the render).

#include "DemoSong.h"

#include "phones/Lexicon.h"
#include "phones/Lyrics.h"
#include "render/score/LineRenderer.h"
#include "render/score/RenderWorker.h"
#include "render/score/ScoreStore.h"
#include "voices/VoiceRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace {

std::shared_ptr<const qo::Lyrics> pronouncer()
{
    static const auto lyrics = [] {
        std::ifstream in(std::string(QO_RESOURCES_DIR) + "/cmudict.bin", std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return std::make_shared<const qo::Lyrics>(std::make_shared<const qo::Lexicon>(std::move(bytes)));
    }();
    return lyrics;
}

/// range(0): 0 the demo song, 1 the 32-line pickup song; range(1): 0 no
/// effects, 1 a character preset through the master chain.
qo::ScoreRequest songRequest(const benchmark::State& state)
{
    qo::ScoreRequest request;
    request.sampleRate = 48000.0;
    request.song.voice = "formant/unit1";
    if (state.range(0) == 0) {
        request.lyrics = qo::bench::kDemoLyrics;
    } else {
        request.lyrics = qo::bench::longPickupSong();
        request.song.flow = "pickup";
        request.bpm = request.song.tempo = 92.0;
    }
    if (state.range(1) == 1)
        request.song.effect = "exterminator";
    return request;
}

void labelSong(benchmark::State& state)
{
    state.SetLabel(std::string(state.range(0) == 0 ? "demo" : "32 lines pickup") +
                   (state.range(1) == 0 ? ", no effects" : ", master chain"));
}

/// Submit to publish through the worker, on all hardware threads.
void BM_SubmitToPublish(benchmark::State& state)
{
    qo::ScoreStore store;
    qo::RenderWorker worker(pronouncer(), &store);
    const qo::ScoreRequest request = songRequest(state);
    for (auto _ : state) {
        const std::uint64_t before = store.serial.load();
        worker.submit(request);
        while (store.serial.load() == before)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        state.PauseTiming();
        store.prune();
        state.ResumeTiming();
    }
    labelSong(state);
}
BENCHMARK(BM_SubmitToPublish)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

/// How long destroying the worker takes while it renders: the render must
/// see the cancel and stop, which bounds it by the longest single take.
void BM_StopWhileRendering(benchmark::State& state)
{
    const qo::ScoreRequest request = songRequest(state);
    for (auto _ : state) {
        state.PauseTiming();
        qo::ScoreStore store;
        auto worker = std::make_unique<qo::RenderWorker>(pronouncer(), &store);
        worker->submit(request);
        while (!worker->busy.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        state.ResumeTiming();
        worker.reset();
    }
    labelSong(state);
}
BENCHMARK(BM_StopWhileRendering)->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

/// The renderer alone; range(2) caps the render threads (0: all).
void BM_RenderThreads(benchmark::State& state)
{
    const qo::LineRenderer renderer(pronouncer(), qo::VoiceRegistry::shared());
    const qo::ScoreRequest request = songRequest(state);
    const auto threads = static_cast<std::size_t>(state.range(2));
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.render(request, {}, threads));
    labelSong(state);
    state.counters["threads"] = static_cast<double>(threads == 0 ? std::thread::hardware_concurrency() : threads);
}
BENCHMARK(BM_RenderThreads)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 2, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

} // namespace
