#pragma once
// Letter-to-sound rules for words the lexicon cannot explain: the NRL rule
// set, each rule a left context, the letters it consumes in brackets, a right
// context and the phones they become. The rules give phone names without
// stress; "AX" (the rules' schwa, which the inventory lacks) may occur.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qo {

/// One parsed rule, e.g. " [THE] =DH AX": left " ", match "THE", right " ".
struct NrlRule {
    std::string left;
    std::string match;
    std::string right;
    std::vector<std::string> phones; ///< empty for letters that stay silent
};

// Context classes whose members are more than one letter long. "@" stands
// for a consonant after which u is said "oo", "&" for a sibilant, "%" for a
// common suffix; the two-letter entries come first because they are tried
// first.
inline constexpr std::string_view nrlAtLetters[] = {"TH", "CH", "SH", "T", "S", "R", "D", "L", "Z", "N", "J"};
inline constexpr std::string_view nrlAmpersandLetters[] = {"CH", "SH", "S", "C", "G", "Z", "X", "J"};
inline constexpr std::string_view nrlSuffixes[] = {"ING", "ELY", "ER", "ES", "ED", "E"};

/// The rule texts in the order they are tried; each letter's group ends with
/// its context-free rule.
const std::vector<const char*>& nrlRuleTexts();

/// Throws std::logic_error for a text without "[", "]" and "=" in that
/// order, with nothing between the brackets, or naming an unknown phone.
NrlRule parseNrlRule(const std::string& text);

/// Every rule, parsed, keyed by the first letter of its match, in table order.
std::map<char, std::vector<NrlRule>> nrlRuleIndex();

/// Whether the rule's left context stands in the padded word just before
/// index `first`.
bool matchesLeft(const std::string& padded, std::int32_t first, const NrlRule& rule);

/// Whether `pattern` stands in the padded word from index `after` on.
bool matchesRight(const std::string& padded, std::int32_t after, const std::string& pattern);

/// Phone names for a word of any case; empty when nothing in it is
/// pronounceable. Only letters, digits, apostrophes and hyphens are read.
std::vector<std::string> letterToSound(const std::string& word);

} // namespace qo
