/*
 * Builds small scores and checks where their lines land as notes on a beat timeline. placeLines
 * lays the lines end to end from beat 0 and picks the primary or the alternate take; layoutClip
 * moves the result four beats later and adds loop points and the extra notes for a pickup of the
 * first line. The syllable steps given to takeOn decide whether a pickup collides with the line
 * before it.
 */
#include "render/score/ClipLayout.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace qo {
namespace {

/// A take of `bars` bars whose syllables sit on `steps`.
std::shared_ptr<LineTake> takeOn(std::int32_t bars, std::initializer_list<std::int32_t> steps, std::int32_t slots = 16)
{
    auto take = std::make_shared<LineTake>();
    take->bars = bars;
    take->slotsPerBar = slots;
    for (std::int32_t step : steps) {
        SungSyllable syllable;
        syllable.step = step;
        take->syllables.push_back(syllable);
    }
    // A first step of -2 gives a pickup of 2 steps, and a first step of 0 or later gives none.
    // Pass the steps in ascending order, as only the first is looked at here.
    take->pickupSteps = take->syllables.empty() ? 0 : std::max(0, -take->syllables.front().step);
    return take;
}

void addLine(LineScore& score, std::shared_ptr<LineTake> take, std::shared_ptr<LineTake> alt = nullptr)
{
    ScoreLine line;
    line.take = take;
    // Without an alternate both pointers share one take, so a collision cannot change the line's
    // content.
    line.alt = alt ? alt : take;
    score.lines.push_back(line);
}

void expectNote(const ClipNote& note, std::int32_t key, double start, double end, std::int32_t line, double barBeat)
{
    EXPECT_EQ(note.key, key);
    EXPECT_DOUBLE_EQ(note.start, start);
    EXPECT_DOUBLE_EQ(note.end, end);
    EXPECT_EQ(note.line, line);
    EXPECT_DOUBLE_EQ(note.barBeat, barBeat);
}

TEST(ClipLayout, ScoreWithoutLinesHasNoNotesAndAnEmptyLoop)
{
    const LineScore score;
    EXPECT_TRUE(placeLines(score, 36).empty());
    const ClipLayout layout = layoutClip(score, 36);
    EXPECT_TRUE(layout.notes.empty());
    // The four-beat lead-in is kept even without notes, so the empty loop sits at beat 4 and not
    // at 0.
    EXPECT_DOUBLE_EQ(layout.loopStart, 4.0);
    EXPECT_DOUBLE_EQ(layout.loopEnd, 4.0);
}

TEST(ClipLayout, TwoOneBarLinesStartOneBeatBeforeTheirBarLines)
{
    LineScore score;
    addLine(score, takeOn(1, {0, 4, 8, 12}));
    addLine(score, takeOn(1, {0, 4, 8}));

    const auto timeline = placeLines(score, 36);
    ASSERT_EQ(timeline.size(), 2u);
    expectNote(timeline[0], 36, 0.0, 4.0, 0, 0.0);
    // The note starts one beat before its bar line at beat 4, although this take has no pickup.
    expectNote(timeline[1], 37, 3.0, 8.0, 1, 4.0);

    const ClipLayout layout = layoutClip(score, 36);
    ASSERT_EQ(layout.notes.size(), 2u);
    expectNote(layout.notes[0], 36, 4.0, 8.0, 0, 4.0);
    expectNote(layout.notes[1], 37, 7.0, 12.0, 1, 8.0);
    EXPECT_DOUBLE_EQ(layout.loopStart, 4.0);
    EXPECT_DOUBLE_EQ(layout.loopEnd, 12.0);
}

TEST(ClipLayout, FirstLineWithPickupGetsLeadInAndWrapNotes)
{
    LineScore score;
    addLine(score, takeOn(1, {-2, 0, 4, 8}), takeOn(1, {0, 4, 8, 12}));
    addLine(score, takeOn(2, {0, 4, 8, 12})); // ends three beats into its last bar: room for the pickup

    const ClipLayout layout = layoutClip(score, 0);
    ASSERT_EQ(layout.notes.size(), 4u);
    expectNote(layout.notes[0], 0, 3.0, 4.0, 0, 4.0);   // lead-in
    expectNote(layout.notes[1], 0, 4.0, 8.0, 0, 4.0);
    expectNote(layout.notes[2], 1, 7.0, 16.0, 1, 8.0);
    // The last line's final step ends at 13 of 32, clear of step 30, where the two-step pickup
    // begins.
    expectNote(layout.notes[3], 0, 15.0, 16.0, 0, 16.0); // wrap back to the top
    EXPECT_DOUBLE_EQ(layout.loopEnd, 16.0);
}

TEST(ClipLayout, NoWrapNoteWhenTheLastLineRunsIntoTheFirstLinesPickup)
{
    LineScore score;
    addLine(score, takeOn(1, {-2, 0, 4, 8}), takeOn(1, {0, 4, 8, 12}));
    addLine(score, takeOn(1, {0, 4, 8, 15})); // its last step ends on the bar line, after -2 steps

    const auto timeline = placeLines(score, 0);
    ASSERT_EQ(timeline.size(), 2u);
    const ClipLayout layout = layoutClip(score, 0);
    // The last line ends at step 16 but the pickup would begin at 14, so the wrap note is dropped.
    // The lead-in stays.
    ASSERT_EQ(layout.notes.size(), 3u);
    expectNote(layout.notes[0], 0, 3.0, 4.0, 0, 4.0);
}

TEST(ClipLayout, CollidingPickupPlaysTheAlternateOnTheBarLine)
{
    LineScore score;
    addLine(score, takeOn(1, {0, 4, 8, 15}));
    addLine(score, takeOn(2, {-3, 0, 4}), takeOn(1, {0, 4, 8}));
    addLine(score, takeOn(1, {-1, 4}), takeOn(1, {0, 4})); // the alternate above ends early: primary stays

    const auto timeline = placeLines(score, 10);
    ASSERT_EQ(timeline.size(), 3u);
    expectNote(timeline[1], 11, 4.0, 8.0, 1, 4.0);  // on the bar line, one bar (the alternate's)
    expectNote(timeline[2], 12, 7.0, 12.0, 2, 8.0);
}

TEST(ClipLayout, CollisionMeasuresStepsOfEachTakesOwnGrid)
{
    // A triplet line ending on its 12th step ends on the bar line; a pickup of
    // one sixteenth then collides, while ending on step 10 leaves room.
    for (const auto& [lastStep, collides] : {std::pair{11, true}, std::pair{10, false}}) {
        LineScore score;
        addLine(score, takeOn(1, {0, 3, lastStep}, 12));
        addLine(score, takeOn(1, {-1, 4}), takeOn(1, {0, 4}));
        const auto timeline = placeLines(score, 0);
        ASSERT_EQ(timeline.size(), 2u);
        // Step 11 of 12 ends at 12/12 of the bar, after the pickup's start at 15/16. Step 10 ends
        // at 11/12, about 0.917, before 0.9375. Counting both takes in sixteenths would end step
        // 11 at 12/16 and miss the collision.
        EXPECT_DOUBLE_EQ(timeline[1].start, collides ? 4.0 : 3.0) << "last step " << lastStep;
    }
}

TEST(ClipLayout, TakesWithoutSyllablesNeverCollide)
{
    LineScore score;
    // An empty take still fills its bar, so the next bar line stays at beat 4.
    addLine(score, takeOn(1, {}));
    addLine(score, takeOn(1, {-2, 4}), takeOn(1, {0, 4}));
    const auto timeline = placeLines(score, 0);
    ASSERT_EQ(timeline.size(), 2u);
    EXPECT_DOUBLE_EQ(timeline[1].start, 3.0); // the primary, with its pickup
    EXPECT_DOUBLE_EQ(timeline[1].end, 8.0);
}

} // namespace
} // namespace qo
