#include "phones/WrittenSyllables.h"

#include "phones/Text.h"

#include <cstddef>
#include <utility>

namespace qo {
namespace {

using Group = std::pair<std::int32_t, std::int32_t>; // first and last index, inclusive

/// Consonant pairs spelling one sound; they go together to the next piece.
const std::vector<std::u32string>& digraphs()
{
    static const std::vector<std::u32string> list = [] {
        std::vector<std::u32string> out;
        for (const char* text : {"ch", "sh", "th", "ph", "wh", "ck", "ng"})
            out.push_back(utf8ToCodePoints(text));
        return out;
    }();
    return list;
}

bool isVowelLetter(char32_t c)
{
    return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u';
}

/// A y after a consonant (or anything but a vowel letter) sounds as a vowel,
/// as in "finally"; at the start of a word or after a vowel it does not.
bool isVowelAt(const std::u32string& lower, std::size_t i)
{
    if (isVowelLetter(lower[i]))
        return true;
    return lower[i] == U'y' && i > 0 && !isVowelLetter(lower[i - 1]);
}

std::vector<Group> vowelGroups(const std::u32string& lower)
{
    std::vector<Group> groups;
    std::size_t i = 0;
    while (i < lower.size()) {
        if (!isVowelAt(lower, i)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end + 1 < lower.size() && isVowelAt(lower, end + 1))
            ++end;
        groups.emplace_back(static_cast<std::int32_t>(i), static_cast<std::int32_t>(end));
        i = end + 1;
    }
    return groups;
}

void fillUp(std::vector<std::string>& pieces, std::int32_t count)
{
    while (static_cast<std::int32_t>(pieces.size()) < count)
        pieces.emplace_back();
}

std::vector<std::string> whole(const std::string& word, std::int32_t count)
{
    std::vector<std::string> pieces{word};
    fillUp(pieces, count);
    return pieces;
}

} // namespace

std::vector<std::string> writtenSyllables(const std::string& word, std::int32_t count)
{
    const std::u32string cps = utf8ToCodePoints(word);
    if (count < 2 || cps.size() < 2)
        return whole(word, count);

    std::u32string lower = cps;
    for (char32_t& c : lower)
        if (c >= U'A' && c <= U'Z')
            c += U'a' - U'A';

    std::vector<Group> groups = vowelGroups(lower);
    const auto tooMany = [&] { return static_cast<std::int32_t>(groups.size()) > count; };

    // A silent final e makes no syllable of its own ("homemade").
    const auto lastIndex = static_cast<std::int32_t>(lower.size()) - 1;
    if (tooMany() && lower.back() == U'e' && groups.back() == Group{lastIndex, lastIndex})
        groups.pop_back();

    // Too many groups: join the two that stand closest together.
    while (tooMany()) {
        std::size_t best = 0;
        std::int32_t bestDistance = 0;
        for (std::size_t k = 0; k + 1 < groups.size(); ++k) {
            const std::int32_t distance = groups[k + 1].first - groups[k].second;
            if (k == 0 || distance < bestDistance) {
                best = k;
                bestDistance = distance;
            }
        }
        groups[best].second = groups[best + 1].second;
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }

    // Too few: split the longest group after its first letter ("idea").
    while (!groups.empty() && static_cast<std::int32_t>(groups.size()) < count) {
        std::size_t longest = 0;
        for (std::size_t k = 1; k < groups.size(); ++k)
            if (groups[k].second - groups[k].first > groups[longest].second - groups[longest].first)
                longest = k;
        const Group g = groups[longest];
        if (g.second - g.first + 1 < 2)
            break;
        groups[longest] = {g.first, g.first};
        groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(longest) + 1, Group{g.first + 1, g.second});
    }

    if (groups.size() < 2)
        return whole(word, count);

    // Each piece after the first opens with the consonant before its vowel,
    // or with a digraph when one stands there.
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 1; k < groups.size(); ++k) {
        const std::int32_t s = groups[k].first;
        const std::int32_t e = groups[k - 1].second;
        const std::int32_t consonants = s - e - 1;
        std::int32_t start = s - 1;
        if (consonants < 2) {
            start = e + 1;
        } else if (s >= 2) {
            const std::u32string_view pair = std::u32string_view(lower).substr(static_cast<std::size_t>(s - 2), 2);
            for (const std::u32string& digraph : digraphs())
                if (pair == digraph)
                    start = s - 2;
        }
        starts.push_back(static_cast<std::size_t>(start));
    }

    std::vector<std::string> pieces;
    pieces.reserve(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : cps.size();
        pieces.push_back(codePointsToUtf8(std::u32string_view(cps).substr(starts[k], end - starts[k])));
    }
    fillUp(pieces, count);
    return pieces;
}

} // namespace qo
