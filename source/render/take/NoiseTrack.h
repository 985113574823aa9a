#pragma once
// What the re-synthesising effects (vocoder, talkbox, speech chip) need to
// know of the voice at any sample of a take: how noisy it is and what pitch
// it sings. Both answers come from the take's timed phones.

#include "voices/TimedPhone.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace qo::renderer {

/// The noise level (0 voiced, 0.5 voiced fricative, 1 noise) at a sample of
/// the line's time axis: the level of the last excitation part that starts
/// at or before it, so it holds through a stop's closure and after the line.
/// 0 before the first part. Copies of the function share one part list.
std::function<double(std::int64_t)> noiseTrack(const std::vector<TimedPhone>& phones, double sampleRate);

/// The pitch at a sample of the line's time axis: the f0 of the last phone
/// starting at or before it, or of the first phone before them all.
/// `phones` must be in ascending order of start.
std::function<double(std::int64_t)> pitchLookup(std::vector<TimedPhone> phones);

} // namespace qo::renderer
