#pragma once
// Cuts one phone into stretches by how it is excited: a voiced stop has a
// voiced closure and a noisy release, an affricate a closure and frication, a
// voiceless fricative is noise from end to end.

#include "phones/Phones.h"

#include <vector>

namespace qo::excitation {

/// A stretch of a phone with its share of noise: 1.0 noise only, 0.5 mixed
/// (voiced fricatives), 0.0 none. Positions are on the caller's time axis.
struct Part {
    double start = 0.0;
    double end = 0.0;
    double level = 0.0;

    friend bool operator==(const Part&, const Part&) = default;
};

/// Where noise sounds in the phone and how strongly; the silent closures of
/// P, T, K and the first half of CH get no part.
std::vector<Part> noiseParts(Ph ph, double start, double end, double sampleRate);

/// Parts covering the whole phone without a gap, each with its noise share.
std::vector<Part> voicedParts(Ph ph, double start, double end, double sampleRate);

/// Voiced over its whole length: a voiced phone other than B, D, G and JH.
bool isVoicedThroughout(Ph ph) noexcept;

} // namespace qo::excitation
