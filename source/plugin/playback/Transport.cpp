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

double beatsPerBarOf(const HostPosition& p) noexcept
{
    return std::isfinite(p.beatsPerBar) && p.beatsPerBar > 0.0 ? p.beatsPerBar : kBeatsPerBar;
}

double wrapMargin(double rate) noexcept
{
    return (1.0 - 1e-6) * rate;
}

int32_t loopWrapIn(const TempoCurve& curve, double loopEnd, int32_t sampleCount) noexcept
{
    return loopWrapIn(curve, loopEnd, sampleCount, wrapMargin(curve.rateAt(loopEnd)));
}

int32_t loopWrapIn(const TempoCurve& curve, double loopEnd, int32_t sampleCount, double margin) noexcept
{
    const double from = loopEnd - margin;
    if (curve.beat >= from)
        return 0;
    if (sampleCount <= 0)
        return -1;
    const double at = std::ceil(curve.samplesTo(from));
    if (!(at < static_cast<double>(sampleCount)))
        return -1;
    return static_cast<int32_t>(std::max(at, 1.0));
}

} // namespace qo
