// The WAV loop export of a long song: the time from the drag to the written
// file, and the most memory the export holds at once while it runs.
#include "../DemoSong.h"

#include "plugin/PluginProcessor.h"
#include "plugin/export/WavLoop.h"
#include "render/score/LineRenderer.h"
#include "voices/VoiceRegistry.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

// Heap bytes and their high-water mark, counted at malloc itself (JUCE's
// audio buffers bypass operator new) and only while `counting` is set, so
// the other benchmarks of this program pay nothing for it. Blocks that were
// allocated before counting began and are freed during it are subtracted
// too; the export frees few such blocks, so the peak is at worst a little
// low.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<bool> counting { false };
std::atomic<long long> liveBytes { 0 };
std::atomic<long long> peakBytes { 0 };

void* counted(void* p) noexcept
{
    if (p == nullptr || !counting.load(std::memory_order_relaxed))
        return p;
    const auto size = static_cast<long long>(malloc_usable_size(p));
    const long long now = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}

void uncount(void* p) noexcept
{
    if (p != nullptr && counting.load(std::memory_order_relaxed))
        liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
}
} // namespace

extern "C" {
void* malloc(std::size_t bytes) { return counted(__libc_malloc(bytes)); }
void* calloc(std::size_t count, std::size_t bytes) { return counted(__libc_calloc(count, bytes)); }
void* realloc(void* p, std::size_t bytes)
{
    uncount(p);
    return counted(__libc_realloc(p, bytes));
}
void* memalign(std::size_t alignment, std::size_t bytes) { return counted(__libc_memalign(alignment, bytes)); }
void* aligned_alloc(std::size_t alignment, std::size_t bytes) { return memalign(alignment, bytes); }
int posix_memalign(void** out, std::size_t alignment, std::size_t bytes)
{
    void* p = memalign(alignment, bytes);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
void free(void* p)
{
    uncount(p);
    __libc_free(p);
}
}

namespace {

/// The 32-line pickup song of the render benchmarks, rendered once.
const qo::LineScore& longSong()
{
    static const std::shared_ptr<qo::LineScore> score = [] {
        qo::ScoreRequest request;
        request.sampleRate = 48000.0;
        request.song.voice = "formant/unit1";
        request.lyrics = qo::bench::longPickupSong();
        request.song.flow = "pickup";
        request.bpm = request.song.tempo = 92.0;
        const qo::LineRenderer renderer(PluginProcessor::sharedLyrics(), qo::VoiceRegistry::shared());
        return renderer.render(request, {});
    }();
    return *score;
}

void BM_WavLoopExport(benchmark::State& state)
{
    const qo::LineScore& score = longSong();
    const std::int32_t latency = qo::exportLatencySamples(score.sampleRate);
    long long peakAbove = 0;
    for (auto _ : state) {
        liveBytes.store(0);
        peakBytes.store(0);
        counting.store(true);
        const juce::File file = qo::writeWavLoop(score, 36, latency, 1.0f, "Benchmark song");
        counting.store(false);
        peakAbove = std::max(peakAbove, peakBytes.load());
        if (file == juce::File())
            state.SkipWithError("the export failed");
        benchmark::DoNotOptimize(file);
    }
    const double seconds = static_cast<double>(qo::wavLoopLength(score, 36)) / score.sampleRate;
    state.counters["loop_s"] = seconds;
    state.counters["peak_MB"] = static_cast<double>(peakAbove) / (1024.0 * 1024.0);
    state.counters["loop_audio_MB"] = seconds * score.sampleRate * 2 * sizeof(float) / (1024.0 * 1024.0);
    state.SetLabel("32 lines, pickup flow, 92 bpm, 48 kHz");
}
BENCHMARK(BM_WavLoopExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
