// Clipped spellings that lyrics use every day (singin', 'em, ol') are sung
// from the dictionary's own entry and shown as typed; an apostrophe that only
// quotes a word stays outside it.

#include "phones/Lexicon.h"
#include "phones/Lyrics.h"
#include "phones/Text.h"
#include "phones/Tokeniser.h"

#include "LexiconFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using qo::test::textOf;
using Strings = std::vector<std::string>;

const qo::Lyrics& lyrics()
{
    return qo::test::sharedLyrics();
}

struct ClippedCase {
    const char* name;
    const char* typed;
    const char* phones;  ///< the dictionary's entry
    Strings written;     ///< the syllables as the editor shows them
};

std::ostream& operator<<(std::ostream& out, const ClippedCase& c)
{
    return out << c.typed;
}

class ClippedWords : public testing::TestWithParam<ClippedCase> {};

TEST_P(ClippedWords, TakeTheDictionarysEntryAndShowTheWordAsTyped)
{
    const ClippedCase& c = GetParam();
    const qo::PronouncedLine line = lyrics().pronounceLine(c.typed);
    ASSERT_EQ(line.words.size(), 1u);
    const qo::PronouncedWord& word = line.words[0];
    EXPECT_FALSE(word.guessed);

    std::string written;
    for (const auto& piece : c.written)
        written += piece;
    EXPECT_EQ(word.text, written);

    std::vector<qo::Phone> phones;
    Strings texts;
    for (const qo::Syllable& syllable : word.syllables) {
        phones.insert(phones.end(), syllable.phones.begin(), syllable.phones.end());
        texts.push_back(syllable.text);
    }
    EXPECT_EQ(textOf(phones), c.phones);
    EXPECT_EQ(texts, c.written);

    // The expected phones are the dictionary's entry for the clipped spelling.
    const auto entry = qo::test::sharedLexicon()->lookup(written);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(textOf(*entry), c.phones);
}

INSTANTIATE_TEST_SUITE_P(
    Lyrics, ClippedWords,
    testing::Values(
        ClippedCase{ "singin", "singin'", "S IH1 NG IH0 N", { "si", "ngin'" } },
        ClippedCase{ "runnin", "runnin'", "R AH1 N IH0 N", { "run", "nin'" } },
        ClippedCase{ "gettin", "gettin'", "G IH1 T AH0 N", { "get", "tin'" } },
        ClippedCase{ "goin", "goin'", "G OW1 AH0 N", { "go", "in'" } },
        ClippedCase{ "nothin", "nothin'", "N AH1 TH IH0 N", { "no", "thin'" } },
        ClippedCase{ "em", "'em", "AH0 M", { "'em" } },
        ClippedCase{ "cause", "'cause", "K AH0 Z", { "'cause" } },
        ClippedCase{ "ol", "ol'", "OW1 L", { "ol'" } },
        ClippedCase{ "capitals", "'Cause", "K AH0 Z", { "'Cause" } },
        // The typographic apostrophe is the plain one, as inside "don't".
        ClippedCase{ "typographic_apostrophe", "singin\xE2\x80\x99", "S IH1 NG IH0 N", { "si", "ngin'" } }),
    [](const testing::TestParamInfo<ClippedCase>& info) { return std::string(info.param.name); });

struct QuotedCase {
    const char* name;
    const char* line;
    const char* words;   ///< the written words
    const char* phones;  ///< each word's phones, " | " between words
};

std::ostream& operator<<(std::ostream& out, const QuotedCase& c)
{
    return out << c.line;
}

class QuotesAndClipping : public testing::TestWithParam<QuotedCase> {};

TEST_P(QuotesAndClipping, OnlyTheDictionarysClippedSpellingsKeepTheirApostrophe)
{
    const QuotedCase& c = GetParam();
    const qo::PronouncedLine line = lyrics().pronounceLine(c.line);
    std::string words;
    std::string phones;
    for (const qo::PronouncedWord& word : line.words) {
        std::vector<qo::Phone> wordPhones;
        for (const qo::Syllable& syllable : word.syllables)
            wordPhones.insert(wordPhones.end(), syllable.phones.begin(), syllable.phones.end());
        words += (words.empty() ? "" : " ") + word.text;
        phones += (phones.empty() ? "" : " | ") + textOf(wordPhones);
    }
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(phones, c.phones);
}

INSTANTIATE_TEST_SUITE_P(
    Lyrics, QuotesAndClipping,
    testing::Values(
        QuotedCase{ "quoted_word", "'hello'", "hello", "HH AH0 L OW1" },
        QuotedCase{ "quote_around_a_clipped_word", "'singin' in the rain'", "singin' in the rain",
                    "S IH1 NG IH0 N | IH0 N | DH AH0 | R EY1 N" },
        QuotedCase{ "quoted_at_the_line_end", "he said 'yo'", "he said yo", "HH IY1 | S EH1 D | Y OW1" },
        QuotedCase{ "clipped_in_quotes", "rock 'n' roll", "rock 'n roll", "R AA1 K | AH0 N | R OW1 L" },
        QuotedCase{ "clipped_words_side_by_side", "singin' 'em", "singin' 'em", "S IH1 NG IH0 N | AH0 M" },
        // The dictionary's "characters'" starts with CH: a quote closing
        // after a plural, like a plural possessive, is sung as the plain word.
        QuotedCase{ "quote_after_a_plural", "'characters'", "characters", "K AE1 R AH0 K T ER0 Z" },
        QuotedCase{ "unknown_clipping_is_guessed_as_before", "mornin'", "mornin", "M AO1 R N IH0 N" }),
    [](const testing::TestParamInfo<QuotedCase>& info) { return std::string(info.param.name); });

void putU32(std::vector<std::uint8_t>& bytes, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(v >> shift));
}

/// A lexicon of the given keys (sorted bytewise), each pronounced AH1.
qo::Lexicon lexiconOf(const Strings& keys)
{
    std::vector<std::uint8_t> bytes = { 'Q', 'O', 'L', 'X', 1 };
    putU32(bytes, static_cast<std::uint32_t>(keys.size()));
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i <= keys.size(); ++i) {
        putU32(bytes, offset);
        if (i < keys.size())
            offset += static_cast<std::uint32_t>(keys[i].size());
    }
    for (std::uint32_t i = 0; i <= keys.size(); ++i)
        putU32(bytes, i);
    for (const auto& key : keys)
        bytes.insert(bytes.end(), key.begin(), key.end());
    const std::uint8_t ah1 = static_cast<std::uint8_t>(static_cast<int>(qo::Ph::AH) | (2 << 6));
    bytes.insert(bytes.end(), keys.size(), ah1);
    return qo::Lexicon(std::move(bytes));
}

std::string tokenTexts(const qo::Lexicon& lexicon, std::string_view line)
{
    std::string out;
    for (const qo::Token& token : qo::tokenizeLine(lexicon, line))
        if (const auto* word = std::get_if<qo::WordToken>(&token))
            out += (out.empty() ? "" : " ") + word->text;
    return out;
}

TEST(ClippedWordsFixture, OneApostropheClipsOneWord)
{
    // After a hyphen group an apostrophe ends the piece, so it sits between
    // two words; when both spellings are known it belongs to the first.
    const qo::Lexicon lexicon = lexiconOf({ "'cd", "ab-x'" });
    EXPECT_EQ(tokenTexts(lexicon, "ab-x'cd"), "ab-x' cd");
    EXPECT_EQ(tokenTexts(lexicon, "ab-x 'cd"), "ab x 'cd");
    EXPECT_EQ(tokenTexts(lexicon, "ab-x' 'cd"), "ab-x' 'cd");
}

} // namespace
