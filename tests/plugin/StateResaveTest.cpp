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
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>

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

/// The state as it is saved once the host has played keys and moved the
/// level: a full key memory and the level, each number in its longest text.
juce::MemoryBlock afterPlaying(const juce::MemoryBlock& saved)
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
    for (auto* child : xml->getChildWithTagNameIterator("Parameters"))
        for (auto* parameter : child->getChildIterator())
            if (parameter->getStringAttribute("id") == "level")
                parameter->setAttribute("value", kLongestNumber);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*xml, blob);
    return blob;
}

/// Loads the state into a processor that holds a song of its own, and
/// tells whether it was accepted. A state refused leaves the song as it was.
/// One accepted saves to a state within every limit that loads into another
/// processor as the same song and saves again to the same bytes; and so
/// does it once the host has played and moved the level.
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

    const auto saved = saveState(first);
    const auto shape = qo::state::inspectXml(textOf(saved));
    EXPECT_TRUE(qo::state::withinLimits(shape))
        << shape.elements << " elements, " << shape.attributes << " attributes (" << shape.mostAttributes
        << " on one), " << shape.names << " names, depth " << shape.depth;
    EXPECT_LE(saved.getSize(), qo::state::kMaxStateBytes);

    PluginProcessor second;
    load(second, saved);
    EXPECT_TRUE(sameSong(first, second)) << "the saved song loads as another song, or is refused";
    EXPECT_TRUE(saveState(second) == saved) << "saving the loaded song again gives other bytes";

    PluginProcessor third;
    third.getSong().setProperty(ids::lyrics, kSongBefore, nullptr);
    load(third, afterPlaying(saved));
    EXPECT_NE(third.getSong()[ids::lyrics].toString(), kSongBefore)
        << "refused once the host has played keys and moved the level";
    return true;
}

// The states of the report: each loads, or is refused, and nothing between.
struct ReportedState {
    const char* name;
    std::function<std::string()> text;
    bool loads;
    bool heavy;
};

void PrintTo(const ReportedState& state, std::ostream* out) { *out << state.name; }

class ReportedStates : public ::testing::TestWithParam<ReportedState> {};

TEST_P(ReportedStates, LoadWithinTheLyricsBoxAndSaveAgainOrAreRefused)
{
    if (GetParam().heavy && !kHeavyStatesRun)
        GTEST_SKIP() << "a heavy state";
    const auto state = wrapText(GetParam().text());
    EXPECT_EQ(acceptedAndSavedAgain(state), GetParam().loads);
    if (GetParam().loads) {
        PluginProcessor p;
        load(p, state);
        EXPECT_EQ(p.getSong()[ids::lyrics].toString().length(), qo::song::kMaxLyricsCharacters);
    }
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

std::vector<ReportedState> reportedStates()
{
    constexpr int kLines = qo::song::kMaxSongLines;
    return {
        { "OneLineThenElevenMillionLineFeeds",
          [] { return "<Quorvane lyrics=\"one line" + repeatedText("\n", 11000000) + "\"/>"; }, true, true },
        { "RawCjkLinesWithoutRecords",
          [] {
              const auto line = [](int) { return repeatedText("\xE4\xB8\x80", 100); };
              return "<Quorvane lyrics=\"" + lyricsOf(kLines, line, "\n") + "\"/>";
          },
          true, true },
        { "LongLinesJoinedByReferences",
          [] {
              const auto line = [](int) { return repeatedText("a", 520); };
              return "<Quorvane lyrics=\"" + lyricsOf(kLines, line, "&#10;") + "\"/>";
          },
          true, true },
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
    };
}

INSTANTIATE_TEST_SUITE_P(Blobs, ReportedStates, ::testing::ValuesIn(reportedStates()),
                         [](const auto& info) { return std::string(info.param.name); });

// Hostile states near every limit, drawn from fixed seeds: as many lines
// as a song may have or a few, lyrics that fill the box or pass it, raw
// line feeds and raw text beyond ASCII or references, line records with
// settings and attributes of a later release, unknown elements nested
// anywhere, names up to the most, a key memory, parameter stores, and (in
// the heavy ones) a title that brings the saved state to its most bytes.
// Whatever loads saves again.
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
        switch (below(4)) {
        case 0: break;
        case 1: body += "<Parameters><PARAM id=\"level\" value=\"-12.5\"/></Parameters>"; break;
        case 2:
            body += "<Parameters><PARAM id=\"level\" value=\"-30\"/></Parameters>"
                    "<Parameters><PARAM id=\"level\" value=\"-6\"/></Parameters>";
            break;
        default: body += "<Parameters later=\"1\"><Later/><PARAM id=\"level\"/></Parameters>"; break;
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
