/*
 * Exercises the functions that keep a song as a ValueTree: filling in defaults, matching line
 * records to edited lyrics, bounding the lyrics, storing a line's settings as text, and building a
 * render request. Tests that change the lyrics call syncLines or boundLyrics themselves, because
 * setting the property alone does not update the line records. After a sync, readLine and
 * writeLine address records by their index among the non-blank lines. Matching is checked first on
 * plain string lists, against a slow reference search, and then through syncLines on the tree's
 * own nodes. The tests build their own trees and use a fixed random seed, so a failure repeats
 * from run to run.
 */
#include "SongStates.h"

#include "plugin/SongTree.h"
#include "dsp/Meter.h"
#include "plugin/PluginProcessor.h"
#include "render/plan/Fitting.h"
#include "render/score/LineRenderer.h"
#include "voices/VoiceRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>

namespace {

namespace ids = qo::song::ids;

// A ValueTree is a handle to shared data, so changing a child of the returned node changes the
// song itself. No copy of the records is made.
juce::ValueTree linesOf(const juce::ValueTree& tree) { return tree.getChildWithName(ids::Lines); }

// Reads the line records rather than the lyrics property, so a comparison shows what syncLines
// left behind. Blank lyric lines do not appear in the result.
std::vector<std::string> lineTexts(const juce::ValueTree& tree)
{
    std::vector<std::string> texts;
    auto lines = linesOf(tree);
    for (int i = 0; i < lines.getNumChildren(); ++i)
        texts.push_back(lines.getChild(i)[ids::text].toString().toStdString());
    return texts;
}

TEST(SongTree, FreshTreeHasItsPropertiesInOrderAndTheDemoLines)
{
    const auto tree = qo::song::create();
    EXPECT_EQ(tree.getType(), ids::Quorvane);
    // Properties are compared by index, so this list fixes their order as well as their presence.
    // A new default has to be added here in the place where create() sets it.
    const std::vector<std::string> expected { "version", "title", "lyrics", "flow", "voice", "effect", "motion",
                                              "space", "feel", "gate", "note", "baseKey", "editorWidth", "follow" };
    // Stops the test when the counts differ, so the loop below cannot index past the tree's
    // properties.
    ASSERT_EQ(tree.getNumProperties(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(tree.getPropertyName(static_cast<int>(i)).toString().toStdString(), expected[i]);
    EXPECT_FALSE(tree.hasProperty(ids::draggedClip));

    // The child order matters too: Memory comes before Lines.
    ASSERT_EQ(tree.getNumChildren(), 2);
    EXPECT_EQ(tree.getChild(0).getType(), ids::Memory);
    EXPECT_EQ(tree.getChild(1).getType(), ids::Lines);
    EXPECT_EQ(lineTexts(tree), (std::vector<std::string> { "I am the voice of the machine", "Every word right on the beat",
                                                           "Turn the dial, push the key", "Quorvane, talk to me" }));
    EXPECT_EQ(tree[ids::title].toString(), "Quorvane");
    EXPECT_EQ(tree[ids::voice].toString(), "formant/unit1");
    EXPECT_EQ(static_cast<int>(tree[ids::baseKey]), 36);
}

TEST(SongTree, AddDefaultsKeepsWhatIsThere)
{
    // A bare tree with only its type stands for a song that lacks most properties. The gate is set
    // before the defaults go in, and must survive as the very text it was given, while the absent
    // title is filled in.
    juce::ValueTree tree(ids::Quorvane);
    tree.setProperty(ids::gate, "0.5", nullptr);
    qo::song::addDefaults(tree);
    EXPECT_EQ(tree[ids::gate].toString(), "0.5");
    EXPECT_EQ(tree[ids::title].toString(), "Quorvane");
}

TEST(SongTree, SyncLinesKeepsSettingsWithTheirLines)
{
    auto tree = qo::song::create();
    tree.setProperty(ids::lyrics, "A\nB\nC", nullptr);
    qo::song::syncLines(tree);
    // Index 1 is B. The record is read whole, changed in one field and written back, so its other
    // fields go back as they were read.
    qo::SongLine b = qo::song::readLine(tree, 1);
    b.bars = 2;
    qo::song::writeLine(tree, 1, b);

    // A blank line adds no record; moving B keeps its settings.
    tree.setProperty(ids::lyrics, "C\n\nB\nA", nullptr);
    // The non-blank lines are now C, B, A against the records A, B, C. B still matches at position
    // 1, and C and A are found by the search. If the blank line counted, B would sit at index 2
    // and the check on index 1 would fail.
    qo::song::syncLines(tree);
    EXPECT_EQ(lineTexts(tree), (std::vector<std::string> { "C", "B", "A" }));
    EXPECT_EQ(qo::song::readLine(tree, 1).bars, 2);

    // Editing B's text drops its settings.
    tree.setProperty(ids::lyrics, "C\nBee\nA", nullptr);
    // C and A match at their positions. "Bee" equals no record's text, so it gets a fresh record
    // without bars, even though it stands where B stood.
    qo::song::syncLines(tree);
    EXPECT_FALSE(qo::song::readLine(tree, 1).bars.has_value());
}

// The "tag" property marks which of two records with equal text went where, which their texts
// alone could not show. It also shows that properties the song itself does not use travel with a
// record.
TEST(SongTree, SyncLinesMatchesDuplicatesByPositionThenSearch)
{
    auto tree = qo::song::create();
    tree.setProperty(ids::lyrics, "A\nA", nullptr);
    qo::song::syncLines(tree);
    auto lines = linesOf(tree);
    lines.getChild(0).setProperty("tag", "X", nullptr);
    lines.getChild(1).setProperty("tag", "Y", nullptr);

    tree.setProperty(ids::lyrics, "B\nA\nA", nullptr);
    qo::song::syncLines(tree);
    lines = linesOf(tree);
    ASSERT_EQ(lines.getNumChildren(), 3);
    EXPECT_FALSE(lines.getChild(0).hasProperty("tag"));
    EXPECT_EQ(lines.getChild(1)["tag"].toString(), "Y");
    EXPECT_EQ(lines.getChild(2)["tag"].toString(), "X");
}

/// The records each line keeps, found the plain way: by position, then by
/// a search of every record for each line still without one.
std::vector<int> matchedBySearch(const std::vector<std::string>& records, const std::vector<std::string>& lines)
{
    // A slot holds the index of the record a line keeps, or -1 for none. The taken flags make sure
    // that no record is given to two lines.
    std::vector<int> slots(lines.size(), -1);
    std::vector<bool> taken(records.size(), false);
    for (size_t i = 0; i < lines.size() && i < records.size(); ++i)
        if (records[i] == lines[i]) {
            slots[i] = static_cast<int>(i);
            taken[i] = true;
        }
    // The slots[i] < 0 condition does two jobs: it skips lines that were matched by position, and
    // it ends the search at the first untaken record of the same text. The cost grows with lines
    // times records, so this is used on short lists only.
    for (size_t i = 0; i < lines.size(); ++i)
        for (size_t j = 0; slots[i] < 0 && j < records.size(); ++j)
            if (!taken[j] && records[j] == lines[i]) {
                slots[i] = static_cast<int>(j);
                taken[j] = true;
            }
    return slots;
}

// The expected result has one entry for each line, not for each record: the index of the record
// kept, or -1. The name becomes part of the test's name, so it may hold only letters, digits and
// underscores.
struct MatchCase {
    const char* name;
    std::vector<std::string> records;
    std::vector<std::string> lines;
    std::vector<int> kept;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes, so it must stay in the same namespace as the struct.
void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.name; }

class MatchLines : public ::testing::TestWithParam<MatchCase> {};

// The reference search is held to the same table as matchLines, so the random comparison further
// down does not rest on an unchecked reference.
TEST_P(MatchLines, KeepRecordsByPositionThenByTheFirstUntakenOfTheSameText)
{
    const MatchCase& c = GetParam();
    EXPECT_EQ(qo::song::matchLines(c.records, c.lines), c.kept);
    EXPECT_EQ(matchedBySearch(c.records, c.lines), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchLines,
    ::testing::Values(
        MatchCase { "Unchanged", { "A", "B", "C" }, { "A", "B", "C" }, { 0, 1, 2 } },
        MatchCase { "DuplicatesMovedDown", { "A", "A" }, { "B", "A", "A" }, { -1, 1, 0 } },
        MatchCase { "Reversed", { "A", "B", "C" }, { "C", "B", "A" }, { 2, 1, 0 } },
        MatchCase { "ALineEdited", { "A", "B", "C" }, { "A", "Bee", "C" }, { 0, -1, 2 } },
        MatchCase { "ALineDeleted", { "A", "B", "C" }, { "A", "C" }, { 0, 2 } },
        MatchCase { "ALineInserted", { "A", "B" }, { "X", "A", "B" }, { -1, 0, 1 } },
        MatchCase { "MoreLinesThanRecordsOfOneText", { "A", "B", "A" }, { "A", "A", "A", "A" }, { 0, -1, 2, -1 } },
        MatchCase { "AKeptPositionIsNotTakenAgain", { "B", "A", "A" }, { "A", "A", "B" }, { 2, 1, 0 } },
        MatchCase { "TextsDifferByCaseAndBlanks", { "a", "A ", " A" }, { "A", "A", "A" }, { -1, -1, -1 } },
        MatchCase { "NoRecords", {}, { "A", "B" }, { -1, -1 } },
        MatchCase { "NoLines", { "A", "B" }, {}, {} }),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

TEST(SongTree, MatchLinesKeepsTheMatchingOfTheSearchOnRandomSongs)
{
    std::mt19937 random(34);
    // Gives between 0 and `most` texts, each one letter from A to D. So few letters make
    // duplicates common, which is where the order of matching matters, and empty lists turn up as
    // well.
    const auto texts = [&](size_t most) {
        std::vector<std::string> out(random() % (most + 1));
        for (auto& text : out)
            text = std::string(1, static_cast<char>('A' + random() % 4));
        return out;
    };
    for (int round = 0; round < 5000; ++round) {
        // The two lists are drawn in separate statements, so the order of the random draws is
        // defined and a reported round can be reproduced.
        const auto records = texts(12);
        const auto lines = texts(12);
        ASSERT_EQ(qo::song::matchLines(records, lines), matchedBySearch(records, lines)) << "round " << round;
    }
}

// 200,000 lines beside 49,000 records that match none of them: a search of
// every record for every line compared ten billion texts.
TEST(SongTree, MatchLinesComparesTextsInLinearNumber)
{
    std::vector<std::string> records, lines;
    for (int i = 0; i < 49000; ++i)
        records.push_back("record " + std::to_string(i));
    for (int i = 0; i < 200000; ++i)
        lines.push_back("line " + std::to_string(i));
    // The count is passed out through a pointer, so the work is measured without a clock and the
    // limit holds on a slow machine too.
    std::size_t comparisons = 0;
    const auto kept = qo::song::matchLines(records, lines, &comparisons);
    // No text is shared, so all 200,000 lines end with -1. The limit below is then 249,000
    // comparisons.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), -1), 200000);
    EXPECT_LE(comparisons, records.size() + lines.size());

    // Every line matched away from its position, each record a duplicate.
    std::vector<std::string> shifted(records.begin() + 1, records.end());
    // The first record's text moves to the end, so line i wants record i + 1 and the last line
    // wants record 0. No line matches by position, which sends them all through the search. The
    // limit is 147,000 comparisons.
    shifted.push_back(records.front());
    const auto moved = qo::song::matchLines(records, shifted, &comparisons);
    EXPECT_EQ(moved.back(), 0);
    EXPECT_LE(comparisons, 3 * records.size());
}

TEST(SongTree, SyncLinesFollowsTheMatchingOfTheRecords)
{
    auto tree = qo::song::create();
    tree.setProperty(ids::lyrics, "A\nB\nA\nC", nullptr);
    qo::song::syncLines(tree);
    // A deep copy, because a plain handle would follow later changes to the tree and compare equal
    // to itself.
    const auto before = linesOf(tree).createCopy();
    std::vector<juce::ValueTree> records;
    for (int i = 0; i < linesOf(tree).getNumChildren(); ++i)
        records.push_back(linesOf(tree).getChild(i));

    // Unchanged lines keep the very records, and nothing is rebuilt.
    qo::song::syncLines(tree);
    // isEquivalentTo compares contents, while == on two ValueTrees asks whether they are the same
    // node. The loop below needs the second, since a rebuilt record with equal contents would pass
    // the first.
    EXPECT_TRUE(linesOf(tree).isEquivalentTo(before));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(linesOf(tree).getChild(i), records[static_cast<size_t>(i)]);

    tree.setProperty(ids::lyrics, "C\nA\nD\nA\nB", nullptr);
    // Against the records A, B, A, C no line matches by position. The search gives C record 3, the
    // first A record 0, the second A record 2 and B record 1. D at index 2 has no earlier record,
    // so only its text is checked.
    qo::song::syncLines(tree);
    EXPECT_EQ(lineTexts(tree), (std::vector<std::string> { "C", "A", "D", "A", "B" }));
    EXPECT_EQ(linesOf(tree).getChild(0), records[3]);
    EXPECT_EQ(linesOf(tree).getChild(1), records[0]);
    EXPECT_EQ(linesOf(tree).getChild(3), records[2]);
    EXPECT_EQ(linesOf(tree).getChild(4), records[1]);
}

// The texts are functions rather than strings because several run to millions of characters. They
// are built when their case runs, not when the tests are registered.
struct BoundCase {
    const char* name;
    std::function<std::string()> lyrics;
    std::function<std::string()> kept;
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class BoundLyrics : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundLyrics, KeepWhatTheLyricsBoxHolds)
{
    auto tree = qo::song::create();
    const std::string lyrics = GetParam().lyrics();
    // The length handed to fromUTF8 is in bytes, while the bound checked below is in characters.
    // The two differ for the cases with multi-byte characters.
    tree.setProperty(ids::lyrics, juce::String::fromUTF8(lyrics.data(), static_cast<int>(lyrics.size())), nullptr);
    qo::song::boundLyrics(tree);
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of many megabytes.
    EXPECT_TRUE(tree[ids::lyrics].toString().toStdString() == GetParam().kept());
    // lyricLines leaves out blank lines, so a text with far more line feeds than the bound can
    // still pass.
    EXPECT_LE(qo::song::lyricLines(tree).size(), static_cast<size_t>(qo::song::kMaxSongLines));
    EXPECT_LE(tree[ids::lyrics].toString().length(), qo::song::kMaxLyricsCharacters);
}

/// `count` lines "0", "1", … each followed by `separator`.
std::string numbered(int count, const std::string& separator)
{
    // The separator follows the last line too, so the result ends with it. Cases that need an
    // unfinished last line append their own text.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::to_string(i) + separator;
    return text;
}

constexpr int kBound = qo::song::kMaxSongLines;
constexpr int kMostCharacters = qo::song::kMaxLyricsCharacters;

// Blank lines cost characters but no lines, and a cut for too many lines falls just before the
// first character of the line too many. In BlanksBeforeTheLineTooManyStay even the two spaces in
// front of x remain. A carriage return alone does not end a line. The character bound may split a
// Windows line end: "a", then kMostCharacters / 2 - 1 pairs, then one "\r" add up to exactly
// kMostCharacters. "a line" takes 6 characters, which leaves kMostCharacters - 6 line feeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundLyrics,
    ::testing::Values(
        BoundCase { "TheDemoSong", [] { return std::string(qo::song::kDemoLyrics); },
                    [] { return std::string(qo::song::kDemoLyrics); } },
        BoundCase { "TheBoundExactly", [] { return numbered(kBound, "\n"); }, [] { return numbered(kBound, "\n"); } },
        BoundCase { "TheBoundInBlocksWithBlankLinesAround", [] { return "\n \n" + numbered(kBound, "\n\n\t\n"); },
                    [] { return "\n \n" + numbered(kBound, "\n\n\t\n"); } },
        BoundCase { "ALineMore", [] { return numbered(kBound + 1, "\n"); }, [] { return numbered(kBound, "\n"); } },
        BoundCase { "ALineMoreWithoutAFinalLineFeed", [] { return numbered(kBound, "\n") + "x"; },
                    [] { return numbered(kBound, "\n"); } },
        BoundCase { "WindowsLineEnds", [] { return numbered(2 * kBound, "\r\n"); },
                    [] { return numbered(kBound, "\r\n"); } },
        BoundCase { "BlanksBeforeTheLineTooManyStay", [] { return numbered(kBound, "\n") + "\n  \n  x\ny"; },
                    [] { return numbered(kBound, "\n") + "\n  \n  "; } },
        BoundCase { "ALineMadeOfLoneCarriageReturnsIsOneLine",
                    [] { return numbered(kBound - 1, "\n") + numbered(10, "\r"); },
                    [] { return numbered(kBound - 1, "\n") + numbered(10, "\r"); } },
        // The box holds characters, not bytes: one a character of four
        // bytes, a line feed or a carriage return counts one.
        BoundCase { "TheMostCharacters", [] { return qotest::repeatedText("\xF4\x8F\xBF\xBF", kMostCharacters); },
                    [] { return qotest::repeatedText("\xF4\x8F\xBF\xBF", kMostCharacters); } },
        BoundCase { "ACharacterMore", [] { return qotest::repeatedText("\xE4\xB8\x80", kMostCharacters + 1); },
                    [] { return qotest::repeatedText("\xE4\xB8\x80", kMostCharacters); } },
        BoundCase { "ALineAndLineFeedsPastTheMost", [] { return "a line" + qotest::repeatedText("\n", 11000000); },
                    [] { return "a line" + qotest::repeatedText("\n", kMostCharacters - 6); } },
        BoundCase { "WindowsLineEndsPastTheMost", [] { return "a" + qotest::repeatedText("\r\n", kMostCharacters); },
                    [] { return "a" + qotest::repeatedText("\r\n", kMostCharacters / 2 - 1) + "\r"; } },
        // Whichever bound comes first cuts.
        BoundCase { "LongLinesPastBothBounds", [] { return qotest::repeatedText(std::string(39, 'x') + "\n", kBound + 1); },
                    [] { return qotest::repeatedText(std::string(39, 'x') + "\n", kMostCharacters / 40); } }),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

// A missing property reads as an empty string, so writing the bounded text back without a check
// would add lyrics to a song that has none.
TEST(SongTree, BoundLyricsLeavesAMissingLyricsMissing)
{
    juce::ValueTree tree(ids::Quorvane);
    qo::song::boundLyrics(tree);
    EXPECT_FALSE(tree.hasProperty(ids::lyrics));
}

TEST(SongTree, WriteLineStoresAndRemoves)
{
    auto tree = qo::song::create();
    qo::SongLine record = qo::song::readLine(tree, 0);
    record.lineFlow = "robot8";
    record.bars = 2;
    record.locks = { { 0, 3 } };
    record.notes = { { 1, -2 } };
    record.stutters = { { 2, 4 } };
    record.holds = { { 3, 2 } };
    qo::song::writeLine(tree, 0, record);
    // Compares whole records, so a field that is written but not read back, or the reverse, fails
    // here.
    EXPECT_EQ(qo::song::readLine(tree, 0), record);
    EXPECT_EQ(linesOf(tree).getChild(0)[ids::locks].toString(), "0:3");

    qo::SongLine empty;
    empty.text = record.text;
    // Zero bars is stored as a property, yet readLine reports it as no bars at all. The empty flow
    // and maps are different: their properties are removed, so an earlier value cannot linger.
    empty.bars = 0;
    qo::song::writeLine(tree, 0, empty);
    const auto node = linesOf(tree).getChild(0);
    EXPECT_EQ(static_cast<int>(node[ids::bars]), 0);
    for (const auto* id : { &ids::lineFlow, &ids::locks, &ids::notes, &ids::stutters, &ids::holds })
        EXPECT_FALSE(node.hasProperty(*id));
    EXPECT_FALSE(qo::song::readLine(tree, 0).bars.has_value());

    // The demo song has records 0 to 3, so these are the first indexes outside at either end. Both
    // give a default record.
    EXPECT_EQ(qo::song::readLine(tree, -1), qo::SongLine {});
    EXPECT_EQ(qo::song::readLine(tree, 4), qo::SongLine {});
}

TEST(SongTree, IntMapText)
{
    // The double space adds no entry, the later 3:4 replaces 3:1, and x and 7 are dropped for want
    // of a colon. Formatting then writes the keys in ascending order, so the text need not come
    // back as it was typed.
    const auto map = qo::song::parseIntMap("3:1  2:5 3:4 x 7");
    EXPECT_EQ(map, (std::map<int, int> { { 2, 5 }, { 3, 4 } }));
    EXPECT_EQ(qo::song::formatIntMap(map), "2:5 3:4");

    // A part that is not a number reads as 0, whether key or value, and anything after a second
    // colon is ignored. The numbers below that do not fit an int stop at its limits instead of
    // wrapping round.
    EXPECT_EQ(qo::song::parseIntMap("7:x a:3 1:2:3"), (std::map<int, int> { { 7, 0 }, { 0, 3 }, { 1, 2 } }));
    EXPECT_EQ(qo::song::parseIntMap("1:99999999999 -99999999999:-4"),
              (std::map<int, int> { { 1, INT_MAX }, { INT_MIN, -4 } }));
    EXPECT_EQ(qo::song::parseIntMap("1:2\t3:4"), (std::map<int, int> { { 1, 2 } })); // a tab is no separator
    EXPECT_EQ(qo::song::formatIntMap({}), "");
}

TEST(SongTree, ValuesFromASavedSongAreBounded)
{
    auto tree = qo::song::create();
    auto node = linesOf(tree).getChild(0);
    // Set as strings, because property values read back from XML are text.
    node.setProperty(ids::bars, "100000", nullptr);
    // These are the two ends of the int range. The lower one has no positive counterpart in an
    // int, so a bound that negated it first would overflow.
    node.setProperty(ids::locks, "0:2147483647 1:-2147483648", nullptr);
    node.setProperty(ids::stutters, "0:1000000", nullptr);
    node.setProperty(ids::notes, "0:9999", nullptr);
    const auto line = qo::song::readLine(tree, 0);
    EXPECT_EQ(line.bars, qo::kMaxLineBars);
    EXPECT_LE(line.locks.at(0), qo::kMaxLineBars * 16);
    EXPECT_GE(line.locks.at(1), -qo::kMaxLineBars * 16);
    EXPECT_LE(line.stutters.at(0), 16);
    EXPECT_LE(line.notes.at(0), 127);

    // The tree itself keeps the value 500; the bound applies when it is read through baseKeyOf.
    // Code that reads the property directly gets the unbounded number.
    tree.setProperty(ids::baseKey, 500, nullptr);
    EXPECT_EQ(qo::song::baseKeyOf(tree), 127);
    tree.setProperty(ids::baseKey, -3, nullptr);
    EXPECT_EQ(qo::song::baseKeyOf(tree), 0);
    tree.setProperty(ids::editorWidth, 10, nullptr);
    EXPECT_EQ(qo::song::editorWidthOf(tree), qo::song::kMinEditorWidth);
}

TEST(SongTree, ScoreRequestFromTheTree)
{
    auto tree = qo::song::create();
    auto request = qo::song::makeScoreRequest(tree, 97.0, 44100.0);
    EXPECT_EQ(request.song.title, "Quorvane");
    EXPECT_EQ(request.song.titleCopy, "Quorvane");
    EXPECT_EQ(request.song.tempo, 97.0);
    EXPECT_EQ(request.bpm, 97.0);
    EXPECT_EQ(request.sampleRate, 44100.0);
    // The fresh tree does hold gate and note properties, but their defaults count as unset and
    // reach the request as empty optionals.
    EXPECT_FALSE(request.song.gate.has_value());
    EXPECT_FALSE(request.song.note.has_value());
    EXPECT_FALSE(request.song.swing.has_value());
    ASSERT_EQ(request.song.lines.size(), 4u);
    EXPECT_EQ(request.song.lines[3].text, "Quorvane, talk to me");

    tree.setProperty(ids::gate, 0.0, nullptr);
    tree.setProperty(ids::note, 0, nullptr);
    request = qo::song::makeScoreRequest(tree, 120.0, 48000.0);
    // Zero means different things to the two: a gate of 0 is the same as no gate, while note 0 is
    // a real value and must not be taken for unset.
    EXPECT_FALSE(request.song.gate.has_value());
    EXPECT_EQ(request.song.note, 0);

    tree.setProperty(ids::gate, 0.5, nullptr);
    EXPECT_EQ(qo::song::makeScoreRequest(tree, 120.0, 48000.0).song.gate, 0.5);
}

/// What a plan decides, line by line and take by take, in comparable form.
std::vector<std::string> planOutline(const qo::RenderPlan& plan)
{
    std::vector<std::string> outline;
    // Writes a placement as bars x slots, then syllable@step+steps. One bar of 16 slots with
    // syllable 0 at step 2 for 4 steps reads "1x16: 0@2+4".
    const auto steps = [](const qo::LinePlacement& placement) {
        std::string text = std::to_string(placement.bars) + "x" + std::to_string(placement.slotsPerBar) + ":";
        for (const auto& s : placement.syllables)
            text += " " + std::to_string(s.syllable) + "@" + std::to_string(s.step) + "+" + std::to_string(s.steps);
        return text;
    };
    // One index runs through the plan's lines, its lyric lines and its stanza numbers, so the
    // three have to be in step. The flow is dereferenced unchecked, so a planned line must have
    // one.
    for (std::size_t i = 0; i < plan.lines.size(); ++i)
        outline.push_back(plan.lyricLines.lines[i] + " #" + std::to_string(plan.lyricLines.stanza[i]) + " "
                          + plan.lines[i].flow->id + " " + steps(plan.lines[i].primary) + " | "
                          + steps(plan.lines[i].alternate));
    // Jobs are listed in plan order with what follows them, so a change in the hand-over from the
    // last line shows up even when the placements agree.
    for (const auto& job : plan.jobs)
        outline.push_back(std::to_string(job.line) + (job.primary ? " primary " : " alternate ")
                          + std::to_string(job.nextStart) + (job.nextPrimary ? " then primary" : " then alternate"));
    return outline;
}

// A render reads the records of the lines it renders only, so the request
// carries those; the lines past them still shape nothing of the plan (the
// last rendered line hands over to the top of the song, not to the line
// after it, even inside one block).
TEST(SongTree, ScoreRequestCarriesTheRecordsOfTheRenderedLinesOnly)
{
    auto tree = qo::song::create();
    std::string lyrics;
    // The song must be longer than kMaxScoreLines for the test to mean anything. A blank line
    // follows each ninth line, so blocks and the render limit need not end together.
    for (int i = 0; i < 140; ++i)
        lyrics += "Every word right on the beat " + std::to_string(i) + (i % 9 == 8 ? "\n\n" : "\n");
    tree.setProperty(ids::lyrics, juce::String(lyrics), nullptr);
    qo::song::syncLines(tree);
    for (int i = 0; i < 140; ++i) {
        auto record = qo::song::readLine(tree, i);
        // Bars repeat every 3 lines, locks every 2 and the flow every 4, so neighbouring lines
        // differ and a record used for the wrong line is likely to change the plan.
        record.bars = 1 + i % 3;
        record.locks = { { 0, i % 2 == 0 ? -2 : 0 } };
        if (i % 4 == 0)
            record.lineFlow = "robot8";
        qo::song::writeLine(tree, i, record);
    }

    const auto request = qo::song::makeScoreRequest(tree, 120.0, 48000.0);
    ASSERT_EQ(request.song.lines.size(), static_cast<std::size_t>(qo::kMaxScoreLines));
    EXPECT_EQ(request.song.lines.back(), qo::song::readLine(tree, qo::kMaxScoreLines - 1));
    EXPECT_EQ(request.lyrics, lyrics);

    // A copy of the same request, differing only in its line records, so any difference between
    // the plans comes from the records past the limit.
    auto everyRecord = request;
    everyRecord.song.lines.clear();
    for (int i = 0; i < 140; ++i)
        everyRecord.song.lines.push_back(qo::song::readLine(tree, i));
    const qo::LineRenderer renderer(PluginProcessor::sharedLyrics(), qo::VoiceRegistry::shared());
    const auto plan = renderer.plan(request, {});
    const auto planOfEveryRecord = renderer.plan(everyRecord, {});
    // Both plans are dereferenced below, so the test has to stop here if either is missing.
    ASSERT_TRUE(plan && planOfEveryRecord);
    EXPECT_EQ(plan->lines.size(), static_cast<std::size_t>(qo::kMaxScoreLines));
    EXPECT_EQ(planOutline(*plan), planOutline(*planOfEveryRecord));
}

// A feel of 1e300 or a host tempo of 0.01 bpm once overflowed the phone
// timing or grew a render past the machine's memory: every number is held
// to its range where the request is built, the tempo by the players' rule.
TEST(SongTree, ScoreRequestHoldsEveryNumberToItsRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double bpm, feel, gate;
        double wantBpm, wantFeel, wantGate;
    };
    // A tempo is not simply clamped. Values of 0.01, 0.5 and infinity are replaced by 120, while
    // 1.5 is raised to kMinTempo and 1e300 lowered to kMaxTempo. Feel is held between 0 and 1,
    // with not-a-number becoming 0. No case has a gate of 0, since that would count as unset and
    // fail the has_value check.
    for (const auto& c : { Case { "ordinary", 97.0, 0.25, 0.7, 97.0, 0.25, 0.7 },
                           Case { "huge feel and gate", 120.0, 1e300, 1e300, 120.0, 1.0, 1.0 },
                           Case { "negative feel", 120.0, -3.0, 0.5, 120.0, 0.0, 0.5 },
                           Case { "not-a-number feel", 120.0, nan, 0.5, 120.0, 0.0, 0.5 },
                           Case { "hundredth of a bpm", 0.01, 0.0, 0.5, 120.0, 0.0, 0.5 },
                           Case { "half a bpm", 0.5, 0.0, 0.5, 120.0, 0.0, 0.5 },
                           Case { "just above one bpm", 1.5, 0.0, 0.5, qo::kMinTempo, 0.0, 0.5 },
                           Case { "absurdly fast", 1e300, 0.0, 0.5, qo::kMaxTempo, 0.0, 0.5 },
                           Case { "infinite tempo", inf, 0.0, 0.5, 120.0, 0.0, 0.5 } }) {
        auto tree = qo::song::create();
        tree.setProperty(ids::feel, c.feel, nullptr);
        tree.setProperty(ids::gate, c.gate, nullptr);
        const auto request = qo::song::makeScoreRequest(tree, c.bpm, 48000.0);
        // Exact comparison of doubles works here because each expected value is either passed
        // through unchanged or replaced by a constant.
        EXPECT_EQ(request.bpm, c.wantBpm) << c.name;
        EXPECT_EQ(request.song.tempo, c.wantBpm) << c.name;
        EXPECT_EQ(request.bpm, qo::playableTempo(c.bpm)) << c.name; // the players' rule
        EXPECT_EQ(request.song.feel, c.wantFeel) << c.name;
        ASSERT_TRUE(request.song.gate.has_value()) << c.name;
        EXPECT_EQ(*request.song.gate, c.wantGate) << c.name;
    }
}

TEST(SongTree, ClearBarsAndLocksLeavesTheRest)
{
    auto tree = qo::song::create();
    auto record = qo::song::readLine(tree, 2);
    record.bars = 3;
    record.locks = { { 0, 1 } };
    record.holds = { { 0, 2 } };
    qo::song::writeLine(tree, 2, record);
    // Takes the whole tree, not a line index. The holds set on the same record show that only bars
    // and locks are cleared.
    qo::song::clearBarsAndLocks(tree);
    const auto after = qo::song::readLine(tree, 2);
    EXPECT_FALSE(after.bars.has_value());
    EXPECT_TRUE(after.locks.empty());
    EXPECT_EQ(after.holds, record.holds);
}

} // namespace
