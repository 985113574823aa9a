/*
 * Maps beats to samples and back along a tempo that changes linearly with the beat until it
 * reaches the lowest or highest tempo, then holds there.
 */
#include "plugin/playback/LinePlayer.h"

#include "dsp/Meter.h"

#include <algorithm>
#include <cmath>

namespace qo {

TempoCurve TempoCurve::along(double beat, double rate, double slope, double sampleRate) noexcept
{
    // Rates are beats per sample: 120 BPM at 48000 Hz is 1/24000.
    const double perBpm = 1.0 / (sampleRate * 60.0);
    return TempoCurve{beat, rate, slope, kMinTempo * perBpm, kMaxTempo * perBpm};
}

TempoCurve TempoCurve::of(const HostPosition& position, double sampleRate) noexcept
{
    const double perBpm = 1.0 / (sampleRate * 60.0);
    // A non-finite ramp counts as a steady tempo.
    const double slope = std::isfinite(position.bpmPerBeat) ? position.bpmPerBeat * perBpm : 0.0;
    return along(position.ppq, playableTempo(position.bpm) * perBpm, slope, sampleRate);
}

double TempoCurve::rateAt(double b) const noexcept
{
    return std::clamp(rate + slope * (b - beat), lowest, highest);
}

double TempoCurve::samplesTo(double b) const noexcept
{
    const double d = b - beat;
    if (slope == 0.0 || d == 0.0)
        return d / rate;
    // The rate at which the curve runs straight on, in the direction of b.
    const double edgeRate = slope * d > 0.0 ? highest : lowest;
    const double edgeBeats = (edgeRate - rate) / slope;
    // The integral of 1 / rate over the beats; log1p stays precise for a tiny slope.
    if (std::fabs(d) <= std::fabs(edgeBeats))
        return std::log1p(slope * d / rate) / slope;
    // The ramp's samples up to the edge, then the remaining beats at its constant rate.
    return std::log(edgeRate / rate) / slope + (d - edgeBeats) / edgeRate;
}

double TempoCurve::beatAfter(double samples) const noexcept
{
    if (slope == 0.0 || samples == 0.0)
        return beat + rate * samples;
    const double edgeRate = slope * samples > 0.0 ? highest : lowest;
    const double edgeSamples = std::log(edgeRate / rate) / slope;
    // A rate linear in beats is exponential in samples, so this inverts the logarithm in
    // samplesTo.
    if (std::fabs(samples) <= std::fabs(edgeSamples))
        return beat + rate / slope * std::expm1(slope * samples);
    return beat + (edgeRate - rate) / slope + edgeRate * (samples - edgeSamples);
}

} // namespace qo
