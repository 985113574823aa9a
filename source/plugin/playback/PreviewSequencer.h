#pragma once
// The preview: while the host stands still, the song's MIDI clip plays in a
// loop through its own line player, with the drum machine under it. The
// sequencer keeps the preview's clock, turns the clip's key spans into the
// key events of each block and runs the drums; it knows nothing of the host.
//
// `process` runs on the audio thread: no lock, no allocation (the event list
// is reserved at construction). `setDrums` may come from any thread.

#include "plugin/playback/DrumMachine.h"
#include "plugin/playback/LinePlayer.h"
#include "render/score/Score.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace qo {

class PreviewSequencer {
public:
    /// Key events of one block beyond this are dropped.
    static constexpr int kEventCapacity = 256;

    PreviewSequencer();

    /// Stores the rate and the plug-in's latency, prepares the player and
    /// synthesises the drum sounds. Message thread, while no block runs.
    void prepare(double sampleRate, int32_t latencySamples);

    /// The drum pattern and swing of the song's flow; read at the next block.
    void setDrums(const DrumPattern& pattern, double swing) noexcept;

    /// One block. `on` is the preview flag; the preview runs while it is set
    /// and `score` has a clip (key spans and a loop of some length). Starts
    /// one beat before the clip's loop (a count-in), plays the spans before
    /// the loop once and repeats the looped ones; the clock never wraps.
    /// Adds the drums and the preview voice into `output` (never clears it),
    /// every block, so voices and hits started earlier can finish.
    void process(const LineScore* score, bool on, double bpm, float* const* output, int32_t channelCount,
                 int32_t sampleCount) noexcept;

    /// True while the preview clock runs (after the last block).
    bool running() const noexcept { return isRunning; }
    /// The preview clock, in beats: the start of the next block.
    double beat() const noexcept { return clock; }
    /// The key events of the last block, sorted; key k plays line k.
    const std::vector<KeyEvent>& keyEvents() const noexcept { return events; }

    LinePlayer& player() noexcept { return linePlayer; }
    const LinePlayer& player() const noexcept { return linePlayer; }
    const DrumMachine& drums() const noexcept { return drumMachine; }

private:
    void addClipEvents(const LineScore& score, double b0, double b1, double samplesPerBeat) noexcept;

    LinePlayer linePlayer;
    DrumMachine drumMachine;
    std::atomic<const DrumPattern*> pattern;
    std::atomic<double> swing{0.5};
    std::vector<KeyEvent> events;
    double sampleRate = 48000.0;
    int32_t latency = 0;
    bool isRunning = false; // audio thread only
    double clock = 0.0;     // audio thread only
};

} // namespace qo
