#pragma once
// Syllable-to-step fitting: on which step of the flow each syllable of a
// line starts, and over how many bars the line runs. A dynamic programme
// over (syllable, step, gap to the previous syllable) whose local term is
// the step cost and whose transitions judge how long each syllable is held.

#include "phones/Lyrics.h"
#include "render/plan/Flows.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace qo {

/// "No placement" in the fitting's cost tables; also the fallback's cost.
inline constexpr double kInfiniteCost = std::numeric_limits<double>::max() / 4;

/// Longest line the fitting will build. Bar counts and lock steps can come
/// from a saved song, so they are bounded before any table is sized.
inline constexpr std::int32_t kMaxLineBars = 64;

struct PlacedSyllable {
    std::int32_t syllable = 0;  ///< index into the line's syllables
    std::int32_t step = 0;      ///< step it starts on; negative in the pickup
    std::int32_t steps = 0;     ///< steps until the next syllable (the last: to the end of the last bar)

    friend bool operator==(const PlacedSyllable&, const PlacedSyllable&) = default;
};

struct LinePlacement {
    std::int32_t bars = 1;
    std::int32_t slotsPerBar = 16;
    std::vector<PlacedSyllable> syllables;
    double cost = 0.0;          ///< kInfiniteCost for the fallback placement
};

/// Chooses the bar count (the given one, or the best of a few) and returns
/// the cheapest placement; when nothing fits, the fallback with syllable i
/// on step i, within `kMaxLineBars` (syllables past its last step are left
/// unplaced). Locks map a syllable index to the step it must start on; no
/// syllable starts before `minStep` (INT32_MIN: only the flow's pickup
/// limit; 0: no pickup). Never fails.
LinePlacement fitLine(const std::vector<Syllable>& syllables, const FlowPreset& flow, double bpm,
                      std::optional<std::int32_t> bars, const std::map<std::int32_t, std::int32_t>& locks,
                      std::int32_t minStep);

/// The cheapest placement in exactly `bars` bars, or nothing when the
/// syllables cannot be placed there (too many, or a lock out of reach).
std::optional<LinePlacement> fitLineToBars(const std::vector<Syllable>& syllables, const FlowPreset& flow,
                                           double bpm, std::int32_t bars,
                                           const std::map<std::int32_t, std::int32_t>& locks,
                                           std::int32_t minStep);

} // namespace qo
