/*
 * Covers how a score and the player's position become the step row on the panel. A row is first
 * chosen by line, bar and take, then filled with the texts of its bar and the four pickup cells
 * before it, and the playing step is mapped to one of those cells. The tests build on a small
 * two-line score whose steps may be negative, since a pickup starts before bar 0. The line
 * caption, the tempo text, the start of a clip drag and the editor's height are checked beside it.
 */
#include "editor/logic/PanelStatus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A score at 120 bpm and 48 kHz: a 16-step bar lasts 96000 samples, a step
// 6000.
constexpr double kStep = 6000.0;

// Takes the end in steps, as the tests think of it, and stores it in samples: 3.9 steps become
// about 23400.
qo::SungSyllable syllable(const std::string& text, int step, bool stressed, double endSteps)
{
    qo::SungSyllable s;
    s.text = text;
    s.step = step;
    s.stressed = stressed;
    s.end = static_cast<std::int64_t>(endSteps * kStep);
    return s;
}

std::shared_ptr<qo::LineScore> demoScore()
{
    auto score = std::make_shared<qo::LineScore>();
    score->bpm = 120.0;
    score->sampleRate = 48000.0;

    auto first = std::make_shared<qo::LineTake>();
    first->bars = 2;
    first->pickupSteps = 2;
    // Steps count from the start of the line's first bar: -2 and -1 are the pickup, and 17 is the
    // second step of the second bar.
    first->syllables = { syllable("and", -2, false, -1.0), syllable("the", -1, false, 0.0),
                         syllable("ro", 0, true, 1.0), syllable("bots", 2, false, 3.9),
                         syllable("rock", 17, true, 18.0) };
    // Copying the first take keeps its two bars and its pickup; just the syllables are replaced.
    auto firstAlt = std::make_shared<qo::LineTake>(*first);
    firstAlt->syllables = { syllable("AND", 0, false, 1.0) };
    score->lines.push_back({ "and the robots rock", 0, 1, first, firstAlt });

    auto second = std::make_shared<qo::LineTake>();
    second->bars = 1;
    second->slotsPerBar = 12;
    second->syllables = { syllable("one", 0, true, 1.0) };
    score->lines.push_back({ "one", 0, -1, second, second });
    return score;
}

TEST(PanelStatus, StepsSplitIntoBarsByFloorDivision)
{
    // Plain C++ division rounds toward zero and would put step -1 in bar 0. Rounding down gives
    // bar -1, and the position follows as -1 + 16 = 15.
    EXPECT_EQ(panel::barOfStep(-1, 16), -1);
    EXPECT_EQ(panel::positionInBar(-1, 16), 15);
    EXPECT_EQ(panel::barOfStep(-16, 16), -1);
    EXPECT_EQ(panel::barOfStep(-17, 16), -2);
    EXPECT_EQ(panel::barOfStep(17, 16), 1);
    EXPECT_EQ(panel::positionInBar(17, 16), 1);
    EXPECT_EQ(panel::positionInBar(-3, 12), 9);
}

TEST(PanelStatus, SlotsOfALineFallBackToSixteen)
{
    const auto score = demoScore();
    EXPECT_EQ(panel::slotsOfLine(score.get(), 1), 12);
    EXPECT_EQ(panel::slotsOfLine(score.get(), 0), 16);
    // A line index past the end and a missing score are both accepted and give sixteen.
    EXPECT_EQ(panel::slotsOfLine(score.get(), 7), 16);
    EXPECT_EQ(panel::slotsOfLine(nullptr, 0), 16);
}

TEST(StepRowContent, WithoutAScoreSixteenEmptyCells)
{
    const auto row = panel::stepRowContent(nullptr, 0, 0, false);
    EXPECT_EQ(row.bar.size(), 16u);
    EXPECT_EQ(row.pickup.size(), 4u);
    EXPECT_EQ(row.pickupLabel, "PICKUP");
    EXPECT_EQ(row.barLabel, "BAR 1");
    for (const auto& cell : row.bar)
        EXPECT_TRUE(cell.text.empty() && !cell.held);
}

TEST(StepRowContent, FirstBarWithItsPickupAndHeldSteps)
{
    const auto score = demoScore();
    const auto row = panel::stepRowContent(score.get(), 0, 0, false);
    EXPECT_EQ(row.barLabel, "BAR 1 OF 2");
    EXPECT_EQ(row.pickupLabel, "PICKUP");
    // The pickup cells stand for steps -4 to -1, so step -2 lands in cell 2.
    EXPECT_EQ(row.pickup[2].text, "and");
    EXPECT_EQ(row.pickup[3].text, "the");
    EXPECT_EQ(row.bar[0].text, "ro");
    EXPECT_TRUE(row.bar[0].stressed);
    EXPECT_EQ(row.bar[2].text, "bots");
    EXPECT_FALSE(row.bar[2].stressed);
    // "ro" ends exactly at step 1: not held. "bots" sounds to 3.9 steps:
    // step 3 holds 0.9 of it, so it is held; step 4 is not.
    EXPECT_FALSE(row.bar[1].held);
    EXPECT_TRUE(row.bar[3].held);
    EXPECT_FALSE(row.bar[4].held);
    EXPECT_FALSE(row.pickup[0].held);
}

TEST(StepRowContent, SecondBarLabelsAndAlternateTake)
{
    const auto score = demoScore();
    const auto row = panel::stepRowContent(score.get(), 0, 1, false);
    // From the second bar on, the four cells on the left show the end of the bar before, steps 12
    // to 15 here, and take that bar's name.
    EXPECT_EQ(row.pickupLabel, "BAR 1");
    EXPECT_EQ(row.barLabel, "BAR 2 OF 2");
    EXPECT_EQ(row.bar[1].text, "rock");
    EXPECT_TRUE(row.pickup[0].text.empty());
    const auto alt = panel::stepRowContent(score.get(), 0, 0, true);
    EXPECT_EQ(alt.bar[0].text, "AND");
    // The alternate take has no syllable before step 0, so nothing of the main take's pickup may
    // show through.
    EXPECT_TRUE(alt.pickup[2].text.empty());
}

TEST(StepRowContent, TwelveSlotLine)
{
    const auto score = demoScore();
    const auto row = panel::stepRowContent(score.get(), 1, 0, false);
    EXPECT_EQ(row.slots, 12);
    EXPECT_EQ(row.bar.size(), 12u);
    EXPECT_EQ(row.bar[0].text, "one");
}

struct CellCase {
    const char* name;
    int step;
    int bar;
    panel::RowCell expected;
};

class CellOfStepTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellOfStepTest, InTheBarItsPickupOrNowhere)
{
    EXPECT_EQ(panel::cellOfStep(GetParam().step, GetParam().bar, 16), GetParam().expected);
}

// Bar 1 covers steps 16 to 31 and its pickup cells repeat 12 to 15. So 20 is cell 4, 15 keeps its
// place in the earlier bar as 15, and 40 falls in neither. Before bar 0 the pickup reaches back to
// -4, which leaves -5 out.
INSTANTIATE_TEST_SUITE_P(Steps, CellOfStepTest,
    ::testing::Values(
        CellCase { "FirstStepOfFirstBar", 0, 0, { 0, false } },
        CellCase { "PickupBeforeFirstBar", -3, 0, { 13, true } },
        CellCase { "TooEarlyForThePickup", -5, 0, { -1, false } },
        CellCase { "SecondBar", 20, 1, { 4, false } },
        CellCase { "EndOfFirstBarInSecondBarsPickup", 15, 1, { 15, true } },
        CellCase { "OtherBar", 40, 1, { -1, false } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChooseRow, FollowTracksThePlayerAndItsAlternateTake)
{
    const auto score = demoScore();
    const auto row = panel::chooseRow(score.get(), 0, 18, true, true, 1, 0);
    EXPECT_EQ(row.line, 0);
    EXPECT_EQ(row.bar, 1);
    EXPECT_TRUE(row.alternate);
    // In the pickup the row stays on bar 0.
    EXPECT_EQ(panel::chooseRow(score.get(), 0, -2, false, true, 1, 0).bar, 0);
}

TEST(ChooseRow, WithoutFollowTheEditedLinesBarClamped)
{
    const auto score = demoScore();
    // The edited bar 5 is held at the last of the line's two bars. The player's alternate take
    // does not carry over, because the row no longer shows what is playing.
    const auto row = panel::chooseRow(score.get(), 0, 18, true, false, 0, 5);
    EXPECT_EQ(row.line, 0);
    EXPECT_EQ(row.bar, 1);
    EXPECT_FALSE(row.alternate);
    // With -1 as the playing line there is nothing to follow, and the edited bar of -3 is raised
    // to 0.
    EXPECT_EQ(panel::chooseRow(score.get(), -1, 0, false, true, 0, -3).bar, 0);
    // An edited line beyond the score shows bar 0.
    const auto beyond = panel::chooseRow(score.get(), -1, 0, false, false, 9, 3);
    EXPECT_EQ(beyond.line, 9);
    EXPECT_EQ(beyond.bar, 0);
}

TEST(PlayingCell, LitOnlyOnTheRowsLineAndBar)
{
    // Step 18 less the sixteen of bar 0 is position 2 of bar 1. A step on another line, or outside
    // the row's bar and pickup, lights nothing.
    EXPECT_EQ(panel::playingCell(0, 18, 16, 0, 1), (panel::RowCell { 2, false }));
    EXPECT_EQ(panel::playingCell(0, -2, 16, 0, 0), (panel::RowCell { 14, true }));
    EXPECT_EQ(panel::playingCell(1, 2, 16, 0, 0), panel::RowCell {});
    EXPECT_EQ(panel::playingCell(-1, 2, 16, 0, 0), panel::RowCell {});
    EXPECT_EQ(panel::playingCell(0, 40, 16, 0, 1), panel::RowCell {});
}

TEST(LineCaption, LineKeyAndPickup)
{
    const auto score = demoScore();
    EXPECT_EQ(panel::lineCaption(score.get(), 0, 36), "LINE 1   KEY C1   PICKUP 2 STEPS");
    EXPECT_EQ(panel::lineCaption(score.get(), 1, 36), "LINE 2   KEY C#1");
    EXPECT_EQ(panel::lineCaption(score.get(), 2, 36), "LINE");
    EXPECT_EQ(panel::lineCaption(nullptr, 0, 36), "LINE");
    // Changes this test's own score to reach the singular STEP; the captions after it depend on
    // this value.
    score->lines[0].take->pickupSteps = 1;
    EXPECT_EQ(panel::lineCaption(score.get(), 0, 48), "LINE 1   KEY C2   PICKUP 1 STEP");
    // A line past MIDI note 127 still has its take, but no key plays it.
    EXPECT_EQ(panel::lineCaption(score.get(), 1, 127), "LINE 2   NO KEY");
    EXPECT_EQ(panel::lineCaption(score.get(), 0, 127), "LINE 1   KEY G8   PICKUP 1 STEP");
}

TEST(PanelStatus, TempoTextHasOneDecimal)
{
    EXPECT_EQ(panel::tempoText(120.0), "120.0");
    EXPECT_EQ(panel::tempoText(98.46), "98.5");
    EXPECT_EQ(panel::tempoText(7.0), "7.0");
}

TEST(PanelStatus, AbsoluteStepOfARowClick)
{
    // The way back from a clicked cell to a step: bar times slots plus position, less one bar for
    // a pickup cell. That is 0 + 13 - 16 = -3, and 12 + 9 - 12 = 9 in the twelve-slot line.
    EXPECT_EQ(panel::absoluteStep(0, 16, 13, true), -3);
    EXPECT_EQ(panel::absoluteStep(2, 16, 5, false), 37);
    EXPECT_EQ(panel::absoluteStep(1, 12, 9, true), 9);
}

TEST(PanelStatus, ClipDragStartsAtSevenUnits)
{
    // The distance is the straight line between the points, rounded before it is compared with 7,
    // so the direction and sign of the movement do not matter.
    EXPECT_FALSE(panel::clipDragStarts(4.0f, 4.0f));    // 5.66 rounds to 6
    EXPECT_TRUE(panel::clipDragStarts(4.6f, 4.6f));     // 6.51 rounds to 7
    EXPECT_TRUE(panel::clipDragStarts(0.0f, -7.0f));
    EXPECT_FALSE(panel::clipDragStarts(6.4f, 0.0f));
}

TEST(PanelStatus, HeightFollowsTheWidth)
{
    EXPECT_EQ(panel::editorHeightFor(1000), 660);
    EXPECT_EQ(panel::editorHeightFor(750), 495);
    // The height is 0.66 of the width as a whole number; 1234 gives 814.44 and so 814.
    EXPECT_EQ(panel::editorHeightFor(1234), 814);
    EXPECT_EQ(panel::editorHeightFor(1250), 825);
    EXPECT_EQ(panel::editorHeightFor(2000), 1320);
}

} // namespace
