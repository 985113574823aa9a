#pragma once
// Everything one render needs, copied out of the song so the render worker
// never touches the host-facing state. The same record is the worker's job.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qo {

/// One lyric line's own settings. The four maps are keyed by the syllable's
/// index in the line (never by step); entries for syllables the line does
/// not have are ignored.
struct SongLine {
    std::string text;                           ///< the line as written; ties the record to its line
    std::optional<std::string> lineFlow;        ///< this line's flow id; absent: the song flow
    std::optional<std::int32_t> bars;           ///< bar count the line must take; absent: the fitting chooses
    std::map<std::int32_t, std::int32_t> locks;    ///< syllable -> step it is pinned to
    std::map<std::int32_t, std::int32_t> notes;    ///< syllable -> semitones over the line's note
    std::map<std::int32_t, std::int32_t> stutters; ///< syllable -> how often its start repeats
    std::map<std::int32_t, std::int32_t> holds;    ///< syllable -> steps its vowel sounds

    friend bool operator==(const SongLine&, const SongLine&) = default;
};

/// Song-level settings.
struct SongSettings {
    std::string title = "song";
    std::string titleCopy;
    double tempo = 120.0;
    std::vector<SongLine> lines;                ///< by lyric line index; only those a score renders are read
    std::string flow;                           ///< defaults to the first flow preset's id
    std::string voice = "formant/unit1";
    std::string effect = "dry";
    std::string motion = "none";
    std::string space = "none";
    std::optional<std::int32_t> note;           ///< absent: the voice's home note
    std::optional<double> swing;                ///< replaces every line's flow swing
    std::optional<double> gate;                 ///< replaces every line's flow gate
    double feel = 0.0;                          ///< vowel lay-back as a share of the onset

    SongSettings();
};

struct ScoreRequest {
    SongSettings song;
    std::string lyrics;                         ///< whole lyrics, lines separated by LF
    double bpm = 120.0;                         ///< tempo the lines are rendered at
    double sampleRate = 48000.0;
};

} // namespace qo
