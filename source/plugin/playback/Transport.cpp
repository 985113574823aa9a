#include "plugin/playback/Transport.h"

#include "dsp/Meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

namespace {

/// The slope of the ramp that set out from the steady tempo `held` reports
/// and reaches `into`'s tempo on its beat in exactly the samples between
/// them; 0 where none does (`held` not steady, or the samples between them
/// more or fewer than any such ramp takes).
double rampFromHeldInto(const PastBeat& held, const PastBeat& into, double sampleRate) noexcept
{
    if (held.slope != 0.0 || !(held.rate > 0.0) || !(into.rate > 0.0) || held.rate == into.rate
        || !(into.beat > held.beat) || !(into.offset > held.offset) || !std::isfinite(held.beat + held.offset))
        return 0.0;
    const double samples = into.offset - held.offset;
    // Setting out later, the ramp is steeper and the held tempo lasts
    // longer: the samples move one way with where it set out, from the even
    // ramp's to the held tempo's.
    auto samplesFrom = [&](double setOut) {
        const double slope = (into.rate - held.rate) / (into.beat - setOut);
        return (setOut - held.beat) / held.rate
               + TempoCurve::along(setOut, held.rate, slope, sampleRate).samplesTo(into.beat);
    };
    double lo = held.beat;
    double hi = into.beat - 1e-9 * (into.beat - held.beat);
    const double gLo = samplesFrom(lo) - samples;
    const double gHi = samplesFrom(hi) - samples;
    if (!(std::isfinite(gLo) && std::isfinite(gHi)) || (gLo > 0.0) == (gHi > 0.0))
        return 0.0;
    for (int i = 0; i < 60 && hi - lo > kNoiseBeats; ++i) {
        const double mid = 0.5 * (lo + hi);
        ((samplesFrom(mid) - samples > 0.0) == (gLo > 0.0) ? lo : hi) = mid;
    }
    return (into.rate - held.rate) / (into.beat - 0.5 * (lo + hi));
}

} // namespace

double BeatSpan::offsetOf(double beat) const noexcept
{
    const double early = fromOffset + from.samplesTo(beat);
    if (!hasTo)
        return early;
    const double late = toOffset + to.samplesTo(beat);
    if (blended)
        return early + (beat - from.beat) / (to.beat - from.beat) * (late - early);
    return beat > meetBeat ? late : early;
}

double BeatSpan::beatAt(double offset) const noexcept
{
    const double early = from.beatAfter(offset - fromOffset);
    if (!hasTo)
        return early;
    const double late = to.beatAfter(offset - toOffset);
    if (blended)
        return early + (offset - fromOffset) / (toOffset - fromOffset) * (late - early);
    return offset > meetOffset ? late : early;
}

double BeatSpan::rampedBeatAt(double offset) const noexcept
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (!valid || !hasTo || blended || from.slope != 0.0 || to.slope != 0.0 || from.rate == to.rate
        || !(to.beat > from.beat) || !(toOffset > fromOffset))
        return none;
    const double samples = toOffset - fromOffset;
    const double t = offset - fromOffset;
    const double change = to.rate - from.rate;
    auto curveOf = [&](double beat, double rate, double slope) {
        return TempoCurve{beat, rate, slope, from.lowest, from.highest};
    };
    // Bisects `gap` (the samples a ramp takes past those between the two
    // reports, moving one way from `lo` to `hi`) for where it is none.
    auto solve = [&](auto gap, double lo, double hi, double& at) {
        const double gLo = gap(lo);
        const double gHi = gap(hi);
        if (!(std::isfinite(gLo) && std::isfinite(gHi)) || (gLo > 0.0) == (gHi > 0.0))
            return false;
        for (int i = 0; i < 60 && hi - lo > kNoiseBeats; ++i) {
            const double mid = 0.5 * (lo + hi);
            ((gap(mid) > 0.0) == (gLo > 0.0) ? lo : hi) = mid;
        }
        at = 0.5 * (lo + hi);
        return true;
    };
    const double lo = from.beat;
    const double hi = to.beat - 1e-9 * (to.beat - from.beat);
    double into = none;
    double setOut = 0.0;
    // Held at the earlier tempo, then a ramp that runs into the later one on
    // its beat.
    if (solve(
            [&](double s) {
                const TempoCurve ramp = curveOf(s, from.rate, change / (to.beat - s));
                return (s - from.beat) / from.rate + ramp.samplesTo(to.beat) - samples;
            },
            lo, hi, setOut)) {
        const double heldFor = (setOut - from.beat) / from.rate;
        into = t <= heldFor ? from.beat + from.rate * t
                            : curveOf(setOut, from.rate, change / (to.beat - setOut)).beatAfter(t - heldFor);
    }
    double outOf = none;
    double reached = 0.0;
    // A ramp that sets out from the earlier tempo at once and reaches the
    // later one before it, held from there.
    const double lo2 = from.beat + 1e-9 * (to.beat - from.beat);
    if (solve(
            [&](double e) {
                const TempoCurve ramp = curveOf(from.beat, from.rate, change / (e - from.beat));
                return ramp.samplesTo(e) + (to.beat - e) / to.rate - samples;
            },
            lo2, to.beat, reached)) {
        const TempoCurve ramp = curveOf(from.beat, from.rate, change / (reached - from.beat));
        const double rampFor = ramp.samplesTo(reached);
        outOf = t <= rampFor ? ramp.beatAfter(t) : reached + to.rate * (t - rampFor);
    }
    const double step = beatAt(offset);
    if (!std::isfinite(into))
        return outOf;
    if (!std::isfinite(outOf))
        return into;
    return std::fabs(into - step) >= std::fabs(outOf - step) ? into : outOf;
}

BeatSpan spanAround(const PastBeat* beats, int32_t count, double value, bool byBeat, double sampleRate) noexcept
{
    // The last past beat at or before `value` (a beat, or an offset from the
    // block's first sample), else the oldest, and the one after it.
    int32_t k = 0;
    for (int32_t i = 1; i < count; ++i) {
        const PastBeat& p = beats[static_cast<size_t>(i)];
        if ((byBeat ? p.beat : p.offset) <= value)
            k = i;
    }
    BeatSpan span;
    auto usable = [](const PastBeat& p) {
        return std::isfinite(p.beat) && std::isfinite(p.offset) && std::isfinite(p.slope) && p.rate > 0.0
               && std::isfinite(p.rate);
    };
    const PastBeat& a = beats[static_cast<size_t>(k)];
    if (!usable(a))
        return span;
    span.valid = true;
    span.from = TempoCurve::along(a.beat, a.rate, a.slope, sampleRate);
    span.fromOffset = a.offset;
    if (k + 1 >= count || (byBeat ? value < a.beat : value < a.offset))
        return span;
    PastBeat b = beats[static_cast<size_t>(k + 1)];
    if (!usable(b) || !(b.beat > a.beat) || !(b.offset > a.offset))
        return span;
    // A tempo that moved evenly along the beat from one report to the next
    // (inside a ramp the clock has yet to measure), or held steady (after a
    // ramp's end the clock still bent on), takes exactly the samples between
    // them: that ramp, or that tempo, is the curve.
    auto evenly = [&](const PastBeat& from, const PastBeat& to, double& slope) {
        slope = (to.rate - from.rate) / (to.beat - from.beat);
        const TempoCurve ramp = TempoCurve::along(from.beat, from.rate, slope, sampleRate);
        return std::fabs(from.offset + ramp.samplesTo(to.beat) - to.offset) < kEvenRampSamples;
    };
    double even = 0.0;
    if (evenly(a, b, even)) {
        span.from = TempoCurve::along(a.beat, a.rate, even, sampleRate);
        return span;
    }
    // The later report's slope is the one the clock knew then; the report
    // after it, joined to it evenly, shows the ramp it lay inside.
    if (b.slope == 0.0 && k + 2 < count) {
        const PastBeat& c = beats[static_cast<size_t>(k + 2)];
        double slope = 0.0;
        if (usable(c) && c.beat > b.beat && c.offset > b.offset && c.rate != b.rate && evenly(b, c, slope))
            b.slope = slope;
    }
    span.hasTo = true;
    span.to = TempoCurve::along(b.beat, b.rate, b.slope, sampleRate);
    span.toOffset = b.offset;
    // Each report runs on along its own curve until the two meet: where a
    // tempo changed between them, the samples between them and the tempos
    // they report say (exactly, for a step), and no report's tempo runs on
    // across a change that the next one shows. Two curves that do not meet
    // (the tempo went one way and back between them) are blended.
    auto gap = [&](double x) {
        return (span.fromOffset + span.from.samplesTo(x)) - (span.toOffset + span.to.samplesTo(x));
    };
    double lo = a.beat;
    double hi = b.beat;
    // A ramp that runs into the other report's tempo and holds it (or a
    // tempo held until a ramp sets out from it): the two curves touch where
    // their tempos meet, without crossing. Within a step of the host's grid
    // there: a ramp followed through beats rounded to it runs into the later
    // tempo that far off the later report's curve, and taken for a tempo
    // that went one way and back, the two reports would place nothing
    // between them.
    if (a.slope != b.slope) {
        const double touch = (b.rate - a.rate + a.slope * a.beat - b.slope * b.beat) / (a.slope - b.slope);
        const double touchWithin = std::max(kEvenRampSamples, kHostGridBeats / b.rate);
        if (touch > a.beat && touch < b.beat && std::fabs(gap(touch)) < touchWithin) {
            span.meetBeat = touch;
            span.meetOffset = span.fromOffset + span.from.samplesTo(touch);
            span.touched = true;
            return span;
        }
    }
    double gLo = 0.0;
    double gHi = 0.0;
    double aSlope = a.slope;
    double bSlope = b.slope;
    // Whether the two curves meet with these slopes (left in the span, with
    // their gaps, as tried).
    auto meetWith = [&](double fromSlope, double toSlope) {
        span.from = TempoCurve::along(a.beat, a.rate, fromSlope, sampleRate);
        span.to = TempoCurve::along(b.beat, b.rate, toSlope, sampleRate);
        gLo = gap(lo);
        gHi = gap(hi);
        if (!(std::isfinite(gLo) && std::isfinite(gHi)) || (gLo > 0.0 && gHi > 0.0) || (gLo < 0.0 && gHi < 0.0))
            return false;
        aSlope = fromSlope;
        bSlope = toSlope;
        return true;
    };
    bool met = meetWith(a.slope, b.slope);
    // The later report's slope is the clock's, measured from the reports
    // before it. Where along it the two do not meet, the later report may lie
    // past the end of a ramp the earlier one was inside, its tempo steady:
    // held steady, the two meet where the tempo changed between them.
    if (!met && b.slope != 0.0)
        met = meetWith(a.slope, 0.0);
    // Still apart, the tempo went past both reports' between them. Where
    // the earlier report lies inside a ramp that set out from a tempo held
    // before it (the report before it steady, at another tempo), the samples
    // between those two say where that ramp set out, and so its slope: it
    // ran on until the tempo stepped to the later report's.
    if (!met && k > 0 && a.slope == 0.0) {
        const double slope = rampFromHeldInto(beats[static_cast<size_t>(k - 1)], a, sampleRate);
        if (slope != 0.0)
            met = meetWith(slope, 0.0) || (b.slope != 0.0 && meetWith(slope, b.slope));
    }
    // Two steady tempos meet in one step.
    auto stepBetween = [&] {
        return (span.toOffset - span.fromOffset + a.beat / a.rate - b.beat / b.rate) / (1.0 / a.rate - 1.0 / b.rate);
    };
    // One that the beats put a hair outside them lies on the nearer: a beat
    // rounded to the host's grid just after a step (one remembered from a
    // rounding host's label) leaves the curves a few samples apart there.
    if (!met && a.slope == 0.0 && b.slope == 0.0 && a.rate != b.rate) {
        const double meet = stepBetween();
        if (meet > a.beat - kHostGridBeats && meet < b.beat + kHostGridBeats) {
            span.from = TempoCurve::along(a.beat, a.rate, 0.0, sampleRate);
            span.to = TempoCurve::along(b.beat, b.rate, 0.0, sampleRate);
            aSlope = bSlope = 0.0;
            met = true;
        }
    }
    if (!met) {
        span.from = TempoCurve::along(a.beat, a.rate, a.slope, sampleRate);
        span.to = TempoCurve::along(b.beat, b.rate, b.slope, sampleRate);
        span.blended = true;
        return span;
    }
    if (aSlope == 0.0 && bSlope == 0.0 && a.rate != b.rate) {
        lo = hi = std::clamp(stepBetween(), a.beat, b.beat);
    } else {
        const bool rising = gLo <= 0.0;
        for (int i = 0; i < 48 && hi - lo > kNoiseBeats; ++i) {
            const double mid = 0.5 * (lo + hi);
            if ((gap(mid) <= 0.0) == rising)
                lo = mid;
            else
                hi = mid;
        }
    }
    span.meetBeat = 0.5 * (lo + hi);
    span.meetOffset = span.fromOffset + span.from.samplesTo(span.meetBeat);
    return span;
}

} // namespace qo
