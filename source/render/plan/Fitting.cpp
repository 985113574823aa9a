#include "render/plan/Fitting.h"

#include "render/plan/StepGrid.h"
#include "dsp/RenderCancel.h"

#include <algorithm>
#include <cstddef>

namespace qo {

namespace {

using Locks = std::map<std::int32_t, std::int32_t>;

std::int32_t ceilDiv(std::int32_t a, std::int32_t b)
{
    return (a + b - 1) / b; // a >= 0, b > 0 everywhere it is used
}

// Floor modulo, for beat positions of (possibly negative) pickup steps.
bool onBeat(std::int32_t step, std::int32_t stepsPerBeat)
{
    return ((step % stepsPerBeat) + stepsPerBeat) % stepsPerBeat == 0;
}

/// Cost of holding syllable `p` for `d` steps before the next one starts.
double holdCost(const Syllable& p, std::int32_t d, double msPerStep, const FlowPreset& flow)
{
    double cost = 0.0;
    const double ms = d * msPerStep;
    const double minMs = (p.stress == 0) ? std::min(flow.minSyllableMs, 95.0) : flow.minSyllableMs;
    if (ms < minMs)
        cost += 5.0 * std::min((minMs - ms) / 30.0, 1.0);

    if (!p.pauseAfter) {
        // Long holds inside a word sound broken; between words they are milder.
        cost += (p.last ? 0.4 : 0.8) * std::max(d - 2, 0);
        return cost;
    }

    // Before a pause the syllable wants room to finish.
    if (*p.pauseAfter == 0 && d < 3)
        cost += 1.5;
    if (*p.pauseAfter == 1 && d < 4)
        cost += 2.0;
    if (d == 1) {
        const auto nucleus = static_cast<std::size_t>(std::max(p.nucleus, 0));
        const bool longVowel = nucleus < p.phones.size() && isLongVowel(p.phones[nucleus].ph);
        const bool coda = p.phones.size() > nucleus + 1;
        if (longVowel || coda)
            cost += 1.0;
    }
    return cost;
}

/// The locks of syllables the line has; entries for other indices are ignored.
Locks locksOfLine(const Locks& locks, std::size_t syllableCount)
{
    Locks kept;
    for (const auto& [syllable, step] : locks)
        if (syllable >= 0 && static_cast<std::size_t>(syllable) < syllableCount)
            kept.emplace(syllable, step);
    return kept;
}

std::optional<LinePlacement> fitKeptLocks(const std::vector<Syllable>& syllables, const FlowPreset& flow,
                                          double bpm, std::int32_t k, const Locks& locks,
                                          std::int32_t minStep)
{
    const std::int32_t n = flow.slotsPerBar();
    if (k < 1 || k > kMaxLineBars)
        return std::nullopt;
    const std::int32_t c = static_cast<std::int32_t>(syllables.size());
    if (c == 0)
        return std::nullopt; // no path, so no cheapest one; fitLine handles the empty line
    const std::int32_t total = n * k;

    // A lock may reach further into the pickup than the flow allows, but
    // never before minStep, nor more than the longest line deep.
    const std::int32_t lowest = std::max(minStep, -kMaxLineBars * n);
    std::int32_t start = std::max(-flow.maxPickupSteps, minStep);
    for (const auto& [syllable, step] : locks)
        if (step >= lowest && step < start)
            start = step;
    const std::int32_t span = total - start;
    if (span < c)
        return std::nullopt;

    // Allowed position of each syllable: -1 any, else the locked position;
    // a lock outside the line cannot be met.
    std::vector<std::int32_t> lockedAt(static_cast<std::size_t>(c), -1);
    for (const auto& [syllable, step] : locks) {
        if (step < start || step >= total)
            return std::nullopt;
        lockedAt[static_cast<std::size_t>(syllable)] = step - start;
    }

    std::int32_t rhyme = c - 1;
    for (std::int32_t i = c - 1; i >= 0; --i)
        if (syllables[static_cast<std::size_t>(i)].stress == 1) {
            rhyme = i;
            break;
        }

    // Costs of the previous and current syllable over (position, gap), and
    // the back pointers of every syllable (the previous gap, -1 for none).
    const std::size_t gaps = static_cast<std::size_t>(n) + 1;
    const std::size_t layer = static_cast<std::size_t>(span) * gaps;
    std::vector<double> previous(layer, kInfiniteCost);
    std::vector<double> current(layer, kInfiniteCost);
    std::vector<std::int8_t> back(static_cast<std::size_t>(c) * layer, -1);

    // Syllable i needs the i syllables before it and the c - 1 - i after it
    // on steps of their own, so positions outside that window never complete
    // a placement and are not worth costing.
    auto positionsOf = [&](std::int32_t i, std::int32_t& first, std::int32_t& last) {
        const std::int32_t locked = lockedAt[static_cast<std::size_t>(i)];
        first = locked < 0 ? i : locked;
        last = locked < 0 ? span - c + i : locked;
    };

    std::int32_t firstP = 0, lastP = 0;
    positionsOf(0, firstP, lastP);
    for (std::int32_t p = firstP; p <= lastP; ++p) {
        const std::int32_t s = start + p;
        // Starting later in the bar costs a little per step; pickup steps do not.
        current[static_cast<std::size_t>(p) * gaps] =
            stepCost(syllables, 0, s, flow, k, rhyme) + 0.15 * std::max(s, 0);
    }

    const double msPerStep = (60000.0 / bpm) / (n * 0.25);
    const std::int32_t stepsPerBeat = n / 4;
    for (std::int32_t i = 1; i < c; ++i) {
        // A line of a thousand syllables takes a while; an abandoned render
        // does not wait for it.
        if (renderCancelled())
            return std::nullopt;
        std::swap(previous, current);
        std::fill(current.begin(), current.end(), kInfiniteCost);
        const Syllable& prev = syllables[static_cast<std::size_t>(i - 1)];
        std::int8_t* backOfI = back.data() + static_cast<std::size_t>(i) * layer;

        positionsOf(i, firstP, lastP);
        for (std::int32_t p = firstP; p <= lastP; ++p) {
            const std::int32_t s = start + p;
            const double sc = stepCost(syllables, i, s, flow, k, rhyme);
            const std::int32_t maxGap = std::min(p, n);
            for (std::int32_t d = 1; d <= maxGap; ++d) {
                const double* from = previous.data() + static_cast<std::size_t>(p - d) * gaps;
                double best = kInfiniteCost;
                std::int32_t bestJ = -1;
                const double hold = holdCost(prev, d, msPerStep, flow);
                for (std::int32_t j = 0; j <= n; ++j) {
                    if (!(from[j] < kInfiniteCost))
                        continue;
                    // A change of pace that is not a doubling or halving sounds unsteady.
                    const bool pace = j > 0 && d != j && d != 2 * j && 2 * d != j;
                    const double t = from[j] + hold + (pace ? 0.3 : 0.0);
                    if (bestJ < 0 || t < best) {
                        best = t;
                        bestJ = j;
                    }
                }
                if (bestJ < 0)
                    continue;
                double beats = 0.0;
                if (!prev.pauseAfter)
                    for (std::int32_t u = s - d + 1; u < s; ++u)
                        if (onBeat(u, stepsPerBeat))
                            beats += 0.6;
                const std::size_t cell = static_cast<std::size_t>(p) * gaps + static_cast<std::size_t>(d);
                current[cell] = beats + best + sc;
                backOfI[cell] = static_cast<std::int8_t>(bestJ);
            }
        }
    }

    double bestCost = kInfiniteCost;
    std::int32_t endP = -1, endGap = -1;
    for (std::int32_t p = 0; p < span; ++p)
        for (std::int32_t j = 0; j <= n; ++j) {
            const double v = current[static_cast<std::size_t>(p) * gaps + static_cast<std::size_t>(j)];
            if (v < bestCost) {
                bestCost = v;
                endP = p;
                endGap = j;
            }
        }
    if (endP < 0)
        return std::nullopt;

    std::vector<std::int32_t> steps(static_cast<std::size_t>(c));
    std::int32_t p = endP, d = endGap;
    steps[static_cast<std::size_t>(c - 1)] = start + p;
    for (std::int32_t i = c - 1; i >= 1; --i) {
        const std::int32_t gapBefore =
            back[static_cast<std::size_t>(i) * layer + static_cast<std::size_t>(p) * gaps + static_cast<std::size_t>(d)];
        p -= d;
        d = gapBefore;
        steps[static_cast<std::size_t>(i - 1)] = start + p;
    }

    LinePlacement placement;
    placement.bars = k;
    placement.slotsPerBar = n;
    placement.cost = bestCost;
    placement.syllables.reserve(static_cast<std::size_t>(c));
    for (std::int32_t i = 0; i < c; ++i) {
        const std::int32_t step = steps[static_cast<std::size_t>(i)];
        const std::int32_t next = (i + 1 < c) ? steps[static_cast<std::size_t>(i + 1)] : total;
        placement.syllables.push_back({i, step, next - step});
    }
    return placement;
}

} // namespace

std::optional<LinePlacement> fitLineToBars(const std::vector<Syllable>& syllables, const FlowPreset& flow,
                                           double bpm, std::int32_t bars, const Locks& locks,
                                           std::int32_t minStep)
{
    return fitKeptLocks(syllables, flow, bpm, bars, locksOfLine(locks, syllables.size()), minStep);
}

LinePlacement fitLine(const std::vector<Syllable>& syllables, const FlowPreset& flow, double bpm,
                      std::optional<std::int32_t> bars, const Locks& locks, std::int32_t minStep)
{
    const std::int32_t n = flow.slotsPerBar();
    // A bar count read from a saved song is held to what a line can be.
    if (bars)
        bars = std::clamp(*bars, 1, kMaxLineBars);

    LinePlacement result;
    result.slotsPerBar = n;
    if (syllables.empty()) {
        result.bars = bars.value_or(1);
        return result;
    }

    const auto c = static_cast<std::int32_t>(syllables.size());
    const std::int32_t minBars = std::max(1, ceilDiv(c, std::max(flow.maxSyllablesPerBar, 1)));
    const std::int32_t maxBars =
        std::max(minBars, std::min(ceilDiv(c, std::max(flow.minSyllablesPerBar, 1)), 4));

    const Locks kept = locksOfLine(locks, syllables.size());
    std::int32_t lockBars = 1;
    if (!kept.empty()) {
        std::int32_t largest = kept.begin()->second;
        for (const auto& [syllable, step] : kept)
            largest = std::max(largest, step);
        lockBars = std::min(largest / n + 1, kMaxLineBars);
    }

    std::int32_t lo = 0, hi = 0;
    if (bars) {
        lo = hi = *bars;
    } else {
        lo = std::min(std::max(minBars, lockBars), kMaxLineBars);
        hi = std::min(std::max(maxBars, lockBars), kMaxLineBars);
    }

    std::optional<LinePlacement> best;
    double bestScore = 0.0;
    for (std::int32_t k = lo; k <= hi; ++k) {
        auto placement = fitKeptLocks(syllables, flow, bpm, k, kept, minStep);
        if (!placement)
            continue;
        // Bars in which fewer than two syllables start sound empty.
        std::vector<std::int32_t> perBar(static_cast<std::size_t>(k), 0);
        for (const auto& placed : placement->syllables)
            if (placed.step >= 0 && placed.step / n < k)
                ++perBar[static_cast<std::size_t>(placed.step / n)];
        const auto sparse = std::count_if(perBar.begin(), perBar.end(), [](std::int32_t v) { return v < 2; });
        const double score = (k - minBars) + placement->cost + (k == 3 ? 1.5 : 0.0) + 2.5 * static_cast<double>(sparse);
        if (!best || score < bestScore) {
            best = std::move(placement);
            bestScore = score;
        }
    }
    if (best)
        return *best;

    // Nothing fits: one syllable a step, so the line still sounds. A line
    // never runs past the longest one; syllables beyond its last step are
    // left out rather than growing the take without bound.
    result.bars = std::min(std::max(bars.value_or(minBars), ceilDiv(c, n)), kMaxLineBars);
    result.cost = kInfiniteCost;
    const std::int32_t placed = std::min(c, result.bars * n);
    result.syllables.reserve(static_cast<std::size_t>(placed));
    for (std::int32_t i = 0; i < placed; ++i)
        result.syllables.push_back({i, i, 1});
    return result;
}

} // namespace qo
