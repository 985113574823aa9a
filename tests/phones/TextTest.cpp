#include "phones/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qo;

namespace {
using Strings = std::vector<std::string>;
}

TEST(SplitLyricsLines, BlankLinesSeparateStanzasAndAreDropped)
{
    const auto r = splitLyricsLines("\n\nA\nB\n\n\n\nC\n \nD\n\n");
    EXPECT_EQ(r.lines, (Strings{ "A", "B", "C", "D" }));
    EXPECT_EQ(r.stanza, (std::vector<int32_t>{ 0, 0, 1, 2 }));
}

TEST(SplitLyricsLines, WindowsLineEndsAndKeptBlanks)
{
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
    EXPECT_EQ(splitLines(""), (Strings{ "" }));
    EXPECT_EQ(splitLines("a\n"), (Strings{ "a", "" }));
    EXPECT_EQ(splitLines("A\rB"), (Strings{ "A\rB" }));
    EXPECT_EQ(splitLines("a\r\r\nb\r"), (Strings{ "a\r", "b" }));
    EXPECT_EQ(splitLines("\r\n"), (Strings{ "", "" }));
}

TEST(Split, KeepsEmptyPieces)
{
    EXPECT_EQ(split("a--b", '-'), (Strings{ "a", "", "b" }));
    EXPECT_EQ(split("", ':'), (Strings{ "" }));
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
    EXPECT_EQ(toLower("\xC3\x84" "B"), "\xC3\x84" "b");
    EXPECT_EQ(toUpper("\xC3\xA4" "b"), "\xC3\xA4" "B");
    EXPECT_EQ(toLower("Hello, WORLD @[`{"), "hello, world @[`{");
    EXPECT_EQ(toUpper("hello, world @[`{"), "HELLO, WORLD @[`{");
}

TEST(Utf8ToCodePoints, DecodesAndReplacesMalformedSequences)
{
    struct Case {
        std::string bytes;
        std::u32string expected;
    };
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
    EXPECT_EQ(codePointsToUtf8(utf8ToCodePoints("x\x80y")), "x\xEF\xBF\xBDy");
}
