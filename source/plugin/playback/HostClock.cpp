#include "plugin/playback/HostClock.h"

#include "dsp/Meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qo {

namespace {

/// The coarsest rounding of a musical position that is taken for noise: a
/// tick of the 1920-per-quarter grid hosts count in.
constexpr double kRoundingBeats = 1.0 / 1920.0;
/// Beats closer than this are one position.
constexpr double kBeatEpsilon = 1e-4;
/// Bar starts closer than this to the bar grid lie on it.
constexpr double kBarEpsilon = 1e-3;

} // namespace

void HostClock::prepare(double rate, int32_t latencySamples, bool positionsAtOutput) noexcept
{
    if (std::isfinite(rate) && rate > 0.0)
        sampleRate = rate;
    latency = latencySamples;
    atOutput = positionsAtOutput;
    running = false;
}

HostPosition HostClock::process(const HostPosition& reported, int32_t sampleCount) noexcept
{
    HostPosition pos = reported;
    if (!reported.playing || !std::isfinite(reported.ppq)) {
        // A position that is not a number is no position: the block plays as
        // if the host stood still.
        if (!std::isfinite(reported.ppq)) {
            pos.playing = false;
            pos.ppq = 0.0;
        }
        running = false;
        return pos;
    }

    const double bpm = playableTempo(reported.bpm);
    const double samplesPerBeat = sampleRate * 60.0 / bpm;
    // Where the block's MIDI lies: at the label, or one latency after it.
    const double shift = atOutput ? static_cast<double>(latency) : 0.0;
    double beat = reported.ppq + shift / samplesPerBeat;

    // A host that gives its sample position: at a steady tempo from the
    // start it names the exact beat, which a rounded position only
    // approximates. Taken only when the two agree within the rounding.
    if (reported.hasTimeInSamples) {
        const double exact = (static_cast<double>(reported.timeInSamples) + shift) / samplesPerBeat;
        if (std::fabs(exact - beat) <= kRoundingBeats)
            beat = exact;
    }

    // Playing on: the clock's own count holds unless the host really moved.
    const bool sameTempo = std::fabs(bpm - lastBpm) < 1e-9;
    const bool samplesContinue = !reported.hasTimeInSamples || !hadSampleTime
                                 || reported.timeInSamples == nextSample;
    if (running && sameTempo && samplesContinue
        && std::fabs(beat - nextBeat) <= kRoundingBeats + 2.0 / samplesPerBeat)
        beat = nextBeat;
    pos.ppq = beat;

    // The bar start: believed only when it lies at or before the position,
    // within one bar of the reported meter, and a whole number of bars (of
    // the meter it was last seen in) from the bar start used before.
    const double beatsPerBar =
        std::isfinite(pos.beatsPerBar) && pos.beatsPerBar > 0.0 ? pos.beatsPerBar : kBeatsPerBar;
    if (pos.hasBarStart) {
        bool believable = std::isfinite(pos.barStartPpq) && pos.barStartPpq <= beat + kBeatEpsilon
                          && beat - pos.barStartPpq < beatsPerBar - kBeatEpsilon;
        if (believable && hasLastBar) {
            const double bars = (pos.barStartPpq - lastBarStart) / lastBeatsPerBar;
            believable = std::fabs(bars - std::round(bars)) * lastBeatsPerBar < kBarEpsilon;
        }
        if (!believable)
            pos.barStartPpq = std::floor((beat + kBeatEpsilon) / beatsPerBar) * beatsPerBar;
        hasLastBar = true;
        lastBarStart = pos.barStartPpq;
        lastBeatsPerBar = beatsPerBar;
    }

    running = true;
    lastBpm = bpm;
    nextBeat = beat + sampleCount / samplesPerBeat;
    hadSampleTime = reported.hasTimeInSamples;
    // Saturated: a host may report a sample position at the end of the range.
    const int64_t count = std::max<int64_t>(sampleCount, 0);
    nextSample = reported.timeInSamples > std::numeric_limits<int64_t>::max() - count
                     ? std::numeric_limits<int64_t>::max()
                     : reported.timeInSamples + count;
    return pos;
}

} // namespace qo
