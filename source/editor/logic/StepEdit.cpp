/*
 * Answers questions about a line's syllable positions and produces edited copies of its record.
 * The position queries go through placement, which picks either the record's locks or the take's
 * steps, so they agree on where a syllable sits. A move turns that placement into a full set of
 * locks, which the next query then reads back. Changing the bars or the flow drops the locks, so
 * the take decides again. Nothing is kept between calls.
 */
#include "editor/logic/StepEdit.h"

#include <algorithm>
#include <cmath>

namespace stepEdit {

namespace {

/// Index of the first pair for `syllable`, or −1.
int pairOfSyllable(const std::vector<std::pair<int, int>>& pairs, int syllable)
{
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].first == syllable)
            return static_cast<int>(i);
    return -1;
}

/// Index of the first pair starting on `step`, or −1.
int pairAtStep(const std::vector<std::pair<int, int>>& pairs, int step)
{
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].second == step)
            return static_cast<int>(i);
    return -1;
}

} // namespace

std::vector<std::pair<int, int>> placement(const qo::SongLine& line, const qo::LineTake& take)
{
    std::vector<std::pair<int, int>> pairs;
    if (!line.locks.empty() && line.locks.size() == take.syllables.size()) {
        for (const auto& [syllable, step] : line.locks)
            pairs.emplace_back(syllable, step);
        return pairs; // a map is already in key order
    }
    pairs.reserve(take.syllables.size());
    for (const qo::SungSyllable& s : take.syllables)
        pairs.emplace_back(s.syllable, s.step);
    // The neighbour lookups below treat adjacent pairs as adjacent syllables, so the take's order
    // cannot be relied on. Equal indices keep the take's order, and searches find the first.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return pairs;
}

int barsOf(const qo::SongLine& line, const qo::LineTake& take)
{
    return line.bars.value_or(take.bars);
}

int totalSteps(const qo::SongLine& line, const qo::LineTake& take)
{
    return take.slotsPerBar * barsOf(line, take);
}

int syllableAtStep(const qo::SongLine& line, const qo::LineTake& take, int step)
{
    const auto pairs = placement(line, take);
    const int i = pairAtStep(pairs, step);
    // The search yields a position in the list, which can differ from the syllable's own index, so
    // it is translated here.
    return i < 0 ? -1 : pairs[static_cast<std::size_t>(i)].first;
}

int stepsToNext(const qo::SongLine& line, const qo::LineTake& take, int syllable)
{
    const auto pairs = placement(line, take);
    const int i = pairOfSyllable(pairs, syllable);
    if (i < 0)
        return 1;
    const auto index = static_cast<std::size_t>(i);
    const int next = index + 1 < pairs.size() ? pairs[index + 1].second : totalSteps(line, take);
    // The floor of 1 also keeps the upper bound of the clamps in soundingSteps and withHold from
    // falling below their lower bound.
    return std::max(1, next - pairs[index].second);
}

std::pair<int, int> moveRange(const qo::SongLine& line, const qo::LineTake& take, int step)
{
    const auto pairs = placement(line, take);
    const int i = pairAtStep(pairs, step);
    if (i < 0)
        return { step, step };
    const auto index = static_cast<std::size_t>(i);
    // With syllables on steps 0, 4 and 8, the one on 4 may move from 1 to 7, and the first from -4
    // to 3. Neighbours can therefore never be crossed or share a step.
    const int first = index == 0 ? -pickupSteps : pairs[index - 1].second + 1;
    const int last = (index + 1 < pairs.size() ? pairs[index + 1].second : totalSteps(line, take)) - 1;
    return { first, last };
}

std::optional<qo::SongLine> moveSyllable(const qo::SongLine& line, const qo::LineTake& take, int fromStep,
                                         int toStep)
{
    const auto pairs = placement(line, take);
    const int i = pairAtStep(pairs, fromStep);
    if (i < 0)
        return std::nullopt;
    const auto [first, last] = moveRange(line, take, fromStep);
    if (toStep < first || toStep > last)
        return std::nullopt;
    qo::SongLine moved = line;
    moved.bars = barsOf(line, take);
    // Old entries must go first: a leftover index would make the lock count differ from the
    // take's, and placement would then ignore the whole move.
    moved.locks.clear();
    for (const auto& [syllable, step] : pairs)
        moved.locks[syllable] = step;
    // Comes after the loop because it overwrites the old step just stored for this syllable.
    moved.locks[pairs[static_cast<std::size_t>(i)].first] = toStep;
    return moved;
}

int soundingSteps(const qo::SongLine& line, const qo::LineTake& take, int syllable)
{
    const int gap = stepsToNext(line, take, syllable);
    // A stored hold is limited again on reading, since a later move can shrink the gap it was set
    // for.
    if (const auto hold = line.holds.find(syllable); hold != line.holds.end())
        return std::clamp(hold->second, 1, gap);
    bool phraseEnd = false;
    for (const qo::SungSyllable& s : take.syllables)
        if (s.syllable == syllable)
            phraseEnd = s.phraseEnd;
    const int cap = std::min(phraseEnd ? 3 : 2, gap);
    // For a gap of 4 and a gate of 0.9 the share rounds from 3.6 to 4, then the cap cuts it to 2,
    // or to 3 at a phrase end. A share that rounds to 0 still sounds for one step.
    const auto share = static_cast<int>(std::lround(gap * take.gate));
    return std::clamp(share, 1, cap);
}

qo::SongLine withHold(qo::SongLine line, const qo::LineTake& take, int syllable, int steps)
{
    line.holds[syllable] = std::clamp(steps, 1, stepsToNext(line, take, syllable));
    return line;
}

qo::SongLine withNoteShift(qo::SongLine line, int syllable, int delta)
{
    const auto entry = line.notes.find(syllable);
    const int current = entry == line.notes.end() ? 0 : entry->second;
    // A stored shift of 20 raised by 12 stops at 24 instead of reaching 32.
    const int shifted = delta == 0 ? 0 : std::clamp(current + delta, -maxNoteShift, maxNoteShift);
    // Zero is never written, so an unshifted syllable has no entry in the map.
    if (shifted == 0)
        line.notes.erase(syllable);
    else
        line.notes[syllable] = shifted;
    return line;
}

qo::SongLine withNextStutter(qo::SongLine line, int syllable)
{
    const auto entry = line.stutters.find(syllable);
    const int current = entry == line.stutters.end() ? 0 : entry->second;
    switch (current) {
    case 0: line.stutters[syllable] = 2; break;
    case 2: line.stutters[syllable] = 4; break;
    case 4: line.stutters[syllable] = 8; break;
    default: line.stutters.erase(syllable); break;
    }
    return line;
}

qo::SongLine withReflow(qo::SongLine line)
{
    line.bars.reset();
    line.locks.clear();
    return line;
}

qo::SongLine withBars(qo::SongLine line, int n)
{
    line.bars = std::clamp(n, 1, maxBarKeys);
    // Locks left in place would overrule the new take in placement and keep syllables on steps
    // chosen for the former bar count.
    line.locks.clear();
    return line;
}

qo::SongLine withLineFlow(qo::SongLine line, std::optional<std::string> flow)
{
    // An empty name counts as no flow of its own, so the record holds just one form of that state.
    if (flow.has_value() && flow->empty())
        flow.reset();
    line.lineFlow = std::move(flow);
    return withReflow(std::move(line));
}

} // namespace stepEdit
