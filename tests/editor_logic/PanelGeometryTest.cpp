/*
 * Fixes the layout numbers of the hand-drawn controls: the step row, the note keyboard, the key
 * faces and the selector. Each control is described by functions of its size, and the hit tests
 * are checked against the same cell and key bounds that the layout tests establish, so what is
 * drawn and what reacts to a click stay in step. A change to a margin, gap or header height
 * therefore shows up in several tests at once. The remaining cases cover sizes too small for the
 * content, where widths and heights must stop at zero.
 */
#include "editor/logic/PanelGeometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(StepRowGeometry, SixteenCellsAcrossAThousandUnits)
{
    const panel::StepRowGeometry row { 1000.0f, 100.0f, 16 };
    // Twenty cells, four of pickup and sixteen of the bar, share what is left after margins of 3,
    // nineteen gaps of 6 and 12 more before the bar: (1000 - 6 - 114 - 12) / 20 = 43.4.
    EXPECT_FLOAT_EQ(row.cellWidth(), 43.4f);
    EXPECT_FLOAT_EQ(row.cell(0).x, 3.0f);
    EXPECT_FLOAT_EQ(row.cell(3).right(), 3.0f + 3 * 49.4f + 43.4f);
    // 3 + 4 * 49.4 is 200.6, and the 12 extra units between pickup and bar bring the first bar
    // cell to 212.6.
    EXPECT_NEAR(row.cell(4).x, 212.6f, 1e-4);
    EXPECT_NEAR(row.cell(19).right(), 997.0f, 1e-3);
    EXPECT_FLOAT_EQ(row.cell(7).y, 22.0f);
    EXPECT_FLOAT_EQ(row.cell(7).h, 78.0f);
}

TEST(StepRowGeometry, HeadersSpanPickupAndBarLessTheInset)
{
    const panel::StepRowGeometry row { 1000.0f, 100.0f, 16 };
    // Four cells and the three gaps of 6 between them, so the header ends with the last pickup
    // cell, at 194.6.
    EXPECT_NEAR(row.pickupHeader().right(), 3.0f + 4 * 43.4f + 18.0f, 1e-3);
    const auto bar = row.barHeader(80.0f);
    EXPECT_NEAR(bar.x, 4 * 43.4f + 39.0f, 1e-3);
    EXPECT_NEAR(bar.right(), 997.0f - 80.0f, 1e-3);
    // An inset wider than the bar must give an empty header, not a negative width.
    EXPECT_FLOAT_EQ(row.barHeader(5000.0f).w, 0.0f);
}

TEST(StepRowGeometry, ShortRowKeepsCellsInsideIt)
{
    // The row is lower than the 22 units of header, so the top of the cells is held at the row's
    // height and nothing is left for the cells.
    const panel::StepRowGeometry row { 1000.0f, 10.0f, 12 };
    EXPECT_FLOAT_EQ(row.cellTop(), 10.0f);
    EXPECT_FLOAT_EQ(row.cell(0).h, 0.0f);
}

struct HitCase {
    const char* name;
    int barCells;
    int cell;           // cell index whose middle is clicked, -1 for a point given below
    float x;
    float y;
    std::optional<panel::StepHit> expected;
};

class StepRowHitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(StepRowHitTest, ReportsTheStepUnderTheRelease)
{
    const auto& c = GetParam();
    const panel::StepRowGeometry row { 1000.0f, 100.0f, c.barCells };
    float x = c.x, y = c.y;
    // Takes the middle from the geometry, so these cases stay valid if the cell width changes; y =
    // 60 lies between the header's end at 22 and the bottom at 100.
    if (c.cell >= 0) {
        x = row.cell(c.cell).x + row.cell(c.cell).w / 2;
        y = 60.0f;
    }
    EXPECT_EQ(panel::stepRowHit(1000.0f, 100.0f, c.barCells, x, y), c.expected);
}

// Pickup cells stand for the last four steps of the bar before: cell 1 of sixteen slots is 16 - 4
// + 1 = 13, and cell 0 of twelve is 8. Bar cells lose the four pickup cells, so cell 19 is step
// 15. Cell 0 covers 3 up to but not including 46.4 and cell 1 begins at 52.4, which leaves 49 in
// the gap.
INSTANTIATE_TEST_SUITE_P(Clicks, StepRowHitTest,
    ::testing::Values(
        HitCase { "PickupCellOneIsStepThirteenOfTheBarBefore", 16, 1, 0, 0, panel::StepHit { 13, true } },
        HitCase { "FirstBarCellIsStepZero", 16, 4, 0, 0, panel::StepHit { 0, false } },
        HitCase { "LastBarCell", 16, 19, 0, 0, panel::StepHit { 15, false } },
        HitCase { "TwelveSlotsFirstPickupIsStepEight", 12, 0, 0, 0, panel::StepHit { 8, true } },
        HitCase { "GapBetweenCellsHitsNothing", 16, -1, 49.0f, 60.0f, std::nullopt },
        HitCase { "GapBeforeBarHitsNothing", 16, -1, 205.0f, 60.0f, std::nullopt },
        HitCase { "HeaderBandHitsNothing", 16, -1, 230.0f, 10.0f, std::nullopt },
        HitCase { "LeftEdgeOfCellIsInside", 16, -1, 3.0f, 60.0f, panel::StepHit { 12, true } },
        HitCase { "RightEdgeOfCellIsOutside", 16, -1, 46.4f, 60.0f, std::nullopt },
        HitCase { "BottomEdgeIsOutside", 16, -1, 230.0f, 100.0f, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

// A group is a quarter of the slots, so twelve slots give groups of three: 8 / 3 is 2 and 9 / 3 is
// 3. With three slots the whole-number quarter is 0, yet step 2 must land in group 2, one step to
// a group.
TEST(StepGroup, BeatsOfSixteenAndTwelveSlots)
{
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ(panel::stepGroup(s, 16), s / 4) << "step " << s;
    // Twelve slots: the pickup steps 8 … 11 are one of group 2, three of group 3.
    EXPECT_EQ(panel::stepGroup(8, 12), 2);
    EXPECT_EQ(panel::stepGroup(9, 12), 3);
    EXPECT_EQ(panel::stepGroup(11, 12), 3);
    EXPECT_EQ(panel::stepGroup(2, 3), 2);   // fewer than four slots: a group per step
}

TEST(NoteKeyboard, RangeFollowsTheSongNote)
{
    // The keyboard begins one octave below the octave that holds the song note: 60 starts its own
    // octave and gives 48, while 59 belongs to the octave at 48 and gives 36.
    EXPECT_EQ(panel::keyboardFirstNote(60), 48);
    EXPECT_EQ(panel::keyboardFirstNote(59), 36);
    EXPECT_EQ(panel::keyboardFirstNote(12), 0);
    EXPECT_EQ(panel::keyboardFirstNote(5), -12);    // floors below zero
}

TEST(NoteKeyboard, ThirtySixNotesHoldTwentyOneWhiteKeys)
{
    int whites = 0;
    for (int n = 48; n < 48 + panel::kKeyboardNotes; ++n)
        whites += panel::isBlackKey(n) ? 0 : 1;
    EXPECT_EQ(whites, 21);
    EXPECT_TRUE(panel::isBlackKey(61));
    // -2 is the A# below note 0. The remainder in C++ is negative here, so it has to be wrapped to
    // 10 before it can be looked up.
    EXPECT_TRUE(panel::isBlackKey(-2));
    EXPECT_FALSE(panel::isBlackKey(64));
}

TEST(NoteKeyboard, KeyBoundsOfWhiteAndBlackKeys)
{
    const float w = 420.0f, h = 100.0f;   // white keys 20 wide
    // 420 / 21 white keys is 20, and a white key gives up one unit on each side, hence 1 and 18.
    const auto c = panel::keyboardKeyBounds(48, 48, w, h);
    EXPECT_FLOAT_EQ(c.x, 1.0f);
    EXPECT_FLOAT_EQ(c.w, 18.0f);
    EXPECT_FLOAT_EQ(c.h, 100.0f);
    const auto cSharp = panel::keyboardKeyBounds(49, 48, w, h);
    // The black key is 0.62 of a white key wide and centred on the border between C and D at 20,
    // so it reaches from 13.8 to 26.2 and down to 60.
    EXPECT_FLOAT_EQ(cSharp.x, 20.0f - 6.2f);
    EXPECT_FLOAT_EQ(cSharp.w, 12.4f);
    EXPECT_FLOAT_EQ(cSharp.h, 60.0f);
    EXPECT_FLOAT_EQ(panel::keyboardKeyBounds(83, 48, w, h).right(), 419.0f);
}

struct KeyHitCase {
    const char* name;
    float x;
    float y;
    std::optional<int> expected;
};

class KeyboardHitTest : public ::testing::TestWithParam<KeyHitCase> {};

TEST_P(KeyboardHitTest, BlackKeysAreTriedBeforeWhiteOnes)
{
    const auto& c = GetParam();
    EXPECT_EQ(panel::keyboardHit(48, 420.0f, 100.0f, c.x, c.y), c.expected);
}

// At x = 15 both C, from 1 to 19, and C# cover the point, so y decides: 30 is on the black key and
// 80 is below its end at 60. E ends at 59 and F begins at 61, so x = 60 hits neither.
INSTANTIATE_TEST_SUITE_P(Clicks, KeyboardHitTest,
    ::testing::Values(
        // Between C and D, high up: the C# lies on top of both white keys.
        KeyHitCase { "UpperPartBetweenWhiteKeysIsBlack", 20.0f, 10.0f, 49 },
        KeyHitCase { "UpperLeftOfBlackKeyOverWhiteIsBlack", 15.0f, 30.0f, 49 },
        KeyHitCase { "LowerPartIsWhite", 15.0f, 80.0f, 48 },
        KeyHitCase { "BetweenEAndFThereIsNoBlackKey", 60.0f, 10.0f, std::nullopt },
        KeyHitCase { "InsideE", 50.0f, 10.0f, 52 },
        KeyHitCase { "TopC", 410.0f, 50.0f, 83 },
        KeyHitCase { "BelowTheKeyboard", 50.0f, 100.0f, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyFaceLayout, LampOnlyKeySitsFourLeftOfCentre)
{
    const auto layout = panel::keyFaceLayout(100.0f, 0.0f, true, false);
    EXPECT_FLOAT_EQ(layout.lampCentreX, 46.0f);
}

TEST(KeyFaceLayout, IconOnlyKeyIsCentred)
{
    const auto layout = panel::keyFaceLayout(34.0f, 0.0f, false, true);
    // The icon is 12 wide, so its left edge plus 6 is its middle, half of 34.
    EXPECT_FLOAT_EQ(layout.iconX + 6.0f, 17.0f);
}

TEST(KeyFaceLayout, LabelTooWideIsSqueezedIntoTheRoom)
{
    // 92 wide, lamp in the cap: room 76 less 15 for the lamp leaves 61.
    const auto layout = panel::keyFaceLayout(92.0f, 122.0f, true, false);
    // 61 of room for a label of 122 gives one half. The label then runs from 23 to 84, which
    // leaves 8 free at the right edge.
    EXPECT_FLOAT_EQ(layout.squeeze, 0.5f);
    EXPECT_FLOAT_EQ(layout.labelWidth, 61.0f);
    EXPECT_FLOAT_EQ(layout.lampCentreX, 11.5f);
    EXPECT_FLOAT_EQ(layout.labelX, 23.0f);
    EXPECT_FLOAT_EQ(layout.labelX + layout.labelWidth, 84.0f);
}

TEST(KeyFaceLayout, NoRoomAtAllLeavesTheLabelUnsqueezed)
{
    // The margins alone take 16 of a key 10 wide. Without the guard the squeeze would come out
    // negative.
    const auto layout = panel::keyFaceLayout(10.0f, 50.0f, false, false);
    EXPECT_FLOAT_EQ(layout.squeeze, 1.0f);
    EXPECT_FLOAT_EQ(layout.labelWidth, 50.0f);
}

TEST(SelectorLayout, ArrowKeysDisplayAndCaption)
{
    // The arrow keys take 34 at each side with a gap of 6 to the display, so 300 - 2 * 40 leaves
    // 220. The caption takes the lowest 16 units.
    const auto layout = panel::selectorLayout(300.0f, 58.0f);
    EXPECT_FLOAT_EQ(layout.left.w, 34.0f);
    EXPECT_FLOAT_EQ(layout.left.h, 40.0f);
    EXPECT_FLOAT_EQ(layout.right.x, 266.0f);
    EXPECT_FLOAT_EQ(layout.right.h, 40.0f);
    EXPECT_FLOAT_EQ(layout.display.x, 40.0f);
    EXPECT_FLOAT_EQ(layout.display.w, 220.0f);
    EXPECT_FLOAT_EQ(layout.display.h, 37.0f);
    EXPECT_FLOAT_EQ(layout.caption.y, 42.0f);
    EXPECT_FLOAT_EQ(layout.caption.h, 16.0f);
}

TEST(SelectorLayout, NarrowSelectorNeverGoesNegative)
{
    // The left key is served first and the right one gets the remaining 6, so the two do not
    // overlap.
    const auto layout = panel::selectorLayout(40.0f, 10.0f);
    EXPECT_FLOAT_EQ(layout.left.w, 34.0f);
    EXPECT_FLOAT_EQ(layout.right.w, 6.0f);
    EXPECT_FLOAT_EQ(layout.display.w, 0.0f);
    EXPECT_FLOAT_EQ(layout.display.h, 0.0f);
}

struct StepCase {
    const char* name;
    int selected;
    int delta;
    bool wrap;
    int expected;
};

class SelectorStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(SelectorStepTest, MovesWithinThreeItems)
{
    const auto& c = GetParam();
    EXPECT_EQ(panel::selectorStep(c.selected, 3, c.delta, c.wrap), c.expected);
}

// With wrap the target is taken modulo the three items, and a negative one has to come round to
// the end: 1 + 7 = 8 gives 2, and -1 gives 2. Without wrap it is held at the ends, so 1 - 7 = -6
// gives 0.
INSTANTIATE_TEST_SUITE_P(Steps, SelectorStepTest,
    ::testing::Values(
        StepCase { "BackFromFirstWraps", 0, -1, true, 2 },
        StepCase { "OnFromLastWraps", 2, 1, true, 0 },
        StepCase { "BackFromFirstStops", 0, -1, false, 0 },
        StepCase { "OnFromLastStops", 2, 1, false, 2 },
        StepCase { "LongJumpWraps", 1, 7, true, 2 },
        StepCase { "LongJumpStops", 1, -7, false, 0 },
        StepCase { "Forward", 0, 1, false, 1 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SelectorStep, NoItemsKeepsTheSelection)
{
    // Wrapping over zero items would be a division by zero, so this case has to be caught first.
    EXPECT_EQ(panel::selectorStep(0, 0, 1, true), 0);
}

} // namespace
