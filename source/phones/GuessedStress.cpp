#include "phones/GuessedStress.h"

#include "phones/Text.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace qo {
namespace {

// Endings that pull the stress to the last vowel ("cigarette", "unique").
constexpr std::string_view kFinalStress[] = {"ee", "eer", "ese", "ette", "oon", "ique", "esque"};
// Endings that put it on the third vowel from the end ("ability").
constexpr std::string_view kAntepenultimate[] = {"ity", "ical", "ify", "ogy", "ometer"};
// Endings that put it on the second vowel from the end ("nation").
constexpr std::string_view kPenultimate[] = {"tion", "sion", "cian", "ic", "ial", "ious", "ian"};
// Unstressed prefixes: the stress goes past them ("rebound", "unzip").
constexpr const char* kPrefixes[] = {"a", "be", "de", "re", "in", "un", "con", "com", "ex", "pre", "pro", "per", "sur", "to"};

template <std::size_t N>
bool endsWithAny(std::string_view word, const std::string_view (&endings)[N])
{
    for (std::string_view ending : endings)
        if (word.ends_with(ending))
            return true;
    return false;
}

bool isLowerLetter(char c)
{
    return c >= 'a' && c <= 'z';
}

/// The word opens with an unstressed prefix followed by at least three
/// more lower-case letters, all letters to the end.
bool hasPrefix(std::string_view word)
{
    for (const char* prefix : kPrefixes) {
        const std::string_view p(prefix);
        if (!word.starts_with(p))
            continue;
        const std::string_view rest = word.substr(p.size());
        if (rest.size() < 3)
            continue;
        bool letters = true;
        for (const char c : rest)
            letters = letters && isLowerLetter(c);
        if (letters)
            return true;
    }
    return false;
}

} // namespace

std::vector<Phone> placeStress(const std::vector<std::string>& names, const std::string& word)
{
    // Positions of the vowels in `names`; the full vowels are those that are
    // not the schwa, or all of them when the word has only schwas.
    std::vector<std::size_t> vowels;
    std::vector<std::size_t> full;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool schwa = names[i] == "AX";
        const auto ph = phoneFromName(names[i]);
        if (schwa || (ph && isVowel(*ph))) {
            vowels.push_back(i);
            if (!schwa)
                full.push_back(i);
        }
    }
    if (full.empty())
        full = vowels;

    const std::size_t n = vowels.size();
    const std::string w = toLower(word);
    std::optional<std::size_t> primary; // rank among the vowels
    if (n == 1) {
        primary = 0;
    } else if (n >= 2) {
        auto rankOf = [&](std::size_t position) {
            std::size_t rank = 0;
            while (vowels[rank] != position)
                ++rank;
            return rank;
        };
        if (endsWithAny(w, kFinalStress)) {
            primary = n - 1;
        } else if (n >= 3 && endsWithAny(w, kAntepenultimate)) {
            primary = n - 3;
        } else if (endsWithAny(w, kPenultimate)) {
            primary = n - 2;
        } else if (hasPrefix(w)) {
            std::size_t pick = full.front();
            for (const std::size_t position : full)
                if (position > vowels.front()) {
                    pick = position;
                    break;
                }
            primary = rankOf(pick);
        } else {
            primary = rankOf(full.front());
        }
    }

    std::optional<std::size_t> secondary; // position in names
    if (primary && n >= 4 && *primary + 2 < n && names[vowels[*primary + 2]] != "AX")
        secondary = vowels[*primary + 2];

    std::vector<Phone> phones;
    phones.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        Phone phone;
        phone.ph = names[i] == "AX" ? Ph::AH : phoneFromName(names[i]).value_or(Ph::AH);
        if (primary && vowels[*primary] == i)
            phone.stress = 1;
        else if (secondary && *secondary == i)
            phone.stress = 2;
        phones.push_back(phone);
    }
    return phones;
}

} // namespace qo
