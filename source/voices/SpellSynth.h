#pragma once
// The speech chip's lattice: coded frames played through a ten-stage
// fixed-point lattice with wrap-around, excited by the chirp or the 13-bit
// noise register, parameters stepping towards the next frame in eight
// slots, output cut to 8 bits. The chip clock is re-tuned every pitch period
// so that a whole number of chip samples gives exactly the phone's pitch, and
// each chip sample is spread over the output samples its time span covers.

#include "voices/SpellEncoder.h"

#include <cstdint>
#include <vector>

namespace qo {

/// The state of one synthesis run.
struct SpellSynth {
    const SpellCodebook* codebook = nullptr;
    std::int32_t energy = 0;
    /// `energy` as it was after the previous sample: scales the next excitation.
    std::int32_t lastEnergy = 0;
    std::int32_t k[10] = {};
    std::int32_t x[10] = {};
    std::int32_t u[11] = {};
    std::uint32_t noise = 0;
    std::int32_t pitchCount = 0;
    std::int32_t period = 0;
    double rate = 8000.0;
};

/// The noise register a take's seed starts: only the low 12 bits count, and
/// bit 12 is always set, so the register is never 0.
inline std::uint32_t spellNoiseRegister(int seed) noexcept
{
    return ~(static_cast<std::uint32_t>(seed) & 0xFFFu) & 0x1FFFu;
}

/// The low `bits` bits of v read as a two's-complement number.
inline std::int32_t signExtend(std::int64_t v, int bits) noexcept
{
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    std::uint64_t m = static_cast<std::uint64_t>(v) & mask;
    if ((m >> (bits - 1)) & 1u)
        m |= ~mask;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(m));
}

/// The chip's 8-bit output for lattice value y: 15-bit wrap, held within
/// -2048 ... 2047, the top 8 of 12 bits as a float in [-1, 127/128].
inline float spellOutputValue(std::int32_t y) noexcept
{
    const std::int32_t v = std::min(std::max(signExtend(y, 15), -2048), 2047);
    return static_cast<float>(v >> 4) / 128.0f;
}

/// Adds `value` over the output samples that [t, t + d) covers, each by the
/// share of it that it covers; samples outside `out` are dropped.
void spreadChipSample(std::vector<float>& out, double t, double d, float value);

/// Replaces `out` with max(0, sampleCount) samples of `frames` played from
/// the first frame's start, at `sampleRate`.
void synthesiseSpellFrames(SpellSynth& synth, std::vector<float>& out, const std::vector<SpellFrame>& frames,
                           std::int32_t sampleCount, double sampleRate);

} // namespace qo
