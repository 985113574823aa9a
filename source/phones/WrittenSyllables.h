#pragma once
// Which letters of a written word go with each sung syllable, so the editor
// and the exported clips can show the lyrics syllable by syllable.

#include <cstdint>
#include <string>
#include <vector>

namespace qo {

/// Cuts the written word into `count` consecutive pieces by its vowel letters
/// (one piece when count is below 1). The pieces join back into the word;
/// when it has fewer vowel groups than syllables the later pieces are empty.
std::vector<std::string> writtenSyllables(const std::string& word, std::int32_t count);

} // namespace qo
