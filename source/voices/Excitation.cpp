#include "voices/Excitation.h"

#include <algorithm>

namespace qo::excitation {

namespace {

/// The shared classification; `silentClosures` leaves out the stretches of
/// P, T, K and CH where nothing sounds.
std::vector<Part> partsOf(Ph ph, double start, double end, double sampleRate, bool silentClosures)
{
    // A stop's release: at most 40 % of the phone and at most 20 ms.
    const double release = std::min(0.4 * (end - start), sampleRate * 20.0 / 1000.0);
    const double r = end - release;
    const double m = (start + end) * 0.5;

    if (silentClosures) {
        if (ph == Ph::CH)
            return {{m, end, 1.0}};
        if (ph == Ph::K || ph == Ph::P || ph == Ph::T)
            return {{r, end, 1.0}};
    }
    if (ph == Ph::B || ph == Ph::D || ph == Ph::G)
        return {{start, r, 0.0}, {r, end, 1.0}};
    if (ph == Ph::JH)
        return {{start, m, 0.0}, {m, end, 1.0}};
    if (!isVoiced(ph))
        return {{start, end, 1.0}};
    return {{start, end, mannerOf(ph) == Manner::Fricative ? 0.5 : 0.0}};
}

} // namespace

std::vector<Part> noiseParts(Ph ph, double start, double end, double sampleRate)
{
    return partsOf(ph, start, end, sampleRate, true);
}

std::vector<Part> voicedParts(Ph ph, double start, double end, double sampleRate)
{
    return partsOf(ph, start, end, sampleRate, false);
}

bool isVoicedThroughout(Ph ph) noexcept
{
    return isVoiced(ph) && ph != Ph::B && ph != Ph::D && ph != Ph::G && ph != Ph::JH;
}

} // namespace qo::excitation
