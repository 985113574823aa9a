#pragma once
// Small readers of a spoken take against its timed phones: how late the
// engine's vowels really sound, which stretches of the take the phones cover,
// where the line's first and last syllables lie, and the stutter repeat.
//
// Positions: a take is a vector of samples whose index 0 lies at `takeStart`
// on the line's time axis, so a phone's start minus takeStart is its index.

#include "voices/TimedPhone.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace qo::renderer {

/// (start, end) in samples, end exclusive.
using SampleSpan = std::pair<std::int64_t, std::int64_t>;

/// Whole milliseconds as whole samples, from the sample rate truncated to an
/// integer: how every window of the take post-processing is sized.
std::int64_t msWindow(double sampleRate, std::int64_t ms);

/// The largest |sample| in [from, to) (clamped to the take); 0 when empty.
float peakAbs(const std::vector<float>& take, std::int32_t from, std::int32_t to);

/// How late the vowels sound after their nominal starts, 0 to 20 ms: the
/// upper median over the vowels that start out of a quiet 10 ms and whose
/// first 50 ms lie inside the take, of the time until the signal first
/// reaches a tenth of that 50 ms peak. Needs two measured vowels.
std::int64_t onsetDelay(const std::vector<float>& take, std::int64_t takeStart,
                        const std::vector<TimedPhone>& phones, double sampleRate);

/// The stretches of the take the phones cover, as take indices: each phone
/// padded by 15 ms on both sides, stretches less than 10 ms apart merged,
/// everything clamped to [0, takeLength].
std::vector<SampleSpan> sungSegments(const std::vector<TimedPhone>& phones, std::int64_t takeStart,
                                     std::int32_t takeLength, double sampleRate);

/// The spans, on the line's time axis, of the phones marked as the line's
/// last (last = true) or first syllable, one span per syllable index in
/// order of first appearance.
std::vector<SampleSpan> syllableSpans(const std::vector<TimedPhone>& phones, bool last);

/// Repeats the first sixteenth (count < 3) or thirty-second (count >= 3) of
/// each listed syllable `count` times in a row, with 2 ms fades, over what
/// follows it. A repeat that would run past the end of the take is skipped.
/// `stutters` holds (syllable index, count) pairs in ascending syllable order.
void applyStutters(std::vector<float>& take, std::int64_t takeStart, const std::vector<TimedPhone>& phones,
                   const std::vector<std::pair<std::int32_t, std::int32_t>>& stutters, double bpm,
                   double sampleRate);

} // namespace qo::renderer
