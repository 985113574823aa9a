#pragma once
// The speech chip's frame plan: from a line's timed phones, the frames that
// tile the reference rendering, each with its analysis window, excitation
// (chirp or noise), pitch, and whether it is a forced silence. Frame edges
// fall where the excitation changes; no frame is longer than 25 ms.

#include "voices/TimedPhone.h"

#include <cstdint>
#include <vector>

namespace qo {

/// One planned frame; positions in output samples from the reference
/// rendering's first sample.
struct SpellSpan {
    double start = 0.0;
    /// The next frame's start.
    double end = 0.0;
    /// Centre and length of the analysis window.
    double centre = 0.0;
    double window = 0.0;
    /// Chirp (true) or noise (false) excitation.
    bool voiced = false;
    double f0 = 0.0;
    /// A gap, the lead-in or the tail: coded as silence.
    bool silent = false;

    friend bool operator==(const SpellSpan&, const SpellSpan&) = default;
};

/// The plan for `phones` (in time order, not empty), whose positions less
/// `origin` are positions in a reference rendering of `sampleCount` samples
/// at `sampleRate`. A stressed word's last phone is clipped to leave a short
/// break where voice meets voice or noise meets noise at the next word.
std::vector<SpellSpan> planSpellSpans(const std::vector<TimedPhone>& phones, std::int64_t origin, double sampleRate,
                                      std::int32_t sampleCount);

} // namespace qo
