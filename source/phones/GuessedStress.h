#pragma once
// Stress for words guessed from their letters: the letter-to-sound rules give
// bare phone names, and the written word's suffix or prefix decides which
// vowel carries the primary stress.

#include "phones/Phones.h"

#include <string>
#include <vector>

namespace qo {

/// One phone per name, with "AX" as AH. Primary stress on one vowel (none
/// when there is no vowel), secondary stress on at most one more.
std::vector<Phone> placeStress(const std::vector<std::string>& names, const std::string& word);

} // namespace qo
