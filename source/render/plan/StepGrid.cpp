/*
 * Turns steps into sample positions and prices a syllable on a step. A start goes from step to
 * tick, takes the line's offset, is swung, then becomes a sample, and the lay-back is added last.
 * The cost splits a step into bar and slot and sums penalties, so lower is better. The only shared
 * data are two constant weight tables.
 */
#include "render/plan/StepGrid.h"

#include "render/plan/Fitting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

namespace qo {

// Every weight lies strictly between 0 and 1, because stepCost takes the logarithm of x or of 1 -
// x and needs both finite.
const std::array<double, 16> metricWeights16 = {0.95, 0.17, 0.73, 0.28, 0.93, 0.18, 0.71, 0.30,
                                                0.93, 0.20, 0.62, 0.47, 0.94, 0.17, 0.76, 0.18};
const std::array<double, 3> metricWeights12 = {0.95, 0.30, 0.40};

namespace {

// Rounds down where C++ division truncates towards zero, so pickup steps land in bar -1: step -1
// of 16 gives bar -1, slot 15, not bar 0 with a negative slot index.
std::int32_t floorDiv(std::int32_t a, std::int32_t b)
{
    const std::int32_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// floor(x + 0.5) as a sample index. Saturates instead of overflowing, since
// a wild tempo or sample rate must not turn into undefined behaviour.
std::int64_t roundToSample(double x)
{
    const double r = std::floor(x + 0.5);
    // NaN fails both range comparisons below, so it has to be caught before the cast.
    if (std::isnan(r))
        return 0;
    // Just under 2^63, about 9.223e18, so whatever passes both checks fits the cast.
    constexpr double limit = 9.2e18;
    if (r >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (r <= -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

} // namespace

std::int32_t ticksPerSlot(std::int32_t slots)
{
    if (slots <= 0 || kTicksPerBar % slots != 0)
        throw std::invalid_argument("A bar of 1920 ticks cannot hold " + std::to_string(slots) + " slots");
    return kTicksPerBar / slots;
}

double swingTick(double tick, double swing)
{
    if (swing == 0.5)
        return tick;
    const double beat = kTicksPerBeat;
    // The double fmod folds negative ticks into the beat too: pickup tick -120 becomes 360 and
    // swings like any fourth sixteenth, 24 ticks later at swing 0.6.
    const double m = std::fmod(std::fmod(tick, beat) + beat, beat);
    if (m == 120.0 || m == 360.0)
        return tick + (swing - 0.5) * 2.0 * 120.0;
    return tick;
}

std::int64_t ticksToSamples(double ticks, double sampleRate, double bpm)
{
    return roundToSample(ticks * 60.0 * sampleRate / (bpm * 480.0));
}

std::int64_t msToSamples(double ms, double sampleRate)
{
    return roundToSample(sampleRate * ms / 1000.0);
}

std::vector<std::int64_t> stepStartSamples(const double& sampleRate, const LinePlacement& placement,
                                           std::int32_t offsetTicks, double bpm, double swing,
                                           double delayMs)
{
    const double tps = ticksPerSlot(placement.slotsPerBar);
    const std::int64_t delay = msToSamples(delayMs, sampleRate);
    std::vector<std::int64_t> starts;
    starts.reserve(placement.syllables.size());
    for (const auto& placed : placement.syllables) {
        const double tick = static_cast<double>(placed.step) * tps + offsetTicks;
        // Swing is judged on the tick with the offset already in it; the lay-back is rounded
        // separately, as timePhones does for the ends.
        starts.push_back(ticksToSamples(swingTick(tick, swing), sampleRate, bpm) + delay);
    }
    return starts;
}

double stepCost(const std::vector<Syllable>& syllables, std::int32_t i, std::int32_t s,
                const FlowPreset& flow, std::int32_t bars, std::int32_t rhymeIndex)
{
    const Syllable& syllable = syllables[static_cast<std::size_t>(i)];
    const std::int32_t n = flow.slotsPerBar();
    const std::int32_t b = floorDiv(s, n);
    const std::int32_t slot = s - b * n;
    const char c = flow.bar(b)[static_cast<std::size_t>(slot)];
    const double x = (n == 12) ? metricWeights12[static_cast<std::size_t>(slot % 3)]
                               : metricWeights16[static_cast<std::size_t>(slot)];

    double cost = (c == '.') ? flow.emptyStepCost : 0.0;
    if (i == 0 && s >= n)
        cost += 4.0; // the line's first syllable should start in its first bar

    // Stressed syllables are drawn to strong slots, unstressed ones to weak slots.
    const bool stressed = syllable.stress == 1 || syllable.stress == 2;
    if (syllable.stress == 1) {
        cost += std::min(-std::log(x), 4.0);
        if (c == 'x' || c == 'p')
            cost += 0.5;
    } else if (syllable.stress == 2) {
        cost += std::min(-0.5 * std::log(x), 4.0);
    } else {
        const double w = syllable.functionWord ? 0.7 : 1.0;
        // An unstressed syllable pays for strength: about 3.0 on weight 0.95, or 2.1 as a function
        // word, against 0.19 on weight 0.17.
        cost += std::min(-w * std::log(1.0 - x), 4.0);
        if (c == 'X')
            cost += 0.2;
    }

    if (s < 0)
        cost += stressed ? 3.0 : 0.3 * std::abs(static_cast<double>(s));

    if (flow.wordsOnBeat && syllable.first && slot % (n / 4) != 0)
        cost += 2.0;

    if (i != rhymeIndex)
        return cost;

    // The rhyme syllable belongs on the rhyme target of the line's last bar.
    const bool lastBar = b == bars - 1;
    if (c == 'R' && lastBar)
        return cost;
    if (c == 'r' && lastBar)
        return cost + 0.5;
    const std::string& rhymeBar = flow.bar(bars - 1);
    std::int32_t distance = -1;
    for (std::int32_t j = 0; j < static_cast<std::int32_t>(rhymeBar.size()); ++j)
        if (rhymeBar[static_cast<std::size_t>(j)] == 'R') {
            const std::int32_t d = std::abs(slot - j);
            if (distance < 0 || d < distance)
                distance = d;
        }
    // Distance compares slots and ignores the bar. With the nearest 'R' on slot 12, slot 14 costs
    // 1.5 + 0.6 = 2.1, plus 3.0 in an earlier bar. Without an 'R' distance stays -1 and the clamp
    // leaves the flat 1.5.
    cost += 1.5 + 0.3 * std::max(distance, 0);
    if (!lastBar)
        cost += 3.0;
    return cost;
}

} // namespace qo
