#include "plugin/playback/Transport.h"

#include "dsp/Meter.h"

#include <algorithm>
#include <cmath>

namespace qo {

TempoCurve TempoCurve::along(double beat, double rate, double slope, double sampleRate) noexcept
{
    return TempoCurve{beat, rate, slope, rateOf(kMinTempo, sampleRate), rateOf(kMaxTempo, sampleRate)};
}

TempoCurve TempoCurve::of(const HostPosition& position, double sampleRate) noexcept
{
    const double slope = std::isfinite(position.bpmPerBeat) ? rateOf(position.bpmPerBeat, sampleRate) : 0.0;
    return along(position.ppq, rateOf(playableTempo(position.bpm), sampleRate), slope, sampleRate);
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
    if (std::fabs(d) <= std::fabs(edgeBeats))
        return std::log1p(slope * d / rate) / slope;
    return std::log(edgeRate / rate) / slope + (d - edgeBeats) / edgeRate;
}

double TempoCurve::beatAfter(double samples) const noexcept
{
    if (slope == 0.0 || samples == 0.0)
        return beat + rate * samples;
    const double edgeRate = slope * samples > 0.0 ? highest : lowest;
    const double edgeSamples = std::log(edgeRate / rate) / slope;
    if (std::fabs(samples) <= std::fabs(edgeSamples))
        return beat + rate / slope * std::expm1(slope * samples);
    return beat + (edgeRate - rate) / slope + edgeRate * (samples - edgeSamples);
}

bool hasPlayableLoop(const HostPosition& p) noexcept
{
    return p.looping && p.hasLoop && std::isfinite(p.loopStart) && std::isfinite(p.loopEnd)
           && p.loopStart < p.loopEnd;
}

int32_t loopWrapIn(const TempoCurve& curve, double loopEnd, int32_t sampleCount) noexcept
{
    if (curve.beat >= loopEnd - kBeatEpsilon)
        return 0;
    // A loop end that the block's last beat reaches within the epsilon lies
    // on the edge between two blocks: a host that splits its blocks at the
    // loop's end ends one there, and the few samples of a beat known only
    // to the host's rounding never take a block's tail for the loop start.
    if (sampleCount <= 0 || curve.beatAfter(sampleCount) < loopEnd + kBeatEpsilon)
        return -1;
    // (The end itself a hair earlier: a beat that lands on it to the noise of
    // its arithmetic lies past it.)
    const double at = std::ceil(curve.samplesTo(loopEnd - kNoiseBeats));
    return static_cast<int32_t>(std::clamp(at, 1.0, static_cast<double>(sampleCount - 1)));
}

} // namespace qo
