/*
 * Checks how one written piece of text becomes spoken words, each carrying the written form it
 * stands for. Most tests send a piece through normalizeWord with the shared lexicon and flatten
 * the result twice: spoken joins what is said, writtenOf joins what is shown. Comparing both
 * catches a word that sounds right but is tied to the wrong part of the piece. The last two tests
 * call the decisions underneath directly: whether capitals are spelled out, and whether a piece
 * reads as a number.
 */
#include "phones/WordExpansion.h"

#include "phones/LexiconFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qo;

namespace {

// Hands out a reference into the lexicon the fixture shares, so the tests must treat it as
// read-only.
const Lexicon& lexicon()
{
    return *test::sharedLexicon();
}

/// The spoken words of a piece, blank-separated.
std::string spoken(const std::string& piece)
{
    std::string out;
    for (const auto& w : normalizeWord(lexicon(), piece))
        out += (out.empty() ? "" : " ") + w.text;
    return out;
}

/// The written forms of a piece's words, "|"-separated.
std::string writtenOf(const std::string& piece)
{
    std::string out;
    for (const auto& w : normalizeWord(lexicon(), piece)) {
        // None of the pieces passed here may produce a word with parts. The check is non-fatal, so
        // the joined text is still built and compared.
        EXPECT_FALSE(w.parts.has_value());
        out += (out.empty() ? "" : "|") + w.written;
    }
    return out;
}

} // namespace

TEST(NormalizeWord, NumbersMoneyYearsAndTimes)
{
    struct Case {
        const char* piece;
        const char* words;
    };
    // Form decides the reading. A bare 1984 is read as a year in two halves, while a comma or a
    // currency sign makes it a plain quantity. Clock times aren't range-checked, so 25:99 is read
    // as it stands, but three digits before the colon make 123:45 unreadable and leave bare
    // digits.
    const Case cases[] = {
        { "7:00", "seven o'clock" },
        { "7:05", "seven oh five" },
        { "7:30", "seven thirty" },
        { "0:00", "zero o'clock" },
        { "12:45", "twelve forty five" },
        { "25:99", "twenty five ninety nine" },
        { "123:45", "1 2 3 4 5" },
        { "$5", "five dollars" },
        { "$1", "one dollar" },
        { "\xC2\xA3" "1", "one pound" },
        { "\xE2\x82\xAC" "20", "twenty euros" },
        { "\xE2\x82\xAC" "1", "one euro" },
        { "$1,000,000", "one million dollars" },
        { "$3.50", "three point five zero dollars" },
        { "$1.50", "one point five zero dollar" },
        { "3.14", "three point one four" },
        { "1.5%", "one point five percent" },
        { "50%", "fifty percent" },
        { "1st", "first" },
        { "2nd", "second" },
        { "3rd", "third" },
        { "4th", "fourth" },
        { "1th", "first" },
        { "21st", "twenty first" },
        { "1990s", "nineteen nineties" },
        { "80s", "eighties" },
        { "1984", "nineteen eighty four" },
        { "2024", "twenty twenty four" },
        { "2005", "two thousand five" },
        { "1066", "one thousand sixty six" },
        { "1,984", "one thousand nine hundred eighty four" },
        { "$1984", "one thousand nine hundred eighty four dollars" },
        { "205", "two oh five" },
        { "200", "two hundred" },
        { "210", "two hundred ten" },
        { "007", "seven" },
        { "999999999999", "nine hundred ninety nine billion nine hundred ninety nine million nine hundred ninety "
                          "nine thousand nine hundred ninety nine" },
        { "$1,234,567,890,123.5th", "one two three four five six seven eight nine zero one two three" },
        { "1999.", "1 9 9 9" },
        { "10,", "ten" },
        { "1999,", "one thousand nine hundred ninety nine" },
        { "3:", "3" },
        { "5ST", "5 s t" },
        { "4x4", "4 x 4" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(spoken(c.piece), c.words) << c.piece;
}

TEST(NormalizeWord, NumberWordsAreWrittenAsTheWholePiece)
{
    // Two words come out, "five" and "dollars", and both carry the whole piece because neither
    // matches a single stretch of it.
    EXPECT_EQ(writtenOf("$5"), "$5|$5");
    EXPECT_EQ(writtenOf("7:05"), "7:05|7:05|7:05");
    // An unreadable number is written byte by byte, other bytes dropped.
    EXPECT_EQ(writtenOf("1.2.3"), "1|2|3");
    EXPECT_EQ(writtenOf("3.14"), "3.14|3.14|3.14|3.14");
}

TEST(NormalizeWord, LongDigitRunsAreWrittenDigitByDigit)
{
    // Every word of a long run read one digit at a time is written as its own
    // digit, so a pasted digit string costs memory in proportion to its length.
    EXPECT_EQ(writtenOf("$1,234,567,890,123"), "1|2|3|4|5|6|7|8|9|0|1|2|3");
    // The fraction has thirteen digits, one more than is read as a single number, so only those
    // digits carry their own written form. "two", "point" and "percent" still carry the whole
    // piece.
    EXPECT_EQ(writtenOf("2.0123456789012%"), "2.0123456789012%|2.0123456789012%|0|1|2|3|4|5|6|7|8|9|0|1|2|"
                                              "2.0123456789012%");
    EXPECT_EQ(spoken("2.0123456789012%"), "two point zero one two three four five six seven eight nine zero one two percent");
    // Twelve fraction digits are still one number, written as the whole piece.
    for (const auto& w : normalizeWord(lexicon(), "2.012345678901"))
        EXPECT_EQ(w.written, "2.012345678901");

    // If each of the 20000 words held the whole piece, the written forms alone would take 400
    // million bytes; digit by digit they take 20000.
    const auto words = normalizeWord(lexicon(), std::string(20000, '7'));
    // Fatal on purpose: back() on an empty vector below would be undefined.
    ASSERT_EQ(words.size(), 20000u);
    EXPECT_EQ(words.back().text, "seven");
    EXPECT_EQ(words.back().written, "7");
}

TEST(NormalizeWord, Symbols)
{
    const std::pair<const char*, const char*> cases[] = {
        { "&", "and" }, { "+", "plus" }, { "@", "at" }, { "#", "number" }, { "%", "percent" },
        { "\xC2\xB0", "degrees" }, { "=", "equals" },
    };
    for (const auto& [piece, word] : cases) {
        EXPECT_EQ(spoken(piece), word) << piece;
        EXPECT_EQ(writtenOf(piece), piece);
    }
    // Ties the table to the cases above: adding a symbol fails here until this number is raised,
    // and a case should be added with it.
    EXPECT_EQ(symbolWords().size(), 7u);
}

TEST(NormalizeWord, WordsAbbreviationsAndHyphens)
{
    struct Case {
        const char* piece;
        const char* words;
        const char* written;
    };
    // Capitals alone don't decide: OMG and BBC are spelled, while FBI, just as long, stays a word.
    // A hyphenated piece may stay whole, as x-ray does, or be split and each part judged alone, so
    // TV-show spells only its first half.
    const Case cases[] = {
        { "Hello", "hello", "Hello" },
        { "TV", "t v", "T|V" },
        { "DJ", "d j", "D|J" },
        { "BBC", "b b c", "B|B|C" },
        { "SHH", "s h h", "S|H|H" },
        { "OMG", "o m g", "O|M|G" },
        { "NASA", "nasa", "NASA" },
        { "FBI", "fbi", "FBI" },
        { "I", "i", "I" },        // one letter is never spelled
        { "Tv", "tv", "Tv" },     // mixed case is never spelled
        { "ABCDEF", "abcdef", "ABCDEF" }, // too long to spell
        { "x-ray", "x-ray", "x-ray" },
        { "rock-n", "rock n", "rock|n" },
        { "TV-show", "t v show", "T|V|show" },
        { "qwzx-blorf", "qwzx blorf", "qwzx|blorf" },
        { "zzqxv", "zzqxv", "zzqxv" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spoken(c.piece), c.words) << c.piece;
        EXPECT_EQ(writtenOf(c.piece), c.written) << c.piece;
    }
}

TEST(ShouldSpell, CapitalAbbreviations)
{
    EXPECT_TRUE(shouldSpell(lexicon(), "TV"));
    EXPECT_TRUE(shouldSpell(lexicon(), "MTV"));
    EXPECT_TRUE(shouldSpell(lexicon(), "CNN"));
    EXPECT_TRUE(shouldSpell(lexicon(), "OMG"));
    EXPECT_FALSE(shouldSpell(lexicon(), "UFO"));
    EXPECT_FALSE(shouldSpell(lexicon(), "A"));
    EXPECT_FALSE(shouldSpell(lexicon(), "BCDFGH"));
    // Unlike the other rejected pieces, this has the letters of an accepted one, so only the case
    // makes the difference.
    EXPECT_FALSE(shouldSpell(lexicon(), "tv"));
    EXPECT_FALSE(shouldSpell(lexicon(), "T-V"));
}

TEST(ExpandNumber, NotReadable)
{
    // An empty result means "not a number", not an error: normalizeWord still finds words for such
    // pieces, as 5ST and 123:45 show in the first test. Minutes need two digits, so 1:2 fails
    // where 7:05 is read.
    for (const char* piece : { "", "$", "x1", "$x", "1x", "1.", "1:2", "123:45", "1.2.3", "5ST", "1,2s%" })
        EXPECT_FALSE(expandNumber(piece).has_value()) << piece;
    EXPECT_TRUE(inLexicon(lexicon(), "Hello"));
    EXPECT_FALSE(inLexicon(lexicon(), "1"));
}
