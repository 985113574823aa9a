/*
 * Checks how a flat phone list is cut into syllables, first on chosen words and then on random
 * lists. Phones are parsed from text, passed to syllabify, and the result is either written back
 * as text for comparison or checked piece by piece. The random test holds the general rules:
 * nothing is lost, and the vowels decide the number of syllables.
 */
#include "phones/Syllables.h"

#include "LexiconFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using qo::test::phonesOf;
using qo::test::textOf;

/// "EH0 K | S T R AH0" with the nucleus of each syllable after a colon.
std::string describe(const std::vector<qo::SyllablePhones>& syllables)
{
    std::string text;
    for (const auto& syllable : syllables) {
        if (!text.empty())
            text += " | ";
        // The nucleus is an index within its own syllable, not within the whole list, so it starts
        // again from 0 after each cut.
        text += textOf(syllable.phones) + " :" + std::to_string(syllable.nucleus);
    }
    return text;
}

// Both sides are plain text, parsed or printed through the fixture helpers, so a failure shows
// readable phones.
struct Case {
    const char* phones;
    const char* syllables;
};

TEST(Syllabify, MaximalOnsetAgainstLegalClusters)
{
    // Consonants between two vowels are cut so that the longest legal onset goes to the second
    // vowel and the rest closes the first. In AH0 B S T R AE1 K T the run is B S T R: S T R can
    // open a syllable but B S T R cannot, so B stays behind. The nucleus AE1 then has index 3
    // after S T R.
    const Case cases[] = {
        {"", ""},
        {"EH1 K S T R AH0", "EH1 K :0 | S T R AH0 :3"},      // extra: S T R is the longest legal tail
        {"S IH1 NG ER0", "S IH1 NG :1 | ER0 :0"},           // a lone NG never opens a syllable
        {"IH1 NG K AH0", "IH1 NG :0 | K AH0 :1"},
        {"AH0 N T R IY1", "AH0 N :0 | T R IY1 :2"},
        {"AE1 T L AH0 S", "AE1 T :0 | L AH0 S :1"},          // T L is no English onset
        {"S T R IY1 T", "S T R IY1 T :3"},                   // leading and trailing consonants stay
        {"K AE1 T D AO2 G", "K AE1 T :1 | D AO2 G :1"},
        {"IY1 AA0", "IY1 :0 | AA0 :0"},                      // hiatus: nothing between the vowels
        {"EH1 K S S K W IH2 T", "EH1 K S :0 | S K W IH2 T :3"}, // three-phone onset S K W
        {"AH0 B S T R AE1 K T", "AH0 B :0 | S T R AE1 K T :3"},
        {"S T", "S T :0"},                                   // no vowel, no sonorant
        {"HH M", "HH M :1"},                                 // no vowel: the first sonorant
        {"S N", "S N :1"},
        {"SH SH L M", "SH SH L M :2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(qo::syllabify(phonesOf(c.phones))), c.syllables) << c.phones;
}

TEST(Syllabify, StressPassesThroughUntouched)
{
    const auto syllables = qo::syllabify(phonesOf("AH0 B AW2 T IH1 T"));
    // Stops here on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(syllables.size(), 3u);
    // Secondary stress comes before primary here, and neither is changed or moved: syllable 1
    // keeps 2 and syllable 2 keeps 1.
    EXPECT_EQ(syllables[1].phones[static_cast<std::size_t>(syllables[1].nucleus)].stress, 2);
    EXPECT_EQ(syllables[2].phones[static_cast<std::size_t>(syllables[2].nucleus)].stress, 1);
}

TEST(Syllabify, AnyPhoneListIsCutWithoutLoss)
{
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> phone(0, qo::kPhoneCount - 1);
    std::uniform_int_distribution<int> length(0, 14);
    std::uniform_int_distribution<int> stress(0, 2);
    for (int round = 0; round < 2000; ++round) {
        std::vector<qo::Phone> phones(static_cast<std::size_t>(length(random)));
        int vowels = 0;
        for (auto& p : phones) {
            // Consonants draw a stress too, so the lists go beyond what a real word would hold.
            p = {static_cast<qo::Ph>(phone(random)), stress(random)};
            vowels += qo::isVowel(p.ph) ? 1 : 0;
        }
        const auto syllables = qo::syllabify(phones);
        std::vector<qo::Phone> joined;
        for (const auto& s : syllables) {
            ASSERT_FALSE(s.phones.empty());
            ASSERT_GE(s.nucleus, 0);
            ASSERT_LT(static_cast<std::size_t>(s.nucleus), s.phones.size());
            // A list without vowels has to use a consonant as its nucleus, so the vowel check
            // applies only when there is one.
            if (vowels > 0) {
                EXPECT_TRUE(qo::isVowel(s.phones[static_cast<std::size_t>(s.nucleus)].ph));
            }
            joined.insert(joined.end(), s.phones.begin(), s.phones.end());
        }
        // Joining the syllables in order must give back the input, which rules out lost, doubled
        // and moved phones.
        EXPECT_EQ(joined, phones);
        // One syllable per vowel, a single one for consonants alone, and none for an empty list.
        const std::size_t expected = phones.empty() ? 0 : (vowels == 0 ? 1 : static_cast<std::size_t>(vowels));
        EXPECT_EQ(syllables.size(), expected) << textOf(phones);
    }
}

} // namespace
