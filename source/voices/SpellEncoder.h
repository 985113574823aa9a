#pragma once
// The speech chip's encoder: measures each planned frame of the reference
// rendering (at the chip's 8000 Hz) by linear prediction and codes it the way
// a ten-pole LPC speech chip stores it: an energy index and ten reflection-
// coefficient indices into a small fixed codebook.

#include "voices/SpellPlan.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qo {

struct SpellCodebook {
    /// Frame energy by energy index; 0, 1 and 15 mean silence.
    std::array<std::int32_t, 16> energy{};
    /// Reflection-coefficient tables in units of 1/512; k[0] is the first stage.
    std::array<std::vector<std::int32_t>, 10> k;
    /// The voiced excitation: 52 signed 8-bit samples.
    std::vector<std::int32_t> chirp;
};

/// One frame as the chip stores it.
struct SpellFrame {
    double start = 0.0;
    double end = 0.0;
    std::int32_t energyIndex = 0;
    std::array<std::int32_t, 10> kIndex{};
    bool voiced = false;
    double f0 = 0.0;
};

/// The measurement of one planned frame.
struct SpellAnalysis {
    /// 11 values, entry 0 unused.
    std::vector<double> reflection;
    /// Level of the plain 8000 Hz samples under the window.
    double rms = 0.0;
};

/// The one shared codebook.
const SpellCodebook& spellCodebook();

/// One coded frame per span. `signal` is the reference at 8000 Hz, `ratio`
/// 8000 / the output rate. Empty when the render was abandoned.
std::vector<SpellFrame> encodeSpellFrames(const std::vector<float>& signal, double ratio,
                                          const std::vector<SpellSpan>& spans, const SpellCodebook& codebook);

/// LPC of a Hamming window of `length` pre-emphasised samples around
/// `centre` (zeros outside the signal); with `weighting` (a voiced frame) the
/// spectrum is first divided by the chirp's own.
SpellAnalysis analyseSpellSpan(const std::vector<float>& signal, std::int32_t centre, std::int32_t length,
                               const std::vector<double>* weighting);

/// The chirp's power spectrum, floored at 1 % of its peak (256 values).
std::vector<double> chirpWeighting(const SpellCodebook& codebook);

/// cos(i pi / 256) for i = 0 ... 511.
const std::vector<double>& cosineTable();

/// The first 256 bins of the 512-point DFT power of x (longer inputs fold).
std::vector<double> powerSpectrum(const std::vector<double>& x);

/// Index of the entry nearest to x; the lower index on a tie; 0 for no entries.
std::int32_t nearestIndex(const std::vector<std::int32_t>& table, double x);

/// The energy index whose level through the quantised filter lies nearest,
/// on a log scale, to `target`; 0 when none can be judged.
std::int32_t pickEnergyIndex(const SpellCodebook& codebook, const std::int32_t kIndex[10], const SpellSpan& span,
                             double target);

/// Output level of the quantised filter played at energy 1, in the units of
/// the synthesiser's output.
double unitEnergyGain(const SpellCodebook& codebook, const std::int32_t kIndex[10], const SpellSpan& span);

/// Chip samples of one pitch period at `f0`, within 16 to 400; a pitch of
/// zero or below, or not finite, plays at the lowest note (400).
std::int32_t chipPeriod(double f0);

/// One step of the chip's 13-bit noise register; gives the new bit.
inline std::uint32_t stepNoise(std::uint32_t& reg) noexcept
{
    const std::uint32_t bit = ((reg >> 12) ^ (reg >> 3) ^ (reg >> 2) ^ reg) & 1u;
    reg = ((reg & 0xFFFu) << 1) | bit;
    return bit;
}

} // namespace qo
