#pragma once
// The 39-phone ARPAbet inventory every pronunciation is drawn from.
// The numeric codes double as the 6-bit phone codes of the lexicon file,
// so their order is part of that file format.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qo {

enum class Ph : std::uint8_t {
    AA, AE, AH, AO, AW, AY, B, CH, D, DH, EH, ER, EY, F, G, HH, IH, IY, JH, K,
    L, M, N, NG, OW, OY, P, R, S, SH, T, TH, UH, UW, V, W, Y, Z, ZH
};

inline constexpr int kPhoneCount = 39;

enum class Manner : std::int32_t {
    Vowel = 0, Stop = 1, Affricate = 2, Fricative = 3, Aspirate = 4, Nasal = 5, Liquid = 6, Glide = 7
};

/// One phone of a pronunciation: 0 unstressed, 1 primary, 2 secondary stress.
struct Phone {
    Ph ph = Ph::AA;
    std::int32_t stress = 0;

    friend bool operator==(const Phone&, const Phone&) = default;
};

struct PhoneInfo {
    const char* name;
    std::uint8_t vowel;
    std::uint8_t voiced;
    Manner manner;
};

/// Constant property table indexed directly by the phone code.
extern const PhoneInfo kPhoneTable[kPhoneCount];

// The accessors take a valid phone (0 to 38); there is no range check, so
// each is a single indexed read in the engines' inner loops.
inline bool isVowel(Ph p) noexcept { return kPhoneTable[static_cast<int>(p)].vowel != 0; }
inline bool isVoiced(Ph p) noexcept { return kPhoneTable[static_cast<int>(p)].voiced != 0; }
inline Manner mannerOf(Ph p) noexcept { return kPhoneTable[static_cast<int>(p)].manner; }
inline const char* phoneName(Ph p) noexcept { return kPhoneTable[static_cast<int>(p)].name; }

/// AA AO AW AY ER EY IY OW OY UW: the vowels that want room before a pause.
inline bool isLongVowel(Ph p) noexcept
{
    switch (p) {
    case Ph::AA: case Ph::AO: case Ph::AW: case Ph::AY: case Ph::ER:
    case Ph::EY: case Ph::IY: case Ph::OW: case Ph::OY: case Ph::UW:
        return true;
    default:
        return false;
    }
}

/// Exact, case-sensitive match of an ARPAbet name without stress digit.
std::optional<Ph> phoneFromName(std::string_view name) noexcept;

/// 1 and 2 map to themselves; every other digit means unstressed.
inline std::int32_t stressOfDigit(std::int32_t digit) noexcept
{
    return (digit == 1 || digit == 2) ? digit : 0;
}

} // namespace qo
