/*
 * Pins the numbers of two layers: the bar grid, which turns slots into ticks and ticks into
 * samples, and the cost of putting a syllable on a step of a flow preset. The grid tests run one
 * chain piece by piece: slot width, swing, then tempo, line offset and lateness in the sample
 * position. The cost tests go through a fixture that scores one syllable in a two-syllable line,
 * and many subtract two costs so that the shared terms cancel and a single rule is left.
 */
#include "render/plan/StepGrid.h"

#include "render/plan/Fitting.h"
#include "render/SyllableFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using qo::testing::makeSyllable;

TEST(StepGrid, TicksPerSlot)
{
    EXPECT_EQ(qo::ticksPerSlot(16), 120);
    EXPECT_EQ(qo::ticksPerSlot(12), 160);
    EXPECT_EQ(qo::ticksPerSlot(1920), 1);
    // Zero, negative and non-dividing counts must all throw. 3840 is refused as well because a
    // slot would be shorter than one tick.
    const struct {
        int slots;
        const char* message;
    } bad[] = {
        {0, "A bar of 1920 ticks cannot hold 0 slots"},
        {7, "A bar of 1920 ticks cannot hold 7 slots"},
        {-4, "A bar of 1920 ticks cannot hold -4 slots"},
        {3840, "A bar of 1920 ticks cannot hold 3840 slots"},
    };
    for (const auto& c : bad) {
        try {
            qo::ticksPerSlot(c.slots);
            // Reached only if the call returned normally; the failure is recorded and the loop
            // goes on to the next count.
            ADD_FAILURE() << "no exception for " << c.slots;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(StepGrid, SwingMovesOnlyTheOffSixteenths)
{
    // Swing is the share of a 240-tick pair of sixteenths that the first one takes: 0.6 * 240 =
    // 144, and tick 360 at 0.75 becomes 240 + 180 = 420. Tick -120 belongs to the pair starting at
    // -240, so it lands on -240 + 144 = -96. At 0.5 nothing moves, and below 0.5 the off sixteenth
    // comes early.
    const struct {
        double tick, swing, expected;
    } cases[] = {
        {120, 0.6, 144}, {360, 0.75, 420}, {240, 0.6, 240}, {-120, 0.6, -96},
        {120, 0.5, 120}, {480 + 120, 0.6, 624}, {0, 0.75, 0}, {160, 0.75, 160}, {120, 0.4, 96},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(qo::swingTick(c.tick, c.swing), c.expected) << c.tick << " @ " << c.swing;
}

TEST(StepGrid, TripletGridIsNeverSwung)
{
    // Multiples of 160 fall 0, 160 or 80 ticks into a 240-tick pair, never on 120, so exact
    // equality can be asked for, negative steps included.
    for (int step = -12; step < 24; ++step)
        EXPECT_EQ(qo::swingTick(step * 160.0, 0.75), step * 160.0);
}

TEST(StepGrid, StepStartSamples)
{
    qo::LinePlacement placement;
    placement.slotsPerBar = 16;
    placement.syllables = {{0, 4, 1}, {1, 1, 1}, {2, -4, 1}};
    const double rate = 48000.0;

    const auto plain = qo::stepStartSamples(rate, placement, 0, 120.0, 0.5, 0.0);
    // At 120 BPM a 480-tick beat lasts 24000 samples, or 50 a tick. Steps 4, 1 and -4 are ticks
    // 480, 120 and -480; the negative step starts before the line's own zero.
    EXPECT_EQ(plain, (std::vector<std::int64_t>{24000, 6000, -24000}));

    const auto late = qo::stepStartSamples(rate, placement, 0, 120.0, 0.5, 15.0);
    // 15 ms at 48 kHz adds 720 samples to 24000.
    EXPECT_EQ(late[0], 24720);

    // Swing 0.6 moves step 1 (tick 120) to tick 144; the offset shifts every tick.
    const auto swung = qo::stepStartSamples(rate, placement, 0, 120.0, 0.6, 0.0);
    EXPECT_EQ(swung[1], 7200);
    const auto offset = qo::stepStartSamples(rate, placement, 1920, 120.0, 0.5, 0.0);
    EXPECT_EQ(offset[0], 24000 + 96000);

    placement.slotsPerBar = 12;
    placement.syllables = {{0, 3, 1}};
    // With twelve slots step 3 is again tick 480, one beat: 0.6 s at 100 BPM, times 44100.
    EXPECT_EQ(qo::stepStartSamples(44100.0, placement, 0, 100.0, 0.5, 0.0)[0], 26460);
}

TEST(StepGrid, ConversionsRoundHalfUp)
{
    EXPECT_EQ(qo::ticksToSamples(480, 48000, 120), 24000);
    EXPECT_EQ(qo::ticksToSamples(1, 44100, 120), 46);  // 45.9375
    EXPECT_EQ(qo::msToSamples(15, 48000), 720);
    EXPECT_EQ(qo::msToSamples(0.5, 1000), 1);         // 0.5 rounds up
    EXPECT_EQ(qo::msToSamples(-0.5, 1000), 0);        // -0.5 rounds up too
    // Rounding half away from zero, as std::llround does, would give -2 here.
    EXPECT_EQ(qo::msToSamples(-1.5, 1000), -1);
}

// Costs on "robot8" (emptyStepCost 10): X.x.X.x.X.x.R.x.
class StepCostTest : public ::testing::Test {
protected:
    const qo::FlowPreset& robot = qo::findFlowPreset("robot8");
    // Rhyme index 9 lies outside these short lines, so no rhyme term applies.
    static constexpr int noRhyme = 9;

    // Scores `s` at `index` (0 or 1) beside an unstressed neighbour. The default index of 1 keeps
    // the charge for a late first syllable out of the result.
    double cost(const qo::Syllable& s, int step, const qo::FlowPreset& flow, int index = 1, int bars = 1,
                int rhyme = noRhyme) const
    {
        std::vector<qo::Syllable> line = {makeSyllable(0), makeSyllable(0)};
        line[static_cast<std::size_t>(index)] = s;
        return qo::stepCost(line, index, step, flow, bars, rhyme);
    }
};

TEST_F(StepCostTest, MetricTermsOnRobot8)
{
    EXPECT_NEAR(cost(makeSyllable(1), 0, robot), -std::log(0.95), 1e-12);
    EXPECT_NEAR(cost(makeSyllable(1), 0, robot), 0.0513, 1e-4);
    // A '.' step adds the empty-step cost: 10 - log(0.17) = 11.772.
    EXPECT_NEAR(cost(makeSyllable(1), 1, robot), 11.772, 1e-3);
    // Primary stress on an ordinary 'x' step pays 0.5 more; secondary stress half the log.
    EXPECT_NEAR(cost(makeSyllable(1), 2, robot), -std::log(0.73) + 0.5, 1e-12);
    EXPECT_NEAR(cost(makeSyllable(2), 2, robot), -0.5 * std::log(0.73), 1e-12);

    // An unstressed syllable pays for the weight it wastes: -log(1 - 0.95) + 0.2 = 3.196. For a
    // function word the figure equals 0.7 of that log plus the same 0.2.
    EXPECT_NEAR(cost(makeSyllable(0), 0, robot), 3.196, 1e-3);
    auto little = makeSyllable(0);
    little.functionWord = true;
    EXPECT_NEAR(cost(little, 0, robot), 2.297, 1e-3);
}

TEST_F(StepCostTest, FirstSyllablePaysForStartingAfterItsFirstBar)
{
    const auto s = makeSyllable(1);
    // Steps 0 and 16 share slot 0, so the metric terms cancel and only the 4.0 remains; the second
    // syllable pays nothing for the same move.
    EXPECT_NEAR(cost(s, 16, robot, 0, 2) - cost(s, 0, robot, 0, 2), 4.0, 1e-12);
    EXPECT_NEAR(cost(s, 16, robot, 1, 2) - cost(s, 0, robot, 1, 2), 0.0, 1e-12);
}

TEST_F(StepCostTest, PickupStepsReadTheLastBar)
{
    // The last bar has a rest on slot 14, the first bar does not.
    qo::FlowPreset flow("t", "T", {"xxxxxxxxxxxxxxxx", "xxxxxxxxxxxxxx.x"}, 4, 8, 110, 130);
    flow.emptyStepCost = 7.0;
    // Step -2 reads slot 14 of the last bar, a rest, hence the 7.0. Being two steps early costs an
    // unstressed syllable 0.3 * 2 = 0.6, while either kind of stress pays 3.0.
    EXPECT_NEAR(cost(makeSyllable(0), -2, flow), 7.0 - std::log(1.0 - 0.76) + 0.6, 1e-12);
    EXPECT_NEAR(cost(makeSyllable(1), -2, flow), 7.0 - std::log(0.76) + 3.0, 1e-12);
    EXPECT_NEAR(cost(makeSyllable(2), -2, flow), 7.0 - 0.5 * std::log(0.76) + 3.0, 1e-12);
    // Two bars back lies the first bar again, which has no rest on slot 14.
    EXPECT_NEAR(cost(makeSyllable(0), -18, flow), -std::log(1.0 - 0.76) + 0.3 * 18, 1e-12);
}

TEST_F(StepCostTest, TwelveSlotWeightsRepeatEveryBeat)
{
    const auto& triplet = qo::findFlowPreset("triplet"); // XxxXxxXxxRxx
    EXPECT_NEAR(cost(makeSyllable(1), 3, triplet), -std::log(0.95), 1e-12);
    EXPECT_NEAR(cost(makeSyllable(1), 4, triplet), -std::log(0.30) + 0.5, 1e-12);
    EXPECT_NEAR(cost(makeSyllable(1), 11, triplet), -std::log(0.40) + 0.5, 1e-12);
}

TEST_F(StepCostTest, WordsOnBeatChargesWordStartsOffTheBeat)
{
    // "wordbeat" has robot8's bars and empty-step cost, so any difference is the beat rule.
    const auto& wordbeat = qo::findFlowPreset("wordbeat");
    auto wordStart = makeSyllable(1);
    auto inside = makeSyllable(1);
    inside.first = false;
    // Step 2 lies between beats and step 4 on one, so only the word start at step 2 pays the 2.0.
    EXPECT_NEAR(cost(wordStart, 2, wordbeat) - cost(wordStart, 2, robot), 2.0, 1e-12);
    EXPECT_NEAR(cost(wordStart, 4, wordbeat) - cost(wordStart, 4, robot), 0.0, 1e-12);
    EXPECT_NEAR(cost(inside, 2, wordbeat) - cost(inside, 2, robot), 0.0, 1e-12);
}

TEST_F(StepCostTest, RhymeSyllableWantsTheLastBarsTarget)
{
    const auto s = makeSyllable(1);
    // The same syllable is scored with and without being the rhyme, which leaves the rhyme term
    // alone.
    auto extra = [&](const qo::FlowPreset& flow, int step, int bars) {
        return cost(s, step, flow, 1, bars, 1) - cost(s, step, flow, 1, bars, noRhyme);
    };
    EXPECT_NEAR(extra(robot, 28, 2), 0.0, 1e-12);              // 'R' of the last bar
    EXPECT_NEAR(extra(robot, 20, 2), 1.5 + 0.3 * 8, 1e-12);    // last bar, 8 slots from 'R'
    EXPECT_NEAR(extra(robot, 12, 2), 1.5 + 3.0, 1e-12);        // 'R' of an earlier bar
    // In the first of two bars even the 'R' slot costs 1.5 + 3.0, so no step there may come out
    // cheaper.
    for (int step = 0; step < 16; ++step)
        EXPECT_GE(extra(robot, step, 2), 4.5 - 1e-12) << step;
    const auto& mantra = qo::findFlowPreset("mantra");         // X.x.r..pX.x.R..p
    // An 'r' in the last bar costs a flat 0.5, with no distance charged.
    EXPECT_NEAR(extra(mantra, 4, 1), 0.5, 1e-12);
    EXPECT_NEAR(extra(mantra, 20, 1), 1.5 + 0.3 * 8 + 3.0, 1e-12); // 'r' outside the last bar
    // A last bar without any 'R' gives distance 0.
    const qo::FlowPreset plain("t", "T", {"xxxxxxxxxxxxxxxx"}, 4, 8, 110, 130);
    EXPECT_NEAR(extra(plain, 5, 1), 1.5, 1e-12);
}

} // namespace
