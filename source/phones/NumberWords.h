#pragma once
// The English words a number of the lyrics is sung as. Every result is
// lower-case ASCII words separated by single blanks, with no hyphen, comma
// or "and": "twenty one", "one hundred five".

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qo {

/// The cardinal reading, for n >= 0 ("one thousand billion" for 10^12).
std::string numberWords(std::int64_t n);

/// The cardinal reading with its last word made ordinal ("twenty first").
std::string ordinalWords(std::int64_t n);

/// A year from 1100 to 2099: "nineteen oh five", "two thousand nine",
/// "twenty ten".
std::string yearWords(std::int32_t year);

/// One word per digit of a string of '0' to '9': "05" gives "zero five".
std::string digitWords(std::string_view digits);

/// The reading with its last word pluralised ("nineteen nineties").
std::string pluralWords(const std::string& words);

/// Cardinal words whose ordinal is not made by adding "th".
const std::map<std::string, std::string>& ordinalIrregulars();

/// The word for a value of 0 to 19.
std::string_view onesWord(int value);

} // namespace qo
