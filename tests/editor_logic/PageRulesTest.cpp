/*
 * Checks the small rules that turn raw editor state into what a page shows: a caret position into
 * a lyric line, row data into a caption, a line index into a MIDI key, a row position into a
 * scroll offset, and stored numbers into the sizes and percentages on offer. The functions are
 * called with plain values and share no state here, so the tests do not depend on their order. A
 * caret or line without a match is expected as std::nullopt rather than as a special number.
 */
#include "editor/logic/PageRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CaretCase {
    const char* name;
    std::string text;
    int caret;
    std::optional<int> line;
};

class CaretLine : public testing::TestWithParam<CaretCase> {};

TEST_P(CaretLine, CountsLyricLinesWithoutTheBlankOnes)
{
    EXPECT_EQ(panel::caretLyricLine(GetParam().text, GetParam().caret), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Carets, CaretLine,
    testing::Values(CaretCase { "StartOfTheText", "one\ntwo", 0, 0 },
                    CaretCase { "EndOfTheFirstLine", "one\ntwo", 3, 0 },
                    CaretCase { "SecondLine", "one\ntwo", 4, 1 },
                    CaretCase { "AfterABlockBreak", "one\n\n\nthree", 6, 1 },
                    CaretCase { "OnABlankLine", "one\n\n\nthree", 4, std::nullopt },
                    CaretCase { "BlankFirstLine", "\none", 0, std::nullopt },
                    CaretCase { "CrLfCountsOnce", "one\r\ntwo\r\nthree", 10, 2 },
                    CaretCase { "LoneCrDoesNotSplitALyricLine", "one\rtwo", 4, 0 },
                    CaretCase { "LineAfterALoneCr", "a\rb\nc", 5, 1 },
                    CaretCase { "CountsCharactersNotBytes", "\xc3\xa9t\xc3\xa9\nnext", 4, 1 },
                    CaretCase { "PastTheEndIsTheLastLine", "one\ntwo", 99, 1 },
                    CaretCase { "AfterATrailingLineFeed", "one\n", 4, std::nullopt }),
    [](const testing::TestParamInfo<CaretCase>& info) { return std::string(info.param.name); });

struct InfoCase {
    const char* name;
    panel::RowPlacement placement;
    std::string info;
};

class RowInfo : public testing::TestWithParam<InfoCase> {};

TEST_P(RowInfo, ShowsOnlyWhatApplies)
{
    EXPECT_EQ(panel::rowInfo(GetParam().placement), GetParam().info);
}

// The parts keep a fixed order with two spaces between them. A pickup is shown only together with
// a bar count, so a pickup of 3 without bars gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, RowInfo,
    testing::Values(InfoCase { "NothingKnown", {}, "" }, InfoCase { "OneBar", { 1 }, "1 BAR" },
                    InfoCase { "TwoBarsWithPickup", { 2, 2 }, "PICKUP 2  2 BARS" },
                    InfoCase { "EverythingAtOnce", { 2, 2, true, "DOUBLE TIME", true },
                               "DOUBLE TIME  MOVED  PICKUP 2  2 BARS  END" },
                    InfoCase { "NotRenderedYetButMovedAndEnding", { std::nullopt, 0, true, "", true }, "MOVED    END" },
                    InfoCase { "PickupWithoutATakeIsNotShown", { std::nullopt, 3 }, "" }),
    [](const testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

TEST(KeyOfLine, LinesPastTheLastKeyOrTheRenderedLinesHaveNone)
{
    // The key is the first key plus the line index, so 36 + 91 gives 127, the highest MIDI note.
    EXPECT_EQ(panel::keyOfLine(36, 0), 36);
    EXPECT_EQ(panel::keyOfLine(36, 91), 127);
    EXPECT_EQ(panel::keyOfLine(36, 92), std::nullopt);      // past MIDI note 127
    EXPECT_EQ(panel::keyOfLine(0, 127), 127);
    EXPECT_EQ(panel::keyOfLine(0, 128), std::nullopt);      // past the rendered lines
    EXPECT_EQ(panel::keyOfLine(126, 1), 127);
    EXPECT_EQ(panel::keyOfLine(126, 2), std::nullopt);

    // The headers say what the key list says.
    EXPECT_EQ(panel::keyCaption(36, 0), "KEY C1");
    EXPECT_EQ(panel::keyCaption(36, 91), "KEY G8");
    EXPECT_EQ(panel::keyCaption(36, 92), "NO KEY");
    EXPECT_EQ(panel::keyCaption(0, 128), "NO KEY");
}

TEST(ScrollToShowRow, ScrollsAsLittleAsItTakes)
{
    // A view 100 high over rows 26 high.
    EXPECT_EQ(panel::scrollToShowRow(0, 100, 52, 26), 0);      // in view: stays
    // The row ends at 78 + 26 = 104, which is 4 past the view's end at 100. The next case works
    // the same way: 650 + 26 - 100 = 576.
    EXPECT_EQ(panel::scrollToShowRow(0, 100, 78, 26), 4);      // cut at the bottom: just enough
    EXPECT_EQ(panel::scrollToShowRow(0, 100, 650, 26), 576);   // far below: its bottom at the view's
    EXPECT_EQ(panel::scrollToShowRow(300, 100, 260, 26), 260); // above: its top at the view's
    EXPECT_EQ(panel::scrollToShowRow(300, 100, 300, 26), 300);
}

TEST(NearestSizeWidth, TakesTheNearestAndKeepsTheSmallerOnATie)
{
    // 1050 is 50 away from both 1000 and 1100, and 825 is 75 away from both 750 and 900, so both
    // are ties. Widths beyond the range end at 750 or 2000.
    const std::pair<int, int> cases[] = { { 1000, 1000 }, { 1050, 1000 }, { 1060, 1100 }, { 820, 750 },
                                          { 825, 750 },   { 826, 900 },   { 300, 750 },   { 5000, 2000 },
                                          { 1500, 1500 } };
    for (const auto& [width, shown] : cases)
        EXPECT_EQ(panel::nearestSizeWidth(width), shown) << width;
}

TEST(PercentItem, MapsStoredSharesOntoTheFivePercentGrid)
{
    EXPECT_EQ(panel::percentItem(0.15), 15);
    EXPECT_EQ(panel::percentItem(0.0), 0);
    EXPECT_EQ(panel::percentItem(0.85), 85);
    EXPECT_EQ(panel::percentItem(1.0), 100);
    // 14.9 percent goes to the nearest grid value; cutting down to the grid would give 10.
    EXPECT_EQ(panel::percentItem(0.149), 15);
}

} // namespace
