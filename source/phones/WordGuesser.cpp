/*
 * Builds a phone list for a word by trying known material first and spelling rules last.
 * pronounceGuess hands the word to pronounceWithEnding, then to pronounceCompound, and the first
 * result that holds a value ends the search. Both look parts of the word up in the lexicon and
 * join the phones found, while the last resort works from the letters alone. The only state kept
 * between calls is the constant table of endings, built on first use.
 */
#include "phones/WordGuesser.h"

#include "phones/GuessedStress.h"
#include "phones/LetterToSound.h"
#include "phones/Lexicon.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

namespace qo {
namespace {

using EndingRule = std::function<std::vector<Phone>(Ph)>;

// Stress 0 on every added phone leaves the stem's own stress pattern as the lexicon gives it.
std::vector<Phone> unstressed(std::initializer_list<Ph> phs)
{
    std::vector<Phone> phones;
    for (const Ph ph : phs)
        phones.push_back({ph, 0});
    return phones;
}

/// The endings in the order they are tried; each gives the phones to add,
/// chosen by the stem's last phone.
const std::vector<std::pair<std::string, EndingRule>>& endings()
{
    static const std::vector<std::pair<std::string, EndingRule>> table = [] {
        const EndingRule ing = [](Ph) { return unstressed({Ph::IH, Ph::NG}); };
        const EndingRule ed = [](Ph last) {
            // After T or D the ending needs its own vowel to be heard: "wanted" adds IH D, while a
            // stem ending in K adds just T.
            if (last == Ph::T || last == Ph::D)
                return unstressed({Ph::IH, Ph::D});
            return unstressed({isVoiced(last) ? Ph::D : Ph::T});
        };
        const EndingRule ers = [](Ph) { return unstressed({Ph::ER, Ph::Z}); };
        const EndingRule er = [](Ph) { return unstressed({Ph::ER}); };
        const EndingRule est = [](Ph) { return unstressed({Ph::AH, Ph::S, Ph::T}); };
        const EndingRule ly = [](Ph) { return unstressed({Ph::L, Ph::IY}); };
        const EndingRule y = [](Ph) { return unstressed({Ph::IY}); };
        return std::vector<std::pair<std::string, EndingRule>>{
            {"'s", endingS},
            {"s", endingS},
            {"es", endingS},
            {"ing", ing},
            {"ed", ed},
            {"ers", ers},
            {"er", er},
            {"est", est},
            {"ly", ly},
            {"y", y},
        };
    }();
    return table;
}

} // namespace

std::vector<Phone> endingS(Ph last)
{
    switch (last) {
    case Ph::CH: case Ph::JH: case Ph::S: case Ph::SH: case Ph::Z: case Ph::ZH:
        return unstressed({Ph::IH, Ph::Z});
    default:
        return unstressed({isVoiced(last) ? Ph::Z : Ph::S});
    }
}

std::optional<std::vector<Phone>> pronounceWithEnding(const Lexicon& lexicon, const std::string& word)
{
    // The first ending whose stem is known wins, not the longest. "singers" is tried as "singer"
    // plus "s", and only if that stem is unknown does "ers" get its turn with "sing".
    for (const auto& [ending, rule] : endings()) {
        if (word.size() < ending.size() + 3 || !word.ends_with(ending))
            continue;
        const std::string stem = word.substr(0, word.size() - ending.size());
        auto phones = lexicon.lookup(stem);
        if (!phones)
            phones = lexicon.lookup(stem + "e"); // "hoping", "blamed"
        // An entry without phones counts as unknown, since the rule below reads the last phone.
        if (!phones || phones->empty())
            continue;
        const std::vector<Phone> tail = rule(phones->back().ph);
        phones->insert(phones->end(), tail.begin(), tail.end());
        return phones;
    }
    return std::nullopt;
}

std::optional<std::vector<Phone>> pronounceCompound(const Lexicon& lexicon, const std::string& word)
{
    const std::size_t n = word.size();
    if (n < 6)
        return std::nullopt;
    std::optional<std::vector<Phone>> best;
    std::size_t bestScore = 0;
    for (std::size_t k = 3; k + 3 <= n; ++k) {
        const std::size_t score = std::min(k, n - k);
        // Scores rise towards the middle and then fall, so this saves lookups, and on a tie the
        // earlier split stays. For "sunflower", "sun" and "flower" score 3; the split at 6 also
        // scores 3 and is skipped.
        if (best && score <= bestScore)
            continue; // cannot beat the split already found
        auto head = lexicon.lookup(std::string_view(word).substr(0, k));
        if (!head)
            continue;
        auto tail = lexicon.lookup(std::string_view(word).substr(k));
        if (!tail)
            continue;
        // The compound keeps its main stress on the first part.
        for (Phone& phone : *tail)
            if (phone.stress == 1)
                phone.stress = 2;
        head->insert(head->end(), tail->begin(), tail->end());
        best = std::move(head);
        bestScore = score;
    }
    return best;
}

std::vector<Phone> pronounceGuess(const Lexicon& lexicon, const std::string& word)
{
    if (auto phones = pronounceWithEnding(lexicon, word))
        return std::move(*phones);
    if (auto phones = pronounceCompound(lexicon, word))
        return std::move(*phones);
    return placeStress(letterToSound(word), word);
}

} // namespace qo
