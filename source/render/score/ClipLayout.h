#pragma once
// The song as a MIDI clip: one key per line, each note starting one beat
// before the line's bar line so the player picks the primary take with its
// pickup, or on the bar line when the previous line's last syllable runs
// into that pickup, so the player picks the alternate take.

#include "render/score/Score.h"

#include <cstdint>
#include <vector>

namespace qo {

/// One clip note, in beats (four to the bar).
struct ClipNote {
    std::int32_t key = 0;       ///< MIDI key
    double start = 0.0;
    double end = 0.0;
    std::int32_t line = 0;      ///< the line the key plays
    double barBeat = 0.0;       ///< beat of the line's first bar line, on the axis of `start`
};

struct ClipLayout {
    std::vector<ClipNote> notes;
    double loopStart = 4.0;
    double loopEnd = 4.0;
};

/// The bare timeline from beat 0: line i on key baseKey + i, and a wrap note
/// for line 0 in the last beat when the first line has a pickup that the
/// last line leaves room for.
std::vector<ClipNote> placeLines(const LineScore& score, std::int32_t baseKey);

/// The timeline moved by one bar of lead-in and made loopable: the loop runs
/// from beat 4 to the first bar line after the last note (beat 8 at least).
ClipLayout layoutClip(const LineScore& score, std::int32_t key);

} // namespace qo
