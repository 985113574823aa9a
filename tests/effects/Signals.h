/*
 * Builds deterministic inputs and a plain context for the effects, and measures what comes out;
 * the functions hold no state between calls.
 */
#pragma once
// Test signals and measurements shared by the effect tests.

#include "effects/Effect.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace qo::testing {

inline std::vector<float> sine(double hz, double amplitude, double sampleRate, size_t n)
{
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) /
                                                         sampleRate));
    return out;
}

/// Uniform white noise in [-amplitude, amplitude] from a fixed linear
/// congruential generator, so every run sees the same samples.
inline std::vector<float> noise(double amplitude, size_t n, uint32_t seed = 12345u)
{
    std::vector<float> out(n);
    uint32_t state = seed;
    for (auto& x : out) {
        // Unsigned overflow wraps, giving the generator its modulus of 2^32.
        state = state * 1664525u + 1013904223u;
        // Dividing by 2^31 and subtracting 1 maps state 0 to -amplitude and 2^31 to 0.
        x = static_cast<float>(amplitude * (static_cast<double>(state) / 2147483648.0 - 1.0));
    }
    return out;
}

// Covers the half-open range [from, to); to must be greater than from, since an empty range
// divides by zero, and at most x.size().
inline double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// An empty signal has peak 0.
inline double peakOf(const std::vector<float>& x)
{
    double peak = 0.0;
    for (float v : x)
        peak = std::max(peak, static_cast<double>(std::abs(v)));
    return peak;
}

// Fields not set here, such as the seed and the noise and pitch callbacks, keep FxContext's
// defaults.
inline FxContext makeContext(double sampleRate, double bpm = 120.0, int64_t startSample = 0)
{
    FxContext context;
    context.sampleRate = sampleRate;
    context.bpm = bpm;
    context.startSample = startSample;
    return context;
}

} // namespace qo::testing
