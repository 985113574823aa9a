#pragma once
// The host's side of one audio block, translated for the players: its
// transport as a `qo::HostPosition` and its MIDI as key events.

#include "plugin/playback/LinePlayer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace qo::host {

/// The transport as the play head gives it; every field the host leaves out
/// keeps the `HostPosition` default (stopped, beat 0, 120 bpm, 4 beats a
/// bar, no bar start, no loop). Loop points count only while the host loops.
HostPosition readPosition(juce::AudioPlayHead* playHead);

/// Whether the host labels each block with the position where its output
/// will be heard rather than the position of the MIDI it carries (Ardour,
/// which juce::PluginHostType knows by its program's file name: the
/// application and its export tool).
bool labelsPositionsAtOutput(juce::PluginHostType::HostType host);

/// Replaces `events` with the key events of `midi`, in its order, on any
/// channel: a note-on with velocity above 0 is a key-on; a note-off, or a
/// note-on with velocity 0, a key-off; controller 123 or 120 key-offs for all
/// 128 keys. Reading stops once `events` reaches its capacity, so the audio
/// thread never allocates; the bytes are read in place.
void collectKeyEvents(const juce::MidiBuffer& midi, std::vector<KeyEvent>& events);

} // namespace qo::host
