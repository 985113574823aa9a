#pragma once
// Turns the transport a host reports for each block into the position the
// players can trust. Hosts differ in three ways that matter to lines placed
// to the sample:
//
// - Where the position points. Most hosts label a block with the position
//   of the MIDI it carries. Some (Ardour) deliver the MIDI early by the
//   plug-in's latency and label the block with the position where its
//   output will be heard; there the MIDI lies one latency after the label.
// - How exact it is. A host may round the musical position it reports
//   (Ardour to 1/1920 of a quarter note). While the transport plays on, the
//   clock runs on by the samples it has played (or by the host's exact
//   sample position when it gives one); a difference within the rounding is
//   no jump, so consecutive blocks join without a skipped or repeated
//   sample. A loop wrap, a locate or a tempo change still resyncs.
// - Whether the bar start can be believed. A reported bar start after the
//   block's position, further back than one bar of the reported meter, or
//   not a whole number of bars from the last one, is worked out from the
//   position and the time signature instead.
//
// Audio thread only; no lock, no allocation.

#include "plugin/playback/LinePlayer.h"

#include <cstdint>

namespace qo {

class HostClock {
public:
    static constexpr double kBeatsPerBarDefault = 4.0;

    /// The rate, the plug-in's latency and whether the host labels blocks at
    /// their output. Resyncs at the next block.
    void prepare(double sampleRate, int32_t latencySamples, bool positionsAtOutput) noexcept;

    /// The position of one block of `sampleCount` samples for the players.
    HostPosition process(const HostPosition& reported, int32_t sampleCount) noexcept;

private:
    double sampleRate = 48000.0;
    int32_t latency = 0;
    bool atOutput = false;

    bool running = false;       ///< the last block played
    double nextBeat = 0.0;      ///< where the clock expects the next block
    double lastBpm = 0.0;
    int64_t nextSample = 0;     ///< the host's sample position expected next
    bool hadSampleTime = false;
    bool hasLastBar = false;
    double lastBarStart = 0.0;  ///< the bar start given to the players last
    double lastBeatsPerBar = kBeatsPerBarDefault;
};

} // namespace qo
