#pragma once
// The bar grid shared by the fitting, the phone timing and the line
// renderer: 1920 ticks a bar, 480 a beat, 16 or 12 slots (steps) a bar.
// Step 0 is the first slot of a line's first bar; negative steps lie in the
// pickup before it. Sample 0 is the line's first bar line.

#include "phones/Lyrics.h"
#include "render/plan/Flows.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qo {

struct LinePlacement;

inline constexpr std::int32_t kTicksPerBar = 1920;
inline constexpr std::int32_t kTicksPerBeat = 480;

/// Metric strength of each slot of a 16-slot bar.
extern const std::array<double, 16> metricWeights16;
/// Metric strength of a 12-slot bar by slot mod 3: on the beat, then the two triplets.
extern const std::array<double, 3> metricWeights12;

/// 1920 / slots; throws std::invalid_argument
/// ("A bar of 1920 ticks cannot hold <slots> slots") unless slots divides 1920.
std::int32_t ticksPerSlot(std::int32_t slots);

/// Moves the second and fourth sixteenth of each beat by (swing - 0.5) x 240
/// ticks; every other tick, and every tick at swing 0.5, stays put.
double swingTick(double tick, double swing);

/// Ticks to a whole sample on the line's axis, rounded half up.
std::int64_t ticksToSamples(double ticks, double sampleRate, double bpm);
/// Milliseconds to whole samples, rounded half up.
std::int64_t msToSamples(double ms, double sampleRate);

/// The swung start sample of each placed syllable, in placement order,
/// including the flow's lay-back of `delayMs`.
std::vector<std::int64_t> stepStartSamples(const double& sampleRate, const LinePlacement& placement,
                                           std::int32_t offsetTicks, double bpm, double swing,
                                           double delayMs);

/// Cost of syllable `i` starting on step `s` of a `bars`-bar line, where
/// `rhymeIndex` is the line's last primary-stressed syllable. Pure and
/// allocation-free: the fitting calls it for every syllable and step.
double stepCost(const std::vector<Syllable>& syllables, std::int32_t i, std::int32_t s,
                const FlowPreset& flow, std::int32_t bars, std::int32_t rhymeIndex);

} // namespace qo
