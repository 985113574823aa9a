/*
 * Checks how values become text for the panel: MIDI notes to names, and free text to the
 * characters that the segment displays can show. In display text "!" stands for a blank cell, so a
 * string's length matches the cells it fills, apart from the decimal point in digit displays. The
 * cell count derived from a display's width is the kind of number the filter takes as its length.
 */
#include "editor/logic/PanelText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NoteCase {
    const char* name;
    int note;
    const char* expected;
};

class NoteNameTest : public ::testing::TestWithParam<NoteCase> {};

TEST_P(NoteNameTest, NamesTheNoteWithItsOctave)
{
    EXPECT_EQ(panel::noteName(GetParam().note), GetParam().expected);
}

// The octave is note / 12 - 2 and the remainder picks the name: 60 is 5 * 12, so C3, and 127 is 10
// * 12 + 7, so G8.
INSTANTIATE_TEST_SUITE_P(Notes, NoteNameTest,
    ::testing::Values(
        NoteCase { "MiddleC", 60, "C3" },
        NoteCase { "DefaultBaseKey", 36, "C1" },
        NoteCase { "LowestNote", 0, "C-2" },
        NoteCase { "TopOfLowestOctave", 11, "B-2" },
        NoteCase { "HighestNote", 127, "G8" },
        NoteCase { "Sharp", 61, "C#3" },
        NoteCase { "SharpInLowOctave", 10, "A#-2" }),
    [](const auto& info) { return std::string(info.param.name); });

struct FilterCase {
    const char* name;
    std::string text;
    int chars;
    std::string expected;
};

class FilterForDisplayTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterForDisplayTest, ShowsExactlyTheCellsAsked)
{
    const auto& c = GetParam();
    const std::string shown = panel::filterForDisplay(c.text, c.chars);
    EXPECT_EQ(shown, c.expected);
    // Holds even for accented letters, which are several bytes long in the input but must fill
    // just one cell. A negative count is treated as zero.
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(std::max(c.chars, 0)));
}

INSTANTIATE_TEST_SUITE_P(Texts, FilterForDisplayTest,
    ::testing::Values(
        // Nine characters and three blanks: the blank and "!" take a cell each.
        FilterCase { "LetsGoInTwelveCells", "let's go!", 12, "LET'S!GO!!!!" },
        FilterCase { "LongTextKeepsLeadingCells", "robots rock the block", 6, "ROBOTS" },
        FilterCase { "EmptyTextIsAllBlank", "", 4, "!!!!" },
        FilterCase { "MarksOutsideTheSetAreBlank", "ab#c", 5, "AB!C!" },
        FilterCase { "EveryMarkOfTheSetIsKept", "'-?/&+*()<>=%$\"", 15, "'-?/&+*()<>=%$\"" },
        FilterCase { "AccentedLetterTakesOneBlankCell", "caf\xC3\xA9 ok", 7, "CAF!!OK" },
        FilterCase { "NoCells", "abc", 0, "" },
        FilterCase { "NegativeCells", "abc", -3, "" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayCharacters, HoldCapitalsDigitsAndFifteenMarks)
{
    const auto& chars = panel::displayCharacters();
    // 26 letters, 10 digits and 15 marks.
    EXPECT_EQ(chars.size(), 51u);
    EXPECT_EQ(chars.substr(0, 36), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    EXPECT_EQ(chars.back(), '"');
}

struct DigitCase {
    const char* name;
    std::string text;
    int chars;
    std::string shown;
    std::string ghost;
};

class DigitDisplayTextTest : public ::testing::TestWithParam<DigitCase> {};

TEST_P(DigitDisplayTextTest, PadsCellsAndLightsGhostSegments)
{
    const auto& c = GetParam();
    const auto text = panel::digitDisplayText(c.text, c.chars);
    EXPECT_EQ(text.shown, c.shown);
    EXPECT_EQ(text.ghost, c.ghost);
}

// Short text is filled up from the left, so "98.5" with its three digits gets one blank in front.
// The ghost has an 8 for each cell and keeps the point in the same place, which lets the unlit
// segments line up behind the digits.
INSTANTIATE_TEST_SUITE_P(Texts, DigitDisplayTextTest,
    ::testing::Values(
        // The point sits between cells and takes none of its own.
        DigitCase { "ThreeDigitsAndPointInFourCells", "98.5", 4, "!98.5", "888.8" },
        DigitCase { "FourDigitsFillFourCells", "120.0", 4, "120.0", "888.8" },
        DigitCase { "EmptyTextIsBlankCells", "", 2, "!!", "88" },
        DigitCase { "BlankBecomesBlankCell", " 7", 2, "!7", "88" },
        DigitCase { "LongerTextIsNotCut", "12345", 2, "12345", "88888" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayCellCount, FitsWholeCellsAndNeverLessThanOne)
{
    // Ten cells 150 wide: a 320-wide display less its 20 of margins holds 20.
    EXPECT_EQ(panel::displayCellCount(320.0f, 150.0f), 20);
    // One cell is 15 wide, and 314 / 15 is 20.9, so the part cell is dropped.
    EXPECT_EQ(panel::displayCellCount(334.0f, 150.0f), 20);
    EXPECT_EQ(panel::displayCellCount(10.0f, 150.0f), 1);
    // A cell width of zero cannot be divided by and falls back to one cell.
    EXPECT_EQ(panel::displayCellCount(320.0f, 0.0f), 1);
}

} // namespace
