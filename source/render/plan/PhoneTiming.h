#pragma once
// Phone timing: a line's placement becomes the list of timed phones every
// voice engine speaks. Each syllable's vowel starts on the syllable's step
// (or a little after it, by the song's feel); its onset consonants are packed
// before the vowel and its coda consonants at the end of the vowel's time.

#include "phones/Lyrics.h"
#include "phones/Phones.h"
#include "voices/TimedPhone.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qo {

struct LinePlacement;
struct PlannedLine;

/// Typical and shortest comfortable duration of a phone, in milliseconds.
struct PhoneDuration {
    std::int32_t typicalMs = 0;
    std::int32_t minMs = 0;
};

/// Indexed by the phone code.
extern const std::array<PhoneDuration, kPhoneCount> phoneDurations;

/// The timed phones of one placed line, syllable by syllable in placement
/// order (onset, vowel, coda), then stably ordered by start so that the
/// engines can search them by time.
///
/// `timing` supplies the line's timing values (bpm, swing, delayMs, gate,
/// feel and holds). `previousEnd` is where the phones before this line end
/// (INT64_MIN: nothing before); `nextStart` is where whatever follows starts
/// (INT64_MAX: nothing follows). `pitchOf` maps a syllable index to Hz.
std::vector<TimedPhone> timePhones(const double& sampleRate, const std::vector<Syllable>& syllables,
                                   const LinePlacement& placement, std::int32_t offsetTicks,
                                   const PlannedLine& timing, std::int32_t syllableBase, std::int32_t wordBase,
                                   std::int64_t previousEnd, std::int64_t nextStart,
                                   const std::function<double(std::int32_t)>& pitchOf);

/// Shrinks `durations` (samples) towards their phones' minimum durations so
/// that they sum to `target`; below the minimums they scale together, but
/// never under 30 % of each minimum. Unchanged when they already fit.
std::vector<std::int64_t> fitDurations(double sampleRate, const std::vector<Ph>& phones,
                                       const std::vector<std::int64_t>& durations, std::int64_t target);

/// 440 x 2^((note - 69) / 12).
double noteToHz(double note);

/// The seed of a line's takes: a 31-multiplier hash over the text's UTF-16
/// code units, wrapping at 32 bits.
std::int32_t hashLineText(const std::string& text);

} // namespace qo
