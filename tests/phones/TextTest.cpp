/*
 * Checks the text helpers under the lyrics code: splitting into lines and stanzas, blank tests,
 * ASCII case mapping, UTF-8 conversion, and finding how much of an insertion fits a line limit.
 * Expected values are mostly written out. Two tests instead compare results with splitLyricsLines
 * itself: the line-limited split must equal the start of the full one, and the fitting prefix must
 * agree with its line count.
 */
#include "phones/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace qo;

namespace {
using Strings = std::vector<std::string>;
}

TEST(SplitLyricsLines, BlankLinesSeparateStanzasAndAreDropped)
{
    // The stanza list runs parallel to the lines. Leading blank lines open no stanza, three in a
    // row separate only once, and a line holding just a space counts as blank: A and B are stanza
    // 0, C is 1 and D is 2.
    const auto r = splitLyricsLines("\n\nA\nB\n\n\n\nC\n \nD\n\n");
    EXPECT_EQ(r.lines, (Strings{ "A", "B", "C", "D" }));
    EXPECT_EQ(r.stanza, (std::vector<int32_t>{ 0, 0, 1, 2 }));
}

TEST(SplitLyricsLines, WindowsLineEndsAndKeptBlanks)
{
    // The carriage return goes with the line end, while blanks around the text are kept.
    const auto r = splitLyricsLines("A\r\n  B \r\n");
    EXPECT_EQ(r.lines, (Strings{ "A", "  B " }));
    EXPECT_EQ(r.stanza, (std::vector<int32_t>{ 0, 0 }));
}

TEST(SplitLyricsLines, EmptyOrBlankLyricsGiveNothing)
{
    for (const char* lyrics : { "", "\n", " \t\r\n\n  " }) {
        const auto r = splitLyricsLines(lyrics);
        EXPECT_TRUE(r.lines.empty()) << lyrics;
        EXPECT_TRUE(r.stanza.empty()) << lyrics;
    }
}

TEST(SplitLines, Pieces)
{
    // Unlike the lyrics split, blank pieces stay, so there is one piece more than there are line
    // feeds, even for empty text.
    EXPECT_EQ(splitLines(""), (Strings{ "" }));
    EXPECT_EQ(splitLines("a\n"), (Strings{ "a", "" }));
    EXPECT_EQ(splitLines("A\rB"), (Strings{ "A\rB" }));
    // Just one carriage return is taken off the end of a piece, so the first keeps its other one.
    // The last piece loses its own without a line feed after it.
    EXPECT_EQ(splitLines("a\r\r\nb\r"), (Strings{ "a\r", "b" }));
    EXPECT_EQ(splitLines("\r\n"), (Strings{ "", "" }));
}

TEST(Split, KeepsEmptyPieces)
{
    EXPECT_EQ(split("a--b", '-'), (Strings{ "a", "", "b" }));
    EXPECT_EQ(split("", ':'), (Strings{ "" }));
    // The generic split leaves carriage returns alone.
    EXPECT_EQ(split("a\r:", ':'), (Strings{ "a\r", "" }));
}

TEST(IsBlank, OnlyBlankTabLineFeedCarriageReturn)
{
    EXPECT_TRUE(isBlank(""));
    EXPECT_TRUE(isBlank(" \t\r\n"));
    EXPECT_FALSE(isBlank("\f"));
    EXPECT_FALSE(isBlank("\v"));
    EXPECT_FALSE(isBlank("\xC2\xA0")); // no-break space
    EXPECT_FALSE(isBlank(" x "));
}

TEST(CaseMapping, AsciiOnly)
{
    // The literals are broken up because a hex escape takes in every hex digit after it, and B
    // would become part of the escape. The two bytes of the accented letter must come through
    // unchanged.
    EXPECT_EQ(toLower("\xC3\x84" "B"), "\xC3\x84" "b");
    EXPECT_EQ(toUpper("\xC3\xA4" "b"), "\xC3\xA4" "B");
    // The four signs are the direct neighbours of A, Z, a and z in ASCII, so a range check that is
    // off by one shows up here.
    EXPECT_EQ(toLower("Hello, WORLD @[`{"), "hello, world @[`{");
    EXPECT_EQ(toUpper("hello, world @[`{"), "HELLO, WORLD @[`{");
}

TEST(Utf8ToCodePoints, DecodesAndReplacesMalformedSequences)
{
    struct Case {
        std::string bytes;
        std::u32string expected;
    };
    // A bad continuation replaces only the lead byte, and reading resumes right after it. In E2 82
    // 41 the lead gives one U+FFFD, the stray 82 gives another, and 41 is read as A. If the lead
    // asks for more bytes than are left, one U+FFFD ends the decoding, so in E2 41 the A is not
    // read. Overlong forms and values above U+10FFFF are decoded as they stand.
    const Case cases[] = {
        { "", U"" },
        { "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600" },
        { "\x61\xE2\x82", U"a\uFFFD" },                    // cut off: stop
        { "\xE2\x41\x42", U"\uFFFD" "AB" },                // bad continuation: re-read
        { "\xE2\x41", U"\uFFFD" },                         // would reach past the end: stop
        { "\xE2\x82\x41", U"\uFFFD\uFFFD" "A" },           // stray continuation byte
        { std::string("\xC0\x80", 2), std::u32string(1, U'\0') }, // overlong accepted
        { "\xFF" "a\xF8", U"\uFFFD" "a\uFFFD" },
        { "\xF7\xBF\xBF\xBF", std::u32string(1, char32_t(0x1FFFFF)) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8ToCodePoints(c.bytes), c.expected) << c.bytes;
}

TEST(CodePointsToUtf8, Encodes)
{
    EXPECT_EQ(codePointsToUtf8(U"\u20AC"), "\xE2\x82\xAC");
    EXPECT_EQ(codePointsToUtf8(U"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(codePointsToUtf8(U"a\u00E9"), "a\xC3\xA9");
}

TEST(Utf8RoundTrip, WellFormedComesBackAndMalformedBecomesReplacement)
{
    const std::string wellFormed = "Caf\xC3\xA9 \xE2\x80\x94 na\xC3\xAFve \xF0\x9F\x8E\xB5 \x7F";
    EXPECT_EQ(codePointsToUtf8(utf8ToCodePoints(wellFormed)), wellFormed);
    // Replacement is one way: the single bad byte comes back as the three bytes of U+FFFD.
    EXPECT_EQ(codePointsToUtf8(utf8ToCodePoints("x\x80y")), "x\xEF\xBF\xBDy");
}

TEST(SplitLyricsLines, TheFirstLinesOnlyAreTheFirstOfTheWhole)
{
    const std::string lyrics = "\n A\nB\r\n\n \nC\n\nD\nE\n\n";
    const auto whole = splitLyricsLines(lyrics);
    // Runs from no lines to one more than there are, so a limit of zero and a limit beyond the end
    // are both covered.
    for (std::size_t n = 0; n <= whole.lines.size() + 1; ++n) {
        const auto first = splitLyricsLines(lyrics, n);
        const std::size_t kept = std::min(n, whole.lines.size());
        EXPECT_EQ(first.lines, Strings(whole.lines.begin(), whole.lines.begin() + static_cast<std::ptrdiff_t>(kept)))
            << n;
        EXPECT_EQ(first.stanza, std::vector<int32_t>(whole.stanza.begin(),
                                                     whole.stanza.begin() + static_cast<std::ptrdiff_t>(kept)))
            << n;
    }
}

namespace {

// The insertion goes between before and after. The expected result counts bytes from the start of
// the insertion, not characters or lines.
struct FitCase {
    const char* name;
    const char* before;
    const char* insert;
    const char* after;
    std::size_t maxLines;
    std::size_t fits;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class FittingLyricsPrefix : public ::testing::TestWithParam<FitCase> {};

} // namespace

// Lines are counted as the lyrics split does, so blank ones are free. With "a" before and a limit
// of 3, the insertion "\nb\nc\nd\ne" fits for 5 bytes: they give a, b and c plus a line break, and
// the sixth byte, d, would start a fourth line.
TEST_P(FittingLyricsPrefix, KeepsTheLongestStartThatStaysWithinTheLines)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(fittingLyricsPrefix(c.before, c.insert, c.after, c.maxLines), c.fits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FittingLyricsPrefix,
    ::testing::Values(
        FitCase { "RoomForAll", "a\nb", "\nc", "", 3, 2 },
        FitCase { "ALineBreakThatSplitsALineOfAFullText", "a\nb\nc", "\n", "d", 3, 0 },
        FitCase { "ALineBreakAtTheEndOfAFullTextOpensABlankLine", "a\nb\nc", "\n", "", 3, 1 },
        FitCase { "ALetterOnThatBlankLine", "a\nb\nc\n", "x", "", 3, 0 },
        FitCase { "ALetterThatLengthensALineOfAFullText", "a\nb\nc", "x", "\n", 3, 1 },
        FitCase { "BlanksAlwaysFit", "a\nb\nc", " \t\r\n\n ", "", 3, 6 },
        FitCase { "APasteEndsBeforeTheLineTooMany", "a", "\nb\nc\nd\ne", "", 3, 5 },
        FitCase { "APasteAtTheStartEndsWithTheLineThatJoinsTheText", "", "x\ny\nz\n", "a\nb", 3, 3 },
        FitCase { "BlankLinesAroundCountForNothing", "\n\n \n", "a\n\nb\n\nc", "\n\n", 3, 7 },
        FitCase { "WindowsLineEndsBreakOnce", "", "a\r\nb\r\nc\r\nd", "", 3, 9 },
        FitCase { "ACutNeverSplitsACharacter", "", "a\nb\nc\n\xC3\xA9t\xC3\xA9", "", 3, 6 },
        FitCase { "ALoneCarriageReturnBreaksNoLine", "", "a\rb\rc\rd", "", 1, 7 },
        FitCase { "ATextAlreadyPastTheBoundTakesNothing", "a\nb\nc\nd", " ", "", 3, 0 },
        FitCase { "NoLinesAtAllStillTakeBlanks", "", "  \n\t", "", 0, 4 }),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// Against the lyric lines themselves: on random texts of a few kinds of
// byte, the cut is the longest start of the insertion whose whole text
// holds no more lines than allowed.
TEST(FittingLyricsPrefixProperty, IsTheLongestStartWithinTheBound)
{
    std::mt19937 random(34);
    // A brace list has no terminating zero, so sizeof gives exactly the 7 choices. The last two
    // bytes form one character when they meet in order and malformed text otherwise.
    const char alphabet[] = { 'a', ' ', '\n', '\r', '\t', '\xC3', '\xA9' };
    // Adding 1 makes the maximum length itself possible, and 0 gives an empty text.
    const auto text = [&](std::size_t most) {
        std::string s(random() % (most + 1), ' ');
        for (char& c : s)
            c = alphabet[random() % sizeof(alphabet)];
        return s;
    };
    const auto lineCount = [](const std::string& s) { return splitLyricsLines(s).lines.size(); };
    for (int round = 0; round < 20000; ++round) {
        const std::string before = text(8), insert = text(12), after = text(8);
        const std::size_t maxLines = random() % 6;
        const std::size_t fits = fittingLyricsPrefix(before, insert, after, maxLines);
        ASSERT_LE(fits, insert.size());
        // A text over the limit before the insertion takes nothing, not even blanks. The checks
        // below assume a start within the limit, so the round ends here.
        if (lineCount(before + after) > maxLines) {
            ASSERT_EQ(fits, 0u);
            continue;
        }
        ASSERT_LE(lineCount(before + insert.substr(0, fits) + after), maxLines)
            << before << "|" << insert << "|" << after;
        // One more byte must break the limit. Further bytes never lower the line count, so this is
        // enough to show that the cut is the longest.
        if (fits < insert.size())
            ASSERT_GT(lineCount(before + insert.substr(0, fits + 1) + after), maxLines)
                << before << "|" << insert << "|" << after;
    }
}
