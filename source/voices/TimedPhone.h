#pragma once
// One phone placed in time: the unit a line is rendered from. The phone timer
// makes one for every phone of a take; every voice engine reads a list of
// them in ascending order of `start`.

#include "phones/Phones.h"

#include <cstdint>

namespace qo {

struct TimedPhone {
    Ph ph = Ph::AA;
    /// First sample, on the line's time axis (sample 0 = the line's first bar line).
    std::int64_t start = 0;
    /// Sample just after the phone (exclusive), never before `start`.
    std::int64_t end = 0;
    /// The phone's syllable has stress 1 or 2.
    bool accent = false;
    /// Pitch in Hz, the same for every phone of a syllable.
    double f0 = 0.0;
    /// Index of the syllable in the line, plus the caller's syllable base.
    std::int32_t syllable = 0;
    /// Index of the syllable's word in the line, plus the caller's word base.
    std::int32_t word = 0;
    /// The phone belongs to the last placed syllable of the line.
    bool lastSyllable = false;
    /// The phone belongs to the first placed syllable of the line.
    bool firstSyllable = false;
    /// The phone table's vowel flag for `ph`.
    bool vowel = false;

    friend bool operator==(const TimedPhone&, const TimedPhone&) = default;
};

} // namespace qo
