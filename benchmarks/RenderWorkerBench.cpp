// How long a song takes from submission to publication, and how the take
// jobs scale with the number of render threads. The goal: the demo song
// re-renders in well under 250 ms, so that an edit is heard within half a
// second of the last keystroke (250 ms of typing pause plus the render).
//
// And what keeps renders bounded: a full song of 128 lines (one per MIDI
// key; pasted lines past them are not rendered), a single 20,000-letter
// word (cut at the longest line), with the peak memory each holds, and how
// soon the worker lets go when destroyed in the middle of a take. Goals: a
// full song's peak in the hundreds of megabytes at most; destruction within
// 100 ms.

#include "DemoSong.h"
#include "PeakMemory.h"

#include "phones/Lexicon.h"
#include "phones/Lyrics.h"
#include "render/score/LineRenderer.h"
#include "render/score/RenderWorker.h"
#include "render/score/ScoreStore.h"
#include "voices/EspeakEngine.h"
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
/// effects, 1 a character preset through the master chain, 2 the big plate
/// (each take padded with a second before and four after for its tail).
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
    if (state.range(1) == 2)
        request.song.space = "bigplate";
    return request;
}

void labelSong(benchmark::State& state)
{
    static const char* const effects[] = {", no effects", ", master chain", ", big plate"};
    state.SetLabel(std::string(state.range(0) == 0 ? "demo" : "32 lines pickup") + effects[state.range(1)]);
}

/// Submits `request` and waits for its score to be published, once per
/// iteration, through one worker on all hardware threads.
void submitToPublish(benchmark::State& state, const qo::ScoreRequest& request)
{
    qo::ScoreStore store;
    qo::RenderWorker worker(pronouncer(), &store);
    for (auto _ : state) {
        const std::uint64_t before = store.serial.load();
        worker.submit(request);
        while (store.serial.load() == before)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        state.PauseTiming();
        store.prune();
        state.ResumeTiming();
    }
}

void BM_SubmitToPublish(benchmark::State& state)
{
    submitToPublish(state, songRequest(state));
    labelSong(state);
}
BENCHMARK(BM_SubmitToPublish)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Args({0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

/// The demo song spoken by a library voice, whose calls take turns under
/// the one speech lock however many render threads there are.
void BM_SubmitToPublishVoice(benchmark::State& state, const std::string& voiceId)
{
    qo::EspeakEngine::setDataPath(QO_ESPEAK_DATA);
    qo::ScoreRequest request = songRequest(state);
    request.song.voice = voiceId;
    submitToPublish(state, request);
    state.SetLabel("demo, no effects, " + voiceId);
}
BENCHMARK_CAPTURE(BM_SubmitToPublishVoice, flite_kal, std::string("flite/kal"))
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_SubmitToPublishVoice, chip_speller, std::string("chip/speller"))
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_SubmitToPublishVoice, espeak_robosoft, std::string("espeak/robosoft"))
    ->Args({0, 0})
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

/// The peak resident memory over the timed iterations, and the resident
/// size before them, as counters.
void countPeakMemory(benchmark::State& state, double residentBefore)
{
    state.counters["peak_MB"] = qo::bench::peakMegabytes();
    state.counters["before_MB"] = residentBefore;
}

/// Megabytes of audio in a score's takes (a take shared by both slots once).
double scoreMegabytes(const qo::LineScore& score)
{
    std::size_t bytes = 0;
    for (const qo::ScoreLine& line : score.lines)
        for (const auto* take : {line.take.get(), line.alt == line.take ? nullptr : line.alt.get()})
            if (take)
                for (const auto& channel : take->channels)
                    bytes += channel.size() * sizeof(float);
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

/// A full song from submission to publication, through the master chain on
/// all hardware threads; range(0) is the number of lyric lines pasted.
void BM_FullSongSubmitToPublish(benchmark::State& state)
{
    qo::ScoreStore store;
    qo::RenderWorker worker(pronouncer(), &store);
    qo::ScoreRequest request;
    request.sampleRate = 48000.0;
    request.song.voice = "formant/unit1";
    request.song.flow = "pickup";
    request.song.effect = "exterminator";
    request.bpm = request.song.tempo = 92.0;
    request.lyrics = qo::bench::pickupSong(static_cast<int>(state.range(0)));
    const double resident = qo::bench::residentMegabytes();
    qo::bench::resetPeakMemory();
    for (auto _ : state) {
        const std::uint64_t before = store.serial.load();
        worker.submit(request);
        while (store.serial.load() == before)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.PauseTiming();
        store.prune();
        state.ResumeTiming();
    }
    countPeakMemory(state, resident);
    if (const auto score = store.latest()) {
        state.counters["lines"] = static_cast<double>(score->lines.size());
        state.counters["score_MB"] = scoreMegabytes(*score);
    }
    state.SetLabel(std::to_string(state.range(0)) + " lines pasted, master chain");
}
BENCHMARK(BM_FullSongSubmitToPublish)->Arg(128)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/// A single 20,000-letter word through the renderer on all hardware threads;
/// range(0): 0 dry, 1 through the master chain.
void BM_LongWordRender(benchmark::State& state)
{
    const qo::LineRenderer renderer(pronouncer(), qo::VoiceRegistry::shared());
    qo::ScoreRequest request;
    request.sampleRate = 48000.0;
    request.song.voice = "formant/unit1";
    request.song.effect = state.range(0) == 1 ? "exterminator" : "dry";
    request.lyrics = qo::bench::twentyThousandLetterWord();
    const double resident = qo::bench::residentMegabytes();
    qo::bench::resetPeakMemory();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto score = renderer.render(request, {});
        seconds = static_cast<double>(score->lines.at(0).take->channels.at(0).size()) / request.sampleRate;
        benchmark::DoNotOptimize(score);
    }
    countPeakMemory(state, resident);
    state.counters["take_s"] = seconds;
    state.SetLabel(state.range(0) == 1 ? "20,000 letters, master chain" : "20,000 letters, dry");
}
BENCHMARK(BM_LongWordRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

/// Destroying the worker while the 20,000-letter word's one long take
/// renders: the take itself must notice the cancel.
void BM_StopDuringALongTake(benchmark::State& state)
{
    qo::ScoreRequest request;
    request.sampleRate = 48000.0;
    request.song.voice = "formant/unit1";
    request.song.effect = "exterminator";
    request.lyrics = qo::bench::twentyThousandLetterWord();
    for (auto _ : state) {
        state.PauseTiming();
        qo::ScoreStore store;
        auto worker = std::make_unique<qo::RenderWorker>(pronouncer(), &store);
        worker->submit(request);
        while (!worker->busy.load())
            std::this_thread::yield();
        // Past the pronouncing and the fitting, into the take.
        std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        state.ResumeTiming();
        worker.reset();
    }
    state.SetLabel("destroyed " + std::to_string(state.range(0)) + " ms into the render");
}
BENCHMARK(BM_StopDuringALongTake)->Arg(300)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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
