/*
 * Checks how syllables are fitted to the steps of a bar grid: the cost, the placements, the choice
 * of bar count and the outcome for requests that cannot be met. fitLineToBars tries one bar count
 * and returns nothing if no path exists, while fitLine chooses or clamps the count and falls back
 * to one syllable a step. To test the optimum, bruteForceBest lists the possible paths and
 * referencePathCost prices them. A change to the fitting's gap costs has to be repeated in
 * referencePathCost, or the comparison fails.
 */
#include "render/plan/Fitting.h"

#include "render/plan/StepGrid.h"
#include "render/SyllableFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace {

using qo::Ph;
using qo::Syllable;
using qo::testing::makeSyllable;
using qo::testing::trocheeLine;
using qo::testing::wordsWithStress;
using Locks = std::map<std::int32_t, std::int32_t>;

// Passed as the lowest allowed step when the caller sets no bound, which leaves the limit to the
// flow's pickup and the locks.
constexpr std::int32_t anyStep = INT32_MIN;

// "the MORning, sun RISE." — a function word, a word of two syllables ending
// in a comma, and a long vowel with a coda before a full stop.
std::vector<Syllable> morningLine()
{
    auto the = makeSyllable(0, {Ph::DH, Ph::AH}, 1);
    the.functionWord = true;
    auto mor = makeSyllable(1, {Ph::M, Ph::AO, Ph::R}, 1);
    mor.word = 1;
    mor.last = false;
    auto ning = makeSyllable(0, {Ph::N, Ph::IH, Ph::NG}, 1);
    ning.word = 1;
    ning.first = false;
    // Zero is a pause and not the lack of one: the optional is set, and 0 is the comma, 1 the full
    // stop. Code must test whether it holds a value before looking at the value.
    ning.pauseAfter = 0u;
    auto sun = makeSyllable(1, {Ph::S, Ph::AH, Ph::N}, 1);
    sun.word = 2;
    auto rise = makeSyllable(1, {Ph::R, Ph::AY, Ph::Z}, 1);
    rise.word = 3;
    rise.pauseAfter = 1u;
    return {the, mor, ning, sun, rise};
}

// The cost of one complete path of steps, written out term by term from the
// fitting's rules, for an exhaustive search to compare the programme with.
double referencePathCost(const std::vector<Syllable>& line, const std::vector<int>& steps,
                         const qo::FlowPreset& flow, double bpm, int bars)
{
    const int n = flow.slotsPerBar();
    // The rhyme is the last syllable with stress 1, or simply the last syllable if none has it. In
    // morningLine that is index 4.
    int rhyme = static_cast<int>(line.size()) - 1;
    for (int i = 0; i < static_cast<int>(line.size()); ++i)
        if (line[static_cast<std::size_t>(i)].stress == 1)
            rhyme = i;
    // A beat has n / 4 steps. With 16 slots a step lasts 500 / 4 = 125 ms at 120 bpm and about 88
    // ms at 170 bpm, so one-step gaps can become too short at fast tempos.
    const double msPerStep = 60000.0 / bpm / (n / 4.0);

    // A late start costs 0.15 a step, so starting on step 4 adds 0.6. A pickup start adds nothing
    // to this term.
    double total = qo::stepCost(line, 0, steps[0], flow, bars, rhyme) + 0.15 * std::max(steps[0], 0);
    int previousGap = 0;
    // The gap is charged to the earlier syllable p, so the hold of the line's last syllable gets
    // no term in this loop.
    for (std::size_t i = 1; i < steps.size(); ++i) {
        const Syllable& p = line[i - 1];
        const int d = steps[i] - steps[i - 1];
        double g = 0.0;
        // Beats passed over between the two starts cost 0.6 apiece, with both end points left out:
        // with 16 slots, going from step 2 to 9 skips the beats at 4 and 8 and adds 1.2. A pause
        // makes the skipped beats free.
        if (!p.pauseAfter)
            for (int u = steps[i - 1] + 1; u < steps[i]; ++u)
                if (((u % (n / 4)) + n / 4) % (n / 4) == 0)
                    g += 0.6;
        double hold = 0.0;
        // Unstressed syllables may be as short as 95 ms. The penalty grows with the shortfall and
        // stops at 5.0 once 30 ms are missing: an unstressed syllable of 88.2 ms is 6.8 ms short
        // and costs about 1.13.
        const double minMs = p.stress == 0 ? std::min(flow.minSyllableMs, 95.0) : flow.minSyllableMs;
        if (d * msPerStep < minMs)
            hold += 5.0 * std::min((minMs - d * msPerStep) / 30.0, 1.0);
        if (p.pauseAfter) {
            if (*p.pauseAfter == 0 && d < 3)
                hold += 1.5;
            if (*p.pauseAfter == 1 && d < 4)
                hold += 2.0;
            // Squeezing a syllable into one step before a pause costs extra if it has a long vowel
            // or a consonant after the vowel. The second syllable of "morning" ends in NG, so d =
            // 1 adds 1.5 for the comma and 1.0 for this.
            const Ph vowel = p.phones[static_cast<std::size_t>(p.nucleus)].ph;
            if (d == 1 && (qo::isLongVowel(vowel) || static_cast<int>(p.phones.size()) > p.nucleus + 1))
                hold += 1.0;
        } else if (!p.last) {
            // Stretching inside a word costs twice as much as between words: a gap of 5 adds 2.4
            // here and 1.2 in the branch below.
            hold += 0.8 * std::max(d - 2, 0);
        } else {
            hold += 0.4 * std::max(d - 2, 0);
        }
        const int j = previousGap;
        // Keeping, doubling or halving the previous gap is free: 2 then 4 costs nothing, 2 then 3
        // costs 0.3. A previous gap of 0 marks the first gap, which has nothing to be compared
        // with.
        const double pace = (j > 0 && d != j && d != 2 * j && 2 * d != j) ? 0.3 : 0.0;
        total += g + hold + pace + qo::stepCost(line, static_cast<int>(i), steps[i], flow, bars, rhyme);
        previousGap = d;
    }
    return total;
}

// Every start-step sequence the fitting may choose from, searched exhaustively.
double bruteForceBest(const std::vector<Syllable>& line, const qo::FlowPreset& flow, double bpm, int bars,
                      const Locks& locks, int first)
{
    const int n = flow.slotsPerBar();
    const int total = n * bars;
    double best = qo::kInfiniteCost;
    std::vector<int> steps;
    // The lambda calls itself through the std::function. All levels share the one steps vector, so
    // each push has to be undone after the recursive call.
    std::function<void(int)> place = [&](int from) {
        const auto i = static_cast<int>(steps.size());
        if (i == static_cast<int>(line.size())) {
            best = std::min(best, referencePathCost(line, steps, flow, bpm, bars));
            return;
        }
        // The first syllable may start anywhere in the bars, while a later one must follow within
        // n steps. The test on i also keeps back() away from an empty vector.
        const int last = i == 0 ? total - 1 : std::min(total - 1, steps.back() + n);
        for (int s = from; s <= last; ++s) {
            const auto lock = locks.find(i);
            if (lock != locks.end() && lock->second != s)
                continue;
            steps.push_back(s);
            place(s + 1);
            steps.pop_back();
        }
    };
    place(first);
    return best;
}

TEST(Fitting, DynamicProgrammeFindsTheCheapestPath)
{
    const struct {
        const char* flow;
        double bpm;
        int bars;
        Locks locks;
    } cases[] = {
        {"robot8", 120.0, 1, {}},   {"robot8", 170.0, 2, {}},      {"triplet", 135.0, 1, {}},
        {"wordbeat", 125.0, 1, {}}, {"callresp", 120.0, 2, {}},    {"pickup", 92.0, 1, {}},
        {"boombap", 90.0, 1, {{3, 8}}}, {"halftime", 150.0, 2, {{0, 2}, {4, 20}}},
    };
    const auto line = morningLine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flow);
        const auto& flow = qo::findFlowPreset(c.flow);
        const auto fit = qo::fitLineToBars(line, flow, c.bpm, c.bars, c.locks, anyStep);
        ASSERT_TRUE(fit);
        // The exhaustive search must begin at the lowest step open to the fitting: the flow's
        // deepest pickup, or a lock that lies deeper still.
        int first = -flow.maxPickupSteps;
        for (const auto& [syllable, step] : c.locks)
            first = std::min(first, step);
        // Costs are compared and not steps, because different paths may tie for the cheapest. The
        // tolerance absorbs rounding in the sums.
        EXPECT_NEAR(fit->cost, bruteForceBest(line, flow, c.bpm, c.bars, c.locks, first), 1e-9);

        // The path it returns really costs what it reports.
        std::vector<int> steps;
        for (const auto& placed : fit->syllables)
            steps.push_back(placed.step);
        EXPECT_NEAR(referencePathCost(line, steps, flow, c.bpm, c.bars), fit->cost, 1e-9);
        for (const auto& [syllable, step] : c.locks)
            EXPECT_EQ(fit->syllables[static_cast<std::size_t>(syllable)].step, step);
    }
}

TEST(Fitting, PlacementsAreWellFormedOnEveryFlow)
{
    for (const auto& flow : qo::flowPresets()) {
        for (int count : {1, 7, 24}) {
            SCOPED_TRACE(flow.id + " x " + std::to_string(count));
            const auto line = trocheeLine(count);
            const auto fit = qo::fitLine(line, flow, (flow.minBpm + flow.maxBpm) / 2.0, std::nullopt, {}, anyStep);
            const int n = flow.slotsPerBar();
            ASSERT_EQ(fit.syllables.size(), line.size());
            EXPECT_EQ(fit.slotsPerBar, n);
            EXPECT_LT(fit.cost, qo::kInfiniteCost);
            EXPECT_GE(fit.syllables.front().step, -flow.maxPickupSteps);
            for (std::size_t i = 0; i < fit.syllables.size(); ++i) {
                const auto& placed = fit.syllables[i];
                EXPECT_EQ(placed.syllable, static_cast<int>(i));
                // The last syllable is held to the end of the final bar. It is exempt from the
                // one-bar limit below, since no other start follows it.
                const int next = i + 1 < fit.syllables.size() ? fit.syllables[i + 1].step : fit.bars * n;
                EXPECT_EQ(placed.steps, next - placed.step);
                EXPECT_GE(placed.steps, 1);
                if (i + 1 < fit.syllables.size())
                    EXPECT_LE(placed.steps, n);
            }
        }
    }
}

TEST(Fitting, EmptyLine)
{
    const auto& flow = qo::findFlowPreset("robot8");
    const auto none = qo::fitLine({}, flow, 120.0, std::nullopt, {}, anyStep);
    EXPECT_EQ(none.bars, 1);
    EXPECT_EQ(none.slotsPerBar, 16);
    EXPECT_TRUE(none.syllables.empty());
    // An empty line is not a failed one: it costs 0 instead of kInfiniteCost and takes the
    // requested bar count, or one bar without a request.
    EXPECT_EQ(none.cost, 0.0);
    EXPECT_EQ(qo::fitLine({}, flow, 120.0, 3, {}, anyStep).bars, 3);
    EXPECT_EQ(qo::fitLine({}, qo::findFlowPreset("shuffle"), 120.0, std::nullopt, {}, anyStep).slotsPerBar, 12);
    // One bar count alone has no cheapest path to offer for no syllables.
    EXPECT_FALSE(qo::fitLineToBars({}, flow, 120.0, 1, {}, anyStep));
    EXPECT_FALSE(qo::fitLineToBars({}, flow, 120.0, 2, {{0, 3}}, anyStep));
}

TEST(Fitting, TooManySyllablesForTheBarCountFallBackToOneAStep)
{
    const auto line = trocheeLine(20);
    const auto& flow = qo::findFlowPreset("rapid16"); // 16 slots, 3 pickup steps: span 19
    EXPECT_FALSE(qo::fitLineToBars(line, flow, 90.0, 1, {}, anyStep));
    const auto fit = qo::fitLine(line, flow, 90.0, 1, {}, anyStep);
    // The fallback gives up the single bar that was asked for: 20 syllables at one a step from
    // step 0 need 20 / 16 bars, rounded up to 2. Its cost is what tells it from a real fit.
    EXPECT_EQ(fit.bars, 2);
    EXPECT_EQ(fit.cost, std::numeric_limits<double>::max() / 4);
    ASSERT_EQ(fit.syllables.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(fit.syllables[static_cast<std::size_t>(i)], (qo::PlacedSyllable{i, i, 1}));
}

TEST(Fitting, FallbackNeverRunsPastTheLongestLine)
{
    // 2000 syllables need 125 bars at one a step: the fallback stops at the
    // longest line and leaves the syllables past its last step out.
    const auto line = trocheeLine(2000);
    const auto& flow = qo::findFlowPreset("rapid16");
    for (const std::optional<std::int32_t> bars : {std::optional<std::int32_t>{}, std::optional<std::int32_t>{3},
                                                   std::optional<std::int32_t>{qo::kMaxLineBars}}) {
        SCOPED_TRACE(bars ? std::to_string(*bars) + " bars asked" : "no bar count asked");
        const auto fit = qo::fitLine(line, flow, 120.0, bars, {}, anyStep);
        EXPECT_EQ(fit.bars, qo::kMaxLineBars);
        EXPECT_EQ(fit.cost, qo::kInfiniteCost);
        // 64 bars of 16 steps hold 1024 syllables, so the result is shorter than the line. Callers
        // cannot assume one placement for each syllable.
        ASSERT_EQ(fit.syllables.size(), static_cast<std::size_t>(qo::kMaxLineBars * 16));
        for (int i = 0; i < qo::kMaxLineBars * 16; ++i)
            ASSERT_EQ(fit.syllables[static_cast<std::size_t>(i)], (qo::PlacedSyllable{i, i, 1}));
    }
}

TEST(Fitting, OneSyllableLandsOnTheRhymeTarget)
{
    const auto line = wordsWithStress({1});
    const auto& flow = qo::findFlowPreset("robot8");
    const auto fit = qo::fitLine(line, flow, 120.0, std::nullopt, {}, anyStep);
    ASSERT_EQ(fit.syllables.size(), 1u);
    EXPECT_EQ(fit.bars, 1);
    // Waiting until step 12 costs 12 * 0.15 = 1.8 and still beats the earlier steps. The syllable
    // then fills the remaining 16 - 12 = 4 steps.
    EXPECT_EQ(fit.syllables[0].step, 12);
    EXPECT_EQ(fit.syllables[0].steps, 4);
    EXPECT_NEAR(fit.cost, qo::stepCost(line, 0, 12, flow, 1, 0) + 0.15 * 12, 1e-12);
}

TEST(Fitting, LocksPinSyllablesAndStretchTheLine)
{
    const auto line = trocheeLine(4);
    const auto& robot = qo::findFlowPreset("robot8");
    // A lock on step 40 needs three bars.
    const auto far = qo::fitLine(line, robot, 120.0, std::nullopt, {{3, 40}}, anyStep);
    EXPECT_EQ(far.bars, 3);
    EXPECT_EQ(far.syllables[3].step, 40);
    EXPECT_LT(far.cost, qo::kInfiniteCost);

    // A lock may reach deeper into the pickup than the flow allows, never below minStep.
    const auto& couplet = qo::findFlowPreset("couplet"); // 3 pickup steps
    const auto early = qo::fitLineToBars(line, couplet, 105.0, 1, {{0, -5}}, anyStep);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->syllables[0].step, -5);
    EXPECT_FALSE(qo::fitLineToBars(line, couplet, 105.0, 1, {{0, -5}}, 0));

    // Locks that leave no gap of 1 to 16 steps, or put two syllables on one step.
    EXPECT_FALSE(qo::fitLineToBars(line, robot, 120.0, 2, {{0, 0}, {1, 20}}, anyStep));
    EXPECT_FALSE(qo::fitLineToBars(line, robot, 120.0, 2, {{0, 4}, {1, 4}}, anyStep));
    EXPECT_FALSE(qo::fitLineToBars(line, robot, 120.0, 2, {{0, 6}, {1, 4}}, anyStep));
}

TEST(Fitting, LocksOfSyllablesTheLineLacksAreIgnored)
{
    const auto line = trocheeLine(6);
    const auto& flow = qo::findFlowPreset("couplet");
    const auto plain = qo::fitLine(line, flow, 105.0, std::nullopt, {}, anyStep);
    // The line has indices 0 to 5, so 6 is the first one past its end. If that lock counted, step
    // 60 would demand four bars.
    const auto stray = qo::fitLine(line, flow, 105.0, std::nullopt, {{6, 60}, {-1, -9}, {99, 3}}, anyStep);
    EXPECT_EQ(stray.bars, plain.bars);
    EXPECT_EQ(stray.syllables, plain.syllables);
    EXPECT_EQ(stray.cost, plain.cost);
}

TEST(Fitting, PickupOnlyWhereTheFlowOrALockAllowsIt)
{
    // An unstressed function word before the downbeat wants the pickup.
    auto line = trocheeLine(8);
    auto the = makeSyllable(0, {Ph::DH, Ph::AH}, 1);
    the.functionWord = true;
    line.insert(line.begin(), the);
    for (std::size_t i = 1; i < line.size(); ++i)
        ++line[i].word;

    const auto& pickup = qo::findFlowPreset("pickup");
    const auto lead = qo::fitLine(line, pickup, 92.0, std::nullopt, {}, anyStep);
    EXPECT_GE(lead.syllables.front().step, -3);
    // A lowest step of 0 overrules whatever pickup the flow allows.
    const auto onBar = qo::fitLine(line, pickup, 92.0, std::nullopt, {}, 0);
    EXPECT_GE(onBar.syllables.front().step, 0);

    const auto& wordbeat = qo::findFlowPreset("wordbeat");
    EXPECT_GE(qo::fitLine(line, wordbeat, 125.0, std::nullopt, {}, anyStep).syllables.front().step, 0);
    EXPECT_EQ(qo::fitLine(line, wordbeat, 125.0, std::nullopt, {{0, -2}}, anyStep).syllables.front().step, -2);
}

TEST(Fitting, ChoosesTheBestScoringBarCount)
{
    // Score of a bar count: its cost, one per bar over the minimum, 1.5 for
    // three bars and 2.5 for every bar in which fewer than two syllables start.
    for (const char* id : {"robot8", "countdown", "rapid16", "stutter"}) {
        const auto& flow = qo::findFlowPreset(id);
        const int n = flow.slotsPerBar();
        for (int count : {3, 9, 13}) {
            SCOPED_TRACE(std::string(id) + " x " + std::to_string(count));
            const auto line = trocheeLine(count);
            // Both divisions round up: with at most 8 a bar, 13 syllables need (13 + 7) / 8 = 2
            // bars. The upper end is held to 4 bars unless the minimum is already higher.
            const int minBars = std::max(1, (count + flow.maxSyllablesPerBar - 1) / flow.maxSyllablesPerBar);
            const int maxBars = std::max(minBars, std::min((count + flow.minSyllablesPerBar - 1) / flow.minSyllablesPerBar, 4));
            int bestBars = 0;
            double bestScore = 0.0, bestCost = 0.0;
            for (int k = minBars; k <= maxBars; ++k) {
                const auto fit = qo::fitLineToBars(line, flow, 120.0, k, {}, anyStep);
                if (!fit)
                    continue;
                std::vector<int> perBar(static_cast<std::size_t>(k));
                // Pickup syllables belong to no bar, so they cannot save the first bar from the
                // penalty for sparse bars.
                for (const auto& p : fit->syllables)
                    if (p.step >= 0)
                        ++perBar[static_cast<std::size_t>(p.step / n)];
                // With a minimum of 2 bars, a three-bar fit that costs 10 and has one sparse bar
                // scores 1 + 10 + 1.5 + 2.5 = 15.
                const double score = (k - minBars) + fit->cost + (k == 3 ? 1.5 : 0.0) +
                                     2.5 * static_cast<double>(std::count_if(perBar.begin(), perBar.end(), [](int v) { return v < 2; }));
                // The strict comparison keeps the smaller bar count on a tie.
                if (bestBars == 0 || score < bestScore) {
                    bestBars = k;
                    bestScore = score;
                    bestCost = fit->cost;
                }
            }
            const auto chosen = qo::fitLine(line, flow, 120.0, std::nullopt, {}, anyStep);
            EXPECT_EQ(chosen.bars, bestBars);
            // The reported cost is the path's own, without the terms for the bar count, so it must
            // equal the fitLineToBars result exactly.
            EXPECT_EQ(chosen.cost, bestCost);
        }
    }
}

TEST(Fitting, ValuesFromASavedSongAreBounded)
{
    const auto line = trocheeLine(4);
    const auto& flow = qo::findFlowPreset("robot8");

    // Absurd bar counts are held to 64 bars (and at least one).
    EXPECT_EQ(qo::fitLine(line, flow, 120.0, INT32_MAX, {}, anyStep).bars, qo::kMaxLineBars);
    EXPECT_EQ(qo::fitLine(line, flow, 120.0, 1'000'000, {}, anyStep).bars, qo::kMaxLineBars);
    EXPECT_EQ(qo::fitLine(line, flow, 120.0, 0, {}, anyStep).bars, 1);
    EXPECT_EQ(qo::fitLine(line, flow, 120.0, -7, {}, anyStep).bars, 1);
    // Where fitLine clamps an excessive count, fitLineToBars refuses it.
    EXPECT_FALSE(qo::fitLineToBars(line, flow, 120.0, qo::kMaxLineBars + 1, {}, anyStep));

    // A lock within 64 bars is met; one beyond them, or at the ends of the
    // integer range, cannot be, and the line falls back.
    const auto lastBar = qo::fitLine(line, flow, 120.0, std::nullopt, {{3, 64 * 16 - 4}}, anyStep);
    EXPECT_EQ(lastBar.bars, 64);
    EXPECT_EQ(lastBar.syllables[3].step, 64 * 16 - 4);
    // 1024 is the first step past bar 64, and -1025 is one below the deepest pickup. The two
    // integer limits catch arithmetic that would overflow, such as negating INT32_MIN.
    for (int step : {64 * 16, INT32_MAX, INT32_MIN, -64 * 16 - 1}) {
        SCOPED_TRACE(step);
        const auto fit = qo::fitLine(line, flow, 120.0, std::nullopt, {{1, step}}, anyStep);
        EXPECT_EQ(fit.cost, qo::kInfiniteCost);
        EXPECT_EQ(fit.bars, 1);
        EXPECT_EQ(fit.syllables.size(), 4u);
    }
    // The deepest pickup a lock can ask for is 64 bars.
    const auto deep = qo::fitLineToBars(line, flow, 120.0, 1, {{0, -64 * 16}}, anyStep);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->syllables[0].step, -64 * 16);
}

} // namespace
