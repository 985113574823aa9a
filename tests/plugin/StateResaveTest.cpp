// A state the plug-in accepts always saves to one it accepts again: the
// song it loads is held to what the lyrics box holds, and a state whose song
// would save past the state's limits (with what the plug-in adds: defaults,
// line records, a full key memory, the parameters) is refused at once, with
// the song left as it was, rather than lost at the next load.
#include "ProcessorFixture.h"
#include "SongStates.h"
#include "../state/StateFixtures.h"

#include "plugin/StateText.h"
#include "plugin/StateTree.h"
#include "plugin/StateXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

constexpr const char* kSongBefore = "The song before";
// The longest texts of a key and of a double.
constexpr const char* kLongestKey = "-2147483648";
constexpr const char* kLongestNumber = "-0.00001234567890123457";

// Heavy states (megabytes, each read and written a few times) are left to
// the builds without ThreadSanitizer, under which they take minutes and
// meet no other thread; the sanitised build loads the lighter ones.
#if defined(__SANITIZE_THREAD__)
constexpr bool kHeavyStatesRun = false;
#else
constexpr bool kHeavyStatesRun = true;
#endif
constexpr std::size_t kHeavyStateBytes = std::size_t { 1 } << 20;

void load(PluginProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

std::string_view textOf(const juce::MemoryBlock& blob)
{
    return { static_cast<const char*>(blob.getData()) + 8, blob.getSize() - 9 };
}

bool sameSong(PluginProcessor& a, PluginProcessor& b)
{
    juce::MemoryBlock x, y;
    qo::state::writeState(a.getSong(), x);
    qo::state::writeState(b.getSong(), y);
    return x == y;
}

/// The state as it is saved once the host has played keys and, unless told
/// otherwise, moved the level: a full key memory and the level, each number
/// in its longest text. The level is in the parameter store's tree, the last
/// "Parameters", on its last child whose "id" is "level": the one the store
/// writes. Until the level moves, the store keeps the text it loaded.
enum class Level { Moved, AsSaved };

juce::MemoryBlock afterPlaying(const juce::MemoryBlock& saved, Level moved = Level::Moved)
{
    auto xml = qo::state::readStateXml(saved.getData(), static_cast<int>(saved.getSize()));
    if (xml == nullptr)
        return {};
    if (auto* memory = xml->getChildByName("Memory")) {
        memory->deleteAllChildElements();
        for (int i = 0; i < PluginProcessor::kMemorySize; ++i) {
            auto* note = memory->createNewChildElement("Note");
            note->setAttribute("key", kLongestKey);
            note->setAttribute("start", kLongestNumber);
            note->setAttribute("end", kLongestNumber);
        }
    }
    juce::XmlElement* store = nullptr;
    for (auto* child : xml->getChildWithTagNameIterator("Parameters"))
        store = child;
    juce::XmlElement* level = nullptr;
    if (store != nullptr)
        for (auto* parameter : store->getChildIterator())
            if (parameter->getStringAttribute("id") == "level")
                level = parameter;
    if (level != nullptr && moved == Level::Moved)
        level->setAttribute("value", kLongestNumber);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*xml, blob);
    return blob;
}

juce::RangedAudioParameter& levelOf(PluginProcessor& p) { return *p.getParameterState().getParameter("level"); }

/// The text the parameter store writes the level in: on the last child of
/// its tree whose "id" is "level".
juce::String levelText(PluginProcessor& p)
{
    const auto store = p.getParameterState().copyState();
    juce::String text;
    for (const auto& child : store)
        if (child["id"].toString() == "level")
            text = child["value"].toString();
    return text;
}

/// Levels a host may automate to, as the parameter's own values (0 to 1):
/// the one written in the longest text, both ends of the range and back to
/// the default.
const std::vector<float>& automatedLevels()
{
    static const std::vector<float> levels = [] {
        PluginProcessor p;
        auto& level = levelOf(p);
        float longest = 0.0f;
        int longestLength = -1;
        for (int step = 0; step <= 660; ++step) {
            const float value = level.convertTo0to1(-60.0f + 0.1f * static_cast<float>(step));
            level.setValueNotifyingHost(value);
            if (const int length = levelText(p).length(); length > longestLength) {
                longest = value;
                longestLength = length;
            }
        }
        return std::vector<float> { longest, 0.0f, 1.0f, level.convertTo0to1(0.0f) };
    }();
    return levels;
}

/// Loads the state into a processor that holds a song of its own, and
/// tells whether it was accepted. A state refused leaves the song as it was.
/// One accepted gives the host a level that is a number, and saves to a
/// state within every limit that loads into another processor as the same
/// song at the same level and saves again to the same bytes; it loads
/// once the host has played keys, with the level moved or not; and each
/// save after the host automates the level loads into a fresh processor as
/// saved.
bool acceptedAndSavedAgain(const juce::MemoryBlock& state)
{
    PluginProcessor first;
    first.getSong().setProperty(ids::lyrics, kSongBefore, nullptr);
    const auto before = saveState(first);
    load(first, state);
    if (first.getSong()[ids::lyrics].toString() == kSongBefore) {
        EXPECT_TRUE(saveState(first) == before) << "a refused state changed the song";
        return false;
    }

    EXPECT_TRUE(std::isfinite(levelOf(first).getValue())) << "the host reads the level as " << levelText(first);
    const auto saved = saveState(first);
    const auto shape = qo::state::inspectXml(textOf(saved));
    EXPECT_TRUE(qo::state::withinLimits(shape))
        << shape.elements << " elements, " << shape.attributes << " attributes (" << shape.mostAttributes
        << " on one), " << shape.names << " names, depth " << shape.depth;
    EXPECT_LE(saved.getSize(), qo::state::kMaxStateBytes);

    PluginProcessor second;
    load(second, saved);
    EXPECT_TRUE(sameSong(first, second)) << "the saved song loads as another song, or is refused";
    EXPECT_EQ(levelOf(second).getValue(), levelOf(first).getValue()) << "the saved level loads as another";
    EXPECT_TRUE(saveState(second) == saved) << "saving the loaded song again gives other bytes";

    for (const auto level : { Level::Moved, Level::AsSaved }) {
        PluginProcessor third;
        third.getSong().setProperty(ids::lyrics, kSongBefore, nullptr);
        load(third, afterPlaying(saved, level));
        EXPECT_NE(third.getSong()[ids::lyrics].toString(), kSongBefore)
            << "refused once the host has played keys" << (level == Level::Moved ? " and moved the level" : "");
    }

    // The host automates the level and saves: the store writes it into the
    // element it keeps for it, and another processor loads every such save
    // as saved.
    for (const float level : automatedLevels()) {
        levelOf(first).setValueNotifyingHost(level);
        const auto automated = saveState(first);
        PluginProcessor fresh;
        fresh.getSong().setProperty(ids::lyrics, kSongBefore, nullptr);
        load(fresh, automated);
        const auto text = levelText(first);
        EXPECT_TRUE(sameSong(first, fresh)) << "with the level at " << text << ", the save is refused or another song";
        EXPECT_EQ(levelOf(fresh).getValue(), levelOf(first).getValue()) << "with the level at " << text;
        EXPECT_TRUE(saveState(fresh) == automated) << "with the level at " << text << ", saved again as other bytes";
    }
    return true;
}

// The states of the reports: each loads, or is refused, and nothing between.
struct ReportedState {
    const char* name;
    std::function<std::string()> text;
    bool loads;
    bool heavy;
    /// What else holds once the state has loaded.
    std::function<void(PluginProcessor&)> loaded = {};
};

void PrintTo(const ReportedState& state, std::ostream* out) { *out << state.name; }

class ReportedStates : public ::testing::TestWithParam<ReportedState> {};

TEST_P(ReportedStates, LoadAndSaveAgainOrAreRefused)
{
    if (GetParam().heavy && !kHeavyStatesRun)
        GTEST_SKIP() << "a heavy state";
    const auto state = wrapText(GetParam().text());
    EXPECT_EQ(acceptedAndSavedAgain(state), GetParam().loads);
    if (GetParam().loads && GetParam().loaded) {
        PluginProcessor p;
        load(p, state);
        GetParam().loaded(p);
    }
}

void fillsTheLyricsBox(PluginProcessor& p)
{
    EXPECT_EQ(p.getSong()[ids::lyrics].toString().length(), qo::song::kMaxLyricsCharacters);
}

/// Lyrics of `lines` lines made by `line`, joined by `feed`.
std::string lyricsOf(int lines, const std::function<std::string(int)>& line, std::string_view feed)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += (i > 0 ? std::string(feed) : std::string()) + line(i);
    return text;
}

std::string numbered(int i) { return std::to_string(i); }

/// A state whose level element carries `unknown` attributes of a later
/// release beside its "id", and no value yet.
std::string levelWithUnknownAttributes(int unknown)
{
    std::string text = "<Quorvane><Parameters><PARAM id=\"level\"";
    for (int i = 0; i < unknown; ++i)
        text += " later" + std::to_string(i) + "=\"\"";
    return text + "/></Parameters></Quorvane>";
}

/// The most unknown elements a one-line song with an empty parameter store
/// may carry: the state's most elements less the root, "Memory", "Lines",
/// the line's record, "Parameters", the level's element the store adds and
/// a full key memory.
constexpr int kMostUnknownElements = static_cast<int>(qo::state::kMaxStateElements) - 6 - PluginProcessor::kMemorySize;

std::string unknownElementsThenEmptyParameters(int elements)
{
    return "<Quorvane lyrics=\"a line\">" + repeatedText("<Later/>", elements) + "<Parameters/></Quorvane>";
}

/// A state of an unknown attribute of that many letters beside the level's
/// element, which has these attributes after its "id".
std::string unknownAttributeOfLetters(std::size_t letters, std::string_view level)
{
    return "<Quorvane later=\"" + std::string(letters, 'a') + "\"><Parameters><PARAM id=\"level\"" + std::string(level)
           + "/></Parameters></Quorvane>";
}

/// The most letters that attribute may have: then the state saved with a
/// full key memory, the level moved or not, is at most as long as a state
/// may be.
std::size_t mostLetters(std::string_view level)
{
    PluginProcessor p;
    load(p, wrapText(unknownAttributeOfLetters(0, level)));
    const auto saved = saveState(p);
    const auto longest = std::max(afterPlaying(saved).getSize(), afterPlaying(saved, Level::AsSaved).getSize());
    return qo::state::kMaxStateBytes - longest;
}

/// A level's element without a value yet, and one with a value whose text,
/// longer than any the store writes, stays until the level moves.
constexpr std::string_view kNoValue = "";
const std::string kLongValue = " value=\"0." + std::string(40, '0') + "\"";

std::string atTheByteBound(std::string_view level, std::size_t over)
{
    return unknownAttributeOfLetters(mostLetters(level) + over, level);
}

/// Notes that no played key can leave, beside two that one can: a beat
/// that is not a number or is infinite, or past what a save writes back,
/// and keys that are no MIDI key (one of them 2^32 + 60, which the
/// framework's reading of an int wraps onto key 60).
constexpr const char* kNonsenseNotes = "<Quorvane lyrics=\"a line\"><Memory>"
                                       "<Note key=\"60\" start=\"nan\" end=\"-1\"/>"
                                       "<Note key=\"-2147483648\" start=\"1\" end=\"2\"/>"
                                       "<Note key=\"40\" start=\"2.5\" end=\"3\"/>"
                                       "<Note key=\"61\" start=\"4\" end=\"inf\"/>"
                                       "<Note key=\"62\" start=\"-inf\" end=\"-1\"/>"
                                       "<Note key=\"63\" start=\"1.7976931348623157e308\" end=\"-1\"/>"
                                       "<Note key=\"128\" start=\"1\" end=\"2\"/>"
                                       "<Note key=\"4294967356\" start=\"1\" end=\"2\"/>"
                                       "<Note key=\"-1\" start=\"1\" end=\"2\"/>"
                                       "<Note/>"
                                       "</Memory></Quorvane>";

void loadsTheDefaultLevel(PluginProcessor& p)
{
    EXPECT_EQ(levelOf(p).getValue(), levelOf(p).getDefaultValue());
}

void keepsTheSensibleNotes(PluginProcessor& p)
{
    const auto memory = p.readMemory();
    ASSERT_EQ(memory.size(), 2u);
    EXPECT_EQ(memory[0].key, 40);
    EXPECT_EQ(memory[0].start, 2.5);
    EXPECT_EQ(memory[0].end, 3.0);
    // Attributes that are missing read as 0.
    EXPECT_EQ(memory[1].key, 0);
    EXPECT_EQ(memory[1].start, 0.0);
    EXPECT_EQ(memory[1].end, 0.0);
}

std::vector<ReportedState> reportedStates()
{
    constexpr int kLines = qo::song::kMaxSongLines;
    return {
        { "OneLineThenElevenMillionLineFeeds",
          [] { return "<Quorvane lyrics=\"one line" + repeatedText("\n", 11000000) + "\"/>"; }, true, true,
          fillsTheLyricsBox },
        { "RawCjkLinesWithoutRecords",
          [] {
              const auto line = [](int) { return repeatedText("\xE4\xB8\x80", 100); };
              return "<Quorvane lyrics=\"" + lyricsOf(kLines, line, "\n") + "\"/>";
          },
          true, true, fillsTheLyricsBox },
        { "LongLinesJoinedByReferences",
          [] {
              const auto line = [](int) { return repeatedText("a", 520); };
              return "<Quorvane lyrics=\"" + lyricsOf(kLines, line, "&#10;") + "\"/>";
          },
          true, true, fillsTheLyricsBox },
        { "ThousandUnknownElementsBesideTheMostLines",
          [] {
              return "<Quorvane lyrics=\"" + lyricsOf(kLines, numbered, "\n") + "\">" + repeatedText("<Later/>", 1000)
                     + "</Quorvane>";
          },
          false, false },
        { "TheMostNames",
          [] {
              std::string text = "<Quorvane lyrics=\"a line\">";
              for (int i = 0; i < 254; ++i)
                  text += "<n" + std::to_string(i) + "/>";
              return text + "</Quorvane>";
          },
          false, false },
        { "FullRecordsUnknownAttributesAndNoDefaults",
          [] {
              std::string text = "<Quorvane lyrics=\"" + lyricsOf(kLines, numbered, "\n") + "\"><Lines>";
              for (int i = 0; i < kLines; ++i) {
                  text += "<Line text=\"" + numbered(i)
                          + "\" lineFlow=\"f\" bars=\"2\" locks=\"0:1\" notes=\"0:1\" stutters=\"0:1\" holds=\"0:1\"";
                  text += i < 9990 ? " later=\"\"/>" : "/>";
              }
              return text + "</Lines></Quorvane>";
          },
          false, false },
        // The parameter store writes the level into the element it finds
        // for it, adding a value once the level moves: 65 attributes, one
        // past the most.
        { "LevelElementWithSixtyTwoUnknownAttributes", [] { return levelWithUnknownAttributes(62); }, true, false },
        { "LevelElementWithSixtyThreeUnknownAttributes", [] { return levelWithUnknownAttributes(63); }, false,
          false },
        // The store adds the level's element to an empty store, once.
        { "EmptyParametersAfterTheMostUnknownElements",
          [] { return unknownElementsThenEmptyParameters(kMostUnknownElements); }, true, false },
        { "EmptyParametersAfterOneUnknownElementMore",
          [] { return unknownElementsThenEmptyParameters(kMostUnknownElements + 1); }, false, false },
        // The level's element is counted once, with the longer of its
        // texts before and after the level moves.
        { "UnknownAttributeAtTheByteBound", [] { return atTheByteBound(kNoValue, 0); }, true, true },
        { "UnknownAttributeOneByteOverTheBound", [] { return atTheByteBound(kNoValue, 1); }, false, true },
        { "LongLevelTextAtTheByteBound", [] { return atTheByteBound(kLongValue, 0); }, true, true },
        { "LongLevelTextOneByteOverTheBound", [] { return atTheByteBound(kLongValue, 1); }, false, true },
        { "NonsenseKeyMemoryNotes", [] { return std::string(kNonsenseNotes); }, true, false, keepsTheSensibleNotes },
        // A level that is not a number loads as the default.
        { "LevelNotANumber",
          [] {
              return std::string("<Quorvane lyrics=\"a line\"><Parameters><PARAM id=\"level\" value=\"nan\"/>"
                                 "</Parameters></Quorvane>");
          },
          true, false, loadsTheDefaultLevel },
    };
}

INSTANTIATE_TEST_SUITE_P(Blobs, ReportedStates, ::testing::ValuesIn(reportedStates()),
                         [](const auto& info) { return std::string(info.param.name); });

// Hostile states near every limit, drawn from fixed seeds: as many lines
// as a song may have or a few, lyrics that fill the box or pass it, raw
// line feeds and raw text beyond ASCII or references, line records with
// settings and attributes of a later release, unknown elements nested
// anywhere, names up to the most, a key memory, parameter stores (with
// levels that are not a finite number among them), and (in the heavy ones)
// a title that brings the saved state to its most bytes. Whatever loads
// saves again.
class StateMaker {
public:
    explicit StateMaker(unsigned seed) : random(seed) {}

    std::size_t below(std::size_t n) { return n == 0 ? 0 : random() % n; }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
    std::size_t near(std::size_t target, std::size_t spread)
    {
        return target + below(2 * spread + 1) - std::min(target, spread);
    }

    /// A state that comes near one limit, the one a seed picks, or near
    /// the most bytes when a title is given.
    std::string state(std::size_t titleLineFeeds = 0)
    {
        enum Near { kNames, kRootAttributes, kAttributes, kElements, kLinesAndCharacters, kNothing };
        const auto nearest = titleLineFeeds > 0 ? kNothing : static_cast<Near>(below(kNothing + 1));
        names = nearest == kNames ? near(qo::state::kMaxStateNames - 36, 4) : 64 + below(20);
        const bool most = nearest == kLinesAndCharacters || nearest == kAttributes || nearest == kElements;
        const std::size_t lines = most ? near(qo::song::kMaxSongLines, 40) : 1 + below(40);
        // Characters per line: to fill the lyrics box, or a few.
        const std::size_t fill = qo::song::kMaxLyricsCharacters / lines;
        const std::size_t perLine = chance(50) ? near(std::max<std::size_t>(fill, 2), 2) : 1 + below(20);
        const int kind = static_cast<int>(below(5));
        const std::string feed = chance(30) ? "&#10;" : chance(50) ? "\n" : "\n\n \r\n";

        std::vector<std::string> texts;
        std::string lyrics;
        for (std::size_t i = 0; i < lines; ++i) {
            texts.push_back(lineText(i, perLine, kind));
            lyrics += (i > 0 ? feed : std::string()) + texts.back();
        }

        std::string root = "<Quorvane";
        if (titleLineFeeds > 0)
            root += " title=\"" + std::string(titleLineFeeds, '\n') + "\"";
        root += chance(50) ? " lyrics=\"" + lyrics + "\"" : " lyrics='" + lyrics + "'";
        // Attributes of a later release on the root, up to the most on one
        // element with the defaults the plug-in adds.
        const std::size_t rootExtras = nearest == kRootAttributes ? near(64 - 15, 3) : below(4);
        for (std::size_t i = 0, first = below(names); i < rootExtras; ++i)
            root += " " + name(first + i) + "=\"" + std::to_string(i) + "\"";
        root += ">";

        std::string body;
        const int records = static_cast<int>(below(3)); // none, all, every other
        // Unknown attributes near what is left of the most after the line
        // records, their settings and a full memory.
        const bool settings = chance(50);
        const std::size_t recordAttributes = lines * (settings ? 7 : 1);
        const std::size_t attributeRoom = qo::state::kMaxStateAttributes - std::min<std::size_t>(
            qo::state::kMaxStateAttributes, recordAttributes + 3 * PluginProcessor::kMemorySize + 20);
        std::size_t unknownAttributes = nearest == kAttributes ? near(attributeRoom, 30) : below(50);
        if (records > 0) {
            body += "<Lines>";
            for (std::size_t i = 0; i < lines; i += static_cast<std::size_t>(records)) {
                body += "<Line text=\"" + texts[i] + "\"";
                if (settings)
                    body += " lineFlow=\"" + lineText(i, 3, kind) + "\" bars=\"64\" locks=\"0:-1000 15:1015\""
                            + " notes=\"3:-127\" stutters=\"1:16\" holds=\"2:9\"";
                const std::size_t extras = std::min<std::size_t>(unknownAttributes, 50);
                for (std::size_t a = 0, first = below(names); a < extras; ++a)
                    body += " " + name(first + a) + "=\"\"";
                unknownAttributes -= extras;
                body += chance(2) ? "><Later a=\"1\"><Later/></Later></Line>" : "/>";
            }
            body += "</Lines>";
        }
        // Unknown elements near what is left of the most, beside the
        // records and a full memory, some nested as deep as a state may go.
        const std::size_t elementRoom = qo::state::kMaxStateElements
                                        - std::min<std::size_t>(qo::state::kMaxStateElements,
                                                                lines + PluginProcessor::kMemorySize + 6);
        std::size_t unknownElements = nearest == kElements ? near(elementRoom, 20) : below(30);
        while (unknownElements > 0) {
            const std::size_t depth = std::min<std::size_t>(unknownElements, 1 + below(7));
            std::string open, close;
            for (std::size_t d = 0; d < depth; ++d) {
                const std::string element = name(below(names));
                std::string attributes;
                for (std::size_t a = std::min<std::size_t>(unknownAttributes, below(3)), first = below(names); a > 0;
                     --a, --unknownAttributes)
                    attributes += " " + name(first + a) + "=\"x\"";
                open += "<" + element + attributes + ">";
                close = "</" + element + ">" + close;
            }
            body += open + close;
            unknownElements -= depth;
        }
        if (chance(30)) {
            body += "<Memory>";
            for (std::size_t i = below(600); i > 0; --i)
                body += "<Note key=\"" + std::to_string(below(128)) + "\" start=\"" + std::to_string(i)
                        + ".123456789\" end=\"-1\"/>";
            body += "</Memory>";
        }
        switch (below(7)) {
        case 0: break;
        // A level, or one of a hand-made state that is not a finite number.
        case 1: {
            constexpr const char* kLevels[] = { "-12.5", "1e999", "nan", " +inf", "-Infinity", "-NaN" };
            body += std::string("<Parameters><PARAM id=\"level\" value=\"") + kLevels[below(std::size(kLevels))]
                    + "\"/></Parameters>";
            break;
        }
        case 2:
            body += "<Parameters><PARAM id=\"level\" value=\"-30\"/></Parameters>"
                    "<Parameters><PARAM id=\"level\" value=\"-6\"/></Parameters>";
            break;
        case 3: body += "<Parameters later=\"1\"><Later/><PARAM id=\"level\"/></Parameters>"; break;
        // A store without the level's element, which the store then adds.
        case 4: body += "<Parameters/>"; break;
        // The level's element near the most attributes on one element, with
        // or without its value.
        case 5: {
            body += "<Parameters><PARAM id=\"level\"";
            if (chance(50))
                body += " value=\"-3\"";
            for (std::size_t a = near(61, 2), first = below(names); a > 0; --a)
                body += " " + name(first + a) + "=\"\"";
            body += "/></Parameters>";
            break;
        }
        // The store writes into the last child whose "id" is "level", of
        // whatever type.
        default:
            body += "<Parameters><PARAM id=\"level\" value=\"-6\"/><Later id=\"level\" " + name(below(names))
                    + "=\"\"/></Parameters>";
            break;
        }
        return root + body + "</Quorvane>";
    }

private:
    std::mt19937 random;
    std::size_t names = 0;

    // Names of a later release, one pool for elements and attributes; the
    // attributes of one element take consecutive ones, so none repeats.
    std::string name(std::size_t i) const { return "n" + std::to_string(i % names); }

    // A non-blank line: ASCII letters, raw CJK, raw characters of four
    // bytes, references, or the characters the writer names.
    std::string lineText(std::size_t i, std::size_t length, int kind)
    {
        std::string text = "L";
        for (std::size_t c = 1; c < length; ++c) {
            switch (kind) {
            case 0: text += static_cast<char>('a' + (i + c) % 26); break;
            case 1: text += "\xE4\xB8\x80"; break;
            case 2: text += "\xF4\x8F\xBF\xBF"; break;
            case 3: text += c % 2 == 0 ? "&#1114111;" : "&#9;"; break;
            default: text += c % 3 == 0 ? "&quot;" : c % 3 == 1 ? "&amp;" : "`"; break;
            }
        }
        return text;
    }
};

struct Seed {
    unsigned seed;
    bool heavy;
};

void PrintTo(const Seed& seed, std::ostream* out) { *out << seed.seed; }

class HostileResaves : public ::testing::TestWithParam<std::vector<Seed>> {};

TEST_P(HostileResaves, WhateverLoadsSavesAgain)
{
    int accepted = 0;
    int refused = 0;
    for (const Seed& seed : GetParam()) {
        if (seed.heavy && !kHeavyStatesRun)
            GTEST_SKIP() << "heavy states";
        StateMaker maker(seed.seed);
        std::size_t title = 0;
        if (seed.heavy) {
            // A title of raw line feeds, each written as five bytes, that
            // brings the state saved after playing near its most bytes.
            StateMaker probe(seed.seed);
            PluginProcessor p;
            load(p, wrapText(probe.state()));
            const auto played = afterPlaying(saveState(p));
            const std::size_t room = qo::state::kMaxStateBytes - std::min(qo::state::kMaxStateBytes, played.getSize());
            title = probe.near(room / 5, 12);
        }
        const std::string state = maker.state(title);
        if (state.size() > kHeavyStateBytes && !kHeavyStatesRun)
            continue;
        SCOPED_TRACE("seed " + std::to_string(seed.seed));
        (acceptedAndSavedAgain(wrapText(state)) ? accepted : refused) += 1;
        if (HasFailure())
            return;
    }
    std::printf("%d accepted, %d refused\n", accepted, refused);
    EXPECT_GT(accepted, 0);
}

std::vector<Seed> seeds(unsigned first, unsigned count, bool heavy)
{
    std::vector<Seed> list;
    for (unsigned s = first; s < first + count; ++s)
        list.push_back({ s, heavy });
    return list;
}

INSTANTIATE_TEST_SUITE_P(Seeds, HostileResaves,
                         ::testing::Values(seeds(1, 40, false), seeds(1001, 4, true)),
                         [](const auto& info) { return info.index == 0 ? std::string("Moderate") : "Heavy"; });

} // namespace
