// How many lines a song holds, and what loading a big one costs: a state
// whose lyrics pass the line bound loads with its first lines, one within
// it loads unchanged, and the largest states load (or are refused) at a
// cost that follows the lines that are kept and rendered, not the lines the
// state holds. Work and memory are counted, never timed.
#include "AllocationCounter.h"
#include "ProcessorFixture.h"
#include "SongStates.h"
#include "../state/StateFixtures.h"

#include "phones/Text.h"
#include "render/score/Score.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

void load(PluginProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

std::vector<std::string> lyricLinesOf(PluginProcessor& p) { return qo::song::lyricLines(p.getSong()); }

int recordCount(PluginProcessor& p) { return p.getSong().getChildWithName(ids::Lines).getNumChildren(); }

std::string numberedLine(int i) { return std::to_string(i); }

/// A song of plain numbered lines without line records, as a state the
/// plug-in writes: its lyrics' line feeds written as references.
juce::MemoryBlock plainSong(int lines)
{
    auto tree = songTree({ lines, numberedLine, false, 0 });
    tree.getChildWithName(ids::Lines).removeAllChildren(nullptr);
    return stateOf(tree);
}

TEST(SongSize, AStateWithMoreLinesThanTheBoundLoadsItsFirstLines)
{
    constexpr int kBound = qo::song::kMaxSongLines;
    PluginProcessor p;
    load(p, plainSong(kBound + 100));
    const auto lines = lyricLinesOf(p);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kBound));
    EXPECT_EQ(lines.front(), numberedLine(0));
    EXPECT_EQ(lines.back(), numberedLine(kBound - 1));
    EXPECT_EQ(recordCount(p), kBound);
}

TEST(SongSize, ASongWithinTheBoundLoadsUnchanged)
{
    // The longest song that loaded before the bound, with its records.
    auto tree = songTree({ 49990, numberedLine, false, 0 });
    auto last = tree.getChildWithName(ids::Lines).getChild(49989);
    last.setProperty(ids::bars, 3, nullptr);
    PluginProcessor p;
    load(p, stateOf(tree));
    EXPECT_TRUE(p.getSong()[ids::lyrics].toString() == tree[ids::lyrics].toString());
    EXPECT_EQ(recordCount(p), 49990);
    EXPECT_EQ(qo::song::readLine(p.getSong(), 49989).bars, 3);
}

/// A big state, built only when its case runs.
struct BigState {
    const char* name;
    std::function<juce::MemoryBlock()> blob;
};

void PrintTo(const BigState& state, std::ostream* out) { *out << state.name; }

std::vector<BigState> bigStates()
{
    return {
        // One attribute of raw line feeds, a line per two bytes.
        BigState { "AMillionOneLetterLines",
                   [] { return wrapText("<Quorvane lyrics=\"" + repeatedText("a\n", 1000000) + "\"/>"); } },
        // Records that match no line: each used to be looked for in every line.
        BigState { "TwoHundredThousandLinesBesideUnmatchedRecords",
                   [] {
                       std::string text = "<Quorvane lyrics=\"";
                       for (int i = 0; i < 200000; ++i)
                           text += numberedLine(i) + "\n";
                       text += "\"><Lines>";
                       for (int i = 0; i < 49000; ++i)
                           text += "<Line text=\"record " + std::to_string(i) + "\"/>";
                       return wrapText(text + "</Lines></Quorvane>");
                   } },
        BigState { "TheLargestSensibleSong", [] { return songState(largestSensibleSong()); } },
    };
}

class BigStates : public ::testing::TestWithParam<BigState> {};

// A prepared processor sends its render request during the load, so the
// count holds everything the load does on the host's thread: reading the
// state, bounding and syncing the lines, copying the song in and building
// the request (the render itself runs on the worker's threads).
TEST_P(BigStates, LoadAtACostThatFollowsTheLinesKept)
{
    const juce::MemoryBlock blob = GetParam().blob();
    PluginProcessor p;
    p.prepareToPlay(48000.0, 512);
    p.getSong().setProperty(ids::lyrics, "The song before", nullptr);

    const Allocations spent = allocatedDuring([&] { load(p, blob); });

    const auto lines = lyricLinesOf(p);
    const bool refused = lines == std::vector<std::string> { "The song before" };
    if (!refused) {
        EXPECT_LE(lines.size(), static_cast<std::size_t>(qo::song::kMaxSongLines));
        EXPECT_EQ(recordCount(p), static_cast<int>(lines.size()));
        const auto request = PluginProcessorProbe::lastRequest(p);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->song.lines.size(), std::min(lines.size(), static_cast<std::size_t>(qo::kMaxScoreLines)))
            << "records were built for lines no score renders";
    }
    // A handful of allocations for each element read and each line kept;
    // work for every line the state holds (a line per two bytes here)
    // would pass this many times over.
    std::printf("%s: %zu state bytes, %zu lines kept, %zu allocations of %zu bytes\n", GetParam().name,
                blob.getSize(), lines.size(), spent.count, spent.bytes);
    EXPECT_LE(spent.count, blob.getSize() / 4);
}

INSTANTIATE_TEST_SUITE_P(Loads, BigStates, ::testing::ValuesIn(bigStates()),
                         [](const ::testing::TestParamInfo<BigState>& info) { return std::string(info.param.name); });

} // namespace
