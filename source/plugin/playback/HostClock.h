#pragma once
// Turns the transport a host reports for each block into the position the
// players can trust, and is the one judge of whether the transport moved.
// Hosts differ in five ways that matter to lines placed to the sample:
//
// - Where the position points. Most hosts label a block with the position
//   of the MIDI it carries. Some (Ardour) deliver the MIDI early by the
//   plug-in's latency and label the block with the position where its
//   output will be heard; there the MIDI lies one latency after the label.
// - How exact it is. A host may round the musical position it reports
//   (Ardour to 1/1920 of a quarter note; a grid of 1/960 is allowed for; a
//   position off that grid is exact). While the transport plays on, every
//   block narrows down where the truth lies, so a rounding error is never
//   carried forward.
// - Whether its tempo can be believed. A host may report one tempo while
//   its position moves at another (Ardour reports a ramp's start tempo all
//   through the ramp; a host at varispeed). A position that moves on
//   steadily is playing, at the rate and along the curve it really moves
//   at, which the clock measures from the host's recent beats and gives as
//   the tempo; a host that reports the tempo at each block shows a ramp by
//   how that tempo moves with its beat. A reported tempo change that the
//   movement explains is no move, and nor is the clock's own correction of
//   a beat, forward or back. Only what no steady playing explains is a move
//   of the transport: the host's sample position does not continue (one
//   that never moves says nothing), the host's beat goes back other than by
//   a loop wrap, or it moves on far more or far less than a block plays at
//   any rate it could have.
// - Where a loop wraps. The clock says where in the block the MIDI passes
//   the loop's end, or that it did on the block's first sample, whether
//   the host split its block there or not. Every pass of a loop plays the
//   same tempo map: the clock remembers where the last pass put its beats,
//   and hands on those after the label of a host that labels its blocks at
//   their output, where a tempo change just before a bar line is reported
//   only after the block that bar line is heard in.
// - Whether the bar start can be believed. A reported bar start after the
//   block's position, further back than one bar of the reported meter, or
//   not a whole number of bars from the last one, is worked out from the
//   position and the time signature instead.
//
// Between moves the clock corrects its position as far as its evidence
// says, and says so: the players follow a playing-on block however far it
// corrected. It extends the position along the measured curve, through the
// block and across the latency to where the block's MIDI lies, and tells
// the players that curve, so the line positions they hear and the keys they
// read both stand where the host's tempo map puts them. A host that labels
// its blocks at their MIDI has already reported where a block is heard, a
// latency back: the clock hands on those beats. Until it has seen enough of
// the host to know its tempo, it says how far off it may be.
//
// Audio thread only; no lock, no allocation.

#include "plugin/playback/Transport.h"

#include <array>
#include <cstdint>

namespace qo {

class HostClock {
public:
    /// The rate, the plug-in's latency and whether the host labels blocks at
    /// their output. Resyncs at the next block.
    void prepare(double sampleRate, int32_t latencySamples, bool positionsAtOutput) noexcept;

    /// The position of one block of `sampleCount` samples for the players.
    HostPosition process(const HostPosition& reported, int32_t sampleCount) noexcept;

private:
    /// One block's report: samples since the clock last resynced, the
    /// host's beat at the label, and the rate the clock held then.
    struct Reading {
        double at = 0.0;
        double beat = 0.0;
        double rate = 0.0;
        bool exact = false; ///< the beat lay off the host's grid, or the host reports exact beats
        double slope = 0.0; ///< the clock's curve there
        bool measured = false; ///< and that curve measured
        bool fromHeld = false; ///< or a ramp fitted from the tempo held before it
    };
    static constexpr int kReadings = 32;

    bool playsOn(double hostBeat, double reportedAdvance, double reached, double reportedRate,
                 bool samplesContinue) const noexcept;
    bool wrappedInside(const HostPosition& reported, double hostBeat, double reached) const noexcept;
    void shiftBy(double beats) noexcept;
    void resync(double hostBeat, double rounding, double reportedRate, bool rateKnown) noexcept;
    void playOn(double hostBeat, double predicted, double rounding, double reportedRate, bool reportedChanged,
                bool labelWrapped) noexcept;
    void holdFrom(double offset, double rounding) noexcept;
    void anchorTempo(double hostBeat, double reportedRate, bool exact, bool held) noexcept;
    void measureReportedSlope(double hostBeat, double reportedRate, bool exact) noexcept;
    void keep(const Reading& reading) noexcept;
    const Reading& oldest() const noexcept;
    /// The k-th newest reading (0, the newest).
    const Reading& recent(int k) const noexcept;
    /// `offHeldCount`: the readings off the held tempo it was fitted through.
    bool fitRampFromHeldTempo(double& fitted, double& fittedRate, double& fittedSlope, double& span,
                              int& offHeldCount) const noexcept;
    bool fit(double& fitted, double& fittedRate, double& fittedAcceleration, double& span,
             int& fittedOver) const noexcept;
    TempoCurve curve() const noexcept;
    double uncertaintyAfter(double samples) const noexcept;
    void pastBeats(HostPosition& pos) noexcept;
    double bendOver(double samples) const noexcept;
    double offCurveAfter(double samples) const noexcept;
    BeatUncertainty uncertaintyFrom(double label) const noexcept;
    void rememberPass(bool labelWrapped, bool moved, double previousBeat, const HostPosition& reported,
                      const TempoCurve& label) noexcept;
    void aheadBeats(HostPosition& pos, const TempoCurve& label, double shift, int32_t n) noexcept;
    void changeBeats(HostPosition& pos, const TempoCurve& label, double shift) noexcept;

    double sampleRate = 48000.0;
    int32_t latency = 0;
    bool atOutput = false;
    double readingSpacing = 512.0;
    /// The host has reported a beat off the 1/1920 grid: it reports exactly.
    bool exactHost = false;
    /// The host has reported a beat on an odd tick of 1/1920: its grid is
    /// that fine, not the coarser one allowed for.
    bool fineGrid = false;
    /// How far a rounded beat may lie off the truth: half a step of the
    /// grid the host is known to round to.
    double gridRounding() const noexcept;

    bool running = false;       ///< the last block played
    double lastBpm = 0.0;       ///< the tempo the host reported for it
    int32_t lastCount = 0;      ///< its length in samples
    double lastBeat = 0.0;      ///< the host's beat at its label, as the clock took it
    double lastReportedBeat = 0.0; ///< and as the host reported it
    int64_t lastSample = 0;     ///< the host's sample position of the last block
    int64_t nextSample = 0;     ///< the host's sample position expected next
    bool hadSampleTime = false;
    bool samplesWereFrozen = false; ///< the last block's sample position had stood still

    // Since the last resync: the samples played; whether the reported tempo
    // explains the host's beats; and what the beats since `heldFrom`, each
    // within its rounding, leave open of the beat at the resync if it does:
    // between the low and the high offset.
    double elapsed = 0.0;
    bool tempoHolds = true;
    double lowOffset = 0.0;
    double highOffset = 0.0;
    double heldFrom = 0.0;
    // Counted per block without bound between resyncs: wide enough for any
    // session a host can play.
    int64_t heldReadings = 0;
    int64_t exactReadings = 0;  ///< of those, the beats off the grid
    double exactFrom = 0.0;     ///< and where the first of them lies
    // The host's recent beats, since the last resync or bend of its curve,
    // for the rate and curve it really moves at: a ring, a reading at least
    // `readingSpacing` samples after the one before (a closer one replaces
    // the newest).
    std::array<Reading, kReadings> readings{};
    int readingCount = 0;
    int newestReading = 0;
    /// The steady tempo a rounding host's beats followed until they left it
    /// with no new tempo reported: a ramp it reports by its start tempo set
    /// out from that tempo, about where they left it. Its beat is
    /// `heldOffset + elapsed * heldRate`; the last readings it explained are
    /// kept in `onHeld` (a ramp may set out a little before them, within
    /// their rounding), and the first it did not lies at `firstOffHeld`.
    static constexpr int kOnHeldReadings = 8;
    bool leftHeldTempo = false;
    /// The held tempo explained fewer than a curve's readings before the
    /// beats left it.
    bool heldBriefly = false;
    double heldOffset = 0.0;
    double heldRate = 0.0;
    std::array<Reading, kOnHeldReadings> onHeld{};
    int onHeldCount = 0;
    double firstOffHeld = 0.0;
    /// The clock's curve is the ramp fitted from the held tempo.
    bool followsRampFromHeld = false;
    /// The first reading since the host last reported a new tempo: the
    /// readings before it lie in another section of its map, and a curve
    /// is fitted through none of them.
    double sectionFrom = 0.0;
    /// The reading at which the beat last switched back to the tempo the
    /// host reports, off the curve it followed: a change in the map as much
    /// as a new tempo reported, whose labels place what lies before it.
    double switchedFrom = 0.0;
    /// The first reading since the beat switched to the tempo the host
    /// reports, away from the curve the readings before lie on (or as the
    /// label wrapped to the loop's start): none of those is fitted.
    double fitFrom = 0.0;

    // A host that reports the tempo at each block shows a ramp by how that
    // tempo moves with its beat: measured over spans of at least
    // `readingSpacing` samples from an anchor, and believed once two spans in
    // a row agree (a step shows as one steep span).
    double tempoAnchorAt = 0.0;
    double tempoAnchorBeat = 0.0;
    double tempoAnchorRate = 0.0;
    bool tempoAnchorExact = false;
    /// Whether the tempo reported at the anchor explained the beats there: a
    /// span from a tempo that did not (a ramp's start tempo, reported on
    /// through it) measures no slope a later span may agree with.
    bool tempoAnchorHeld = true;
    double spanSlope = 0.0;
    bool hasSpanSlope = false;
    double reportedSlope = 0.0; ///< the change of the reported rate per beat

    double beat = 0.0;          ///< the clock's beat at the last label
    double rate = 0.0;          ///< its rate then, in beats per sample
    double slope = 0.0;         ///< and the change of that rate per beat
    /// What the clock knows of its own error at the last label: whether the
    /// curve has been measured, how far its rate may be off (beats per
    /// sample), and over how many samples it was measured.
    bool curveMeasured = false;
    double rateError = 0.0;
    bool rateSeen = false;      ///< the rate has been measured since the resync
    double measuredOver = 0.0;
    /// The slope of the curve the last beat left by no more than a fit lags
    /// a steep ramp still running: kept until the readings measure a curve
    /// again (0: none).
    double keptSlope = 0.0;

    /// Where the MIDI of the last block ended, as the players were told
    /// (after a loop wrap inside it, on the loop start's side).
    double lastMidiEnd = 0.0;
    /// How far before the loop's end the host's wrap could lie then (beats).
    double lastWrapMargin = 0.0;
    /// Samples past the last block's end the host's wrap could lie, where
    /// that block wrapped.
    double wrapLeft = 0.0;

    /// The beats handed on with the last block (`HostPosition::past`).
    std::array<PastBeat, kPastBeats> past{};

    // A loop plays the same tempo map on every pass: the beats of the last
    // pass, and the samples between them, show what the labels of this one
    // have yet to (a tempo change just before a bar line, which the label
    // before that bar line does not report).
    static constexpr int kPassBeats = 256;
    std::array<PastBeat, kPassBeats> passBeats{};     ///< this pass's, `offset` as `elapsed`
    std::array<PastBeat, kPassBeats> lastPassBeats{}; ///< the last whole pass's
    int passBeatCount = 0;
    int lastPassBeatCount = 0;
    bool passStartKnown = false; ///< the clock saw this pass begin at the loop start
    double passSpacing = 0.0;
    double passRevisedAt = 0.0; ///< where the clock's curve last revised this pass's tempos
    double passLoopStart = 0.0; ///< the loop the passes remembered played
    double passLoopEnd = 0.0;
    bool lastPassFits = false;  ///< the labels of this pass agree with the last one
    /// The last label checked against it: where it lay in this pass (as
    /// `elapsed`) and in the last (from its start).
    bool passFitFrom = false;
    double passFitAt = 0.0;
    double passFitThere = 0.0;

    bool hasLastBar = false;
    double lastBarStart = 0.0;  ///< the bar start given to the players last
    double lastBeatsPerBar = 4.0;
};

} // namespace qo
