#pragma once
// The transport as the players see it: the position of one block, whether
// the transport moved to get there, and the curve the beat follows through
// it. The host clock writes these words and the players read them; neither
// stands on the other.

#include <cstdint>

namespace qo {

/// The coarsest grid a host may round its musical positions to, in beats:
/// Ardour rounds to 1/1920 of a quarter note; twice that is allowed for. A
/// key the host places on a bar line is read up to this far after it, and
/// further while the clock has yet to measure the host's tempo.
inline constexpr double kHostGridBeats = 1.0 / 960.0;

/// Beats closer than this are one musical position: a key sent again on a
/// remembered note, a key at the loop's end and the loop start, a line
/// started again on its own bar. Far above any floating-point noise of a
/// host's beat, far below a sixteenth.
inline constexpr double kBeatEpsilon = 1e-4;

/// Beats this close are one position, a beat this far back did not go back:
/// floating-point noise of a host's beat, or of one worked out along a
/// curve, far below a sample at any tempo.
inline constexpr double kNoiseBeats = 1e-9;

/// Whether the transport moved since the last block, as the host clock
/// judges it: the one judge of a jump. A position nobody judged (a host
/// position handed to a player directly) the player judges by itself.
enum class TransportMove : uint8_t { unjudged, playsOn, moved };

/// How far a beat may lie from the host's own, as the clock knows it: the
/// label's rounding narrowed away, it grows with the samples after the
/// block's label by the rate's error and, until the clock has measured the
/// curve, by the bend of the steepest ramp a tempo map is taken to have.
/// Between the label and the reading before it, where the clock's curve is
/// the straight line through the two, a ramp that carried the rate from the
/// one it knew at the older reading to the line's own bows away from that
/// line: further than the steepest ramp taken for granted, where the two
/// rates say so.
struct BeatUncertainty {
    double label = 0.0;     ///< the label, in samples from the block's first sample
    double perSample = 0.0; ///< the rate's error, beats per sample, a beat read late
    double perSampleAhead = 0.0; ///< and read early
    double bend = 0.0;      ///< beats per sample squared
    double reach = 0.0;     ///< samples the bend spans before the label
    double lineFrom = 0.0;  ///< the older reading of such a line, in samples from the block's first sample
    /// How far above a ramp up such a line lies (a beat read late), and
    /// below a ramp down: beats per sample squared, times the samples to
    /// either reading.
    double sagLate = 0.0;
    double sagAhead = 0.0;
    /// At `offset` samples from the block's first sample (its MIDI); a beat
    /// the host has already reported a label past is known to its rounding.
    double at(double offset) const noexcept { return grown(perSample, offset) + sagged(sagLate, offset); }
    double aheadAt(double offset) const noexcept { return grown(perSampleAhead, offset) + sagged(sagAhead, offset); }
    double grown(double rateError, double offset) const noexcept
    {
        const double d = offset > label ? offset - label : 0.0;
        return rateError * d + bend * (d + reach) * (d + reach);
    }
    double sagged(double sag, double offset) const noexcept
    {
        return offset > lineFrom && offset < label ? sag * (offset - lineFrom) * (label - offset) : 0.0;
    }
};

/// A host wraps its loop on one of its own samples: the one at, before or
/// after the exact end that its rounding gives, a sample either way. The
/// clock puts the wrap on the first sample that may be the host's, so that
/// nothing the host sends at its wrap lies before the clock's; a key up to
/// `kWrapSamples` samples after that is sent at the wrap.
inline constexpr double kWrapSamples = 2.0;
/// Two exact reports this close (in samples) to where a tempo moving evenly
/// along the beat between them would put them lie on one ramp: far below
/// the difference any bend or step between them makes.
inline constexpr double kEvenRampSamples = 0.01;

/// A beat the host reported for an earlier block: `offset` samples before
/// this block's first sample (its MIDI), with the rate (beats per sample)
/// and the change of that rate per beat there.
struct PastBeat {
    double offset = 0.0;
    double beat = 0.0;
    double rate = 0.0;
    double slope = 0.0;
};
inline constexpr int kPastBeats = 24;

/// The host's transport for one block.
struct HostPosition {
    bool playing = false;
    double ppq = 0.0;           ///< beat position of the block's first sample
    double bpm = 120.0;         ///< tempo at `ppq`
    /// How the tempo changes along the beat from `ppq` on, in bpm per beat:
    /// a ramp's tempo moves linearly with the beat. 0 for a steady tempo.
    double bpmPerBeat = 0.0;
    /// How far the beats of this block, its keys' included, may lie from
    /// the host's own (beats): what the clock has not yet seen of a tempo it
    /// had to guess. A key read this far after a bar line is on it.
    double beatUncertainty = 0.0;
    /// The same along the block and after it, for a key whose bar line the
    /// player reads again as the clock learns more.
    BeatUncertainty uncertainty{};
    TransportMove move = TransportMove::unjudged;
    /// Where in the block the MIDI passes the loop's end onto its start, as
    /// the clock judges it: the first sample after the wrap (0 when the
    /// block begins there, right after the last block reached the loop's
    /// end), or -1 for no wrap. `ppq` is the beat before the wrap, or after
    /// it when the wrap is at 0.
    int32_t wrapAt = -1;
    /// How many samples after the wrap the host's own wrap may lie: a key
    /// sent within them is sent at the wrap.
    double wrapReach = kWrapSamples;
    /// The beats a host that labels its blocks at their MIDI reported
    /// exactly, back to the last one at or before where the block's first
    /// sample is heard, oldest first, the block's own label last. Between
    /// two of them each runs on along its own curve until the two meet, so
    /// a bar line between them is placed where the host's reports put it,
    /// whatever the tempo did in between. For a host that labels its blocks
    /// at their output, for a bar and a half after it reported a new tempo:
    /// its labels from the last one before that change to the block's own
    /// (that one on the clock's curve), where the two around the change meet
    /// between them. They belong to the clock and hold until its next block.
    /// None: a player extends the block's curve back.
    const PastBeat* past = nullptr;
    int32_t pastCount = 0;
    /// For a host that labels its blocks at their output, inside a loop:
    /// `past` holds where the loop's last pass put the beats around the
    /// block's label (oldest first, the label itself among them, at its own
    /// beat), and this many of them lie after the label. They place the bar
    /// lines around the label. 0: `past` is as above.
    int32_t aheadCount = 0;
    double barStartPpq = 0.0;   ///< last bar line at or before the block
    bool hasBarStart = false;
    double beatsPerBar = 4.0;
    double loopStart = 0.0;
    bool looping = false;
    double loopEnd = 0.0;
    bool hasLoop = false;
    int64_t timeInSamples = 0;      ///< the host's sample position of the block
    bool hasTimeInSamples = false;
};

/// The beat as it moves with the samples near one point: its rate there and
/// how that rate changes along the beat. A tempo ramp moves linearly with
/// the beat, so within a ramp this is exact; elsewhere it is the curve that
/// fits. The rate is held to the range of playable tempos, beyond which the
/// curve runs straight on.
struct TempoCurve {
    double beat = 0.0;  ///< the point's beat
    double rate = 0.0;  ///< beats per sample there
    double slope = 0.0; ///< change of the rate per beat (per sample)
    double lowest = 0.0;  ///< the slowest rate the curve reaches
    double highest = 0.0; ///< and the fastest

    /// The curve through `beat` at `rate`, changing by `slope`, held to the
    /// playable tempos at `sampleRate`.
    static TempoCurve along(double beat, double rate, double slope, double sampleRate) noexcept;
    /// The curve of `position` at its first sample, at `sampleRate`.
    static TempoCurve of(const HostPosition& position, double sampleRate) noexcept;

    /// Samples from the point to beat `b` (negative before it).
    double samplesTo(double b) const noexcept;
    /// The beat `samples` after the point (before it when negative).
    double beatAfter(double samples) const noexcept;
    /// The rate at beat `b`.
    double rateAt(double b) const noexcept;
};

/// Beats per sample at `bpm`, and back: the one conversion between a tempo
/// and the rate the beat moves with the samples.
inline double rateOf(double bpm, double sampleRate) noexcept
{
    return bpm / (sampleRate * 60.0);
}
inline double bpmOf(double rate, double sampleRate) noexcept
{
    return rate * sampleRate * 60.0;
}

/// Where the beats lie between two of a row of known beats (`PastBeat`s,
/// oldest first): each runs on along its own curve until the two meet.
struct BeatSpan {
    bool valid = false;
    TempoCurve from{};
    double fromOffset = 0.0;
    bool hasTo = false;   ///< a later beat follows `from`
    bool blended = false; ///< the two curves do not meet between them
    bool touched = false; ///< one curve runs into the other's tempo where they meet
    TempoCurve to{};
    double toOffset = 0.0;
    double meetBeat = 0.0;
    double meetOffset = 0.0;
    /// The offset of `beat`, and the beat at `offset`.
    double offsetOf(double beat) const noexcept;
    double beatAt(double offset) const noexcept;
    /// Where `offset` reads if the tempo moved between the two steady
    /// reports in one ramp from the one's tempo to the other's, held before
    /// it or after it: of the two, the one further from where the step their
    /// tempos meet in reads it. Not a number where neither takes exactly the
    /// samples between them, or the reports are not both steady.
    double rampedBeatAt(double offset) const noexcept;
};

/// The span of `beats` (`count` of them, oldest first) around `value`: a
/// beat, or an offset where `byBeat` is false. From the last of them at or
/// before it (else the first) to the one after, at `sampleRate`.
BeatSpan spanAround(const PastBeat* beats, int32_t count, double value, bool byBeat, double sampleRate) noexcept;

/// Whether `position` carries a loop that can be played: finite, and ending
/// after it starts.
bool hasPlayableLoop(const HostPosition& position) noexcept;

/// The beats of one bar of `position`'s meter: 4 where the host gives none
/// that can be used.
double beatsPerBarOf(const HostPosition& position) noexcept;


/// How far before the loop's end (in beats) the host's wrap may lie, for a
/// curve moving at `rate` beats per sample there: just under a sample, so
/// that a loop end on a sample wraps there and no earlier.
double wrapMargin(double rate) noexcept;

/// The first sample of a block of `sampleCount` samples following `curve`
/// whose beat lies within `wrapMargin` of `loopEnd` or past it: where the
/// MIDI of a host that does not split its block at the loop's end wraps.
/// 0 when the block begins there, -1 when that sample lies past the block:
/// the wrap then falls on the next block's first sample.
int32_t loopWrapIn(const TempoCurve& curve, double loopEnd, int32_t sampleCount) noexcept;
/// The same, the host's wrap lying up to `margin` beats before the loop's end.
int32_t loopWrapIn(const TempoCurve& curve, double loopEnd, int32_t sampleCount, double margin) noexcept;

} // namespace qo
