#include "phones/WrittenSyllables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string joined(const std::vector<std::string>& pieces, const std::string& separator = "|")
{
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        text += (i ? separator : "") + pieces[i];
    return text;
}

struct Case {
    const char* word;
    int count;
    const char* pieces;
};

TEST(WrittenSyllables, PiecesOfWords)
{
    const Case cases[] = {
        {"hello", 2, "hel|lo"},
        {"paper", 2, "pa|per"},
        {"tomorrow", 3, "to|mor|row"},
        {"father", 2, "fa|ther"},      // th goes with the next vowel
        {"pocket", 2, "po|cket"},
        {"bringing", 2, "bri|nging"},
        {"pasta", 2, "pas|ta"},
        {"lovely", 2, "love|ly"},      // equal distances: the first pair merges
        {"statement", 2, "state|ment"},
        {"homemade", 2, "home|made"},  // the silent final e is dropped first
        {"make", 2, "ma|ke"},
        {"player", 2, "pla|yer"},      // y after a vowel is a consonant
        {"beautiful", 3, "beau|ti|ful"},
        {"finally", 3, "fi|nal|ly"},
        {"idea", 3, "i|de|a"},         // ea is split to make room
        {"rhythm", 2, "rhythm|"},
        {"Hello", 2, "Hel|lo"},
        {"make", 1, "make"},
        {"make", 0, "make"},
        {"make", -3, "make"},
        {"a", 3, "a||"},
        {"hmm", 2, "hmm|"},
        {"you", 2, "yo|u"},            // a leading y is a consonant: the one group ou is split
        {"", 2, "|"},
        {"caf\xC3\xA9tier", 2, "caf\xC3\xA9|tier"}, // non-ASCII letters are consonants and stay whole
        {"na\xC3\xAFve", 2, "na\xC3\xAF|ve"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(qo::writtenSyllables(c.word, c.count)), c.pieces) << c.word << " " << c.count;
}

TEST(WrittenSyllables, PiecesJoinBackIntoTheWord)
{
    for (const char* word : {"strengths", "queueing", "Yesterday", "aeiouy", "b4nana", "x-ray", "it's"})
        for (int count = 0; count <= 6; ++count) {
            const auto pieces = qo::writtenSyllables(word, count);
            EXPECT_EQ(pieces.size(), static_cast<std::size_t>(count < 1 ? 1 : count)) << word << count;
            EXPECT_EQ(joined(pieces, ""), word) << count;
        }
}

} // namespace
