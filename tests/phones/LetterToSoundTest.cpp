#include "phones/LetterToSound.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string sounds(const std::string& word)
{
    std::string text;
    for (const std::string& name : qo::letterToSound(word))
        text += (text.empty() ? "" : " ") + name;
    return text;
}

TEST(LetterToSound, Words)
{
    const std::pair<const char*, const char*> cases[] = {
        {"cat", "K AE T"},
        {"CAT", "K AE T"},
        {"the", "DH AX"},          // the blanks of " [THE] " match the word's edges
        {"nation", "N EY SH AX N"},
        {"knight", "N AY T"},
        {"phone", "F OW N"},
        {"city", "S AY T IH"},     // Y is a front vowel for "[I]^+=AY"
        {"happy", "HH AE P P IH"}, // "#^:[Y] =IY" can never fit, "[Y]=IH" does
        {"cities", "S IH T IY S"}, // silent E, then "#:^#[S] =S"
        {"4", "F AO R"},
        {"a-b", "AE B"},           // the hyphen is silent
        {"it's", "IH T S"},
        {"chew", "CH UW"},         // "@[EW]" with the two-letter CH before it
        {"Caf\xC3\xA9!", "K AE F"}, // bytes outside ASCII and punctuation are dropped
        {"", ""},
        {"?!.,", ""},
        {"   ", ""},
        {"\xC3\xA9\xE2\x82\xAC", ""},
    };
    for (const auto& [word, expected] : cases)
        EXPECT_EQ(sounds(word), expected) << '"' << word << '"';
}

TEST(LetterToSound, RuleTableHasEveryGroupEndingContextFree)
{
    ASSERT_EQ(qo::nrlRuleTexts().size(), 326u);
    const auto index = qo::nrlRuleIndex();
    EXPECT_EQ(index.size(), 45u);

    const std::map<char, std::size_t> perLetter = {
        {'A', 31}, {'B', 6}, {'C', 11}, {'D', 10}, {'E', 35}, {'F', 2}, {'G', 10}, {'H', 6}, {'I', 28},
        {'J', 1}, {'K', 2}, {'L', 5}, {'M', 2}, {'N', 8}, {'O', 48}, {'P', 5}, {'Q', 3}, {'R', 2},
        {'S', 23}, {'T', 26}, {'U', 15}, {'V', 2}, {'W', 12}, {'X', 2}, {'Y', 11}, {'Z', 1}};
    for (const auto& [letter, count] : perLetter) {
        ASSERT_TRUE(index.count(letter)) << letter;
        const auto& rules = index.at(letter);
        EXPECT_EQ(rules.size(), count) << letter;
        const qo::NrlRule& last = rules.back();
        EXPECT_EQ(last.match, std::string(1, letter));
        EXPECT_TRUE(last.left.empty() && last.right.empty()) << letter;
    }
    for (const char c : std::string(" '-.,?!:;0123456789")) {
        ASSERT_TRUE(index.count(c)) << c;
        EXPECT_EQ(index.at(c).size(), 1u) << c;
    }
}

TEST(LetterToSound, ParsingKeepsBlanksAndSilentRules)
{
    const qo::NrlRule the = qo::parseNrlRule(" [THE] =DH AX");
    EXPECT_EQ(the.left, " ");
    EXPECT_EQ(the.match, "THE");
    EXPECT_EQ(the.right, " ");
    EXPECT_EQ(the.phones, (std::vector<std::string>{"DH", "AX"}));

    const qo::NrlRule silent = qo::parseNrlRule("#:[E] =");
    EXPECT_EQ(silent.left, "#:");
    EXPECT_EQ(silent.right, " ");
    EXPECT_TRUE(silent.phones.empty());
}

TEST(LetterToSound, MalformedRulesAreRejected)
{
    const auto message = [](const std::string& text) -> std::string {
        try {
            qo::parseNrlRule(text);
        } catch (const std::logic_error& e) {
            return e.what();
        }
        return "accepted";
    };
    EXPECT_EQ(message("[A]AE"), "Bad NRL rule: [A]AE");        // no "=" after "]"
    EXPECT_EQ(message("A=AE"), "Bad NRL rule: A=AE");          // no brackets
    EXPECT_EQ(message("[]=AE"), "Bad NRL rule: []=AE");        // nothing to match
    EXPECT_EQ(message("=[A]AE"), "Bad NRL rule: =[A]AE");      // "=" only before "["
    EXPECT_EQ(message("[A]=AE QQ"), "Unknown phoneme QQ in [A]=AE QQ");
    EXPECT_EQ(message("[A]=ae"), "Unknown phoneme ae in [A]=ae");
    EXPECT_EQ(message("[A]=AX  AE"), "accepted");               // a double blank is one separator
}

TEST(LetterToSound, ContextClasses)
{
    // Padded words as the scanner sees them; indices point into them.
    const std::string bushes = " BUSHES ";
    EXPECT_TRUE(qo::matchesLeft(bushes, 5, qo::parseNrlRule("#:&[ES] =IH Z")));  // & takes SH
    EXPECT_FALSE(qo::matchesLeft(" BUTES ", 4, qo::parseNrlRule("#:&[ES] =IH Z")));
    EXPECT_TRUE(qo::matchesLeft(" CHEW ", 3, qo::parseNrlRule("@[EW]=UW")));     // @ takes CH
    EXPECT_TRUE(qo::matchesLeft(" SEW ", 2, qo::parseNrlRule("@[EW]=UW")));
    EXPECT_FALSE(qo::matchesLeft(" PEW ", 2, qo::parseNrlRule("@[EW]=UW")));

    // ":" takes every consonant before "^" is tried, so "^:" cannot fit.
    EXPECT_FALSE(qo::matchesLeft(" HAPPY ", 5, qo::parseNrlRule("#^:[Y] =IY")));
    // "##" cannot fit either: the first "#" takes every vowel.
    EXPECT_FALSE(qo::matchesLeft(" BEAUS ", 5, qo::parseNrlRule("#:^##[S] =Z")));
    // In a left context "%" is a plain character.
    EXPECT_TRUE(qo::matchesLeft("%A", 1, qo::parseNrlRule("%[A]=AE")));

    // "%" on the right: the first suffix that stands there, not necessarily at the end.
    EXPECT_TRUE(qo::matchesRight(" CODING ", 3, "^%"));
    EXPECT_TRUE(qo::matchesRight(" CODERS ", 3, "^%"));
    EXPECT_TRUE(qo::matchesRight(" CODELY ", 3, "^% "));   // ELY before E
    EXPECT_FALSE(qo::matchesRight(" CODA ", 3, "^%"));
    EXPECT_TRUE(qo::matchesRight(" X ", 2, " "));
    EXPECT_FALSE(qo::matchesRight(" X ", 3, " "));          // nothing after the closing blank
    EXPECT_TRUE(qo::matchesRight(" AB ", 2, ":"));          // ":" may take nothing
    EXPECT_TRUE(qo::matchesRight(" ASH ", 2, "&"));
    EXPECT_TRUE(qo::matchesRight(" AZ", 2, "&"));           // one letter at the very end
    EXPECT_FALSE(qo::matchesRight(" A", 2, "&"));
}

} // namespace
