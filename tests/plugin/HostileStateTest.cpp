#include "ProcessorFixture.h"
#include "SongStates.h"
#include "../state/StateFixtures.h"
#include "plugin/StateText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

void load(PluginProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

struct LargestSong {
    const char* name;
    std::function<SongShape()> shape;
};

class LargestSongs : public ::testing::TestWithParam<LargestSong> {};

// The largest songs the plug-in holds, with every line setting on every line
// and a full key memory: at the line bound with long lines, and as many
// characters as the lyrics box holds, each written as the longest numeric
// reference. What the processor saves of each is within the state's limits
// (the figures are printed, for the record of what the limits are set from)
// and loads into a fresh processor as the same song.
TEST_P(LargestSongs, SaveAndLoadBack)
{
    const SongShape shape = GetParam().shape();
    PluginProcessor p;
    load(p, songState(shape));
    ASSERT_EQ(p.getSong().getChildWithName(ids::Lines).getNumChildren(), qo::song::kMaxSongLines);
    const auto saved = saveState(p);

    const std::string_view text(static_cast<const char*>(saved.getData()) + 8, saved.getSize() - 9);
    const auto measured = qo::state::inspectXml(text);
    std::printf("%s saves to %zu bytes, depth %d, %zu elements, %zu attributes (at most %zu on one), %zu names\n",
                GetParam().name, saved.getSize(), measured.depth, measured.elements, measured.attributes,
                measured.mostAttributes, measured.names);
    EXPECT_TRUE(qo::state::withinLimits(measured));
    EXPECT_LE(saved.getSize(), qo::state::kMaxStateBytes);

    PluginProcessor loaded;
    load(loaded, saved);
    const auto lines = loaded.getSong().getChildWithName(ids::Lines);
    ASSERT_EQ(lines.getNumChildren(), qo::song::kMaxSongLines);
    const auto last = qo::song::readLine(loaded.getSong(), qo::song::kMaxSongLines - 1);
    EXPECT_EQ(last.text, shape.lineText(qo::song::kMaxSongLines - 1));
    EXPECT_EQ(last.bars, 64);
    EXPECT_EQ(last.holds.size(), 16u);
    EXPECT_EQ(loaded.readMemory().size(), static_cast<std::size_t>(PluginProcessor::kMemorySize));
    EXPECT_EQ(saveState(loaded), saved);
}

INSTANTIATE_TEST_SUITE_P(HostileState, LargestSongs,
                         ::testing::Values(LargestSong{"AtTheLineBound", songAtTheLineBound},
                                           LargestSong{"FullLyricsBoxOfLongestReferences", widestSong}),
                         [](const auto& info) { return std::string(info.param.name); });

/// A hostile state: built only when its case runs.
struct HostileCase {
    const char* name;
    std::function<std::string()> text;
};

class HostileStates : public ::testing::TestWithParam<HostileCase> {};

// A parse that never returned would fail the run by its time-out, so no
// clock is needed: the load returns, and the song is as it was.
TEST_P(HostileStates, AreRefusedAndTheSongIsKept)
{
    PluginProcessor p;
    p.getSong().setProperty(ids::lyrics, "The song before", nullptr);
    const auto before = saveState(p);
    load(p, wrapText(GetParam().text()));
    EXPECT_EQ(p.getSong()[ids::lyrics].toString(), "The song before");
    EXPECT_EQ(saveState(p), before);
}

std::string repeated(const std::string& head, const std::string& unit, std::size_t bytes, const std::string& tail)
{
    std::string text = head;
    text.reserve(bytes + tail.size() + unit.size());
    while (text.size() < bytes)
        text += unit;
    return text + tail;
}

std::vector<HostileCase> hostileCases()
{
    std::vector<HostileCase> cases {
        // From the field: a stack overflow.
        HostileCase { "NestedAHundredThousandDeep",
                      [] { return "<Quorvane>" + nested(100000) + "</Quorvane>"; } },
        HostileCase { "LargerThanAnySong",
                      [] { return repeated("<Quorvane lyrics=\"", "word word ", qo::state::kMaxStateBytes, "\"/>"); } },
        HostileCase { "DeeperThanTheSongTree",
                      [] { return "<Quorvane>" + nested(qo::state::kMaxStateDepth) + "</Quorvane>"; } },
        HostileCase { "AMillionLines",
                      [] { return repeated("<Quorvane><Lines>", "<Line/>", 7000000, "</Lines></Quorvane>"); } },
        HostileCase { "AHundredThousandAttributes",
                      [] {
                          std::string text = "<Quorvane";
                          for (int i = 0; i < 100000; ++i)
                              text += " a" + std::to_string(i) + "=\"\"";
                          return text + "/>";
                      } },
        HostileCase { "ThousandsOfNames",
                      [] {
                          std::string text = "<Quorvane><Lines>";
                          for (int i = 0; i < 5000; ++i)
                              text += "<Line n" + std::to_string(i) + "=\"\"/>";
                          return text + "</Lines></Quorvane>";
                      } },
        HostileCase { "EntitiesOfItsOwn",
                      [] { return std::string("<!DOCTYPE Quorvane [<!ENTITY e \"<Memory/>\">]><Quorvane>&e;</Quorvane>"); } },
    };
    // Small texts that hung the reader, overflowed its stack or read past
    // the text, each well inside every limit.
    for (auto& damaged : qotest::damagedStates())
        cases.push_back({ damaged.name, [text = damaged.text] { return text; } });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Blobs, HostileStates, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(HostileState, ARefusedStateLeavesLoadingWorking)
{
    PluginProcessor p;
    load(p, wrapText("<Quorvane>" + nested(100000) + "</Quorvane>"));
    load(p, wrapText("<Quorvane lyrics=\"Loaded after\"/>"));
    EXPECT_EQ(p.getSong()[ids::lyrics].toString(), "Loaded after");
}

} // namespace
