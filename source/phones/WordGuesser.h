#pragma once
// Pronouncing words the lexicon lacks. Lyrics are full of inflected forms of
// known words, run-together compounds and made-up words; each is tried, in
// this order, as a known stem with an ending, as two known words, and last
// from its letters.

#include "phones/Phones.h"

#include <optional>
#include <string>
#include <vector>

namespace qo {

class Lexicon;

/// The words are expected in lower case: endings are compared byte for byte.

/// The first of: a stem with an ending, a compound, the letter-to-sound
/// rules with guessed stress. Empty when nothing in the word is pronounceable.
std::vector<Phone> pronounceGuess(const Lexicon& lexicon, const std::string& word);

/// A stem of three or more letters found in the lexicon (as it stands or
/// with an "e" put back), followed by the ending's phones.
std::optional<std::vector<Phone>> pronounceWithEnding(const Lexicon& lexicon, const std::string& word);

/// Two lexicon words of three or more letters each, the most even split
/// winning; the second part's primary stress becomes secondary.
std::optional<std::vector<Phone>> pronounceCompound(const Lexicon& lexicon, const std::string& word);

/// The plural / possessive / third-person "s": IH Z after a sibilant, Z after
/// a voiced phone, S after a voiceless one.
std::vector<Phone> endingS(Ph last);

} // namespace qo
