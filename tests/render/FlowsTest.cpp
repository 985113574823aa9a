/*
 * Pins the table of flow presets, the lookup by id and the checker for bar patterns. A preset
 * stores its bars as strings with one character a slot, so their length sets the grid to 16 or 12
 * slots. findFlowPreset returns rows of the table behind flowPresets and falls back to the first
 * one, which makes the order of the rows matter. The constructor accepts malformed bars, and
 * checkFlowPreset is what rejects them.
 */
#include "render/plan/Flows.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using qo::FlowPreset;

TEST(FlowPresets, SeventeenFlowsInTheirOrder)
{
    const std::vector<std::string> expected = {
        "robot8", "wordbeat", "callresp", "electro332", "countdown", "mantra", "backbeat", "dotted", "shuffle",
        "command", "couplet", "boombap", "pickup", "rapid16", "triplet", "halftime", "stutter"};
    std::vector<std::string> ids;
    for (const auto& preset : qo::flowPresets())
        ids.push_back(preset.id);
    // Comparing whole lists catches a moved, missing or extra row. Another test relies on robot8
    // being first and halftime being at index 15.
    EXPECT_EQ(ids, expected);
}

TEST(FlowPresets, OnlyTheTripletFlowsHaveTwelveSlots)
{
    for (const auto& preset : qo::flowPresets()) {
        SCOPED_TRACE(preset.id);
        // Without a bar the loop below would check nothing.
        ASSERT_FALSE(preset.bars.empty());
        const bool triplet = preset.id == "shuffle" || preset.id == "triplet";
        for (const auto& bar : preset.bars)
            EXPECT_EQ(bar.size(), triplet ? 12u : 16u);
        EXPECT_EQ(preset.slotsPerBar(), triplet ? 12 : 16);
    }
}

TEST(FlowPresets, EveryPresetHasAStyleTextAndAKnownDrumPattern)
{
    const std::set<std::string> patterns = {"electro1", "electro2", "boombap", "halftime"};
    for (const auto& preset : qo::flowPresets()) {
        SCOPED_TRACE(preset.id);
        EXPECT_FALSE(preset.reference.empty());
        EXPECT_TRUE(patterns.count(preset.family));
        EXPECT_LE(preset.minSyllablesPerBar, preset.maxSyllablesPerBar);
        EXPECT_LE(preset.minBpm, preset.maxBpm);
    }
}

TEST(FlowPresets, RowsCarryTheirOwnValues)
{
    const auto& robot = qo::findFlowPreset("robot8");
    EXPECT_EQ(robot.name, "ROBOT 8THS");
    EXPECT_EQ(robot.gate, 0.7);
    // This and the empty-step cost differ from the constructor's defaults of 3 and 2.0, which
    // shows that the row's own settings took effect.
    EXPECT_EQ(robot.maxPickupSteps, 2);
    EXPECT_EQ(robot.emptyStepCost, 10.0);
    EXPECT_EQ(robot.minBpm, 110);
    EXPECT_EQ(robot.maxBpm, 140);

    const auto& boombap = qo::findFlowPreset("boombap");
    EXPECT_EQ(boombap.swing, 0.56);
    EXPECT_EQ(boombap.delayMs, 15.0);
    EXPECT_EQ(boombap.minSyllablesPerBar, 8);
    EXPECT_EQ(boombap.maxSyllablesPerBar, 13);
    EXPECT_EQ(boombap.family, "boombap");

    EXPECT_TRUE(qo::findFlowPreset("wordbeat").wordsOnBeat);
    EXPECT_EQ(qo::findFlowPreset("stutter").minSyllableMs, 95.0);
    EXPECT_EQ(qo::findFlowPreset("command").minSyllableMs, 150.0);
    EXPECT_EQ(qo::findFlowPreset("callresp").bars,
              (std::vector<std::string>{"X.x.X.x.X.x.R...", "....X.x.X.x.R..."}));
}

TEST(FlowPresets, LookupIsExactAndFallsBackToTheFirstFlow)
{
    EXPECT_EQ(qo::findFlowPreset("").id, "robot8");
    EXPECT_EQ(qo::findFlowPreset("ROBOT8").id, "robot8");
    EXPECT_EQ(qo::findFlowPreset("no such flow").id, "robot8");
    EXPECT_EQ(qo::findFlowPreset("halftime").id, "halftime");
    // The reference stays valid and is the table's own row.
    EXPECT_EQ(&qo::findFlowPreset("halftime"), &qo::flowPresets()[15]);
}

TEST(FlowPresets, BarsRepeatInBothDirections)
{
    const auto& countdown = qo::findFlowPreset("countdown");
    // This flow has two bars. In C++ -1 % 2 is -1, so a plain remainder would index before the
    // first bar; -1 has to wrap to 1 and -4 to 0.
    EXPECT_EQ(countdown.bar(-1), countdown.bars[1]);
    EXPECT_EQ(countdown.bar(2), countdown.bars[0]);
    EXPECT_EQ(countdown.bar(-4), countdown.bars[0]);
    const auto& robot = qo::findFlowPreset("robot8");
    EXPECT_EQ(robot.bar(5), robot.bars[0]);
    EXPECT_EQ(robot.bar(-7), robot.bars[0]);
}

TEST(FlowPresets, ConstructorLeavesTheDefaults)
{
    // The numbers are the syllable limits per bar and then the tempo limits. The values checked
    // from swing onwards are defaults.
    const FlowPreset preset("id", "NAME", {"X...............", "x..............."}, 3, 5, 90, 100);
    EXPECT_EQ(preset.minSyllablesPerBar, 3);
    EXPECT_EQ(preset.maxSyllablesPerBar, 5);
    EXPECT_EQ(preset.minBpm, 90);
    EXPECT_EQ(preset.maxBpm, 100);
    EXPECT_EQ(preset.swing, 0.5);
    EXPECT_EQ(preset.delayMs, 0.0);
    EXPECT_EQ(preset.gate, 0.85);
    EXPECT_EQ(preset.maxPickupSteps, 3);
    EXPECT_FALSE(preset.wordsOnBeat);
    EXPECT_EQ(preset.emptyStepCost, 2.0);
    EXPECT_EQ(preset.minSyllableMs, 120.0);
    EXPECT_TRUE(preset.reference.empty());
    EXPECT_EQ(preset.family, "electro1");

    FlowPreset chained("id", "NAME", {"X..........."}, 4, 8, 110, 130);
    // The setters must return the object itself. If setReference returned a copy, setFamily would
    // change that copy and chained.family would stay "electro1".
    chained.setReference("plain").setFamily("boombap");
    EXPECT_EQ(chained.reference, "plain");
    EXPECT_EQ(chained.family, "boombap");
}

TEST(FlowPresets, CheckerRejectsBadBars)
{
    const struct {
        std::vector<std::string> bars;
        // Null marks bars that must be accepted.
        const char* message;
    } cases[] = {
        {{"X...............", "X..........."}, "bad: bars of different lengths"},
        {{"X..............."}, nullptr},
        {{"X..........."}, nullptr},
        {{"X......."}, "bad: slots per bar must be 16 or 12"},
        {{}, "bad: slots per bar must be 16 or 12"},
    };
    for (const auto& c : cases) {
        // Construction stands outside the try block, so it must not throw even for an empty list
        // of bars.
        const FlowPreset preset("bad", "BAD", c.bars, 4, 8, 110, 130);
        if (!c.message) {
            EXPECT_EQ(&qo::checkFlowPreset(preset), &preset);
            continue;
        }
        try {
            qo::checkFlowPreset(preset);
            // Reached only when the checker lets a bad preset through.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

} // namespace
