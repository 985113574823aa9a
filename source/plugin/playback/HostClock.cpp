#include "plugin/playback/HostClock.h"

#include "dsp/Meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qo {

namespace {

/// How far a beat on the host's grid may lie from the truth: half a step
/// of the coarsest grid allowed for.
constexpr double kRounding = kHostGridBeats / 2.0;
/// Hosts count ticks of 1/1920 quarter note; a beat on that grid may be
/// rounded to it, any other beat is taken as exact.
constexpr double kTicksPerBeat = 1920.0;
/// Exact beats this close together are one position: floating-point noise.
constexpr double kExactNoise = 1e-9;
/// Beats closer than this are one position.
constexpr double kBeatEpsilon = 1e-4;
/// Bar starts closer than this to the bar grid lie on it.
constexpr double kBarEpsilon = 1e-3;
/// A beat further back than this went back; closer is floating-point noise.
constexpr double kBackNoise = 1e-9;
/// Steady playing moves at least half and at most twice the rate the clock
/// holds: anything outside is no tempo, but a move of the transport.
constexpr double kSlowest = 0.5;
constexpr double kFastest = 2.0;
/// The most the clock corrects its own count in one block: well under the
/// players' jump threshold of 0.001 beat, so playing on never reads as a
/// jump, and still far more than a rounding error or a ramp needs.
constexpr double kMaxCorrection = 4e-4;
/// Readings closer together than this (in samples) replace the newest: the
/// rate is measured over spans long against the host's rounding.
constexpr double kReadingSpacing = 512.0;
/// The rate is measured over this many seconds before the newest reading:
/// long enough to see through the rounding, short enough to follow a ramp.
constexpr double kRateSeconds = 0.7;
/// A curve through fewer readings than this follows the rounding rather
/// than the ramp; a straight line is fitted instead.
constexpr int kCurveReadings = 8;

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
    const double reportedRate = bpm / (sampleRate * 60.0);
    double hostBeat = reported.ppq;
    const double ticks = reported.ppq * kTicksPerBeat;
    double rounding = std::fabs(ticks - std::round(ticks)) < 1e-6 ? kRounding : 0.0;
    // A host that gives its sample position: at a steady tempo from the
    // start it names the exact beat, which a rounded position only
    // approximates. Taken only when the two agree within the rounding.
    if (reported.hasTimeInSamples) {
        const double exact = static_cast<double>(reported.timeInSamples) * reportedRate;
        if (std::fabs(exact - hostBeat) <= kRounding) {
            hostBeat = exact;
            rounding = 0.0;
        }
    }

    const bool samplesContinue = !reported.hasTimeInSamples || !hadSampleTime
                                 || reported.timeInSamples == nextSample;
    if (steadyFrom(hostBeat, bpm, samplesContinue))
        playOn(hostBeat, rounding, reportedRate);
    else
        resync(hostBeat, rounding, reportedRate);
    // While the reported tempo holds, the players get it to the last digit.
    const double tempo = tempoHolds ? bpm : rate * sampleRate * 60.0;

    // Where the block's MIDI lies: at the label, or one latency after it.
    const double shift = atOutput ? static_cast<double>(latency) : 0.0;
    const double midiBeat = beat + shift * rate;
    pos.ppq = midiBeat;
    pos.bpm = tempo;

    // The bar start: believed only when it lies at or before the position,
    // within one bar of the reported meter, and a whole number of bars (of
    // the meter it was last seen in) from the bar start used before. The
    // position may lie a grid step before the host's own.
    const double beatsPerBar =
        std::isfinite(pos.beatsPerBar) && pos.beatsPerBar > 0.0 ? pos.beatsPerBar : kBeatsPerBar;
    if (pos.hasBarStart) {
        bool believable = std::isfinite(pos.barStartPpq) && pos.barStartPpq <= midiBeat + kHostGridBeats
                          && midiBeat - pos.barStartPpq < beatsPerBar - kBeatEpsilon;
        if (believable && hasLastBar) {
            const double bars = (pos.barStartPpq - lastBarStart) / lastBeatsPerBar;
            believable = std::fabs(bars - std::round(bars)) * lastBeatsPerBar < kBarEpsilon;
        }
        if (!believable)
            pos.barStartPpq = std::floor((midiBeat + kHostGridBeats) / beatsPerBar) * beatsPerBar;
        hasLastBar = true;
        lastBarStart = pos.barStartPpq;
        lastBeatsPerBar = beatsPerBar;
    }

    running = true;
    lastBpm = bpm;
    lastCount = std::max(sampleCount, 0);
    lastBeat = hostBeat;
    hadSampleTime = reported.hasTimeInSamples;
    // Saturated: a host may report a sample position at the end of the range.
    nextSample = reported.timeInSamples > std::numeric_limits<int64_t>::max() - lastCount
                     ? std::numeric_limits<int64_t>::max()
                     : reported.timeInSamples + lastCount;
    return pos;
}

bool HostClock::steadyFrom(double hostBeat, double bpm, bool samplesContinue) const noexcept
{
    // A change of the reported tempo resyncs: the host may have changed it
    // anywhere in the last block (or the latency before it), which the
    // players allow for.
    if (!running || std::fabs(bpm - lastBpm) >= 1e-9 || !samplesContinue)
        return false;
    // A rounded position never goes back while the host plays on.
    const double advance = hostBeat - lastBeat;
    if (advance < -kBackNoise)
        return false;
    // Over the last block, and over the span of the readings kept, the host
    // moved about as far as the clock's rate carries; over many short blocks
    // the span shows a frozen or crawling position that one block's
    // rounding hides.
    auto plausible = [](double moved, double expected) {
        return moved <= kFastest * expected + kHostGridBeats && moved >= kSlowest * expected - kHostGridBeats;
    };
    const Reading& first = oldest();
    const double span = elapsed + lastCount - first.at;
    return plausible(advance, lastCount * rate) && plausible(hostBeat - first.beat, span * first.rate);
}

void HostClock::resync(double hostBeat, double rounding, double reportedRate) noexcept
{
    elapsed = 0.0;
    tempoHolds = true;
    lowOffset = hostBeat - rounding;
    highOffset = hostBeat + rounding;
    heldFrom = 0.0;
    heldReadings = 1;
    readingCount = 1;
    newestReading = 0;
    readings[0] = Reading{0.0, hostBeat, reportedRate};
    beat = hostBeat;
    rate = reportedRate;
}

void HostClock::playOn(double hostBeat, double rounding, double reportedRate) noexcept
{
    elapsed += lastCount;
    const double predicted = beat + lastCount * rate;

    // While the reported tempo explains every beat since the resync, each
    // within its rounding, the truth lies in the middle of what the readings
    // leave open: each block narrows it, whatever the first one's rounding.
    // Once it explains them no longer, the clock follows the rate it
    // measures, until the reported tempo has explained a run of readings
    // again (a host that nudged its position, or ended a ramp it reported
    // by its start tempo without a new tempo).
    const double offset = hostBeat - elapsed * reportedRate;
    lowOffset = std::max(lowOffset, offset - rounding);
    highOffset = std::min(highOffset, offset + rounding);
    if (lowOffset > highOffset + kExactNoise) {
        tempoHolds = false;
        lowOffset = offset - rounding;
        highOffset = offset + rounding;
        heldFrom = elapsed;
        heldReadings = 0;
    }
    ++heldReadings;
    if (!tempoHolds && heldReadings >= kCurveReadings && elapsed - heldFrom >= 0.5 * kRateSeconds * sampleRate)
        tempoHolds = true;
    keep(Reading{elapsed, hostBeat, rate});

    double estimate = predicted;
    double estimateRate = rate;
    if (tempoHolds) {
        estimate = 0.5 * (lowOffset + highOffset) + elapsed * reportedRate;
        estimateRate = reportedRate;
    } else if (!fitRate(estimate, estimateRate)) {
        estimate = predicted;
        estimateRate = rate;
    }
    const double lowest = kMinTempo / (sampleRate * 60.0);
    const double highest = kMaxTempo / (sampleRate * 60.0);
    beat = predicted + std::clamp(estimate - predicted, -kMaxCorrection, kMaxCorrection);
    rate = std::clamp(estimateRate, lowest, highest);
    readings[static_cast<size_t>(newestReading)].rate = rate;
}

void HostClock::keep(const Reading& reading) noexcept
{
    if (readingCount >= 2) {
        const int before = (newestReading + kReadings - 1) % kReadings;
        if (readings[static_cast<size_t>(newestReading)].at - readings[static_cast<size_t>(before)].at
            < kReadingSpacing) {
            readings[static_cast<size_t>(newestReading)] = reading;
            return;
        }
    }
    newestReading = (newestReading + 1) % kReadings;
    readings[static_cast<size_t>(newestReading)] = reading;
    readingCount = std::min(readingCount + 1, kReadings);
}

const HostClock::Reading& HostClock::oldest() const noexcept
{
    const int first = (newestReading + kReadings - (readingCount - 1)) % kReadings;
    return readings[static_cast<size_t>(first)];
}

bool HostClock::fitRate(double& fitted, double& fittedRate) const noexcept
{
    // Least squares through the recent readings, on axes centred on the
    // newest so that hours into a song lose no precision: a curve (a ramp's
    // beat bends as its tempo changes) once there are enough readings,
    // else a straight line.
    const Reading& newest = readings[static_cast<size_t>(newestReading)];
    const double reach = kRateSeconds * sampleRate;
    double s[5] = {};
    double sy[3] = {};
    int used = 0;
    double scale = 1.0;
    for (int k = 0; k < readingCount; ++k) {
        const Reading& r = readings[static_cast<size_t>((newestReading + kReadings - k) % kReadings)];
        if (newest.at - r.at > reach && used >= 3)
            break;
        scale = std::max(scale, newest.at - r.at);
        ++used;
    }
    if (used < 2)
        return false;
    for (int k = 0; k < used; ++k) {
        const Reading& r = readings[static_cast<size_t>((newestReading + kReadings - k) % kReadings)];
        const double u = (r.at - newest.at) / scale;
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
    bool solved = false;
    if (used >= kCurveReadings) {
        // [s0 s1 s2; s1 s2 s3; s2 s3 s4] c = sy, by Cramer's rule.
        const double det = s[0] * (s[2] * s[4] - s[3] * s[3]) - s[1] * (s[1] * s[4] - s[3] * s[2])
                           + s[2] * (s[1] * s[3] - s[2] * s[2]);
        if (std::fabs(det) > 1e-12 * s[0] * s[0] * s[0]) {
            c0 = (sy[0] * (s[2] * s[4] - s[3] * s[3]) - s[1] * (sy[1] * s[4] - s[3] * sy[2])
                  + s[2] * (sy[1] * s[3] - s[2] * sy[2]))
                 / det;
            c1 = (s[0] * (sy[1] * s[4] - s[3] * sy[2]) - sy[0] * (s[1] * s[4] - s[3] * s[2])
                  + s[2] * (s[1] * sy[2] - sy[1] * s[2]))
                 / det;
            solved = true;
        }
    }
    if (!solved) {
        const double det = s[0] * s[2] - s[1] * s[1];
        if (!(std::fabs(det) > 1e-12 * s[0] * s[0]))
            return false;
        c0 = (sy[0] * s[2] - s[1] * sy[1]) / det;
        c1 = (s[0] * sy[1] - s[1] * sy[0]) / det;
    }
    fitted = newest.beat + c0;
    fittedRate = c1 / scale;
    return std::isfinite(fitted) && std::isfinite(fittedRate) && fittedRate > 0.0;
}

} // namespace qo
