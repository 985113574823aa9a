/*
 * Covers the edits a user makes to a line in the step row: moving a syllable, holding it, shifting
 * its note, adding a stutter, and changing the bars or the flow. Two objects work together: the
 * take says where the syllables were placed when it was rendered, and the song line records the
 * user's wishes, with locks pinning syllables to steps. Reads combine both, so a move is visible
 * before a new take exists. Edits return a changed song line instead of altering the take, and the
 * tests check that unrelated settings survive.
 */
#include "editor/logic/StepEdit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One syllable of a test take: its index in the line, its start step and whether a phrase ends on
// it.
struct Placed {
    int syllable;
    int step;
    bool phraseEnd = false;
};

/// A take of `bars` bars of 16 steps with the given syllables, gate 0.85.
qo::LineTake takeOf(std::vector<Placed> placed, int bars = 1, double gate = 0.85)
{
    qo::LineTake take;
    take.bars = bars;
    take.slotsPerBar = 16;
    take.gate = gate;
    // Keeps the order given and allows the same index twice, which the sorting and last-record
    // tests rely on.
    for (const Placed& p : placed) {
        qo::SungSyllable s;
        s.syllable = p.syllable;
        s.step = p.step;
        s.phraseEnd = p.phraseEnd;
        take.syllables.push_back(s);
    }
    return take;
}

/// Three syllables on steps 0, 4 and 10 of one bar.
qo::LineTake threeSyllables()
{
    return takeOf({ { 0, 0 }, { 1, 4 }, { 2, 10 } });
}

using Pairs = std::vector<std::pair<int, int>>;

TEST(Placement, ComesFromTheTakeSortedBySyllable)
{
    const qo::LineTake take = takeOf({ { 2, 10 }, { 0, 0 }, { 1, 4 } });
    // The empty song line has no locks, so the take alone decides; its syllables are deliberately
    // out of order.
    EXPECT_EQ(stepEdit::placement({}, take), (Pairs { { 0, 0 }, { 1, 4 }, { 2, 10 } }));
}

TEST(Placement, LocksThatCoverEverySyllableShowAMoveAtOnce)
{
    qo::SongLine line;
    // Three locks for the three syllables, so these steps replace the take's 0, 4 and 10.
    line.locks = { { 0, -2 }, { 1, 5 }, { 2, 12 } };
    EXPECT_EQ(stepEdit::placement(line, threeSyllables()), (Pairs { { 0, -2 }, { 1, 5 }, { 2, 12 } }));
}

TEST(Placement, StaleLocksOfAnotherSizeAreIgnored)
{
    qo::SongLine line;
    // Two locks cannot place three syllables, and four belong to a text with more syllables.
    // Mixing either with the take could put syllables out of order, so the take's steps are used
    // as a whole.
    line.locks = { { 0, -2 }, { 1, 5 } };
    EXPECT_EQ(stepEdit::placement(line, threeSyllables()), (Pairs { { 0, 0 }, { 1, 4 }, { 2, 10 } }));
    line.locks = { { 0, 1 }, { 1, 5 }, { 2, 11 }, { 3, 13 } };
    EXPECT_EQ(stepEdit::placement(line, threeSyllables()), (Pairs { { 0, 0 }, { 1, 4 }, { 2, 10 } }));
}

TEST(SyllableAtStep, FindsTheSyllableStartingThereOrNone)
{
    const qo::LineTake take = threeSyllables();
    EXPECT_EQ(stepEdit::syllableAtStep({}, take, 4), 1);
    EXPECT_EQ(stepEdit::syllableAtStep({}, take, 10), 2);
    // Step 5 lies between two starts. The -1 returned is a missing syllable index, not a step,
    // since -1 is also a valid pickup step.
    EXPECT_EQ(stepEdit::syllableAtStep({}, take, 5), -1);
    EXPECT_EQ(stepEdit::syllableAtStep({}, take, -1), -1);
}

struct GapCase {
    const char* name;
    std::optional<int> recordBars;
    int syllable;
    int expected;
};

class StepsToNext : public testing::TestWithParam<GapCase> {};

TEST_P(StepsToNext, IsTheGapToTheNextSyllableOrTheLinesEnd)
{
    qo::SongLine line;
    // When set, the record's bar count replaces the take's single bar in finding the line's end.
    line.bars = GetParam().recordBars;
    EXPECT_EQ(stepEdit::stepsToNext(line, threeSyllables(), GetParam().syllable), GetParam().expected);
}

// Steps 0, 4 and 10 give gaps of 4 and 6, and the last syllable runs to the line's end: 16 - 10 =
// 6, or 32 - 10 = 22 when the record asks for two bars.
INSTANTIATE_TEST_SUITE_P(Gaps, StepsToNext,
                         testing::Values(GapCase { "First", std::nullopt, 0, 4 },
                                         GapCase { "Middle", std::nullopt, 1, 6 },
                                         GapCase { "LastToTheBarsEnd", std::nullopt, 2, 6 },
                                         GapCase { "LastWithTheRecordsTwoBars", 2, 2, 22 },
                                         GapCase { "NotPlacedIsOne", std::nullopt, 7, 1 }),
                         [](const testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

TEST(StepsToNext, NeighboursOnOneStepGiveOne)
{
    // The difference is 0 here, but a syllable lasts at least one step. The next case gets its 1
    // from 16 - 15.
    EXPECT_EQ(stepEdit::stepsToNext({}, takeOf({ { 0, 3 }, { 1, 3 } }), 0), 1);
    EXPECT_EQ(stepEdit::stepsToNext({}, takeOf({ { 0, 15 } }), 0), 1);
}

struct RangeCase {
    const char* name;
    int step;
    int first;
    int last;
};

class MoveRange : public testing::TestWithParam<RangeCase> {};

TEST_P(MoveRange, LiesBetweenTheNeighbours)
{
    EXPECT_EQ(stepEdit::moveRange({}, threeSyllables(), GetParam().step),
              std::make_pair(GetParam().first, GetParam().last));
}

// A syllable must stay strictly between its neighbours, so the one on 4 may go from 0 + 1 to 10 -
// 1. The first may go four steps before the bar and the last up to step 15. A step where no
// syllable starts gives back itself as both ends.
INSTANTIATE_TEST_SUITE_P(Syllables, MoveRange,
                         testing::Values(RangeCase { "FirstReachesFourPickupSteps", 0, -4, 3 },
                                         RangeCase { "Middle", 4, 1, 9 },
                                         RangeCase { "LastReachesTheLinesLastStep", 10, 5, 15 },
                                         RangeCase { "EmptyStepStaysPut", 7, 7, 7 }),
                         [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(MoveSyllable, PinsTheBarsAndLocksEverySyllableWithOnlyTheMovedOneChanged)
{
    qo::SongLine line;
    line.text = "a line";
    line.notes = { { 1, 3 } };
    // The arguments are steps, not syllable indexes: the syllable that starts on 4 goes to 6.
    const auto moved = stepEdit::moveSyllable(line, threeSyllables(), 4, 6);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->bars, 1);
    // The two unmoved syllables are locked as well, because placement ignores locks that do not
    // cover the whole line. Pinning the bar count keeps the line as long as it was when the steps
    // were chosen.
    EXPECT_EQ(moved->locks, (std::map<std::int32_t, std::int32_t> { { 0, 0 }, { 1, 6 }, { 2, 10 } }));
    EXPECT_EQ(moved->notes, line.notes);
    EXPECT_EQ(moved->text, "a line");
    // The page now reads the new place from the locks.
    EXPECT_EQ(stepEdit::syllableAtStep(*moved, threeSyllables(), 6), 1);
}

TEST(MoveSyllable, KeepsTheRecordsOwnBarCount)
{
    qo::SongLine line;
    line.bars = 3;
    // Step 40 is legal because the record's three bars end at step 47; the take's single bar would
    // stop the move at 15.
    const auto moved = stepEdit::moveSyllable(line, threeSyllables(), 10, 40);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->bars, 3);
    EXPECT_EQ(moved->locks.at(2), 40);
}

struct RefusedMove {
    const char* name;
    int from;
    int to;
};

class MoveRefused : public testing::TestWithParam<RefusedMove> {};

TEST_P(MoveRefused, GivesNoRecord)
{
    // Syllables on −4, 4, 5 and 15: the first already four steps early, the
    // last on the line's last step, the third right after the second.
    const qo::LineTake take = takeOf({ { 0, -4 }, { 1, 4 }, { 2, 5 }, { 3, 15 } });
    EXPECT_FALSE(stepEdit::moveSyllable({}, take, GetParam().from, GetParam().to).has_value());
}

// The first two cases leave the line's limits of -4 and 15, the next two would share a step with a
// neighbour or change the order of the syllables, and the last has nothing to move.
INSTANTIATE_TEST_SUITE_P(
    Moves, MoveRefused,
    testing::Values(RefusedMove { "EarlierThanFourPickupSteps", -4, -5 },
                    RefusedMove { "LaterThanTheLinesEnd", 15, 16 },
                    RefusedMove { "OntoTheLeftNeighbour", 5, 4 },
                    RefusedMove { "PastTheRightNeighbour", 4, 6 },
                    RefusedMove { "FromAnEmptyStep", 8, 9 }),
    [](const testing::TestParamInfo<RefusedMove>& info) { return std::string(info.param.name); });

struct SoundCase {
    const char* name;
    std::vector<Placed> placed;
    double gate;
    std::optional<int> hold;
    int expected;
};

class SoundingSteps : public testing::TestWithParam<SoundCase> {};

TEST_P(SoundingSteps, FollowsHoldGatePhraseEndAndGap)
{
    qo::SongLine line;
    // No entry means the user set no hold, which is different from a stored 0.
    if (GetParam().hold)
        line.holds[0] = *GetParam().hold;
    EXPECT_EQ(stepEdit::soundingSteps(line, takeOf(GetParam().placed, 1, GetParam().gate), 0), GetParam().expected);
}

// Without a hold the length is gate times gap, rounded, then limited to 2 steps, or 3 at a phrase
// end: 0.85 * 4 = 3.4 gives 3 and is cut to 2 in the plain case. 0.625 * 4 = 2.5 rounds up to 3,
// and 0.1 * 4 = 0.4 is raised to 1. A hold skips gate and limit, but still stays between 1 and the
// gap, so 9 becomes 4.
INSTANTIATE_TEST_SUITE_P(
    Syllables, SoundingSteps,
    testing::Values(
        SoundCase { "GateShareCappedAtTwo", { { 0, 0 }, { 1, 4 } }, 0.85, std::nullopt, 2 },
        SoundCase { "PhraseEndMayRingToThree", { { 0, 0, true }, { 1, 4 } }, 0.85, std::nullopt, 3 },
        SoundCase { "LastRecordOfTheSyllableDecides", { { 0, 0, true }, { 1, 4 }, { 0, 8, false } }, 0.85,
                    std::nullopt, 2 },
        SoundCase { "ShortGateGivesAtLeastOne", { { 0, 0 }, { 1, 4 } }, 0.1, std::nullopt, 1 },
        SoundCase { "HalfRoundsAwayFromZero", { { 0, 0, true }, { 1, 4 } }, 0.625, std::nullopt, 3 },
        SoundCase { "GapOfOne", { { 0, 0, true }, { 1, 1 } }, 0.85, std::nullopt, 1 },
        SoundCase { "HoldWins", { { 0, 0 }, { 1, 4 } }, 0.85, 3, 3 },
        SoundCase { "HoldBeyondTheNextSyllableIsCut", { { 0, 0 }, { 1, 4 } }, 0.85, 9, 4 },
        SoundCase { "HoldOfZeroIsOne", { { 0, 0 }, { 1, 4 } }, 0.85, 0, 1 }),
    [](const testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

TEST(WithHold, KeepsTheHoldBetweenOneAndTheNextSyllable)
{
    const qo::LineTake take = threeSyllables();
    // The next syllable starts on step 4, so 3 fits, 9 is cut to 4 and 0 is raised to 1. The value
    // is limited when it is stored, not just when it is read.
    EXPECT_EQ(stepEdit::withHold({}, take, 0, 3).holds.at(0), 3);
    EXPECT_EQ(stepEdit::withHold({}, take, 0, 9).holds.at(0), 4);
    EXPECT_EQ(stepEdit::withHold({}, take, 0, 0).holds.at(0), 1);
}

struct NoteCase {
    const char* name;
    std::optional<int> stored;
    int delta;
    std::optional<int> expected;
};

class NoteShift : public testing::TestWithParam<NoteCase> {};

TEST_P(NoteShift, StoresTheShiftWithinTwoOctavesAndNeverZero)
{
    qo::SongLine line;
    if (GetParam().stored)
        line.notes[1] = *GetParam().stored;
    // The delta is added to what is stored for syllable 1, and a missing entry counts as 0.
    const qo::SongLine shifted = stepEdit::withNoteShift(line, 1, GetParam().delta);
    if (GetParam().expected)
        EXPECT_EQ(shifted.notes.at(1), *GetParam().expected);
    else
        EXPECT_EQ(shifted.notes.count(1), 0u);
}

// A sum of 0 removes the entry, so 4 - 4 leaves nothing stored. A delta of 0 is a reset and drops
// the stored 7 instead of keeping it. Sums stop at 24 either way: -20 - 30 = -50 is stored as -24.
INSTANTIATE_TEST_SUITE_P(
    Shifts, NoteShift,
    testing::Values(NoteCase { "UpFromNone", std::nullopt, 5, 5 }, NoteCase { "AddsToTheStoredShift", 5, -2, 3 },
                    NoteCase { "ZeroDeltaRemoves", 7, 0, std::nullopt },
                    NoteCase { "BackToZeroRemoves", 4, -4, std::nullopt },
                    NoteCase { "ThirtyUpStopsAt24", std::nullopt, 30, 24 },
                    NoteCase { "FarDownStopsAtMinus24", -20, -30, -24 }),
    [](const testing::TestParamInfo<NoteCase>& info) { return std::string(info.param.name); });

TEST(NextStutter, CyclesThroughTwoFourEightAndOff)
{
    qo::SongLine line;
    std::vector<int> seen;
    for (int press = 0; press < 4; ++press) {
        line = stepEdit::withNextStutter(line, 2);
        // Off is stored as a missing entry, which the list of seen values records as 0.
        seen.push_back(line.stutters.count(2) != 0 ? line.stutters.at(2) : 0);
    }
    EXPECT_EQ(seen, (std::vector<int> { 2, 4, 8, 0 }));
    // 3 is not a value of the cycle, and the next press clears it rather than looking for a nearby
    // one.
    line.stutters[2] = 3;
    EXPECT_EQ(stepEdit::withNextStutter(line, 2).stutters.count(2), 0u);
}

// A line with both kinds of settings: the bars and locks that decide placement, and the notes,
// stutters and holds that belong to the syllables. The tests below compare against a new copy to
// see which ones an edit kept.
qo::SongLine editedLine()
{
    qo::SongLine line;
    line.text = "words";
    line.lineFlow = "pickup";
    line.bars = 3;
    line.locks = { { 0, 1 } };
    line.notes = { { 0, 2 } };
    line.stutters = { { 0, 4 } };
    line.holds = { { 0, 2 } };
    return line;
}

TEST(Reflow, DropsBarsAndLocksAndKeepsTheRest)
{
    // With bars and locks gone, nothing in the record pins the placement any more, while the
    // line's own flow remains to guide it.
    const qo::SongLine line = stepEdit::withReflow(editedLine());
    EXPECT_FALSE(line.bars.has_value());
    EXPECT_TRUE(line.locks.empty());
    EXPECT_EQ(line.lineFlow, "pickup");
    EXPECT_EQ(line.notes, editedLine().notes);
    EXPECT_EQ(line.stutters, editedLine().stutters);
    EXPECT_EQ(line.holds, editedLine().holds);
}

TEST(WithBars, SetsOneToFourBarsAndClearsTheLocks)
{
    // Pairs of the asked and the stored bar count: 0 is raised to 1 and 7 is cut to 4.
    for (const auto& [asked, given] : std::vector<std::pair<int, int>> { { 2, 2 }, { 0, 1 }, { 7, 4 } }) {
        SCOPED_TRACE(asked);
        const qo::SongLine line = stepEdit::withBars(editedLine(), asked);
        EXPECT_EQ(line.bars, given);
        // The old locks were chosen for a line of another length, so they must not outlive the
        // change.
        EXPECT_TRUE(line.locks.empty());
        EXPECT_EQ(line.holds, editedLine().holds);
    }
}

TEST(WithLineFlow, SetsOrRemovesTheFlowAndLetsItPlaceTheLine)
{
    const qo::SongLine own = stepEdit::withLineFlow(editedLine(), std::string("straight"));
    EXPECT_EQ(own.lineFlow, "straight");
    // A bar count or locks left from the old flow would hold the syllables in place against the
    // new one.
    EXPECT_FALSE(own.bars.has_value());
    EXPECT_TRUE(own.locks.empty());
    // Both values in the list must remove the line's own flow altogether, so that lineFlow has no
    // value afterwards.
    for (const std::optional<std::string>& songFlow : { std::optional<std::string>(), std::optional<std::string>("") }) {
        const qo::SongLine line = stepEdit::withLineFlow(editedLine(), songFlow);
        EXPECT_FALSE(line.lineFlow.has_value());
        EXPECT_FALSE(line.bars.has_value());
        EXPECT_TRUE(line.locks.empty());
        EXPECT_EQ(line.notes, editedLine().notes);
    }
}

} // namespace
