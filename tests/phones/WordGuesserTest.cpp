#include "phones/WordGuesser.h"

#include "LexiconFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using qo::test::phonesOf;
using qo::test::textOf;

const qo::Lexicon& lexicon()
{
    return *qo::test::sharedLexicon();
}

std::string text(const std::optional<std::vector<qo::Phone>>& phones)
{
    return phones ? textOf(*phones) : "none";
}

TEST(WordGuesser, EndingSFollowsTheStemsLastPhone)
{
    for (const qo::Ph sibilant : {qo::Ph::CH, qo::Ph::JH, qo::Ph::S, qo::Ph::SH, qo::Ph::Z, qo::Ph::ZH})
        EXPECT_EQ(textOf(qo::endingS(sibilant)), "IH0 Z");
    for (const qo::Ph voiced : {qo::Ph::G, qo::Ph::AH, qo::Ph::N, qo::Ph::R, qo::Ph::V})
        EXPECT_EQ(textOf(qo::endingS(voiced)), "Z");
    for (const qo::Ph voiceless : {qo::Ph::F, qo::Ph::HH, qo::Ph::K, qo::Ph::P, qo::Ph::T, qo::Ph::TH})
        EXPECT_EQ(textOf(qo::endingS(voiceless)), "S");
}

TEST(WordGuesser, KnownStemWithAnEnding)
{
    const std::pair<const char*, const char*> cases[] = {
        {"blimped", "B L IH1 M P T"},               // voiceless P takes T
        {"dog's", "D AO1 G Z"},
        {"boxes", "B AA1 K S IH0 Z"},               // "s" finds neither boxe nor boxee; "es" finds box
        {"ablating", "AH2 B L EY1 T IH0 NG"},       // the stem's lost e is put back
        {"bloated", "B L OW1 T IH0 D"},             // IH D after T
        {"sofas", "S OW1 F AH0 Z"},                 // Z after a vowel
        {"dreamers", "D R IY1 M ER0 Z"},            // "ers" before "er"
        {"quietest", "K W AY1 AH0 T AH0 S T"},
        {"doing", "none"},                          // a stem of two letters is never tried
        {"zzzqing", "none"},
    };
    for (const auto& [word, expected] : cases)
        EXPECT_EQ(text(qo::pronounceWithEnding(lexicon(), word)), expected) << word;
}

TEST(WordGuesser, CompoundOfTwoWords)
{
    const std::pair<const char*, const char*> cases[] = {
        {"catdog", "K AE1 T D AO2 G"},
        {"starlightning", "S T AA1 R L AY2 T N IH0 NG"}, // equal scores: the shorter first part wins
        {"catnapper", "K AE1 T N AE2 P ER0"},
        {"sandstorming", "S AE1 N D S T AO2 R M IH0 NG"}, // sand + storming beats sandstorm + ing
        {"catdo", "none"},                                // five letters are never split
        {"zzzqqqxx", "none"},
    };
    for (const auto& [word, expected] : cases)
        EXPECT_EQ(text(qo::pronounceCompound(lexicon(), word)), expected) << word;
}

TEST(WordGuesser, GuessTriesEndingThenCompoundThenRules)
{
    const std::pair<const char*, const char*> cases[] = {
        {"sandstorming", "S AE1 N D S T AO2 R M IH0 NG"}, // the ending comes first
        {"catdog", "K AE1 T D AO2 G"},
        {"glorps", "G L AO1 R P S"},                      // neither glorp nor glorpe: the rules
        {"'''", ""},
        {"", ""},
    };
    for (const auto& [word, expected] : cases)
        EXPECT_EQ(textOf(qo::pronounceGuess(lexicon(), word)), expected) << word;
}

} // namespace
