#pragma once
// Hand-built syllables for the grid and fitting tests, so they need no lexicon.

#include "phones/Lyrics.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace qo::testing {

/// A syllable of `phones` whose vowel sits at `nucleus`.
inline Syllable makeSyllable(std::int32_t stress, std::initializer_list<Ph> phones = {Ph::AH},
                             std::int32_t nucleus = 0)
{
    Syllable s;
    s.stress = stress;
    for (Ph ph : phones)
        s.phones.push_back({ph, isVowel(ph) ? stress : 0});
    s.nucleus = nucleus;
    s.first = true;
    s.last = true;
    return s;
}

/// A line of one-syllable words with the given stresses, word indices in order.
inline std::vector<Syllable> wordsWithStress(std::initializer_list<std::int32_t> stresses)
{
    std::vector<Syllable> line;
    std::int32_t word = 0;
    for (std::int32_t stress : stresses) {
        line.push_back(makeSyllable(stress));
        line.back().word = word++;
    }
    return line;
}

/// `count` syllables in words of two, stressed first, a comma after every
/// fourth word: a plain, regular lyric line.
inline std::vector<Syllable> trocheeLine(std::int32_t count)
{
    std::vector<Syllable> line;
    for (std::int32_t i = 0; i < count; ++i) {
        Syllable s = makeSyllable(i % 2 == 0 ? 1 : 0, {Ph::T, Ph::AH, Ph::N}, 1);
        s.word = i / 2;
        s.first = i % 2 == 0;
        s.last = i % 2 == 1 || i == count - 1;
        if (s.last && s.word % 4 == 3)
            s.pauseAfter = 0u;
        line.push_back(s);
    }
    return line;
}

} // namespace qo::testing
