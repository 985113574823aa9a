#include "plugin/playback/HostClock.h"

#include "dsp/Meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qo {

namespace {

// Every allowance the clock makes, argued from what a host gets wrong.

/// How far a beat on the host's grid may lie from the truth (beats): half a
/// step of the coarsest grid allowed for.
constexpr double kRounding = kHostGridBeats / 2.0;
/// Hosts count ticks of 1/1920 quarter note. A beat within this many ticks
/// of a tick (floating-point noise of the host's own division) may have been
/// rounded to the grid; any other beat is taken as exact.
constexpr double kTicksPerBeat = 1920.0;
constexpr double kOnTickTicks = 1e-6;
/// Reported tempos this close (bpm) are one tempo: noise of the host's
/// arithmetic, not a change.
constexpr double kSameTempoBpm = 1e-9;
/// Bar starts closer than this (beats) to the bar grid lie on it: a host's
/// bar arithmetic in floating point or its rounding, about two ticks of
/// 1/1920, far below a sixteenth.
constexpr double kBarEpsilon = 1e-3;
/// Steady playing moves at least half and at most twice the rate the clock
/// holds or the host reports: anything outside is no tempo, but a move of
/// the transport.
constexpr double kSlowest = 0.5;
constexpr double kFastest = 2.0;
/// A ramp a host reports by its start tempo reaches up to four times that
/// tempo, or down to a quarter of it.
constexpr double kRampReach = 4.0;
/// The steepest ramp a song's tempo map is taken to have until the clock
/// has measured the curve: a tempo that doubles or halves within a bar of
/// four beats at 120 bpm, in bpm per beat.
constexpr double kSteepestBpmPerBeat = 30.0;
/// A measured curve steeper than this many times the steepest ramp is the
/// host's rounding, not its tempo map.
constexpr double kSteepestMeasured = 4.0;
/// Readings closer together than this (in seconds, and in samples at the
/// least) replace the newest: the rate is measured over spans long against
/// the host's rounding, which a lower sample rate does not shrink.
constexpr double kReadingSeconds = 512.0 / 48000.0;
constexpr double kReadingSamples = 512.0;
/// The rate is measured over this many seconds before the newest reading:
/// long enough to see through the rounding, short enough to follow a ramp.
constexpr double kRateSeconds = 0.7;
/// A curve (a ramp's beat bends as its tempo changes) is fitted through at
/// least `kFewestCurveReadings` readings spanning at least `kCurveSeconds`,
/// else a straight line. Through fewer than `kCurveReadings` its bend may
/// still follow the rounding as much as the ramp: the clock follows it (in
/// long blocks a steep ramp holds only a few labels, and a straight line
/// through them lags its bend by far more), but takes it as measured, to
/// the rounding of its readings, only once that many stand behind it.
constexpr int kCurveReadings = 5;
constexpr int kFewestCurveReadings = 3;
constexpr double kCurveSeconds = 0.1;
/// A fitted curve's bend is corrected for the cube a ramp adds while the
/// rate changes across its readings by no more than this times its value
/// at the newest.
constexpr double kCubeReach = 1.5;
/// A ramp fitted from the held tempo it set out from may be this many times
/// steeper than a free curve: with its start tempo known, its bend is the
/// ramp's, not the readings' rounding.
constexpr double kSteepestFromHeld = 2.0;
/// Through three readings off the held tempo or more, the readings measure
/// the ramp's slope themselves, and it may be this many times steeper: a
/// ramp into a bar line may climb by a hundred bpm in a fraction of a beat.
constexpr double kSteepestFromHeldMeasured = 3.0;
/// One reading this many roundings (half steps of the host's grid) off the
/// held tempo shows a ramp by itself: nearer, its rounding may be most of
/// what it shows.
constexpr double kOffHeldRoundings = 8.0;
/// A reported tempo that failed to explain the beats is believed again once
/// it has explained this many readings over half the rate's span: a host
/// that nudged its position, or ended a ramp without a new tempo.
constexpr int kTrustReadings = 8;
/// A line fitted through fewer readings than this follows the rounding of
/// one reading too closely to tell a rate; the clock then holds its own.
constexpr int kLineReadings = 2;
/// Two spans of a reported tempo's change per beat agree within this part
/// of the larger, and this many bpm per beat: a host's tempo arithmetic.
constexpr double kSlopeAgreement = 0.25;
constexpr double kSlopeNoiseBpmPerBeat = 0.5;

/// Beats a loop's last pass put this many ticks off the clock's curve show
/// a change of tempo ahead: more than the rounding of the labels of two
/// passes leaves.
constexpr double kAheadTicks = 1.5;
/// And of those it put before the label, at most this many are handed on.
constexpr int kPassBeatsBehind = 8;

/// A label lies inside the loop from its start on, and up to a grid step
/// past its end: a host that rounds its beat may round a label just before
/// the end up onto it (it labels its wrap with the loop start).
bool labelInsideLoop(double label, const HostPosition& reported) noexcept
{
    return label >= reported.loopStart - kBeatEpsilon && label < reported.loopEnd + kHostGridBeats;
}

} // namespace

void HostClock::prepare(double newRate, int32_t latencySamples, bool positionsAtOutput) noexcept
{
    if (std::isfinite(newRate) && newRate > 0.0)
        sampleRate = newRate;
    latency = latencySamples;
    atOutput = positionsAtOutput;
    running = false;
    exactHost = false;
    fineGrid = false;
    // (The passes remembered were counted in samples at the old rate.)
    passStartKnown = false;
    lastPassBeatCount = 0;
    // The readings a latency back reach where a block is heard, at any rate.
    readingSpacing = std::max(
        {kReadingSamples, kReadingSeconds * sampleRate, static_cast<double>(latency) / (kPastBeats - 2)});
}

TempoCurve HostClock::curve() const noexcept
{
    return TempoCurve::along(beat, rate, slope, sampleRate);
}

HostPosition HostClock::process(const HostPosition& reported, int32_t sampleCount) noexcept
{
    HostPosition pos = reported;
    pos.bpmPerBeat = 0.0;
    pos.beatUncertainty = 0.0;
    pos.uncertainty = BeatUncertainty{};
    pos.move = TransportMove::unjudged;
    pos.wrapAt = -1;
    pos.past = nullptr;
    pos.pastCount = 0;
    pos.aheadCount = 0;
    if (!reported.playing || !std::isfinite(reported.ppq)) {
        // A position that is not a number is no position: the block plays as if
        // the host stood still.
        if (!std::isfinite(reported.ppq)) {
            pos.playing = false;
            pos.ppq = 0.0;
        }
        running = false;
        return pos;
    }

    const double bpm = playableTempo(reported.bpm);
    const double reportedRate = rateOf(bpm, sampleRate);
    double hostBeat = reported.ppq;
    const double ticks = reported.ppq * kTicksPerBeat;
    double rounding = std::fabs(ticks - std::round(ticks)) < kOnTickTicks ? kRounding : 0.0;
    // A host that has reported a beat off the grid reports its beats
    // exactly: one that happens to fall on a tick is no rounded one, and
    // nor were those it reported before (a tempo and block length that move
    // the beat by whole ticks keep it on the grid until the tempo changes).
    if (rounding == 0.0 && !exactHost) {
        exactHost = true;
        for (auto& r : readings)
            r.exact = true;
    }
    // A beat on an odd tick shows a grid of 1/1920, not the coarser one
    // allowed for: the host's beats lie half as far off the truth.
    if (rounding > 0.0 && std::fmod(std::fabs(std::round(ticks)), 2.0) == 1.0)
        fineGrid = true;
    // A sample position the same as the last block's is a host that counts
    // no samples: it says nothing of a locate, and the beats alone judge.
    // A block of no samples moves no host's position, so after one the
    // judgement of the block before it stands: a frozen position is no more
    // the exact beat of this label than it was of that one.
    const bool samplesFrozen = reported.hasTimeInSamples && hadSampleTime && reported.timeInSamples == lastSample
                               && (lastCount > 0 || samplesWereFrozen);
    // A host that gives its sample position: at a steady tempo from the
    // start it names the exact beat, which a rounded position only
    // approximates, and shows that the tempo it reports is the one it plays.
    // An exact beat needs no such help, and a frozen position names none.
    bool rateKnown = false;
    if (reported.hasTimeInSamples && !samplesFrozen) {
        const double exact = static_cast<double>(reported.timeInSamples) * reportedRate;
        if (std::fabs(exact - hostBeat) <= kRounding) {
            if (rounding > 0.0)
                hostBeat = exact;
            rounding = 0.0;
            rateKnown = true;
        }
    }

    bool samplesContinue = !reported.hasTimeInSamples || !hadSampleTime || samplesFrozen
                           || reported.timeInSamples == nextSample;
    bool moved = !running;
    bool labelWrapped = false;
    const double previousBeat = beat;
    if (running) {
        // Where the clock's curve puts this label, had the host played on.
        double reached = curve().beatAfter(lastCount);
        // A host that loops wrapped inside the last block, or right at its
        // end: the loop's jump lies behind (its sample position went back
        // with it), and this block plays on from the loop start.
        double reportedAdvance = reported.ppq - lastReportedBeat;
        labelWrapped = wrappedInside(reported, hostBeat, reached);
        if (labelWrapped) {
            shiftBy(reported.loopStart - reported.loopEnd);
            // A host's loop lasts a whole number of its samples, its beats
            // not quite: where the loop start lies after the wrap is known
            // to a sample either way, not to the beat the loop spans.
            lowOffset -= rate;
            highOffset += rate;
            // So the host's beat after the wrap may lie up to a sample short
            // of where a block that just passed the loop's end reached: the
            // beat went on, not back.
            reportedAdvance += reported.loopEnd - reported.loopStart + std::max(rate, reportedRate);
            reached = curve().beatAfter(lastCount);
            samplesContinue = true;
        }
        moved = !playsOn(hostBeat, reportedAdvance, reached, reportedRate, samplesContinue);
        if (!moved)
            playOn(hostBeat, reached, rounding, reportedRate, std::fabs(bpm - lastBpm) >= kSameTempoBpm,
                   labelWrapped);
    }
    if (moved)
        resync(hostBeat, rounding, reportedRate, rateKnown);

    // Where the block's MIDI lies: at the label, or one latency after it,
    // along the curve the host's beat moves on. A host looping at its output
    // reads the MIDI one latency ahead from the loop start once that passes
    // the loop's end.
    // Whatever curve the readings are fitted to, the host's beat at this label
    // lies within the label's rounding: a fit that a steep ramp bends away
    // from its newest reading is handed on from there. A host puts its beat
    // on a tick by rounding to the nearest one or by cutting off what lies
    // past the last: the truth lies at most half a tick before the label
    // and at most a tick after it. The clock itself keeps the fit, so that
    // it goes on seeing where the beat leaves it.
    TempoCurve c = curve();
    if (!tempoHolds && !moved) {
        const double tick = rounding > 0.0 ? 1.0 / kTicksPerBeat : 0.0;
        c.beat = std::clamp(c.beat, hostBeat - 0.5 * tick - kNoiseBeats, hostBeat + tick + kNoiseBeats);
    }
    rememberPass(labelWrapped, moved, previousBeat, reported, c);
    const int32_t n = std::max(sampleCount, 0);
    const double shift = atOutput ? static_cast<double>(latency) : 0.0;
    const double midiBeat = c.beatAfter(shift);
    const double midiRate = c.rateAt(midiBeat);
    TempoCurve midi = TempoCurve::along(midiBeat, midiRate, c.slope, sampleRate);
    // The loop wrap of the block's MIDI, judged here and nowhere else: while
    // the label lies inside the loop, MIDI at or past the loop's end has
    // wrapped to its start (a host looping at its output wraps its label
    // one latency after its MIDI). The wrap lies inside the block, on its
    // first sample (the last block's MIDI reached the loop's end: whether
    // the host split its block there or this label already wrapped), or in
    // a block still to come.
    // The host's wrap lies as far before where the curve reaches the loop's
    // end as the clock may read the beat late there, and as far after it as
    // the clock may read it early: the wrap is put at the earliest, and a
    // key up to the latest is sent at it.
    // While the reported tempo holds, the label itself lies anywhere in what
    // the readings leave open, which a loop's wrap widens by a sample.
    // And a ramp may end anywhere in the block, which the host reports only
    // after it: the beat then bends away from the curve, either way. The
    // wrap is put no more than a grid step early for it, but a key is sent
    // at it as far after as the bend may carry the host's wrap: a host
    // labelling at its output ends a ramp up to a latency before it says so.
    const BeatUncertainty u = uncertaintyFrom(-shift);
    const double open = tempoHolds ? 0.5 * std::max(highOffset - lowOffset, 0.0) : 0.0;
    const double reach = shift + n;
    const double rampEnds = 0.5 * std::fabs(slope) * midiRate * reach * reach;
    const double margin = wrapMargin(midiRate) + std::min(open + rampEnds + u.at(n), kHostGridBeats);
    pos.wrapReach =
        kWrapSamples + (margin + std::min(open + u.aheadAt(n), kHostGridBeats) + rampEnds) / midiRate;
    if (hasPlayableLoop(reported) && labelInsideLoop(beat, reported)) {
        const double length = reported.loopEnd - reported.loopStart;
        int32_t wrap = loopWrapIn(midi, reported.loopEnd, n, margin);
        // The last block wrapped, and the host's wrap may lie up to its
        // reach after that: a wrap within what is left of it is the same
        // one, which this label, read afresh, puts a hair short of the
        // loop's end again. The block's MIDI lies after it.
        if (!moved && wrap > 0 && wrap < wrapLeft)
            wrap = 0;
        if (wrap == 0)
            midi.beat -= length;
        if (wrap > 0)
            pos.wrapAt = wrap;
        // (Or the MIDI passed the loop's end between the blocks: a tempo
        // step the host reported carried it there, or, where a host labels
        // its blocks at their MIDI, the label wrapped.)
        else if (!moved
                 && (lastMidiEnd >= reported.loopEnd - lastWrapMargin || wrap == 0 || (labelWrapped && !atOutput))
                 && midi.beat < lastMidiEnd - 0.5 * length)
            pos.wrapAt = 0;
    }
    lastWrapMargin = margin;
    wrapLeft = pos.wrapAt >= 0 ? pos.wrapReach - (n - pos.wrapAt) : 0.0;
    pos.ppq = midi.beat;
    lastMidiEnd = midi.beatAfter(n);
    if (pos.wrapAt > 0)
        lastMidiEnd -= reported.loopEnd - reported.loopStart;
    // While the reported tempo holds steady, the players get it to the last
    // digit.
    const bool steady = tempoHolds && slope == 0.0;
    pos.bpm = steady ? bpm : bpmOf(midiRate, sampleRate);
    pos.bpmPerBeat = steady ? 0.0 : bpmOf(slope, sampleRate);
    pos.beatUncertainty = uncertaintyAfter(shift + n);
    pos.uncertainty = uncertaintyFrom(-shift);
    pos.move = moved ? TransportMove::moved : TransportMove::playsOn;
    // Where the block is heard: at the label of a host that labels at its
    // output, on the curve the players get; a latency back on the beats a
    // host that labels at its MIDI has already reported.
    if (!atOutput && latency > 0)
        pastBeats(pos);
    // Where it labels its blocks at their output, a bar line heard in the
    // block lies after its label; inside a loop, a tempo change before it
    // that the label does not report yet, the last pass has shown. (Not
    // while the block's MIDI lies in the next pass.)
    else if (atOutput && !moved && pos.wrapAt < 0 && pos.ppq >= c.beat)
        aheadBeats(pos, c, shift, n);
    // And where it reported a new tempo lately, the labels around that
    // change place what lies before it.
    if (atOutput && !moved && pos.wrapAt < 0 && pos.pastCount == 0)
        changeBeats(pos, c, shift);

    // The bar start: believed only when it lies at or before the position,
    // within one bar of the reported meter, and a whole number of bars (of
    // the meter it was last seen in) from the bar start used before. The
    // position may lie a grid step before the host's own.
    const double beatsPerBar = beatsPerBarOf(pos);
    if (pos.hasBarStart) {
        bool believable = std::isfinite(pos.barStartPpq) && pos.barStartPpq <= pos.ppq + kHostGridBeats
                          && pos.ppq - pos.barStartPpq < beatsPerBar - kBeatEpsilon;
        if (believable && hasLastBar) {
            const double bars = (pos.barStartPpq - lastBarStart) / lastBeatsPerBar;
            believable = std::fabs(bars - std::round(bars)) * lastBeatsPerBar < kBarEpsilon;
        }
        if (!believable)
            pos.barStartPpq = std::floor((pos.ppq + kHostGridBeats) / beatsPerBar) * beatsPerBar;
        hasLastBar = true;
        lastBarStart = pos.barStartPpq;
        lastBeatsPerBar = beatsPerBar;
    }

    running = true;
    lastBpm = bpm;
    lastCount = std::max(sampleCount, 0);
    lastBeat = hostBeat;
    lastReportedBeat = reported.ppq;
    lastSample = reported.timeInSamples;
    hadSampleTime = reported.hasTimeInSamples;
    samplesWereFrozen = samplesFrozen;
    // Saturated: a host may report a sample position at the end of the range.
    nextSample = reported.timeInSamples > std::numeric_limits<int64_t>::max() - lastCount
                     ? std::numeric_limits<int64_t>::max()
                     : reported.timeInSamples + lastCount;
    return pos;
}

bool HostClock::wrappedInside(const HostPosition& reported, double hostBeat, double reached) const noexcept
{
    if (!reported.looping || !reported.hasLoop || !std::isfinite(reported.loopStart)
        || !std::isfinite(reported.loopEnd) || !(reported.loopStart < reported.loopEnd))
        return false;
    // The last label lay inside the loop, its block reached the loop's end
    // (as far as the clock can tell: a tempo map that bent inside it
    // carries the beat off the curve by up to the steepest ramp's bend),
    // and this label lies inside the loop again, before where the last block
    // ended.
    const double couldReach = reached + offCurveAfter(lastCount);
    return labelInsideLoop(lastBeat, reported) && couldReach >= reported.loopEnd - lastWrapMargin
           && hostBeat >= reported.loopStart - kHostGridBeats && hostBeat < reported.loopEnd && hostBeat < lastBeat;
}

void HostClock::shiftBy(double beats) noexcept
{
    lastBeat += beats;
    beat += beats;
    lowOffset += beats;
    highOffset += beats;
    for (auto& r : readings)
        r.beat += beats;
    tempoAnchorBeat += beats;
}

bool HostClock::playsOn(double hostBeat, double reportedAdvance, double reached, double reportedRate,
                        bool samplesContinue) const noexcept
{
    // The host's own beat never goes back while it plays on, rounded or
    // not. The clock's corrections of it may (a beat it took from the
    // sample position, then the host's again), and are no move.
    if (reportedAdvance < -kNoiseBeats)
        return false;
    const double advance = hostBeat - lastBeat;
    // A sample position that does not continue is a locate, unless the beat
    // lands where the clock expected it to within the host's grid and what
    // the clock does not know of the tempo's bend over the block.
    if (!samplesContinue
        && std::fabs(hostBeat - reached) > kHostGridBeats + offCurveAfter(lastCount))
        return false;
    // Over the last block, and over the span of the readings kept, the host
    // moved about as far as some rate it could have carries it: the clock's
    // rate at either end of the block, or the rate the host reports now (a
    // tempo it changed within the block). Over many short blocks the span
    // shows a frozen or crawling position that one block's rounding hides.
    const double endRate = curve().rateAt(reached);
    // Or the rate the clock followed up to the block's label, where it
    // switched there to a tempo the host reports (a ramp it took for ended).
    const double before = readingCount >= 2 ? recent(1).rate : rate;
    const double low = std::min({rate, endRate, reportedRate, before});
    const double high = std::max({rate, endRate, reportedRate, before});
    // Until the clock has seen the host's beats move, the tempo it reports
    // may be a ramp's start tempo, as far off as the steepest ramp goes.
    const double slowFactor = rateSeen ? kSlowest : 1.0 / kRampReach;
    const double fastFactor = rateSeen ? kFastest : kRampReach;
    auto plausible = [&](double moved, double samples, double slow, double fast) {
        return moved <= fastFactor * fast * samples + kHostGridBeats
               && moved >= slowFactor * slow * samples - kHostGridBeats;
    };
    if (!plausible(advance, lastCount, low, high))
        return false;
    const Reading& first = oldest();
    const double span = elapsed + lastCount - first.at;
    double slowest = std::min(low, first.rate);
    double fastest = std::max(high, first.rate);
    if (plausible(hostBeat - first.beat, span, slowest, fastest))
        return true;
    // Else at any rate the clock held inside the span: a tempo step the host
    // reported there carried it faster or slower than the span's ends say.
    for (int k = 0; k < readingCount; ++k) {
        const double r = recent(k).rate;
        slowest = std::min(slowest, r);
        fastest = std::max(fastest, r);
    }
    return plausible(hostBeat - first.beat, span, slowest, fastest);
}

void HostClock::resync(double hostBeat, double rounding, double reportedRate, bool rateKnown) noexcept
{
    elapsed = 0.0;
    keptSlope = 0.0;
    sectionFrom = 0.0;
    switchedFrom = 0.0;
    fitFrom = 0.0;
    leftHeldTempo = false;
    followsRampFromHeld = false;
    tempoHolds = true;
    lowOffset = hostBeat - rounding;
    highOffset = hostBeat + rounding;
    heldFrom = 0.0;
    heldReadings = 1;
    exactReadings = rounding == 0.0 ? 1 : 0;
    exactFrom = 0.0;
    readingCount = 1;
    newestReading = 0;
    readings[0] = Reading{0.0, hostBeat, reportedRate, rounding == 0.0 || exactHost};
    beat = hostBeat;
    rate = reportedRate;
    slope = 0.0;
    anchorTempo(hostBeat, reportedRate, rounding == 0.0, true);
    // Nothing has been seen of the host's movement yet. A host that labels
    // its blocks at their MIDI, or reports its beat exactly, reports the
    // tempo at the label too, which only a ramp bends from there on: a key
    // is read from the block's own label. A host that labels at its output
    // and rounds its beat may report a tempo it does not play (a ramp's
    // start tempo), unless its sample position vouches for it. That tempo is
    // a guess, and a key is read late wherever the host moves slower than
    // the clock thinks, at worst at the slowest rate playing on allows.
    curveMeasured = rateKnown;
    const bool fromLabel = rateKnown || rounding == 0.0 || !atOutput;
    rateError = fromLabel ? 0.0 : reportedRate * (1.0 - kSlowest);
    rateSeen = fromLabel;
    measuredOver = 0.0;
}

void HostClock::playOn(double hostBeat, double predicted, double rounding, double reportedRate,
                       bool reportedChanged, bool labelWrapped) noexcept
{
    const TempoCurve before = curve();
    const double predictedRate = before.rateAt(predicted);
    elapsed += lastCount;

    // While the reported tempo explains every beat since `heldFrom`, each
    // within its rounding, the truth lies in the middle of what the readings
    // leave open: each block narrows it, whatever the first one's rounding.
    // A new reported tempo is believed from its first block (a host that
    // changes its tempo reports the new one), and must go on explaining the
    // beats. Once it explains them no longer, the clock follows the rate and
    // curve it measures, until the reported tempo has explained a run of
    // readings again (a host that nudged its position, or ended a ramp it
    // reported by its start tempo without a new tempo).
    const double offset = hostBeat - elapsed * reportedRate;
    if (reportedChanged) {
        keptSlope = 0.0;
        sectionFrom = elapsed;
        leftHeldTempo = false;
        followsRampFromHeld = false;
        tempoHolds = true;
        holdFrom(offset, rounding);
        // A host that reports its tempo afresh every block (the tempo at
        // each block's start, through a ramp) shows its rate by how little
        // each new tempo differs from the one the beat was moving at.
        const double moved = std::max<double>(lastCount, 1.0);
        rateError = std::min(rateError, std::fabs(reportedRate - predictedRate) + 2.0 * rounding / moved);
        rateSeen = true;
    } else {
        const double heldMiddle = 0.5 * (lowOffset + highOffset);
        lowOffset = std::max(lowOffset, offset - rounding);
        highOffset = std::min(highOffset, offset + rounding);
        if (lowOffset > highOffset + kNoiseBeats) {
            // A reported tempo that explained a few readings, over a span
            // long against their rounding, is the tempo a ramp the host
            // reports by its start tempo set out from: in long blocks after
            // a start, a ramp may begin within four labels.
            if (tempoHolds && rounding > 0.0 && heldReadings >= kFewestCurveReadings
                && elapsed - heldFrom >= kCurveSeconds * sampleRate && readingCount > 0) {
                leftHeldTempo = true;
                heldBriefly = heldReadings < kCurveReadings;
                heldOffset = heldMiddle;
                heldRate = reportedRate;
                onHeldCount = 0;
                for (int k = 0; k < readingCount && onHeldCount < kOnHeldReadings; ++k) {
                    const Reading& r = recent(k);
                    if (r.at < heldFrom || r.at < sectionFrom)
                        break;
                    onHeld[static_cast<size_t>(onHeldCount++)] = r;
                }
                firstOffHeld = elapsed;
            }
            tempoHolds = false;
            holdFrom(offset, rounding);
        }
    }
    ++heldReadings;
    if (rounding == 0.0 && exactReadings++ == 0)
        exactFrom = elapsed;
    // A beat further from a measured curve than its rounding and the
    // curve's own error allow has left it: the tempo map bent (a ramp began
    // or ended) since the last reading. The readings before it no longer
    // tell the curve; it is measured again from the last one on. Until it
    // is, the readings gather, however steep the new ramp.
    // A host that reports a ramp by its start tempo reports the tempo each
    // section of its map sets out at. Still reporting the same one, the
    // section the beat moved into began at that tempo: where a switch to it
    // somewhere between the two readings lands on this beat, the reported
    // tempo holds from here. Within the host's own rounding: from a host
    // known to round to the finer grid, a beat further past the switch at
    // the last reading than that shows the switch came before it.
    const double off = std::fabs(hostBeat - predicted);
    const double switchedAtLast = beat + reportedRate * lastCount;
    const double ownRounding = rounding > 0.0 ? gridRounding() : 0.0;
    const bool switchedBetween = !reportedChanged
                                 && hostBeat >= std::min(predicted, switchedAtLast) - ownRounding - kNoiseBeats
                                 && hostBeat <= std::max(predicted, switchedAtLast) + ownRounding + kNoiseBeats;
    auto measureAfresh = [&] {
        const Reading last = readings[static_cast<size_t>(newestReading)];
        readings[0] = last;
        readingCount = 1;
        newestReading = 0;
        curveMeasured = false;
        measuredOver = 0.0;
    };
    const double expected = 2.0 * kRounding + uncertaintyAfter(lastCount);
    if (!tempoHolds && curveMeasured && off > expected && readingCount > 1) {
        measureAfresh();
        // A beat only just off the curve is more likely a fit that lags the
        // end of a steep ramp still running, which the host reports afresh
        // where it ends: a fit quadratic in time misses the third-order bend
        // of a ramp linear in the beat, slope^2 rate n^3 / 6 over a block of
        // n samples, and, fitted over the readings before, by a few times
        // that.
        const double n = lastCount;
        // The curve's slope is kept for the readings that measure the next.
        const double thirdOrder = before.slope * before.slope * predictedRate * n * n * n / 6.0;
        // A host known to round to the finer grid leaves its beats half as
        // far off a curve they lie on: the first label past a step back to
        // the tempo it reports, a few ticks behind a long ramp's curve, is
        // that step, not the curve's lag.
        const bool justOff = off <= expected + 2.0 * gridRounding() + 8.0 * thirdOrder;
        if (switchedBetween && !justOff) {
            // Where the label just wrapped to the loop's start, the readings
            // before lie in the pass before, on a curve the loop's start
            // stepped away from: the curve is fitted from here on. So it is
            // where the reported tempo, run back from here, misses the last
            // reading by more than its rounding: that lies on the curve left.
            const Reading& last = readings[static_cast<size_t>(newestReading)];
            const double onReported = hostBeat - (elapsed - last.at) * reportedRate;
            if (labelWrapped || std::fabs(last.beat - onReported) > 2.0 * kRounding + kNoiseBeats)
                fitFrom = elapsed;
            tempoHolds = true;
            // (A label wrapped to the loop's start switched nothing: the
            // readings before it lie in the pass before and place nothing in
            // this one.)
            if (!labelWrapped)
                switchedFrom = elapsed;
            holdFrom(offset, rounding);
        } else if (justOff) {
            keptSlope = before.slope;
        }
    }
    // A ramp fitted from the tempo held before it knows its curve to about
    // a label's rounding over the span it was fitted on; its bend, less
    // well, past that span. A beat further off it than both allow, that a
    // switch to the reported tempo explains, is that switch (a ramp down
    // that ended in a step back to its start tempo). So is one off the line
    // through the few readings since the beat left such a ramp's curve,
    // which carries the ramp on: it knows the bend no better.
    if (!tempoHolds && (followsRampFromHeld || (leftHeldTempo && keptSlope != 0.0)) && switchedBetween
        && measuredOver > 0.0) {
        const double past = lastCount / measuredOver;
        if (off > (2.5 + 32.0 * past * past) * kRounding + rateError * lastCount) {
            measureAfresh();
            tempoHolds = true;
            switchedFrom = elapsed;
            holdFrom(offset, rounding);
        }
    }
    if (!tempoHolds && heldReadings >= kTrustReadings && elapsed - heldFrom >= 0.5 * kRateSeconds * sampleRate)
        tempoHolds = true;
    // Sooner, when the curve the clock follows can no longer explain what the
    // reported tempo does: a ramp reported by its start tempo that ended in a
    // step back to it. Readings that a tempo explains within their rounding
    // leave a rate that drifts from it as a ramp begins off by up to four
    // roundings over the window; more than that rules the curve out.
    if (!tempoHolds && heldReadings >= kLineReadings
        && std::fabs(predictedRate - reportedRate) * (elapsed - heldFrom) > 6.0 * kRounding)
        tempoHolds = true;
    keep(Reading{elapsed, hostBeat, rate, rounding == 0.0 || exactHost});

    const double lowest = before.lowest;
    const double highest = before.highest;
    const double steepest = rateOf(kSteepestMeasured * kSteepestBpmPerBeat, sampleRate);
    double fitted = 0.0;
    double fittedRate = 0.0;
    double fittedAcceleration = 0.0;
    double span = 0.0;
    int fittedOver = 0;
    if (tempoHolds) {
        keptSlope = 0.0;
        followsRampFromHeld = false;
        measureReportedSlope(hostBeat, reportedRate, rounding == 0.0);
    } else
        anchorTempo(hostBeat, reportedRate, rounding == 0.0, false);
    if (tempoHolds) {
        beat = 0.5 * (lowOffset + highOffset) + elapsed * reportedRate;
        rate = reportedRate;
        // The tempo the host reports at each label is the rate there; how it
        // moves with the beat is the curve on from it.
        slope = reportedSlope;
        // The reported tempo explained the beats over the window within
        // their rounding: it is off by no more than that allows. Two beats
        // off the host's grid, and so exact, show it to the last digit, bend
        // and all.
        const double window = elapsed - heldFrom;
        if (exactReadings >= 2 && elapsed > exactFrom) {
            rateError = std::min(rateError, kNoiseBeats / (elapsed - exactFrom));
            rateSeen = true;
            curveMeasured = true;
            measuredOver = window;
        } else if (heldReadings >= 2 && window > 0.0) {
            rateError = std::min(rateError, 2.0 * kRounding / window);
            rateSeen = true;
            curveMeasured = curveMeasured || heldReadings >= kCurveReadings;
            measuredOver = window;
        }
    } else {
        const bool line = fit(fitted, fittedRate, fittedAcceleration, span, fittedOver);
        const bool measured = line && fittedAcceleration != 0.0 && fittedOver >= kCurveReadings;
        // Where the readings do not measure a ramp's curve by themselves
        // (the first few since the beat left a held tempo, or since they
        // left the curve), or measure one steeper than a free curve may
        // bend, one that set out from that tempo is fitted from it on.
        const bool tooSteep = std::fabs(fittedAcceleration) > steepest * std::clamp(fittedRate, lowest, highest);
        double rampBeat = 0.0;
        double rampRate = 0.0;
        double rampSlope = 0.0;
        double rampSpan = 0.0;
        int rampOffHeld = 0;
        followsRampFromHeld = (!measured || tooSteep) && leftHeldTempo
                              && fitRampFromHeldTempo(rampBeat, rampRate, rampSlope, rampSpan, rampOffHeld);
        if (followsRampFromHeld) {
            keptSlope = 0.0;
            beat = rampBeat;
            rate = std::clamp(rampRate, lowest, highest);
            // Its slope is fitted with the tempo it set out from known:
            // steeper than rounding could make a free curve. From one or two
            // readings off that tempo, close together in short blocks, the
            // fit's slope is little more than a guess, and held to less.
            const double cap =
                (rampOffHeld >= kFewestCurveReadings ? kSteepestFromHeldMeasured : kSteepestFromHeld) * steepest;
            slope = std::clamp(rampSlope, -cap, cap);
            rateError = 2.0 * kRounding / rampSpan;
            rateSeen = true;
            curveMeasured = false;
            measuredOver = rampSpan;
        } else if (line) {
            beat = fitted;
            rate = std::clamp(fittedRate, lowest, highest);
            // A ramp's tempo moves linearly with the beat: its rate changes
            // per beat by the acceleration over the rate.
            slope = std::clamp(fittedAcceleration / rate, -steepest, steepest);
            // A line through the few readings since the beat only just left
            // a ramp's curve runs at the rate the ramp had halfway between
            // them: the ramp most likely runs on, and its rate at the newest
            // is that rate moved on by its slope over half the span.
            if (fittedAcceleration != 0.0)
                keptSlope = 0.0;
            else if (keptSlope != 0.0) {
                slope = keptSlope;
                rate = std::clamp(fittedRate * (1.0 + 0.5 * keptSlope * span), lowest, highest);
            }
            rateError = 2.0 * kRounding / span;
            rateSeen = true;
            curveMeasured = measured;
            measuredOver = span;
        } else {
            beat = predicted;
            rate = std::clamp(predictedRate, lowest, highest);
        }
    }
    readings[static_cast<size_t>(newestReading)].rate = rate;
    readings[static_cast<size_t>(newestReading)].slope = slope;
    readings[static_cast<size_t>(newestReading)].measured = curveMeasured;
    readings[static_cast<size_t>(newestReading)].fromHeld = followsRampFromHeld;
}

void HostClock::anchorTempo(double hostBeat, double reportedRate, bool exact, bool held) noexcept
{
    tempoAnchorAt = elapsed;
    tempoAnchorBeat = hostBeat;
    tempoAnchorRate = reportedRate;
    tempoAnchorExact = exact;
    tempoAnchorHeld = held;
    hasSpanSlope = false;
    reportedSlope = 0.0;
}

void HostClock::measureReportedSlope(double hostBeat, double reportedRate, bool exact) noexcept
{
    if (elapsed - tempoAnchorAt < readingSpacing || !(hostBeat > tempoAnchorBeat))
        return;
    const double s = (reportedRate - tempoAnchorRate) / (hostBeat - tempoAnchorBeat);
    const double steepest = rateOf(kSteepestMeasured * kSteepestBpmPerBeat, sampleRate);
    const double agreement =
        kSlopeAgreement * std::max(std::fabs(s), std::fabs(spanSlope)) + rateOf(kSlopeNoiseBpmPerBeat, sampleRate);
    // A steady tempo changes by nothing; a ramp by the same amount per beat
    // span after span; a step once, steeply, and never again. Two exact
    // reports that a tempo moving evenly along the beat joins to the sample
    // lie on one ramp: one span shows it (a step between them would not
    // join them so), which long blocks inside a short ramp need. Joined so,
    // the slope is the tempo map's however steep: no rounding made it.
    bool even = false;
    if (exact && tempoAnchorExact && s != 0.0) {
        const TempoCurve ramp = TempoCurve::along(tempoAnchorBeat, tempoAnchorRate, s, sampleRate);
        even = std::fabs(tempoAnchorAt + ramp.samplesTo(hostBeat) - elapsed) < kEvenRampSamples;
    }
    reportedSlope =
        even || (hasSpanSlope && std::fabs(s - spanSlope) <= agreement && std::fabs(s) <= steepest) ? s : 0.0;
    spanSlope = s;
    hasSpanSlope = tempoAnchorHeld;
    tempoAnchorAt = elapsed;
    tempoAnchorBeat = hostBeat;
    tempoAnchorRate = reportedRate;
    tempoAnchorExact = exact;
    tempoAnchorHeld = true;
}

double HostClock::gridRounding() const noexcept
{
    return fineGrid ? 0.5 * kRounding : kRounding;
}

void HostClock::holdFrom(double offset, double rounding) noexcept
{
    // The reported tempo is judged afresh from this reading on.
    lowOffset = offset - rounding;
    highOffset = offset + rounding;
    heldFrom = elapsed;
    heldReadings = 0;
    exactReadings = 0;
}

double HostClock::bendOver(double samples) const noexcept
{
    // How far the steepest ramp a tempo map is taken to have bends the beat
    // away from a straight line over `samples`.
    return 0.5 * rateOf(kSteepestBpmPerBeat, sampleRate) * rate * samples * samples;
}

double HostClock::offCurveAfter(double samples) const noexcept
{
    // How far the host's beat may lie from the clock's curve `samples` on:
    // what the clock does not know, the steepest ramp's bend, and the
    // curve's own bend, should the ramp it follows end inside them.
    return uncertaintyAfter(samples) + bendOver(samples) + 0.5 * std::fabs(slope) * rate * samples * samples;
}

BeatUncertainty HostClock::uncertaintyFrom(double label) const noexcept
{
    // How late a beat after the label may be read: the rate's own error
    // carried that far, and, until the curve is measured, the bend of the
    // steepest ramp over that reach and half what the rate was seen over (a
    // straight line through a bent beat meets it in the middle).
    BeatUncertainty u;
    u.label = label;
    u.perSample = rateError;
    // Until the rate has been seen at all, the host may also move faster
    // than it reports, up to the fastest rate playing on allows.
    u.perSampleAhead = rateSeen ? rateError : rate * (kFastest - 1.0);
    if (!curveMeasured) {
        u.bend = bendOver(1.0);
        u.reach = 0.5 * measuredOver;
        // Three readings or more that the reported tempo explained, each
        // within its rounding, leave no room for a ramp that bent the beat
        // away from it by more than a few roundings over the window, however
        // long that is: where the window is long, the bend's reach is what
        // such a ramp could have hidden in it.
        if (tempoHolds && heldReadings >= kFewestCurveReadings && u.bend > 0.0)
            u.reach = std::min(u.reach, std::sqrt(4.0 * kRounding / u.bend));
    }
    // Two readings, the curve the straight line through them: a key read
    // between them along it may lie where a ramp from the rate the clock
    // knew at the older one, reaching the line's average rate over them,
    // puts it. Such a ramp leaves the line by the rates' difference times
    // the samples to the older reading times the fraction of the span still
    // to go. (A host that reports its beats exactly hands the players the
    // readings themselves, and they read such a key between those.)
    if (!curveMeasured && !tempoHolds && readingCount == 2 && slope == 0.0) {
        const Reading& newer = recent(0);
        const Reading& older = recent(1);
        const double span = newer.at - older.at;
        if (span > 0.0 && !(newer.exact && older.exact)) {
            const double sag = (rate - older.rate) / span;
            u.lineFrom = label - span;
            (sag > 0.0 ? u.sagLate : u.sagAhead) = std::fabs(sag);
        }
    }
    return u;
}

double HostClock::uncertaintyAfter(double samples) const noexcept
{
    return uncertaintyFrom(0.0).at(samples);
}

void HostClock::pastBeats(HostPosition& pos) noexcept
{
    // The exact readings back to the last one at or before where the block
    // is heard, oldest first, and the one before it, which tells how the
    // tempo there was reached; none if a reading there was rounded (a
    // rounded beat tells less than the clock's curve).
    pos.past = past.data();
    pos.pastCount = 0;
    const double heard = elapsed - latency;
    int count = 0;
    for (; count < readingCount && count < kPastBeats; ++count) {
        const Reading& r = recent(count);
        if (!r.exact)
            return;
        if (r.at <= heard) {
            ++count;
            if (count < readingCount && count < kPastBeats && recent(count).exact)
                ++count;
            break;
        }
    }
    for (int k = count - 1; k >= 0; --k) {
        const Reading& r = recent(k);
        past[static_cast<size_t>(pos.pastCount++)] = PastBeat{r.at - elapsed, r.beat, r.rate, r.slope};
    }
}

void HostClock::rememberPass(bool labelWrapped, bool moved, double previousBeat, const HostPosition& reported,
                             const TempoCurve& label) noexcept
{
    // (Only a host that labels its blocks at their output is handed them.)
    if (!atOutput)
        return;
    // Another loop, or none, plays another map.
    const bool loops = hasPlayableLoop(reported) && reported.looping;
    if (!loops || reported.loopStart != passLoopStart || reported.loopEnd != passLoopEnd) {
        lastPassBeatCount = 0;
        passStartKnown = false;
        passLoopStart = reported.loopStart;
        passLoopEnd = reported.loopEnd;
        if (!loops)
            return;
    }
    // A pass begins where the label crosses the loop start: at the clock's
    // wrap, or on the way into the loop. After a move the pass under way is
    // no whole one. (Its beats are kept at the clock's own samples: only the
    // samples between two of them are ever used.)
    if (moved)
        passStartKnown = false;
    auto startPass = [&] {
        passRevisedAt = elapsed;
        passStartKnown = true;
        passBeatCount = 0;
        passSpacing = readingSpacing;
        lastPassFits = lastPassBeatCount >= 2;
        passFitFrom = false;
    };
    if (labelWrapped && !moved) {
        if (passStartKnown && passBeatCount >= 2) {
            std::copy_n(passBeats.begin(), passBeatCount, lastPassBeats.begin());
            lastPassBeatCount = passBeatCount;
        }
        startPass();
    } else if (!passStartKnown && !moved && previousBeat < reported.loopStart && label.beat >= reported.loopStart)
        startPass();
    if (!passStartKnown)
        return;
    // What the clock took of the tempo at a label is what it knew then; the
    // curve it now follows through the readings around that label, where
    // it explains the label within a tick, is what the labels after it
    // showed. Not before the readings it was fitted through, nor before a
    // ramp that set out from a held tempo left it: the labels that tempo
    // explained lie on it. (Once a spacing: the curve moves little sooner.)
    if (readingCount > 0 && elapsed - passRevisedAt >= passSpacing) {
        passRevisedAt = elapsed;
        double from = std::max(oldest().at, sectionFrom);
        if (leftHeldTempo && onHeldCount > 0)
            from = std::max(from, onHeld[0].at + 1.0);
        const TempoCurve now = curve();
        for (int i = passBeatCount - 1; i >= 0; --i) {
            PastBeat& k = passBeats[static_cast<size_t>(i)];
            if (k.offset < from)
                break;
            if (std::fabs(now.beatAfter(k.offset - elapsed) - k.beat) <= 1.0 / kTicksPerBeat) {
                k.rate = now.rateAt(k.beat);
                k.slope = now.slope;
            }
        }
    }
    if (label.beat < reported.loopStart || label.beat >= reported.loopEnd)
        return;
    // Each label as the clock took it, on from the last (a beat the clock
    // corrected back tells nothing new); a label closer than the spacing to
    // the one before the newest replaces the newest, and a full pass keeps
    // every other one, at twice the spacing: any loop fits.
    const PastBeat b{elapsed, label.beat, label.rate, label.slope};
    if (passBeatCount > 0) {
        const PastBeat& newest = passBeats[static_cast<size_t>(passBeatCount - 1)];
        if (!(b.beat > newest.beat && b.offset > newest.offset))
            return;
    }
    if (passBeatCount >= 2 && b.offset - passBeats[static_cast<size_t>(passBeatCount - 2)].offset < passSpacing) {
        passBeats[static_cast<size_t>(passBeatCount - 1)] = b;
        return;
    }
    if (passBeatCount == kPassBeats) {
        for (int i = 0; 2 * i < kPassBeats; ++i)
            passBeats[static_cast<size_t>(i)] = passBeats[static_cast<size_t>(2 * i)];
        passBeatCount = kPassBeats / 2;
        passSpacing *= 2.0;
    }
    passBeats[static_cast<size_t>(passBeatCount++)] = b;
}

void HostClock::aheadBeats(HostPosition& pos, const TempoCurve& label, double shift, int32_t n) noexcept
{
    if (!passStartKnown || !lastPassFits || lastPassBeatCount < 2 || label.beat < lastPassBeats[0].beat)
        return;
    // Where the last pass played this label's beat, and whether this pass
    // played the beats since the last label it was asked about in as many
    // samples: within the rounding of the labels of both passes. Further
    // off, the map changed: the last pass says nothing more of this one.
    // (Not whether it plays this beat as far from the wrap: where the wrap
    // lies, the clock knows only as well as its curve there, and a ramp
    // across the loop's end leaves it some ticks off.)
    // (The last remembered beat at or before the label, found by halving:
    // the beats of a pass only move on. The span around it needs the one
    // before it and two after it at most.)
    const auto* first = lastPassBeats.data();
    const auto* end = first + lastPassBeatCount;
    const int k = static_cast<int>(
        std::upper_bound(first, end, label.beat, [](double b, const PastBeat& p) { return b < p.beat; }) - first) - 1;
    const int from = std::max(k - 1, 0);
    const BeatSpan around =
        spanAround(first + from, std::min(lastPassBeatCount - from, 4), label.beat, true, sampleRate);
    if (!around.valid)
        return;
    const double there = around.offsetOf(label.beat);
    if (passFitFrom
        && !(std::fabs((elapsed - passFitAt) - (there - passFitThere))
             <= 3.0 / kTicksPerBeat / label.rate + 2.0 * kWrapSamples)) {
        lastPassFits = false;
        return;
    }
    passFitFrom = true;
    passFitAt = elapsed;
    passFitThere = there;
    // The beats the last pass played around the label, each as far from the
    // label as it lay then: those since the last label (a bar line the last
    // block's output passed may be placed only now), the label, and those
    // after it.
    int before = k;
    while (before > 0 && k - before < kPassBeatsBehind && lastPassBeats[static_cast<size_t>(before)].beat > lastBeat)
        --before;
    int count = 0;
    for (int i = before; i <= k; ++i) {
        const PastBeat& r = lastPassBeats[static_cast<size_t>(i)];
        if (r.beat < label.beat - kNoiseBeats)
            past[static_cast<size_t>(count++)] = PastBeat{r.offset - there - shift, r.beat, r.rate, r.slope};
    }
    const int behind = count;
    past[static_cast<size_t>(count++)] = PastBeat{-shift, label.beat, label.rate, label.slope};
    for (int i = k + 1; i < lastPassBeatCount && count < kPastBeats; ++i) {
        const PastBeat& r = lastPassBeats[static_cast<size_t>(i)];
        if (r.beat > label.beat + kNoiseBeats)
            past[static_cast<size_t>(count++)] = PastBeat{r.offset - there - shift, r.beat, r.rate, r.slope};
    }
    if (count < behind + 2)
        return;
    // Only where the last pass tells what the clock's curve does not: a
    // change of tempo ahead, or one behind that it has yet to follow. Where
    // the two agree within the rounding of a label, the curve, measured in
    // this pass, is the closer.
    bool differs = false;
    for (int i = 0; i < count && !differs; ++i) {
        const PastBeat& r = past[static_cast<size_t>(i)];
        differs = std::fabs(-shift + label.samplesTo(r.beat) - r.offset) > kAheadTicks / kTicksPerBeat / label.rate;
        if (r.offset > n)
            break;
    }
    if (!differs)
        return;
    pos.past = past.data();
    pos.pastCount = count;
    pos.aheadCount = count - behind - 1;
}

void HostClock::changeBeats(HostPosition& pos, const TempoCurve& label, double shift) noexcept
{
    // A key the players still hold back may lie before the label at which
    // the host reported a new tempo, or at which the beat switched back to
    // the tempo it reports, the one the clock's curve follows: run back
    // across the change, that curve misplaces it. The labels around the
    // change place it, the samples between them telling where their tempos
    // meet: from the last label before the change (on a curve the clock had
    // measured, or on a ramp it fitted from the tempo held before it) to the
    // newest. Handed on for the bar and a half after the change in which
    // such a key may wait.
    const double changedFrom = std::max(sectionFrom, switchedFrom);
    if (!(changedFrom > 0.0))
        return;
    int count = 0;
    while (count < readingCount && count < kPastBeats && recent(count).at >= changedFrom)
        ++count;
    if (count == 0 || count >= readingCount || count >= kPastBeats)
        return;
    const Reading& before = recent(count);
    if (!(before.measured || before.fromHeld) || label.beat - before.beat > 1.5 * beatsPerBarOf(pos))
        return;
    ++count;
    for (int k = count - 1; k > 0; --k) {
        const Reading& r = recent(k);
        past[static_cast<size_t>(count - 1 - k)] = PastBeat{r.at - elapsed - shift, r.beat, r.rate, r.slope};
    }
    // The block's own label where the clock's curve puts it: from there on,
    // bar lines are placed as they would be without the labels before it,
    // whose beats are rounded.
    past[static_cast<size_t>(count - 1)] = PastBeat{-shift, label.beat, label.rate, label.slope};
    // Only where the curves of the labels around the change meet between
    // them: where they do not, the tempo went one way and back, and the
    // curve the host reported since, run back to where its section began, is
    // the nearer.
    const BeatSpan around = spanAround(past.data(), 2, 0.5 * (past[0].beat + past[1].beat), true, sampleRate);
    if (!around.valid || !around.hasTo || around.blended)
        return;
    pos.past = past.data();
    pos.pastCount = count;
}

void HostClock::keep(const Reading& reading) noexcept
{
    if (readingCount >= 2) {
        const int before = (newestReading + kReadings - 1) % kReadings;
        // (Not the first reading off a held tempo: it tells where a ramp
        // from that tempo set out.)
        const Reading& newest = readings[static_cast<size_t>(newestReading)];
        if (newest.at - readings[static_cast<size_t>(before)].at < readingSpacing
            && !(leftHeldTempo && newest.at == firstOffHeld)) {
            readings[static_cast<size_t>(newestReading)] = reading;
            return;
        }
    }
    newestReading = (newestReading + 1) % kReadings;
    readings[static_cast<size_t>(newestReading)] = reading;
    readingCount = std::min(readingCount + 1, kReadings);
}

const HostClock::Reading& HostClock::recent(int k) const noexcept
{
    return readings[static_cast<size_t>((newestReading + kReadings - k) % kReadings)];
}

const HostClock::Reading& HostClock::oldest() const noexcept
{
    const int first = (newestReading + kReadings - (readingCount - 1)) % kReadings;
    return readings[static_cast<size_t>(first)];
}

bool HostClock::fitRampFromHeldTempo(double& fitted, double& fittedRate, double& fittedSlope, double& span,
                                     int& offHeldCount) const noexcept
{
    // A ramp linear in the beat that sets out from the held tempo r0 at
    // sample ts, at q (rate per beat), runs ahead of the held line by
    // (r0 / q) (e^(q t) - 1) - r0 t, t samples on. The readings since the
    // beat left the line, and the last few it explained, tell ts and q: for
    // each ts the q that fits them best, and the ts that fits best of all.
    // Only the first readings of a ramp need it, so it may cost a little
    // more than the free fit.
    const double r0 = heldRate;
    // One step of the host's grid: rounded to the nearest tick or cut off at
    // the last, its readings of one curve lie within a step of each other.
    const double grid = 2.0 * gridRounding();
    offHeldCount = 0;
    if (!(r0 > 0.0) || readingCount < 1 || onHeldCount < 1)
        return false;
    auto ahead = [r0](double q, double t) {
        if (t <= 0.0)
            return 0.0;
        const double x = q * t;
        return std::fabs(x) < 1e-6 ? r0 * q * t * t * (0.5 + x / 6.0) : r0 / q * std::expm1(x) - r0 * t;
    };
    std::array<double, kReadings + kOnHeldReadings> at{};
    std::array<double, kReadings + kOnHeldReadings> off{};
    int count = 0;
    for (int k = 0; k < readingCount; ++k) {
        const Reading& r = recent(k);
        if (r.at < firstOffHeld || r.at < sectionFrom)
            break;
        at[static_cast<size_t>(count)] = r.at;
        off[static_cast<size_t>(count)] = r.beat - (heldOffset + r.at * r0);
        ++count;
    }
    // Since the readings last left a curve and were measured afresh, only
    // enough of them to show that curve. One reading off a tempo held only
    // briefly shows no ramp: it tells a ramp's start and slope apart no
    // better than a ramp from a tempo held long does, and the held line's
    // own place less well; two readings apart do.
    if (count < 1 || (at[static_cast<size_t>(count - 1)] > firstOffHeld && count < kFewestCurveReadings)
        || (count == 1 && std::fabs(off[0]) < kOffHeldRoundings * 0.5 * grid)
        || (heldBriefly && at[0] - at[static_cast<size_t>(count - 1)] < readingSpacing))
        return false;
    const int offHeld = count;
    offHeldCount = offHeld;
    const double newest = at[0];
    for (int k = 0; k < onHeldCount; ++k) {
        const Reading& r = onHeld[static_cast<size_t>(k)];
        at[static_cast<size_t>(count)] = r.at;
        off[static_cast<size_t>(count)] = r.beat - (heldOffset + r.at * r0);
        ++count;
    }
    const double lastOn = onHeld[0].at;
    const double oldestOn = onHeld[static_cast<size_t>(onHeldCount - 1)].at;
    // The held line itself is known only to its readings' rounding: it may
    // sit a little higher or lower (c), which the readings tell with the
    // rest. For each ts, c and q by least squares: first on the bend near
    // its start, r0 q t^2 / 2, then by Newton's steps on the whole curve.
    struct Fit {
        double q = 0.0;
        double c = 0.0;
        double e = std::numeric_limits<double>::infinity();
        double worst = std::numeric_limits<double>::infinity();
        double spread = std::numeric_limits<double>::infinity();
    };
    // A curve explains the readings that it leaves within one step of each
    // other.
    auto explains = [grid](const Fit& f) { return f.spread <= grid + kNoiseBeats; };
    auto fitFrom = [&](double ts) {
        Fit f;
        double n = 0.0, sa = 0.0, saa = 0.0, sy = 0.0, say = 0.0;
        for (int i = 0; i < count; ++i) {
            const double t = std::max(at[static_cast<size_t>(i)] - ts, 0.0);
            const double a = 0.5 * r0 * t * t;
            const double y = off[static_cast<size_t>(i)];
            n += 1.0;
            sa += a;
            saa += a * a;
            sy += y;
            say += a * y;
        }
        const double det = n * saa - sa * sa;
        if (!(det > 0.0))
            return f;
        f.q = (n * say - sa * sy) / det;
        for (int step = 0; step < 3; ++step) {
            const double h = std::max(std::fabs(f.q) * 1e-4, 1e-15);
            double m = 0.0, md = 0.0, mdd = 0.0, mdy = 0.0, my = 0.0;
            for (int i = 0; i < count; ++i) {
                const double t = at[static_cast<size_t>(i)] - ts;
                const double g = ahead(f.q, t);
                const double d = (ahead(f.q + h, t) - g) / h;
                const double y = off[static_cast<size_t>(i)] - g;
                m += 1.0;
                md += d;
                mdd += d * d;
                mdy += d * y;
                my += y;
            }
            const double dd = m * mdd - md * md;
            if (!(dd > 0.0))
                break;
            f.q += (m * mdy - md * my) / dd;
        }
        double e = 0.0;
        double c = 0.0;
        double worst = 0.0;
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (int i = 0; i < count; ++i)
            c += off[static_cast<size_t>(i)] - ahead(f.q, at[static_cast<size_t>(i)] - ts);
        c /= count;
        for (int i = 0; i < count; ++i) {
            const double d = off[static_cast<size_t>(i)] - c - ahead(f.q, at[static_cast<size_t>(i)] - ts);
            e += d * d;
            worst = std::max(worst, std::fabs(d));
            low = std::min(low, d);
            high = std::max(high, d);
        }
        f.c = c;
        f.worst = worst;
        f.spread = high - low;
        f.e = e;
        return f;
    };
    double lo = std::min(oldestOn, lastOn - (firstOffHeld - lastOn));
    double hi = firstOffHeld;
    double bestTs = hi;
    Fit best;
    if (offHeld == 1) {
        // One reading off the line tells how far the ramp has come, not where
        // it set out: steeper from later, gentler from earlier. The gentlest
        // that the readings on the line allow, each within its rounding,
        // never runs ahead of the ramp, and lags it less than the straight
        // line through the last two readings. Where the last reading on the
        // line is already a little off it, a ramp set out too late misses
        // it as one set out too early misses the reading off the line: the
        // starts the readings allow lie between, so they are looked for from
        // the earliest on, not from the latest back (a scan and its halvings
        // fit no more often than the search below does).
        // Each start is tried at its least-squares slope, which may leave
        // the readings a little further apart than another slope from there
        // would: where no start leaves them within a step, the allowance of
        // the coarser grid decides. One scan serves both: it stops at the
        // first start that leaves the readings within a step, and notes the
        // first that leaves them within the coarser rounding on the way.
        constexpr int kScan = 32;
        auto within = [](const Fit& f) { return f.worst <= kRounding; };
        int firstExplained = -1;
        int firstWithin = -1;
        auto startAt = [&](int i) { return lo + (firstOffHeld - lo) * i / kScan; };
        for (int i = 0; i < kScan && firstExplained < 0; ++i) {
            const Fit f = fitFrom(startAt(i));
            if (explains(f))
                firstExplained = i;
            else if (firstWithin < 0 && within(f))
                firstWithin = i;
        }
        auto earliest = [&](auto&& allows, int first) {
            if (first == 0)
                return lo;
            double early = startAt(first - 1);
            double late = startAt(first);
            for (int step = 0; step < 16; ++step) {
                const double mid = 0.5 * (early + late);
                (allows(fitFrom(mid)) ? late : early) = mid;
            }
            return late;
        };
        double late = lo;
        if (firstExplained >= 0)
            late = earliest(explains, firstExplained);
        else if (firstWithin >= 0)
            late = earliest(within, firstWithin);
        else
            return false;
        bestTs = late;
        best = fitFrom(late);
    }
    for (int pass = 0; pass < 2 && offHeld > 1; ++pass) {
        constexpr int kSteps = 24;
        for (int i = 0; i <= kSteps; ++i) {
            const double ts = lo + (hi - lo) * i / kSteps;
            const Fit f = fitFrom(ts);
            if (f.e < best.e) {
                best = f;
                bestTs = ts;
            }
        }
        const double w = (hi - lo) / kSteps;
        lo = bestTs - w;
        hi = std::min(bestTs + w, firstOffHeld);
    }
    // Only a curve that explains every reading within its rounding.
    if (!std::isfinite(best.e) || best.e > count * kRounding * kRounding)
        return false;
    const double t = newest - bestTs;
    fitted = heldOffset + best.c + newest * r0 + ahead(best.q, t);
    fittedRate = r0 * std::exp(best.q * t);
    fittedSlope = best.q;
    span = newest - lastOn;
    return std::isfinite(fitted) && std::isfinite(fittedRate) && fittedRate > 0.0;
}

bool HostClock::fit(double& fitted, double& fittedRate, double& fittedAcceleration, double& span,
                    int& fittedOver) const noexcept
{
    // Least squares through the recent readings, on axes centred on the
    // newest so that hours into a song lose no precision: a curve (a ramp's
    // beat bends as its tempo changes) once there are enough readings over
    // a long enough span, else a straight line. Long blocks leave few
    // readings in the window; it then reaches back far enough to hold them,
    // though never past the host's last new tempo.
    // `fittedOver` gets the count of readings the fit went through.
    const Reading& newest = readings[static_cast<size_t>(newestReading)];
    const double reach = kRateSeconds * sampleRate;
    double s[5] = {};
    double sy[3] = {};
    int used = 0;
    span = 0.0;
    for (int k = 0; k < readingCount; ++k) {
        const Reading& r = recent(k);
        if ((newest.at - r.at > reach && used >= kCurveReadings) || r.at < sectionFrom || r.at < fitFrom)
            break;
        span = std::max(span, newest.at - r.at);
        ++used;
    }
    // Over a span so short that the readings' rounding could more than
    // double the rate (the readings just after a bend), they tell the
    // rounding, not the rate: the clock holds its own.
    if (used < kLineReadings || !(span > 0.0) || 2.0 * kRounding / span > (kFastest - 1.0) * rate)
        return false;
    for (int k = 0; k < used; ++k) {
        const Reading& r = recent(k);
        const double u = (r.at - newest.at) / span;
        const double y = r.beat - newest.beat;
        double p = 1.0;
        for (int e = 0; e < 5; ++e) {
            s[e] += p;
            if (e < 3)
                sy[e] += p * y;
            p *= u;
        }
    }
    double c0 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
    bool solved = false;
    if (used >= kFewestCurveReadings && span >= kCurveSeconds * sampleRate) {
        // [s0 s1 s2; s1 s2 s3; s2 s3 s4] c = y, by Cramer's rule.
        const double det = s[0] * (s[2] * s[4] - s[3] * s[3]) - s[1] * (s[1] * s[4] - s[3] * s[2])
                           + s[2] * (s[1] * s[3] - s[2] * s[2]);
        auto solve = [&](const double* y) {
            c0 = (y[0] * (s[2] * s[4] - s[3] * s[3]) - s[1] * (y[1] * s[4] - s[3] * y[2])
                  + s[2] * (y[1] * s[3] - s[2] * y[2]))
                 / det;
            c1 = (s[0] * (y[1] * s[4] - s[3] * y[2]) - y[0] * (s[1] * s[4] - s[3] * s[2])
                  + s[2] * (s[1] * y[2] - y[1] * s[2]))
                 / det;
            c2 = (s[0] * (s[2] * y[2] - y[1] * s[3]) - s[1] * (s[1] * y[2] - y[1] * s[2])
                  + y[0] * (s[1] * s[3] - s[2] * s[2]))
                 / det;
        };
        if (std::fabs(det) > 1e-12 * s[0] * s[0] * s[0]) {
            solve(sy);
            solved = true;
            // A ramp's beat is not a parabola: its tempo moves linearly
            // with the beat, so the beat bends on with the cube of the
            // time as well. The cube the parabola implies is taken off the
            // readings and the parabola fitted again. That cube is a first
            // correction, worked out from the parabola's own bend: where
            // the readings reach back across the ramp's start, that bend
            // holds the turn from the steady tempo as well, and where the
            // rate changes across the span by more than half as much again
            // as its value at the newest reading (a ramp down to less than
            // two fifths of its tempo across them), a cube worked out from
            // it throws the fit further off than the parabola was.
            for (int pass = 0; pass < 2 && std::fabs(c1) > 0.0 && std::fabs(2.0 * c2) <= kCubeReach * std::fabs(c1);
                 ++pass) {
                const double cube = (2.0 * c2) * (2.0 * c2) / c1 / 6.0;
                double sz[3] = {};
                for (int k = 0; k < used; ++k) {
                    const Reading& r = recent(k);
                    const double u = (r.at - newest.at) / span;
                    const double y = r.beat - newest.beat - cube * u * u * u;
                    sz[0] += y;
                    sz[1] += y * u;
                    sz[2] += y * u * u;
                }
                solve(sz);
            }
        }
    }
    if (!solved) {
        const double det = s[0] * s[2] - s[1] * s[1];
        if (!(std::fabs(det) > 1e-12 * s[0] * s[0]))
            return false;
        c0 = (sy[0] * s[2] - s[1] * sy[1]) / det;
        c1 = (s[0] * sy[1] - s[1] * sy[0]) / det;
    }
    fittedOver = used;
    fitted = newest.beat + c0;
    fittedRate = c1 / span;
    fittedAcceleration = 2.0 * c2 / (span * span);
    return std::isfinite(fitted) && std::isfinite(fittedRate) && std::isfinite(fittedAcceleration)
           && fittedRate > 0.0;
}

} // namespace qo
