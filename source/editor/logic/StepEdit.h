#pragma once
// What the STEPS page does to a line's record, as plain functions over the
// record and the line's rendered take: where the syllables sit, how far one
// may move, how long it sounds, and each edit as a changed copy. The page
// only lays out, paints and writes the result into the song tree.
//
// Steps count the line's flow slots from the first slot of its first bar;
// negative steps lie in the pickup before the first bar line. The maps of a
// record are keyed by the syllable's index in the line.

#include "render/score/Score.h"
#include "render/score/ScoreRequest.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stepEdit {

/// How far before the first bar line a move may take the line's first
/// syllable.
inline constexpr int pickupSteps = 4;
/// Most bars the bar-count keys give a line.
inline constexpr int maxBarKeys = 4;
/// The note keyboard's reach over and under the song's note, in semitones.
inline constexpr int maxNoteShift = 24;

/// {syllable index, step} for every placed syllable, sorted by syllable
/// index: the record's locks when they cover the take's syllables one to
/// one (the positions of a move, before its render arrives), else the take's
/// own placement. Locks of another size are stale (the lyrics changed) and
/// ignored.
std::vector<std::pair<int, int>> placement(const qo::SongLine& line, const qo::LineTake& take);

/// The line's bar count: the record's own when it has one, else the take's.
int barsOf(const qo::SongLine& line, const qo::LineTake& take);

/// The steps of the line's bars.
int totalSteps(const qo::SongLine& line, const qo::LineTake& take);

/// The syllable that starts on `step`, or −1.
int syllableAtStep(const qo::SongLine& line, const qo::LineTake& take, int step);

/// Steps from the syllable's start to the next syllable's (or to the line's
/// end for the last); at least 1, also for a syllable that is not placed.
int stepsToNext(const qo::SongLine& line, const qo::LineTake& take, int syllable);

/// The first and last step the syllable starting on `step` may move to:
/// after its left neighbour (or `pickupSteps` early for the first) and
/// before its right neighbour (or the line's end). {step, step} when no
/// syllable starts there.
std::pair<int, int> moveRange(const qo::SongLine& line, const qo::LineTake& take, int step);

/// The record with the syllable on `fromStep` moved to `toStep`: the line's
/// bar count is pinned and every syllable locked where it is, so only the
/// moved one changes. Nothing when no syllable starts on `fromStep` or
/// `toStep` lies outside its `moveRange`.
std::optional<qo::SongLine> moveSyllable(const qo::SongLine& line, const qo::LineTake& take, int fromStep,
                                         int toStep);

/// How many steps the syllable sounds: its hold, kept within 1 and
/// `stepsToNext`; without one, the take's gate share of the gap, at most 2
/// steps (3 at a phrase end, where the voice may ring on).
int soundingSteps(const qo::SongLine& line, const qo::LineTake& take, int syllable);

/// The syllable held for `steps`, kept within 1 and `stepsToNext`.
qo::SongLine withHold(qo::SongLine line, const qo::LineTake& take, int syllable, int steps);

/// The syllable's note moved by `delta` semitones within ±`maxNoteShift`;
/// a delta of 0, or a result of 0, removes it (back on the song's note).
qo::SongLine withNoteShift(qo::SongLine line, int syllable, int delta);

/// The syllable's stutter stepped on: none, 2, 4, 8, none again. Any other
/// stored value is removed.
qo::SongLine withNextStutter(qo::SongLine line, int syllable);

/// The line handed back to the flow: its bar count and locks removed; its
/// notes, stutters, holds and flow stay.
qo::SongLine withReflow(qo::SongLine line);

/// The line over `n` bars (1 to `maxBarKeys`), placed by the flow.
qo::SongLine withBars(qo::SongLine line, int n);

/// The line's own flow (none: the song's), placed anew by it.
qo::SongLine withLineFlow(qo::SongLine line, std::optional<std::string> flow);

} // namespace stepEdit
