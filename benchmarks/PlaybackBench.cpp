// Audio-thread cost of the line player (eight voices sounding), of the
// host clock (a steady tempo, and a ramp reported by its start tempo with
// rounded beats, as Ardour reports it) and of the drum machine, per block at
// 48 kHz. The "rt%" counter is the CPU time of a
// block as a percentage of the block's duration.

#include "plugin/playback/DrumMachine.h"
#include "plugin/playback/HostClock.h"
#include "plugin/playback/LinePlayer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double kRate = 48000.0;

/// Eight lines sharing one long stereo take. Their phones are marked as
/// ending at the take's start, so no line cuts another: all eight sound
/// together, the worst case the player allows.
std::shared_ptr<qo::LineScore> eightLineScore()
{
    auto take = std::make_shared<qo::LineTake>();
    const size_t length = static_cast<size_t>(kRate * 60.0);
    take->channels.assign(2, std::vector<float>(length));
    for (size_t i = 0; i < length; ++i) {
        take->channels[0][i] = static_cast<float>((i % 97) / 97.0 - 0.5);
        take->channels[1][i] = static_cast<float>((i % 89) / 89.0 - 0.5);
    }
    take->peak = 0.5f;
    auto score = std::make_shared<qo::LineScore>();
    score->serial = 1;
    score->gain = 1.6f;
    for (int i = 0; i < 8; ++i) {
        qo::ScoreLine line;
        line.take = take;
        line.alt = take;
        score->lines.push_back(line);
    }
    return score;
}

int activeVoices(const qo::LinePlayer& player)
{
    int n = 0;
    for (const auto& v : player.voices)
        n += v.active ? 1 : 0;
    return n;
}

void startEight(qo::LinePlayer& player, const qo::LineScore& score, float* const* channels, int32_t block)
{
    player.prepare(kRate, 7200);
    player.baseKey = 0;
    std::vector<qo::KeyEvent> keys;
    // Keys 8 samples apart: closer than 1e-4 beat they would count as one
    // bar, and each new line would stop the one before.
    for (int k = 0; k < 8; ++k)
        keys.push_back({k * 8, k, true});
    qo::HostPosition stopped;
    player.process(&score, stopped, keys.data(), static_cast<int32_t>(keys.size()), channels, 2, block);
}

void setRealTimeShare(benchmark::State& state, int32_t block)
{
    // CPU time per iteration divided by the block's duration, in percent.
    state.counters["rt%"] = benchmark::Counter(block / kRate / 100.0, benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}

void BM_LinePlayerEightVoices(benchmark::State& state)
{
    const auto block = static_cast<int32_t>(state.range(0));
    const auto score = eightLineScore();
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* channels[2] = {left.data(), right.data()};
    qo::LinePlayer player;
    startEight(player, *score, channels, block);
    const qo::HostPosition stopped;
    int64_t restarts = 0;

    for (auto _ : state) {
        player.process(score.get(), stopped, nullptr, 0, channels, 2, block);
        benchmark::DoNotOptimize(left.data());
        if (activeVoices(player) < 8) {
            // The takes ran out: start them again, outside the timing.
            state.PauseTiming();
            startEight(player, *score, channels, block);
            ++restarts;
            state.ResumeTiming();
        }
    }
    state.counters["restarts"] = static_cast<double>(restarts);
    setRealTimeShare(state, block);
}
BENCHMARK(BM_LinePlayerEightVoices)->Arg(64)->Arg(512);

/// The host's position `beat` into a ramp from 120 bpm falling 1.25 bpm per
/// beat, as the host clock hands it on: or the same beats at a steady 120.
qo::HostPosition rampAt(double beat, bool ramp)
{
    qo::HostPosition pos;
    pos.playing = true;
    pos.ppq = beat;
    pos.bpm = ramp ? 120.0 - 1.25 * beat : 120.0;
    pos.bpmPerBeat = ramp ? -1.25 : 0.0;
    pos.move = qo::TransportMove::playsOn;
    return pos;
}

void BM_LinePlayerEightVoicesPlaying(benchmark::State& state)
{
    // Eight lines keyed on eight bars, all sounding, while the host plays a
    // steady tempo or a ramp: along a ramp every voice's place is worked
    // out on the tempo curve.
    const auto block = static_cast<int32_t>(state.range(0));
    const bool ramp = state.range(1) != 0;
    const auto score = eightLineScore();
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* channels[2] = {left.data(), right.data()};
    qo::LinePlayer player;
    double beat = 0.0;
    auto start = [&] {
        player.prepare(kRate, 7200);
        player.baseKey = 0;
        std::vector<float> l(4800), r(4800);
        float* c[2] = {l.data(), r.data()};
        beat = 0.0;
        for (int k = 0; k < 8; ++k) {
            // A key just before bar k + 1, in a block of its own.
            beat = 4.0 * k + 3.9;
            const qo::KeyEvent key{0, k, true};
            player.process(score.get(), rampAt(beat, ramp), &key, 1, c, 2, 4800);
        }
        beat = qo::TempoCurve::of(rampAt(beat, ramp), kRate).beatAfter(4800);
    };
    start();
    int64_t restarts = 0;
    for (auto _ : state) {
        const qo::HostPosition pos = rampAt(beat, ramp);
        player.process(score.get(), pos, nullptr, 0, channels, 2, block);
        benchmark::DoNotOptimize(left.data());
        beat = qo::TempoCurve::of(pos, kRate).beatAfter(block);
        if (activeVoices(player) < 8 || beat > 64.0) {
            state.PauseTiming();
            start();
            ++restarts;
            state.ResumeTiming();
        }
    }
    state.counters["restarts"] = static_cast<double>(restarts);
    setRealTimeShare(state, block);
}
BENCHMARK(BM_LinePlayerEightVoicesPlaying)->ArgNames({"block", "ramp"})->ArgsProduct({{64, 512}, {0, 1}});

/// A host's report at 120 bpm, its beat rounded to 1/1920 as Ardour does,
/// or exact.
qo::HostPosition reportAt(double beat, int64_t sample, bool rounded)
{
    qo::HostPosition pos;
    pos.playing = true;
    pos.bpm = 120.0;
    pos.ppq = rounded ? std::round(beat * 1920.0) / 1920.0 : beat;
    pos.hasBarStart = true;
    pos.barStartPpq = std::floor(beat / 4.0) * 4.0;
    pos.hasTimeInSamples = true;
    pos.timeInSamples = sample;
    return pos;
}

void BM_HostClock(benchmark::State& state)
{
    const auto block = static_cast<int32_t>(state.range(0));
    const bool ramp = state.range(1) != 0;
    qo::HostClock clock;
    clock.prepare(kRate, 7200, true);
    // A ramp from 120 to 100 bpm over 16 beats, tempo linear in the beat,
    // played over and over (each restart is a locate); or 120 bpm steady.
    const double slope = ramp ? -20.0 / 16.0 : 0.0;
    double beat = 0.0;
    int64_t sample = 0;
    double sum = 0.0;
    for (auto _ : state) {
        sum += clock.process(reportAt(beat, sample, ramp), block).ppq;
        beat += block * (120.0 + slope * beat) / (kRate * 60.0);
        sample += block;
        if (beat >= 16.0)
            beat = 0.0;
    }
    benchmark::DoNotOptimize(sum);
    setRealTimeShare(state, block);
}
BENCHMARK(BM_HostClock)->ArgNames({"block", "ramp"})->ArgsProduct({{64, 512}, {0, 1}});

// The same ramp, reported as Ardour does (its start tempo, beats rounded),
// inside a loop over its 16 beats: each block the clock remembers the pass
// and hands on the beats the last pass put after the label.
void BM_HostClockLoopedRamp(benchmark::State& state)
{
    const auto block = static_cast<int32_t>(state.range(0));
    qo::HostClock clock;
    clock.prepare(kRate, 7200, true);
    const double slope = -20.0 / 16.0;
    double beat = 0.0;
    int64_t sample = 0;
    double sum = 0.0;
    for (auto _ : state) {
        qo::HostPosition pos = reportAt(beat, sample, true);
        pos.hasLoop = pos.looping = true;
        pos.loopStart = 0.0;
        pos.loopEnd = 16.0;
        const qo::HostPosition out = clock.process(pos, block);
        sum += out.ppq + out.pastCount;
        beat += block * (120.0 + slope * beat) / (kRate * 60.0);
        sample += block;
        if (beat >= 16.0)
            beat -= 16.0;
    }
    benchmark::DoNotOptimize(sum);
    setRealTimeShare(state, block);
}
BENCHMARK(BM_HostClockLoopedRamp)->ArgName("block")->Arg(64)->Arg(512);

// The clock's costliest block: a steep ramp up from a steady 120 bpm that a
// rounding host reports by its start tempo, a few readings after the beat
// left 120, when the ramp is fitted from the tempo it set out from. Each
// iteration plays the next block on a copy of the clock in that state.
void BM_HostClockRampFromHeldTempo(benchmark::State& state)
{
    const auto block = static_cast<int32_t>(state.range(0));
    constexpr double kSlope = 120.0; // bpm per beat, from beat 4
    auto beatAt = [](double seconds) {
        const double toRamp = 4.0 * 60.0 / 120.0;
        return seconds <= toRamp ? seconds * 2.0 : 4.0 + 120.0 / kSlope * std::expm1(kSlope * (seconds - toRamp) / 60.0);
    };
    auto at = [&](int64_t sample) {
        qo::HostPosition pos;
        pos.playing = true;
        pos.bpm = 120.0;
        pos.ppq = std::round(beatAt(static_cast<double>(sample) / kRate) * 1920.0) / 1920.0;
        pos.hasTimeInSamples = true;
        pos.timeInSamples = sample;
        return pos;
    };
    qo::HostClock clock;
    clock.prepare(kRate, 7200, true);
    int64_t sample = 0;
    // Into the ramp until the clock's tempo has left 120 for a few blocks.
    for (int off = 0; off < 3 && sample < static_cast<int64_t>(kRate * 10.0); sample += block)
        if (clock.process(at(sample), block).bpm != 120.0)
            ++off;
    const qo::HostPosition next = at(sample);
    double sum = 0.0;
    for (auto _ : state) {
        qo::HostClock copy = clock;
        sum += copy.process(next, block).ppq;
    }
    benchmark::DoNotOptimize(sum);
    setRealTimeShare(state, block);
}
BENCHMARK(BM_HostClockRampFromHeldTempo)->ArgName("block")->Arg(64)->Arg(512);

void BM_DrumMachine(benchmark::State& state)
{
    const auto block = static_cast<int32_t>(state.range(0));
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* channels[2] = {left.data(), right.data()};
    qo::DrumMachine drums;
    drums.prepare(kRate);
    // The busiest pattern, at its fastest tempo.
    const auto& pattern = qo::findDrumPattern("techno");
    const double samplesPerBeat = kRate * 60.0 / 140.0;
    double beat = 0.0;

    for (auto _ : state) {
        drums.process(pattern, true, beat, samplesPerBeat, 0.56, 0.5f, channels, 2, block);
        beat += block / samplesPerBeat;
        benchmark::DoNotOptimize(left.data());
    }
    setRealTimeShare(state, block);
}
BENCHMARK(BM_DrumMachine)->Arg(64)->Arg(512);

} // namespace
