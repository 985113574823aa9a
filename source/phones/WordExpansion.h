#pragma once
// Turns one piece of a lyric line into the words pronounced for it: numbers
// are read aloud (clock times, money, decimals, ordinals, decades, per cent,
// years), symbols become words, short capital abbreviations are spelled and
// hyphenated words the lexicon lacks are split.

#include "phones/Tokeniser.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qo {

class Lexicon;

/// The words of one piece in spoken order, possibly none.
std::vector<WordToken> normalizeWord(const Lexicon& lexicon, const std::string& piece);

/// The spoken words of a number piece separated by single blanks, or nothing
/// when the piece is not a readable number.
std::optional<std::string> expandNumber(std::string_view piece);

/// Whole-piece symbols and the word each is read as.
const std::map<std::string, std::string>& symbolWords();

bool inLexicon(const Lexicon& lexicon, std::string_view word);

/// True for a 2 to 5 letter capital abbreviation that is spelled letter by
/// letter: always without a vowel letter (TV, BBC), otherwise only when the
/// lexicon does not know it (OMG, but not NASA).
bool shouldSpell(const Lexicon& lexicon, std::string_view piece);

} // namespace qo
