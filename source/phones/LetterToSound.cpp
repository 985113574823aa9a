#include "phones/LetterToSound.h"

#include "phones/Phones.h"
#include "phones/Text.h"

#include <stdexcept>

namespace qo {
namespace {

constexpr std::string_view kVowels = "AEIOUY";
constexpr std::string_view kConsonants = "BCDFGHJKLMNPQRSTVWXZ";
constexpr std::string_view kVoicedConsonants = "BDVGJLMNRWZ";
constexpr std::string_view kFrontVowels = "EIY";

bool in(std::string_view set, char c)
{
    return set.find(c) != std::string_view::npos;
}

/// A single-letter context symbol ("^", "." or "+") and its letter set.
std::string_view singleLetterClass(char symbol)
{
    switch (symbol) {
    case '^': return kConsonants;
    case '.': return kVoicedConsonants;
    case '+': return kFrontVowels;
    default: return {};
    }
}

template <std::size_t N>
bool hasEntry(const std::string_view (&list)[N], std::string_view what)
{
    for (std::string_view entry : list)
        if (entry == what)
            return true;
    return false;
}

/// "&" and "@": a two-letter entry when one stands there, else a one-letter
/// one. Returns the number of characters taken, 0 when none fits.
int classLength(char symbol, const std::string& t, std::int32_t first, std::int32_t last)
{
    const auto n = static_cast<std::int32_t>(t.size());
    auto matches = [&](std::string_view what) {
        return symbol == '@' ? hasEntry(nrlAtLetters, what) : hasEntry(nrlAmpersandLetters, what);
    };
    // [first, last] is the two-character window to try; `last` is the
    // position a one-letter entry is read at.
    if (first >= 0 && first + 1 < n && matches(std::string_view(t).substr(static_cast<std::size_t>(first), 2)))
        return 2;
    if (last >= 0 && last < n && matches(std::string_view(t).substr(static_cast<std::size_t>(last), 1)))
        return 1;
    return 0;
}

} // namespace

NrlRule parseNrlRule(const std::string& text)
{
    const auto bad = [&] { return std::logic_error("Bad NRL rule: " + text); };
    const std::size_t lb = text.find('[');
    if (lb == std::string::npos)
        throw bad();
    const std::size_t rb = text.find(']', lb);
    if (rb == std::string::npos)
        throw bad();
    const std::size_t eq = text.find('=', rb);
    if (eq == std::string::npos || rb <= lb + 1)
        throw bad();

    NrlRule rule;
    rule.left = text.substr(0, lb);
    rule.match = text.substr(lb + 1, rb - lb - 1);
    rule.right = text.substr(rb + 1, eq - rb - 1);
    for (std::string& name : split(std::string_view(text).substr(eq + 1), ' ')) {
        if (name.empty())
            continue;
        if (name != "AX" && !phoneFromName(name))
            throw std::logic_error("Unknown phoneme " + name + " in " + text);
        rule.phones.push_back(std::move(name));
    }
    return rule;
}

std::map<char, std::vector<NrlRule>> nrlRuleIndex()
{
    std::map<char, std::vector<NrlRule>> index;
    for (const char* text : nrlRuleTexts()) {
        NrlRule rule = parseNrlRule(text);
        const char key = rule.match.front();
        index[key].push_back(std::move(rule));
    }
    return index;
}

namespace {

/// The padded word with, for every position, where the run of vowels or of
/// consonants through it ends on either side. "#" and ":" take a whole run
/// at once; with the run ends known, each takes one step, so a word made of
/// one long run of vowels costs no more per letter than a short one.
class Padded {
public:
    explicit Padded(const std::string& text)
        : t(text), n(static_cast<std::int32_t>(text.size())),
          vowelsLeft(runsLeft(kVowels)), consonantsLeft(runsLeft(kConsonants)),
          vowelsRight(runsRight(kVowels)), consonantsRight(runsRight(kConsonants))
    {
    }

    bool left(std::int32_t first, const std::string& pattern) const
    {
        std::int32_t j = first - 1;
        // Read from the last character to the first; each symbol takes all
        // it can at once and is never asked to give any back.
        for (auto p = pattern.rbegin(); p != pattern.rend(); ++p) {
            const char c = *p;
            switch (c) {
            case '#':
                if (j < 0 || !in(kVowels, at(j)))
                    return false;
                j = vowelsLeft[static_cast<std::size_t>(j)];
                break;
            case ':':
                if (j >= 0)
                    j = consonantsLeft[static_cast<std::size_t>(j)];
                break;
            case '^':
            case '.':
            case '+':
                if (j < 0 || !in(singleLetterClass(c), at(j)))
                    return false;
                --j;
                break;
            case '&':
            case '@': {
                const int taken = classLength(c, t, j - 1, j);
                if (taken == 0)
                    return false;
                j -= taken;
                break;
            }
            default: // a literal; "%" is one too on this side
                if (j < 0 || at(j) != c)
                    return false;
                --j;
                break;
            }
        }
        return true;
    }

    bool right(std::int32_t after, const std::string& pattern) const
    {
        std::int32_t j = after;
        for (const char c : pattern) {
            switch (c) {
            case '#':
                if (j >= n || !in(kVowels, at(j)))
                    return false;
                j = vowelsRight[static_cast<std::size_t>(j)];
                break;
            case ':':
                if (j < n)
                    j = consonantsRight[static_cast<std::size_t>(j)];
                break;
            case '^':
            case '.':
            case '+':
                if (j >= n || !in(singleLetterClass(c), at(j)))
                    return false;
                ++j;
                break;
            case '%': {
                bool found = false;
                for (std::string_view suffix : nrlSuffixes)
                    if (std::string_view(t).substr(static_cast<std::size_t>(j)).starts_with(suffix)) {
                        j += static_cast<std::int32_t>(suffix.size());
                        found = true;
                        break;
                    }
                if (!found)
                    return false;
                break;
            }
            case '&':
            case '@': {
                const int taken = classLength(c, t, j, j);
                if (taken == 0)
                    return false;
                j += taken;
                break;
            }
            default:
                if (j >= n || at(j) != c)
                    return false;
                ++j;
                break;
            }
        }
        return true;
    }

private:
    char at(std::int32_t k) const { return t[static_cast<std::size_t>(k)]; }

    /// For each j: the first position left of j that is outside the run of
    /// `set` letters ending at j (j itself when t[j] is not in the set).
    std::vector<std::int32_t> runsLeft(std::string_view set) const
    {
        std::vector<std::int32_t> ends(static_cast<std::size_t>(n));
        for (std::int32_t j = 0; j < n; ++j)
            ends[static_cast<std::size_t>(j)] =
                !in(set, at(j)) ? j : (j == 0 ? -1 : ends[static_cast<std::size_t>(j - 1)]);
        return ends;
    }

    std::vector<std::int32_t> runsRight(std::string_view set) const
    {
        std::vector<std::int32_t> ends(static_cast<std::size_t>(n));
        for (std::int32_t j = n - 1; j >= 0; --j)
            ends[static_cast<std::size_t>(j)] =
                !in(set, at(j)) ? j : (j == n - 1 ? n : ends[static_cast<std::size_t>(j + 1)]);
        return ends;
    }

    const std::string& t;
    std::int32_t n;
    std::vector<std::int32_t> vowelsLeft, consonantsLeft, vowelsRight, consonantsRight;
};

} // namespace

bool matchesLeft(const std::string& t, std::int32_t first, const NrlRule& rule)
{
    return Padded(t).left(first, rule.left);
}

bool matchesRight(const std::string& t, std::int32_t after, const std::string& pattern)
{
    return Padded(t).right(after, pattern);
}

std::vector<std::string> letterToSound(const std::string& word)
{
    static const std::map<char, std::vector<NrlRule>> index = nrlRuleIndex();

    std::string t = " ";
    for (const char c : toUpper(word))
        if (c == '\'' || c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
            t += c;
    t += ' ';

    std::vector<std::string> names;
    const auto n = static_cast<std::int32_t>(t.size());
    if (n <= 2)
        return names;
    const Padded padded(t);

    std::int32_t i = 1;
    while (i < n - 1) {
        const auto group = index.find(t[static_cast<std::size_t>(i)]);
        std::int32_t advance = 1;
        if (group != index.end()) {
            for (const NrlRule& rule : group->second) {
                const auto length = static_cast<std::int32_t>(rule.match.size());
                if (i + length > n || t.compare(static_cast<std::size_t>(i), rule.match.size(), rule.match) != 0)
                    continue;
                if (!padded.left(i, rule.left) || !padded.right(i + length, rule.right))
                    continue;
                names.insert(names.end(), rule.phones.begin(), rule.phones.end());
                advance = length;
                break;
            }
        }
        i += advance;
    }
    return names;
}

} // namespace qo
