#include "phones/GuessedStress.h"

#include "LexiconFixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> names(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string name; in >> name;)
        out.push_back(name);
    return out;
}

struct Case {
    const char* word;
    const char* names;
    const char* expected;
};

TEST(PlaceStress, SuffixPrefixAndDefaultRules)
{
    const Case cases[] = {
        {"nation", "N EY SH AX N", "N EY1 SH AH0 N"},                 // penultimate ending "tion"
        {"bizarrity", "B IH Z AE R IH T IH", "B IH0 Z AE1 R IH0 T IH2"}, // antepenultimate "ity", secondary two on
        {"zebrique", "Z EH B R IY K", "Z EH0 B R IY1 K"},              // final "ique"
        {"rebonzo", "R IY B AX N Z OW", "R IY0 B AH0 N Z OW1"},        // prefix: the schwa is skipped
        {"unzip", "AH N Z IH P", "AH0 N Z IH1 P"},
        {"tomatic", "T AA M AE T IH K", "T AA0 M AE1 T IH0 K"},        // "ic"
        {"about", "AE B AW T", "AE0 B AW1 T"},                         // prefix "a"
        {"Nation", "N EY SH AX N", "N EY1 SH AH0 N"},                  // the word is lower-cased first
        {"fity", "F IH T IY", "F IH1 T IY0"},                          // two vowels: "ity" gives nothing, default
        {"the", "DH AX", "DH AH1"},                                    // a lone schwa is stressed
        {"st", "S T", "S T"},                                          // no vowel, no stress
        {"", "", ""},
        {"re12ab", "R IY AX B AE B", "R IY1 AH0 B AE0 B"},             // a digit after the prefix: default
        {"rexy", "R IY K S IY", "R IY1 K S IY0"},                     // only two letters after it: default
        {"oxox", "AX K S AX", "AH1 K S AH0"},                          // only schwas: they count as full
        {"axax", "AX K S AX", "AH0 K S AH1"},                          // ... also for the prefix rule
        {"patamatala", "P AA T AA M AA T AA L AA", "P AA1 T AA0 M AA2 T AA0 L AA0"}, // five vowels, primary first
        {"kapatala", "K AA P AA T AX L AA", "K AA1 P AA0 T AH0 L AA0"}, // the secondary never goes to a schwa
    };
    for (const Case& c : cases)
        EXPECT_EQ(qo::test::textOf(qo::placeStress(names(c.names), c.word)), c.expected) << c.word;
}

} // namespace
