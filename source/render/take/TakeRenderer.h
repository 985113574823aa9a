#pragma once
// One take of one line, from a planned line and one of its placements to
// finished audio: the line's note, phone timing, the voice engine, padding,
// levelling, onset alignment, stutters, the three effect stages and the trim.
// A pure function of its arguments, so the render threads call it in
// parallel, one call per take.

#include "phones/Lyrics.h"
#include "render/plan/Fitting.h"
#include "render/score/Score.h"

#include <cstdint>
#include <map>
#include <vector>

namespace qo {

struct FlowPreset;
struct SongLine;
struct ScoreRequest;
class VoiceRegistry;

/// One lyric line as planned by the line renderer, kept unchanged while the
/// line's takes render. The six fields from `bpm` to `holds` are the line's
/// timing values, which the phone timing reads.
struct PlannedLine {
    std::vector<Syllable> syllables;
    const FlowPreset* flow = nullptr;     ///< an entry of the static flow table
    const SongLine* songLine = nullptr;   ///< the request's record of this line, if it has one
    double bpm = 120.0;
    double swing = 0.5;                   ///< swing of the line's steps
    double delayMs = 0.0;                 ///< lay-back of every syllable
    double gate = 0.85;                   ///< share of a syllable's steps that it sounds
    double feel = 0.0;                    ///< vowel lay-back as a share of the onset consonants
    std::map<std::int32_t, std::int32_t> holds; ///< syllable -> steps its vowel sounds
    LinePlacement primary;                ///< may start in the pickup
    LinePlacement alternate;              ///< starts on or after the first bar line
};

/// Renders `placement` (one of `line`'s two) into a finished take.
/// `nextStart` is where, on this line's axis, the first phone of the line
/// that follows begins (INT64_MAX when none); `seed` goes to the voice
/// engine and the effects. When this thread's `renderCancelled` turns true
/// the take stops between stages and comes back empty (one empty channel).
/// Throws std::runtime_error when a sample of the finished take is NaN or
/// infinite.
LineTake renderTake(const ScoreRequest& request, const VoiceRegistry& registry, const PlannedLine& line,
                    const LinePlacement& placement, std::int64_t nextStart, std::int32_t seed);

} // namespace qo
