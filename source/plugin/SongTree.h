#pragma once
// The song tree: everything the user sets about a song, in one ValueTree
// owned by the processor. These functions run on the message thread only.

#include "render/score/ScoreRequest.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace qo::song {

namespace ids {
// Element types.
extern const juce::Identifier Quorvane, Lines, Line, Memory, Note;
// Root properties.
extern const juce::Identifier version, title, lyrics, flow, voice, effect, motion, space, feel, gate, note,
    baseKey, draggedClip, follow, editorWidth;
// Line and note properties.
extern const juce::Identifier text, lineFlow, bars, locks, notes, stutters, holds, key, start, end;
} // namespace ids

/// "I am the voice of the machine" and its three companions: the song a
/// fresh instance starts with.
extern const char* const kDemoLyrics;

// Values a saved song may carry that the renderer and the editor must never
// see out of range.
inline constexpr int kMinEditorWidth = 750;
inline constexpr int kMaxEditorWidth = 2000;
/// The most lyric lines a song holds, wherever its lyrics come from (typed,
/// pasted or loaded): far past any real song, yet small enough that a song
/// at the bound, with every line setting and a full key memory, saves to a
/// state that loads back within the state's limits.
inline constexpr int kMaxSongLines = 50000;
/// The most characters the lyrics box holds, line feeds included: far past
/// any real song (the largest sensible one, 10,000 long lines, holds
/// 660,000), and small enough that whatever text fills it, however its
/// characters are written to a state, the song saves to a state that loads
/// back within the state's limits.
inline constexpr int kMaxLyricsCharacters = 1000000;

juce::ValueTree create();
void addDefaults(juce::ValueTree& tree);
/// Holds the tree's "lyrics" to what the lyrics box holds: its first
/// kMaxSongLines lyric lines and at most kMaxLyricsCharacters characters,
/// cut as the box cuts a paste into an empty box. Lyrics within both bounds
/// are left untouched.
void boundLyrics(juce::ValueTree& tree);
void syncLines(juce::ValueTree& tree);

/// Which old "Line" record each lyric line keeps: for line i, the index in
/// `records` (the old records' texts, in order) of the record it takes, or
/// -1 for a new one. A record whose text matches the line at its own
/// position stays there; each other line then takes, in line order, the
/// first record not yet taken with exactly its text. Records are found
/// through a map of their texts, so the cost is linear in the texts.
/// `comparisons`, when given, counts the texts compared.
std::vector<int> matchLines(const std::vector<std::string>& records, const std::vector<std::string>& lines,
                            std::size_t* comparisons = nullptr);
std::vector<std::string> lyricLines(const juce::ValueTree& tree);
juce::ValueTree lineNode(const juce::ValueTree& tree, int index, const std::string& text);
qo::SongLine lineFromTree(const juce::ValueTree& lineNode, const std::string& text);
qo::SongLine readLine(const juce::ValueTree& tree, int index);
void writeLine(juce::ValueTree& tree, int index, const qo::SongLine& record);
void clearBarsAndLocks(juce::ValueTree& tree);
std::map<int, int> parseIntMap(const juce::String& text);
juce::String formatIntMap(const std::map<int, int>& map);
/// An integer as the song's integers are read from text: atoi's reading of
/// a decimal integer, saturated at the 32-bit limits.
int readInt(const juce::String& text);
/// The request for one render. It carries the records of the lines a score
/// renders (the first qo::kMaxScoreLines), and the whole lyrics.
qo::ScoreRequest makeScoreRequest(const juce::ValueTree& tree, double bpm, double sampleRate);

/// The song's "baseKey" as a MIDI key, clamped to 0..127.
int baseKeyOf(const juce::ValueTree& tree);
/// The song's "editorWidth", clamped to the editor's limits.
int editorWidthOf(const juce::ValueTree& tree);

} // namespace qo::song
