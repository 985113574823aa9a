#include "ProcessorFixture.h"
#include "../state/StateFixtures.h"
#include "plugin/StateText.h"
#include "render/plan/Flows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

void load(PluginProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

/// The largest song a user can sensibly make: 10,000 lines of 60-odd
/// characters with apostrophes, every line with its own flow, bar count and a
/// lock, note, stutter and hold on each of its 16 syllables at the far end of
/// their ranges, and a full key memory of 512 notes.
juce::MemoryBlock largestRealSong()
{
    auto tree = qo::song::create();
    std::string longestFlow;
    for (const auto& flow : qo::flowPresets())
        if (flow.id.size() > longestFlow.size())
            longestFlow = flow.id;

    std::string lyrics;
    for (int i = 0; i < 10000; ++i)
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
    auto lines = tree.getChildWithName(ids::Lines);
    for (int i = 0; i < lines.getNumChildren(); ++i) {
        auto line = lines.getChild(i);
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

// Measures the state of the largest song (the figure the limits are set
// from, printed for the record) and loads it.
TEST(HostileState, TheLargestRealSongIsWellInsideTheLimitsAndLoads)
{
    const auto blob = largestRealSong();
    const std::string_view text(static_cast<const char*>(blob.getData()) + 8, blob.getSize() - 9);
    const auto shape = qo::state::inspectXml(text);
    std::printf("The largest real song's state: %zu bytes, depth %d, %zu elements, %zu attributes (at most %zu on one), "
                "%zu names\n",
                blob.getSize(), shape.depth, shape.elements, shape.attributes, shape.mostAttributes, shape.names);
    ASSERT_TRUE(shape.plain);
    // Several times over, so a song a little larger than this one still loads.
    EXPECT_GE(qo::state::kMaxStateBytes, 4 * blob.getSize());
    EXPECT_GE(qo::state::kMaxStateDepth, 2 * shape.depth);
    EXPECT_GE(qo::state::kMaxStateElements, 4 * shape.elements);
    EXPECT_GE(qo::state::kMaxStateAttributes, 4 * shape.attributes);
    EXPECT_GE(qo::state::kMaxElementAttributes, 4 * shape.mostAttributes);
    EXPECT_GE(qo::state::kMaxStateNames, 4 * shape.names);

    PluginProcessor p;
    load(p, blob);
    EXPECT_EQ(p.getSong().getChildWithName(ids::Lines).getNumChildren(), 10000);
    EXPECT_EQ(qo::song::readLine(p.getSong(), 9999).holds.size(), 16u);
    EXPECT_EQ(p.readMemory().size(), static_cast<std::size_t>(PluginProcessor::kMemorySize));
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
