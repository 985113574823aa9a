/*
 * Holds the fixed properties of each phone and finds a phone by its name. The inline accessors in
 * the header read the table by phone code, while phoneFromName searches it the other way and turns
 * the row number back into a code.
 */
#include "phones/Phones.h"

namespace qo {

// Rows must follow the order of `Ph`, because the code is the row number. The vowel flag is 1
// exactly where the manner is Vowel, and the two must stay in step: syllabify finds nuclei by the
// flag and sonorants by the manner.
const PhoneInfo kPhoneTable[kPhoneCount] = {
    {"AA", 1, 1, Manner::Vowel},  // 0
    {"AE", 1, 1, Manner::Vowel},  // 1
    {"AH", 1, 1, Manner::Vowel},  // 2
    {"AO", 1, 1, Manner::Vowel},  // 3
    {"AW", 1, 1, Manner::Vowel},  // 4
    {"AY", 1, 1, Manner::Vowel},  // 5
    {"B", 0, 1, Manner::Stop},  // 6
    {"CH", 0, 0, Manner::Affricate},  // 7
    {"D", 0, 1, Manner::Stop},  // 8
    {"DH", 0, 1, Manner::Fricative},  // 9
    {"EH", 1, 1, Manner::Vowel},  // 10
    {"ER", 1, 1, Manner::Vowel},  // 11
    {"EY", 1, 1, Manner::Vowel},  // 12
    {"F", 0, 0, Manner::Fricative},  // 13
    {"G", 0, 1, Manner::Stop},  // 14
    {"HH", 0, 0, Manner::Aspirate},  // 15
    {"IH", 1, 1, Manner::Vowel},  // 16
    {"IY", 1, 1, Manner::Vowel},  // 17
    {"JH", 0, 1, Manner::Affricate},  // 18
    {"K", 0, 0, Manner::Stop},  // 19
    {"L", 0, 1, Manner::Liquid},  // 20
    {"M", 0, 1, Manner::Nasal},  // 21
    {"N", 0, 1, Manner::Nasal},  // 22
    {"NG", 0, 1, Manner::Nasal},  // 23
    {"OW", 1, 1, Manner::Vowel},  // 24
    {"OY", 1, 1, Manner::Vowel},  // 25
    {"P", 0, 0, Manner::Stop},  // 26
    {"R", 0, 1, Manner::Liquid},  // 27
    {"S", 0, 0, Manner::Fricative},  // 28
    {"SH", 0, 0, Manner::Fricative},  // 29
    {"T", 0, 0, Manner::Stop},  // 30
    {"TH", 0, 0, Manner::Fricative},  // 31
    {"UH", 1, 1, Manner::Vowel},  // 32
    {"UW", 1, 1, Manner::Vowel},  // 33
    {"V", 0, 1, Manner::Fricative},  // 34
    {"W", 0, 1, Manner::Glide},  // 35
    {"Y", 0, 1, Manner::Glide},  // 36
    {"Z", 0, 1, Manner::Fricative},  // 37
    {"ZH", 0, 1, Manner::Fricative},  // 38
};

std::optional<Ph> phoneFromName(std::string_view name) noexcept
{
    for (int i = 0; i < kPhoneCount; ++i)
        if (name == kPhoneTable[i].name)
            return static_cast<Ph>(i);
    // Reached for a name with a stress digit, such as "AH0", or in lower case. The onset list in
    // Syllables.cpp dereferences the result untested, so its names must all be in the table.
    return std::nullopt;
}

} // namespace qo
