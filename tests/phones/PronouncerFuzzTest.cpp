// Lyric text comes straight from the user (and from saved songs), so no line
// may make the pronouncer throw, crash or run away. This throws random and
// hostile lines at it and checks the invariants the line renderer relies on.

#include "phones/Lyrics.h"

#include "LexiconFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The tests below use this one shared instance, so a line is pronounced with whatever earlier
// lines may have left in it.
const qo::Lyrics& lyrics()
{
    return qo::test::sharedLyrics();
}

// Pronounces one line and checks the structure of the result, not which phones were chosen. A
// failing ASSERT returns from this function only, so the calling loop goes on with its next line.
void checkLine(const std::string& text)
{
    qo::PronouncedLine line;
    // The message shows at most 80 bytes, since some lines are over 10000 bytes long.
    ASSERT_NO_THROW(line = lyrics().pronounceLine(text)) << text.substr(0, 80);
    EXPECT_EQ(line.text, text);
    // Counts words by their place in the line. It goes up after the syllable loop, so a word
    // without syllables still uses up an index.
    std::int32_t wordIndex = 0;
    for (const auto& word : line.words) {
        for (std::size_t k = 0; k < word.syllables.size(); ++k) {
            const qo::Syllable& s = word.syllables[k];
            // The order matters: the list must hold something and the nucleus must not be negative
            // before it is cast to an unsigned index.
            ASSERT_FALSE(s.phones.empty());
            ASSERT_GE(s.nucleus, 0);
            ASSERT_LT(static_cast<std::size_t>(s.nucleus), s.phones.size());
            EXPECT_GE(s.stress, 0);
            EXPECT_LE(s.stress, 2);
            EXPECT_EQ(s.word, wordIndex);
            // First and last follow from the position in the word, so a word of one syllable
            // carries both flags.
            EXPECT_EQ(s.first, k == 0);
            EXPECT_EQ(s.last, k + 1 == word.syllables.size());
            // A pause can only follow a whole word, so inner syllables must not have one.
            if (!s.last) {
                EXPECT_FALSE(s.pauseAfter.has_value());
            }
            if (s.pauseAfter) {
                // The two pause kinds are 0 and 1.
                EXPECT_LE(*s.pauseAfter, 1u);
            }
            for (const qo::Phone& p : s.phones)
                ASSERT_LT(static_cast<int>(p.ph), qo::kPhoneCount);
        }
        ++wordIndex;
    }
}

TEST(PronouncerFuzz, RandomBytes)
{
    // A fixed seed gives the same lines on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    // Length 0 is in the range, so empty lines are drawn as well.
    std::uniform_int_distribution<int> length(0, 120);
    for (int round = 0; round < 400; ++round) {
        std::string text(static_cast<std::size_t>(length(random)), '\0');
        for (char& c : text)
            c = static_cast<char>(byte(random));
        checkLine(text);
    }
}

TEST(PronouncerFuzz, RandomLyricLikeText)
{
    // Pieces that each mean something to the tokeniser, glued at random.
    const std::vector<std::string> parts = {
        "love", "Tomorrow", "glorp", "xyzzy", "[to-MOR-row]", "[", "]", "-", " - ", "'", "'s",
        ",", ".", "...", "!", "?", ":", ";", "\xE2\x80\x93", "\xE2\x80\x94", "\xE2\x80\x99", " ", "  ",
        "\t", "1999", "3:45", "$5", "\xC2\xA3" "12.50", "\xE2\x82\xAC", "50%", "#1", "&", "+", "@",
        "\xC2\xB0", "=", "1st", "22nd", "80s", "caf\xC3\xA9", "na\xC3\xAFve", "\xF0\x9F\x98\x80",
        "\xFF", "\xC0\x80", "\x01", "\r", "\x7F", "MMMM", "hmm", "rhythm", "yyyy", "eeee", "0",
        "1,000,000", "9999999999999999999999", ".5", "3.", "[1-2]", "[]", "[a,b]", "rock-n'roll"};
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> pick(0, parts.size() - 1);
    std::uniform_int_distribution<int> count(0, 24);
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        // The count is drawn once, as the loop starts: up to 24 pieces, or none for an empty line.
        for (int i = count(random); i > 0; --i)
            text += parts[pick(random)];
        checkLine(text);
    }
}

TEST(PronouncerFuzz, HostileLines)
{
    // Long runs of one character show whether time or recursion depth gets out of hand. The
    // count-and-character constructor also allows a line made of zero bytes, which a plain literal
    // would end at once.
    std::vector<std::string> lines = {
        std::string(10000, 'a'),
        std::string(10000, 'b'),                       // one long word without a vowel
        std::string(10000, '['),
        std::string(10000, ']'),
        std::string(5000, '[') + std::string(5000, ']'),
        std::string(10000, '9'),
        std::string(10000, '.'),
        std::string(10000, '\0'),
        std::string(10000, ' '),
    };
    std::string alternating, brackets, words, hyphens, controls;
    for (int i = 0; i < 2500; ++i) {
        alternating += "bab'";
        brackets += "[a-B]";
        hyphens += "a-";
        // Cycles through the control bytes 0 to 31, with the zero byte at the start and at every
        // 32nd place.
        controls += static_cast<char>(i % 32);
    }
    for (int i = 0; i < 1000; ++i)
        words += "strengths ";
    lines.insert(lines.end(), {alternating, brackets, words, hyphens, controls});
    for (const std::string& text : lines)
        checkLine(text);
}

} // namespace
