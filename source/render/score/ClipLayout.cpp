/*
 * Lays the lines of a score end to end in beats, then shifts the result into a loop. Each line is
 * compared with the take chosen for the line before it, so the walk must run in order. The last
 * chosen take is finally compared with the first line, because the loop joins them.
 */
#include "render/score/ClipLayout.h"

#include "dsp/Meter.h"

#include <algorithm>
#include <cmath>

namespace qo {

namespace {


/// Whether `next`'s pickup starts before `previous`'s last step has ended,
/// both measured in beats from the bar line between them.
bool collides(const LineTake& previous, const LineTake& next)
{
    // In a one-bar take of 16 slots, last step 11 ends at beat -1. A pickup from step -4 also
    // starts at -1 and only touches; one from step -8 starts at -2 and collides.
    const double previousEnd = (previous.syllables.back().step + 1) * kBeatsPerBar / previous.slotsPerBar
                               - previous.bars * kBeatsPerBar;
    const double nextStart = next.syllables.front().step * kBeatsPerBar / next.slotsPerBar;
    return nextStart < previousEnd - 1e-9;
}

// Must be tested before collides, which reads the first and last syllable and would be undefined
// on an empty list.
bool bothSung(const LineTake& a, const LineTake& b)
{
    return !a.syllables.empty() && !b.syllables.empty();
}

} // namespace

std::vector<ClipNote> placeLines(const LineScore& score, std::int32_t baseKey)
{
    std::vector<ClipNote> notes;
    if (score.lines.empty())
        return notes;
    notes.reserve(score.lines.size() + 1);

    std::int64_t cursorBars = 0;
    double previousEnd = 0.0;
    const LineTake* previous = nullptr;
    for (std::size_t i = 0; i < score.lines.size(); ++i) {
        const ScoreLine& line = score.lines[i];
        const LineTake* take = line.take.get();
        // One beat of lead-in before the bar line lets the player choose the
        // take with the pickup.
        double start = i == 0 ? previousEnd : previousEnd - 1.0;
        if (i > 0 && take->pickupSteps > 0 && bothSung(*previous, *take) && collides(*previous, *take)) {
            // From here the alternate stands in for the line: its bars advance the cursor, and the
            // next line is compared with it.
            take = line.alt.get();
            start = previousEnd;
        }
        cursorBars += take->bars;
        const double end = static_cast<double>(cursorBars) * kBeatsPerBar;
        const auto index = static_cast<std::int32_t>(i);
        notes.push_back({baseKey + index, start, end, index, previousEnd});
        previous = take;
        previousEnd = end;
    }

    // The loop ran at least once, so previous is the last line's chosen take.
    const LineTake& first = *score.lines.front().take;
    if (first.pickupSteps > 0 && (!bothSung(*previous, first) || !collides(*previous, first))) {
        const double end = static_cast<double>(cursorBars) * kBeatsPerBar;
        notes.push_back({baseKey, end - 1.0, end, 0, end});
    }
    return notes;
}

ClipLayout layoutClip(const LineScore& score, std::int32_t key)
{
    ClipLayout layout;
    const std::vector<ClipNote> notes = placeLines(score, key);
    if (notes.empty())
        return layout;

    double latestEnd = kBeatsPerBar;
    for (const ClipNote& note : notes)
        latestEnd = std::max(latestEnd, note.end);
    layout.loopStart = kBeatsPerBar;
    // The extra bar is the lead-in: a timeline ending at beat 16 loops from 4 to 20.
    layout.loopEnd = (std::ceil(latestEnd / kBeatsPerBar) + 1.0) * kBeatsPerBar;

    layout.notes.reserve(notes.size() + 1);
    // This pickup note lies before loopStart, so it serves the first pass; on repeats the wrap
    // note from placeLines takes its place.
    if (score.lines.front().take->pickupSteps > 0)
        layout.notes.push_back({key, 3.0, 4.0, 0, 4.0});
    for (const ClipNote& note : notes)
        layout.notes.push_back({note.key, note.start + kBeatsPerBar, note.end + kBeatsPerBar, note.line,
                                note.barBeat + kBeatsPerBar});
    return layout;
}

} // namespace qo
