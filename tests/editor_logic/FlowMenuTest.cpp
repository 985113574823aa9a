/*
 * Pins down the text and order of the flow menu, the tempo bands that head its groups, and the
 * tooltip for a flow. The menu test spells out the full list of ids and bands, while the names and
 * the row count come from the preset table, so adding, removing or retiming a preset means
 * updating the list here. The band cases pass a lowest and a highest tempo straight to the
 * function, without going through a preset.
 */
#include "editor/logic/FlowMenu.h"

#include "render/plan/Flows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FlowMenu, ListsTheFlowsByTempoInTheirBands)
{
    // Sorted by lowest + highest tempo; equal sums keep the preset order
    // (wordbeat before callresp, mantra before triplet, dotted before command).
    const std::vector<std::pair<std::string, std::string>> expected {
        { "rapid16", "UNDER 100 BPM" }, { "boombap", "UNDER 100 BPM" }, { "pickup", "UNDER 100 BPM" },
        { "couplet", "100-120 BPM" },
        { "electro332", "120-145 BPM" }, { "robot8", "120-145 BPM" }, { "wordbeat", "120-145 BPM" },
        { "callresp", "120-145 BPM" }, { "countdown", "120-145 BPM" }, { "backbeat", "120-145 BPM" },
        { "shuffle", "120-145 BPM" }, { "mantra", "120-145 BPM" }, { "triplet", "120-145 BPM" },
        { "dotted", "120-145 BPM" }, { "command", "120-145 BPM" }, { "stutter", "120-145 BPM" },
        { "halftime", "145+ BPM" },
    };
    const auto rows = panel::flowMenuRows(false);
    // Stops the test on a length mismatch, because the loop indexes expected with positions taken
    // from rows.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, expected[i].first) << "row " << i;
        EXPECT_EQ(rows[i].group, expected[i].second) << "row " << i;
        EXPECT_EQ(rows[i].text, qo::findFlowPreset(rows[i].id).name) << "row " << i;
    }
}

TEST(FlowMenu, SongFlowRowComesFirstWithoutGroup)
{
    const auto rows = panel::flowMenuRows(true);
    // The extra row is the song flow. Being fatal, the check also keeps rows[1] below from reading
    // past the end.
    ASSERT_EQ(rows.size(), qo::flowPresets().size() + 1);
    EXPECT_EQ(rows.front().id, "");
    EXPECT_EQ(rows.front().text, "SONG FLOW");
    EXPECT_EQ(rows.front().group, "");
    EXPECT_EQ(rows[1].id, panel::flowMenuRows(false).front().id);
}

struct BandCase {
    const char* name;
    int lowest;
    int highest;
    const char* expected;
};

class FlowTempoBandTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(FlowTempoBandTest, MidpointChoosesTheBand)
{
    EXPECT_EQ(panel::flowTempoBand(GetParam().lowest, GetParam().highest), GetParam().expected);
}

// The midpoint is held against 100, 120 and 145, and a midpoint exactly on a limit belongs to the
// faster band: 80 and 119 give 99.5, still under 100, while 90 and 110 give 100 and move up.
INSTANTIATE_TEST_SUITE_P(Bands, FlowTempoBandTest,
    ::testing::Values(
        BandCase { "JustUnderHundred", 80, 119, "UNDER 100 BPM" },
        BandCase { "MidpointHundred", 90, 110, "100-120 BPM" },
        BandCase { "MidpointHundredTwenty", 110, 130, "120-145 BPM" },
        BandCase { "MidpointHundredFortyFive", 140, 150, "145+ BPM" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlowTooltip, DescribesTheFlow)
{
    EXPECT_EQ(panel::flowTooltip("countdown"),
              "The flow: how the syllables go in the bar. COUNTDOWN suits 128 to 136 BPM, in the style of "
              "Sparse words on the downbeats with wide rests between, like an announcer counting down..");
}

TEST(FlowTooltip, UnknownIdDescribesTheFirstPreset)
{
    EXPECT_EQ(panel::flowTooltip("no-such-flow"), panel::flowTooltip(qo::flowPresets().front().id));
}

} // namespace
