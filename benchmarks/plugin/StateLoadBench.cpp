// Loading a saved song, as a host does when it opens a project: the state
// read into the song tree and copied into the live song, its line records
// synced to the lyrics, and the render request built and kept (what a
// prepared processor does on the host's thread at once; the render itself
// runs on the worker's threads and is left out, so the processor here is
// not prepared and the request is built through the tests' probe). And
// saving it again, as a host does when it saves the project.
//
// Each song is loaded two ways: first in a fresh process (the benchmark
// starts itself again for every such load, so no earlier allocation of the
// process has left memory to reuse), and again and again in one process. The
// times are manual and per load; counters give the state's size, time and
// peak resident growth, each also per megabyte of state. Aims: per
// megabyte, every song within 2x of the 128-line song, and a first load
// within 1.5x of a repeated one. A save is timed against repeated loads of
// the same song in the same process (save_per_load); aim: within 2x.
//
// A song that the state reader refuses is reported as an error, not
// measured: a refusal costs nothing and says nothing of a load.
#include "../PeakMemory.h"
#include "ProcessorProbe.h"
#include "SongStates.h"
#include "StateLoadBench.h"

#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

/// One load and what it cost.
struct LoadResult {
    double seconds = 0.0;
    double peakMegabytes = 0.0;     ///< resident growth at the load's worst
    std::size_t lyricLines = 0;     ///< the live song's after the load
};

LoadResult loadOnce(PluginProcessor& processor, const juce::MemoryBlock& blob)
{
    qo::bench::resetPeakMemory();
    const double before = qo::bench::residentMegabytes();
    const auto t0 = std::chrono::steady_clock::now();
    processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    PluginProcessorProbe::buildRequest(processor);
    const auto t1 = std::chrono::steady_clock::now();
    LoadResult result;
    result.seconds = std::chrono::duration<double>(t1 - t0).count();
    result.peakMegabytes = qo::bench::peakMegabytes() - before;
    result.lyricLines = qo::song::lyricLines(processor.getSong()).size();
    return result;
}

constexpr const char* kFirstLoadFlag = "--first-load";

/// Runs this program again to load the state in `path` once, and reads back
/// what the load cost. False when the child could not run.
bool firstLoadInAFreshProcess(const std::string& path, LoadResult& result)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return false;
    }
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        const char* args[] = { "QorvanePluginBench", kFirstLoadFlag, path.c_str(), nullptr };
        execv("/proc/self/exe", const_cast<char* const*>(args));
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0
           && std::sscanf(output.c_str(), "%lf %lf %zu", &result.seconds, &result.peakMegabytes, &result.lyricLines)
                  == 3;
}

/// The loads of one benchmark, summed up into its counters.
struct Loads {
    double seconds = 0.0;
    double peakMegabytes = 0.0;
    int count = 0;

    void add(benchmark::State& state, const LoadResult& result)
    {
        state.SetIterationTime(result.seconds);
        seconds += result.seconds;
        peakMegabytes = std::max(peakMegabytes, result.peakMegabytes);
        ++count;
    }

    void report(benchmark::State& state, const juce::MemoryBlock& blob, const char* label) const
    {
        const double stateMegabytes = static_cast<double>(blob.getSize()) / 1e6;
        state.counters["state_MB"] = stateMegabytes;
        state.counters["ms_per_MB"] = 1000.0 * seconds / std::max(count, 1) / stateMegabytes;
        state.counters["peak_MB"] = peakMegabytes;
        state.counters["peak_MB_per_MB"] = peakMegabytes / stateMegabytes;
        state.SetLabel(label);
    }
};

/// A song to load, with the lyric lines it must show once loaded.
struct Song {
    const char* label;
    std::function<qotest::SongShape()> shape;
};

bool refused(benchmark::State& state, const Song& song, std::size_t lyricLines)
{
    if (lyricLines == static_cast<std::size_t>(song.shape().lines))
        return false;
    state.SkipWithError((std::string(song.label) + ": refused by the state reader, not measured").c_str());
    return true;
}

void BM_FirstLoad(benchmark::State& state, const Song& song)
{
    const juce::MemoryBlock blob = qotest::songState(song.shape());
    const juce::TemporaryFile file(".state");
    if (!file.getFile().replaceWithData(blob.getData(), blob.getSize())) {
        state.SkipWithError("cannot write the state to a file");
        return;
    }
    const std::string path = file.getFile().getFullPathName().toStdString();
    Loads loads;
    for (auto _ : state) {
        LoadResult result;
        if (!firstLoadInAFreshProcess(path, result)) {
            state.SkipWithError("the fresh process did not load the state");
            return;
        }
        if (refused(state, song, result.lyricLines))
            return;
        loads.add(state, result);
    }
    loads.report(state, blob, song.label);
}

void BM_RepeatedLoad(benchmark::State& state, const Song& song)
{
    const juce::MemoryBlock blob = qotest::songState(song.shape());
    PluginProcessor processor;
    if (refused(state, song, loadOnce(processor, blob).lyricLines))
        return;
    Loads loads;
    for (auto _ : state)
        loads.add(state, loadOnce(processor, blob));
    loads.report(state, blob, song.label);
}

double secondsOf(const std::function<void()>& work)
{
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The song is loaded, then saved again and again; its loads are timed in
// the same process first, so that the two are compared on equal terms.
void BM_Save(benchmark::State& state, const Song& song)
{
    const juce::MemoryBlock blob = qotest::songState(song.shape());
    PluginProcessor processor;
    if (refused(state, song, loadOnce(processor, blob).lyricLines))
        return;
    constexpr int kLoads = 3;
    double loadSeconds = 0.0;
    for (int i = 0; i < kLoads; ++i)
        loadSeconds += loadOnce(processor, blob).seconds;
    loadSeconds /= kLoads;

    juce::MemoryBlock saved;
    double saveSeconds = 0.0;
    int saves = 0;
    for (auto _ : state) {
        const double seconds = secondsOf([&] { processor.getStateInformation(saved); });
        state.SetIterationTime(seconds);
        saveSeconds += seconds;
        ++saves;
    }
    saveSeconds /= std::max(saves, 1);
    const double savedMegabytes = static_cast<double>(saved.getSize()) / 1e6;
    state.counters["state_MB"] = savedMegabytes;
    state.counters["ms_per_MB"] = 1000.0 * saveSeconds / savedMegabytes;
    state.counters["load_ms"] = 1000.0 * loadSeconds;
    state.counters["save_per_load"] = saveSeconds / loadSeconds;
    state.SetLabel(song.label);
}

const Song kSongs[] = {
    { "128 lines", [] { return qotest::fullSong(128); } },
    { "largest sensible song, 10,000 lines", qotest::largestSensibleSong },
    { "2 MB of CJK lyrics, 128 lines", qotest::cjkSong },
    { "50,000 lines at the line bound", qotest::songAtTheLineBound },
    { "full lyrics box of the longest references", qotest::widestSong },
};

[[maybe_unused]] const bool registered = [] {
    for (const Song& song : kSongs) {
        benchmark::RegisterBenchmark((std::string("BM_FirstLoad/") + song.label).c_str(), BM_FirstLoad, song)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_RepeatedLoad/") + song.label).c_str(), BM_RepeatedLoad, song)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_Save/") + song.label).c_str(), BM_Save, song)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

int runFirstLoadIfAsked(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], kFirstLoadFlag) != 0)
        return -1;
    juce::MemoryBlock blob;
    if (!juce::File(juce::String::fromUTF8(argv[2])).loadFileAsData(blob))
        return 1;
    PluginProcessor processor;
    const LoadResult result = loadOnce(processor, blob);
    std::printf("%.9f %.3f %zu\n", result.seconds, result.peakMegabytes, result.lyricLines);
    return 0;
}
