#pragma once
// The song as a seamless WAV loop at the score's tempo: the song's keys
// played three times over through a fresh line player, offline, of which
// the middle pass is kept. It starts with the tails of the pass before and
// ends with the pickups of the pass after, so it loops without a gap.

#include "render/score/Score.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>

namespace qo {

/// The longest loop the export renders: beyond it the mixdown would take
/// more memory and time than any loop is worth.
inline constexpr double kMaxWavLoopSeconds = 600.0;

/// The plug-in's latency at `sampleRate`: 0.15 s, to the nearest sample
/// (halves away from zero), as the processor reports it.
std::int32_t exportLatencySamples(double sampleRate);

/// The gain of the "level" parameter: silence at −60 dB and below.
float levelGain(float levelDb);

/// The loop's length in samples at the score's rate: the song's timeline
/// rounded up to whole bars.
std::int64_t wavLoopLength(const LineScore& score, std::int32_t baseKey);

/// The loop as two channels of `wavLoopLength` samples, scaled by `gain`.
/// The player runs `latencySamples` behind the beat, as it does in a host
/// that compensates it; the kept pass is read that much later, so the loop's
/// first sample is the song's first bar line. Empty (no samples) when the
/// loop is longer than `kMaxWavLoopSeconds`.
juce::AudioBuffer<float> renderMixdown(const LineScore& score, std::int32_t baseKey, std::int32_t latencySamples,
                                       float gain);

/// Writes the loop as "<title> <tempo>bpm.wav", stereo, 24-bit, at the
/// score's rate, to the export folder. Returns the file, or an empty file
/// (the reason in `*failure` when given) when the loop is too long or the
/// file cannot be written.
juce::File writeWavLoop(const LineScore& score, std::int32_t baseKey, std::int32_t latencySamples, float gain,
                        const juce::String& title, juce::String* failure = nullptr);

} // namespace qo
