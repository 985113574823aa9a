#include "ProcessorFixture.h"
#include "../state/StateFixtures.h"
#include "plugin/StateText.h"
#include "render/plan/Flows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

void load(PluginProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

/// The largest song a user can make of `lines` lines, as a host's project
/// holds it: lines of 60-odd characters with apostrophes, every line with
/// its own flow, bar count and a lock, note, stutter and hold on each of its
/// 16 syllables at the far end of their ranges, and a full key memory of 512
/// notes.
juce::MemoryBlock largestSong(int lines)
{
    auto tree = qo::song::create();
    std::string longestFlow;
    for (const auto& flow : qo::flowPresets())
        if (flow.id.size() > longestFlow.size())
            longestFlow = flow.id;

    std::string lyrics;
    for (int i = 0; i < lines; ++i)
        lyrics += (i > 0 ? "\n" : "") + std::string("Don't you stop the machine, I'm singin' every word on the beat ")
                  + std::to_string(i);
    tree.setProperty(ids::lyrics, juce::String::fromUTF8(lyrics.data(), static_cast<int>(lyrics.size())), nullptr);
    qo::song::syncLines(tree);

    std::map<int, int> locks, notes, stutters, holds;
    for (int s = 0; s < 16; ++s) {
        locks[s] = -1000 - s;
        notes[s] = -127;
        stutters[s] = 16;
        holds[s] = 1000 + s;
    }
    auto lineTrees = tree.getChildWithName(ids::Lines);
    for (int i = 0; i < lineTrees.getNumChildren(); ++i) {
        auto line = lineTrees.getChild(i);
        line.setProperty(ids::lineFlow, juce::String(longestFlow), nullptr);
        line.setProperty(ids::bars, 64, nullptr);
        line.setProperty(ids::locks, qo::song::formatIntMap(locks), nullptr);
        line.setProperty(ids::notes, qo::song::formatIntMap(notes), nullptr);
        line.setProperty(ids::stutters, qo::song::formatIntMap(stutters), nullptr);
        line.setProperty(ids::holds, qo::song::formatIntMap(holds), nullptr);
    }
    auto memory = tree.getChildWithName(ids::Memory);
    for (int i = 0; i < PluginProcessor::kMemorySize; ++i) {
        juce::ValueTree n(ids::Note);
        n.setProperty(ids::key, 127, nullptr);
        n.setProperty(ids::start, 100000.0 + i / 3.0, nullptr);
        n.setProperty(ids::end, 100000.5 + i / 7.0, nullptr);
        memory.appendChild(n, nullptr);
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), blob);
    return blob;
}

// A song at the line bound with every line setting on every line and a full
// key memory: what the processor saves of it is within the state's limits
// (the figures are printed, for the record of what the limits are set from)
// and loads into a fresh processor as the same song.
TEST(HostileState, TheLargestSongAtTheLineBoundSavesAndLoadsBack)
{
    PluginProcessor p;
    load(p, largestSong(qo::song::kMaxSongLines));
    ASSERT_EQ(p.getSong().getChildWithName(ids::Lines).getNumChildren(), qo::song::kMaxSongLines);
    const auto saved = saveState(p);

    const std::string_view text(static_cast<const char*>(saved.getData()) + 8, saved.getSize() - 9);
    const auto shape = qo::state::inspectXml(text);
    std::printf("The largest song at the line bound saves to %zu bytes, depth %d, %zu elements, %zu attributes "
                "(at most %zu on one), %zu names\n",
                saved.getSize(), shape.depth, shape.elements, shape.attributes, shape.mostAttributes, shape.names);
    EXPECT_TRUE(qo::state::withinLimits(shape));
    EXPECT_LE(saved.getSize(), qo::state::kMaxStateBytes);

    PluginProcessor loaded;
    load(loaded, saved);
    const auto lines = loaded.getSong().getChildWithName(ids::Lines);
    ASSERT_EQ(lines.getNumChildren(), qo::song::kMaxSongLines);
    const auto last = qo::song::readLine(loaded.getSong(), qo::song::kMaxSongLines - 1);
    EXPECT_EQ(last.text, "Don't you stop the machine, I'm singin' every word on the beat "
                             + std::to_string(qo::song::kMaxSongLines - 1));
    EXPECT_EQ(last.bars, 64);
    EXPECT_EQ(last.holds.size(), 16u);
    EXPECT_EQ(loaded.readMemory().size(), static_cast<std::size_t>(PluginProcessor::kMemorySize));
    EXPECT_EQ(saveState(loaded), saved);
}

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
