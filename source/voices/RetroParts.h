#pragma once
// Small parts the Klatt and micro synthesisers share, both at the fixed
// 22050 Hz rate of the retro timeline.

#include "voices/RetroTimeline.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace qo::retro {

/// A two-pole resonator with unit gain at 0 Hz; `norm` (1 - r) evens out the
/// peak heights of narrow and wide bandwidths where a parallel branch needs it.
struct Resonator {
    double gain = 0.0, a1 = 0.0, a2 = 0.0, y1 = 0.0, y2 = 0.0, norm = 1.0;

    /// New coefficients; the state is kept, so a moving formant does not click.
    void set(double frequency, double bandwidth) noexcept
    {
        const double r = std::exp(-std::numbers::pi * bandwidth / kInternalRate);
        a2 = -r * r;
        a1 = 2.0 * r * std::cos(2.0 * std::numbers::pi * frequency / kInternalRate);
        gain = 1.0 - a1 - a2;
        norm = 1.0 - r;
    }

    double step(double x) noexcept
    {
        const double y = gain * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/// xorshift32 white noise in [-1, 1). A zero state would stay zero for ever,
/// so seed 0 starts from a fixed non-zero state instead.
struct XorShiftNoise {
    explicit XorShiftNoise(std::uint32_t seed) noexcept : state(seed == 0 ? 506952121u : seed) {}

    double next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) * 0x1p-31 - 1.0;
    }

    std::uint32_t state;
};

/// The part of a voice id after its first '/', or the whole id without one.
inline std::string ownVoiceId(const std::string& voiceId)
{
    const auto slash = voiceId.find('/');
    return slash == std::string::npos ? voiceId : voiceId.substr(slash + 1);
}

} // namespace qo::retro
