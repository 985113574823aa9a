#pragma once
// Cutting a word's phones into syllables: one syllable per vowel, with the
// consonants between two vowels divided by the maximal-onset principle
// against the clusters English lets a syllable begin with.

#include "phones/Phones.h"

#include <cstdint>
#include <vector>

namespace qo {

/// One syllable as cut from a word's phones. Joining the phones of all
/// syllables in order gives back the word's phones exactly.
struct SyllablePhones {
    std::vector<Phone> phones;
    std::int32_t nucleus = 0; ///< index in phones of the syllable's nucleus; always valid
};

/// A word without vowels becomes one syllable whose nucleus is its first
/// sonorant (M N NG L R W Y), or phone 0 when it has none.
std::vector<SyllablePhones> syllabify(const std::vector<Phone>& phones);

} // namespace qo
