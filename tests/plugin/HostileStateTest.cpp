#include "ProcessorFixture.h"
#include "plugin/StateText.h"
#include "render/plan/Flows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

/// A state blob around any text, the way the framework wraps its XML.
juce::MemoryBlock wrapText(const std::string& text)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out(blob, false);
    out.writeInt(0x21324356); // "VC2!"
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    out.flush();
    return blob;
}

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
                "%zu names, reference cost %llu\n",
                blob.getSize(), shape.depth, shape.elements, shape.attributes, shape.mostAttributes, shape.names,
                static_cast<unsigned long long>(shape.referenceCost));
    ASSERT_TRUE(shape.plain);
    // Several times over, so a song a little larger than this one still loads.
    EXPECT_GE(qo::state::kMaxStateBytes, 4 * blob.getSize());
    EXPECT_GE(qo::state::kMaxStateDepth, 2 * shape.depth);
    EXPECT_GE(qo::state::kMaxStateElements, 4 * shape.elements);
    EXPECT_GE(qo::state::kMaxStateAttributes, 4 * shape.attributes);
    EXPECT_GE(qo::state::kMaxElementAttributes, 4 * shape.mostAttributes);
    EXPECT_GE(qo::state::kMaxStateNames, 4 * shape.names);
    EXPECT_GE(qo::state::kMaxReferenceCost, 4 * shape.referenceCost);

    PluginProcessor p;
    load(p, blob);
    EXPECT_EQ(p.getSong().getChildWithName(ids::Lines).getNumChildren(), 10000);
    EXPECT_EQ(qo::song::readLine(p.getSong(), 9999).holds.size(), 16u);
    EXPECT_EQ(p.readMemory().size(), static_cast<std::size_t>(PluginProcessor::kMemorySize));
}

// The look at the text, case by case: what it counts and what it refuses.
struct TextCase {
    const char* name;
    std::string text;
    bool plain;
    int depth;
};

class StateTextShape : public ::testing::TestWithParam<TextCase> {};

TEST_P(StateTextShape, CountsTheNestingAndRefusesWhatAStateNeverHolds)
{
    const auto shape = qo::state::inspectXml(GetParam().text);
    EXPECT_EQ(shape.plain, GetParam().plain);
    if (GetParam().plain)
        EXPECT_EQ(shape.depth, GetParam().depth);
}

std::string nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StateTextShape,
    ::testing::Values(
        TextCase { "LoneRoot", "<Quorvane/>", true, 1 },
        TextCase { "AsWritten",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Quorvane a=\"1\"><Memory/><Lines><Line "
                   "text=\"x\"/></Lines></Quorvane>",
                   true, 3 },
        TextCase { "CommentsAroundAndInside", "<!-- <a> --><Q> <!-- <a><a><a> --> <L/> </Q>", true, 2 },
        TextCase { "TagsInsideCdataAreText", "<Q><![CDATA[<a><a><a>]]></Q>", true, 1 },
        TextCase { "QuotesAndBracketsInsideValues", "<Q a='say \"hi\" />' b=\"it's > that\"><L/></Q>", true, 2 },
        TextCase { "EveryReferenceTheWriterUses", "<Q a=\"x&#10;y&#x41;&amp;&lt;&gt;&quot;&apos;\">&amp;</Q>", true, 1 },
        TextCase { "TextAfterTheRootIsNotRead", "<Q/><a><a>", true, 1 },
        TextCase { "DeepNesting", nested(100), true, 100 },
        TextCase { "TheTextEndsAtAZeroByte", std::string("<Q><a>\0</a></Q>", 15), false, 0 },
        TextCase { "DocumentTypeWithEntities", "<!DOCTYPE Q [<!ENTITY e \"<a><a>\">]><Q>&e;</Q>", false, 0 },
        TextCase { "UnknownNamedReference", "<Q a=\"&e;\"/>", false, 0 },
        TextCase { "ReferenceRunningPastTheQuote", "<Q a=\"&#1\"><a><a>\"/>", false, 0 },
        TextCase { "TooManyDigits", "<Q a=\"&#1234567890123;\"/>", false, 0 },
        TextCase { "BracketInsideAValue", "<Q a=\"<a>\"/>", false, 0 },
        TextCase { "StrayQuoteInATag", "<Q><a \"<a><a>\"></a></Q>", false, 0 },
        TextCase { "ValueWithoutQuotes", "<Q a=1/>", false, 0 },
        TextCase { "UnclosedRoot", "<Q><a></a>", false, 0 },
        TextCase { "UnclosedComment", "<Q><!-- </Q>", false, 0 },
        TextCase { "UnclosedCdata", "<Q><![CDATA[ </Q>", false, 0 },
        TextCase { "NoRoot", "<?xml version=\"1.0\"?>", false, 0 }),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(StateText, CountsElementsAttributesNamesAndTheReferencesCost)
{
    const auto shape = qo::state::inspectXml("<Q a=\"x&#10;y\" b=\"z\"><L a=\"1\"/><L a=\"&amp;\"/></Q>");
    ASSERT_TRUE(shape.plain);
    EXPECT_EQ(shape.elements, 3u);
    EXPECT_EQ(shape.attributes, 4u);
    EXPECT_EQ(shape.mostAttributes, 2u);
    EXPECT_EQ(shape.names, 4u); // Q, a, b, L
    EXPECT_EQ(shape.referenceCost, 7u * 1u + 5u * 1u);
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

INSTANTIATE_TEST_SUITE_P(
    Blobs, HostileStates,
    ::testing::Values(
        // The two from the field: a stack overflow and a parse of many minutes.
        HostileCase { "NestedAHundredThousandDeep",
                      [] { return "<Quorvane>" + nested(100000) + "</Quorvane>"; } },
        HostileCase { "TenMegabytesOfLyrics",
                      [] { return repeated("<Quorvane lyrics=\"", "word word&#10;", 10000000, "\"/>"); } },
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
                      [] { return std::string("<!DOCTYPE Quorvane [<!ENTITY e \"<Memory/>\">]><Quorvane>&e;</Quorvane>"); } }),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(HostileState, ARefusedStateLeavesLoadingWorking)
{
    PluginProcessor p;
    load(p, wrapText("<Quorvane>" + nested(100000) + "</Quorvane>"));
    load(p, wrapText("<Quorvane lyrics=\"Loaded after\"/>"));
    EXPECT_EQ(p.getSong()[ids::lyrics].toString(), "Loaded after");
}

} // namespace
