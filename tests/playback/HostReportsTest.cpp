// Only what the host reports moves the transport, whatever the host: one
// that reports exactly and labels each block at its MIDI (most hosts), and
// one that reports as Ardour 7.3 does (a ramp's start tempo, beats rounded
// to 1/1920, blocks labelled at their output). Every line is judged against
// the tempo map's own sample for its bar line: within 0.5 ms once the clock
// has seen 0.75 s of the host, within 10 ms before, and never on another
// bar.
//
// - A loop at 120 bpm whose end the host may or may not split a block at,
//   with a stanza held across the loop's start and sent again at each wrap:
//   every pass resumes the stanza with the line for the loop's first bar.
// - A key just after a bar line, right after playback starts, waits for the
//   next bar line; a key on it plays on it.
// - Blocks of a few samples, or of random lengths, at a ramp's start, and a
//   sample position that never moves, let go of no held key.
// - A tempo change in the latency before a keyed bar line leaves the line
//   on that bar.
// - Through ramps, lines land and held lines stay where the map puts them,
//   and held voices are moved only as far and as often as that needs.

#include "playback/TempoMapHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qo::test {
namespace {

/// 0.5 ms at 48 kHz: where a line must land, and a held line stay, once the
/// clock has seen the host for 0.75 s.
constexpr double kOnTheSample = 24.0;
/// 10 ms: where it must land before that, on its own bar.
constexpr double kEarlyReach = 480.0;
constexpr double kMeasuredAfterSeconds = 0.75;

/// How a host reports each block.
struct Reports {
    const char* name;
    bool ardour;   ///< a ramp's start tempo, beats rounded to 1/1920
    bool atOutput; ///< blocks labelled at their output, else at their MIDI
};
constexpr Reports kExact{"exact", false, false};
constexpr Reports kArdour{"ardour", true, true};
constexpr Reports kBothReports[] = {kExact, kArdour};

MapHostOptions reportingAs(const Reports& r)
{
    MapHostOptions o;
    o.ardour = r.ardour;
    o.labelsAtOutput = r.atOutput;
    return o;
}

/// The label where a host starts playback so that its MIDI starts at
/// `midiBeat`: there for a host that labels at its MIDI, one latency
/// earlier for one that labels at its output.
double startFor(const TempoMap& map, const Reports& r, double midiBeat)
{
    if (!r.atOutput)
        return midiBeat;
    return map.beatAt(std::round(map.timeAt(midiBeat)) - kLatency);
}

std::string blocksName(int32_t block)
{
    return block > 0 ? "blocksOf" + std::to_string(block) : std::string("randomBlocks");
}

/// Whether a line on `bar` is heard before the clock has seen the host for
/// 0.75 s since it started afresh at `fresh` (a timeline sample).
bool early(const TempoMap& map, double bar, double fresh)
{
    return map.timeAt(bar) - kLatency - fresh < kMeasuredAfterSeconds * kRate;
}

/// Every line of `lines` lands on its bar, within reach of the map's sample
/// for it, and stays there while it plays; no other line sounds; nothing is
/// louder than one take.
void expectLinesOnTheMap(const TempoMap& map, const MapRun& run, double fresh,
                         const std::vector<std::pair<int32_t, double>>& lines)
{
    for (const auto& [line, bar] : lines) {
        const Landing* l = landingOf(run, line, bar);
        ASSERT_NE(l, nullptr) << "line " << line << " on beat " << bar << ":" << describe(run);
        const double want = map.timeAt(bar);
        const double reach = early(map, bar, fresh) ? kEarlyReach : kOnTheSample;
        EXPECT_NEAR(l->at, want, reach) << "line " << line << " lands on beat " << bar;
        for (const auto& p : run.worstPlaces)
            if (p.line == line && std::fabs(p.bar - bar) < 0.01)
                EXPECT_NEAR(p.at, want, reach) << "line " << line << " on beat " << bar << " is held there";
    }
    EXPECT_EQ(run.landings.size(), lines.size()) << "no line on another bar:" << describe(run);
    const float loudest = *std::max_element(run.heard.begin(), run.heard.end());
    EXPECT_LE(loudest, kLevel * (1.0f + 1e-5f)) << "nothing stacks";
}

// ---------------------------------------------------------------------------
// Loops. 120 bpm, a loop over beats 8 to 12, blocks of 1,024; the stanza's
// key (lines 0 to 3) goes down on beat 4 and stays down. On the first pass
// line 0 plays on bar 4 and line 1 on bar 8. A host that sends the key again
// at each wrap (its off and its on at the MIDI's first sample after it)
// hands the player a key inside the span the key already played: the key
// memory resumes the stanza, with line 1 on bar 8 on every pass. Without the
// key sent again, the first wrap lets go of it, as a locate does, and
// nothing more plays. Unsplit, the wraps fall 256, 0, 768, 512 and 256
// samples into their blocks: one on a block's edge.

struct LoopCase {
    Reports reports;
    bool split;  ///< the host ends a block where its transport wraps
    bool resend; ///< and sends the held key again at each wrap
};

std::string loopName(const LoopCase& c)
{
    return std::string(c.reports.name) + (c.split ? "_splitAtLoopEnd" : "_notSplit")
           + (c.resend ? "_keySentAgain" : "_keyNotSentAgain");
}

void PrintTo(const LoopCase& c, std::ostream* os)
{
    *os << loopName(c);
}

class HostLoops : public ::testing::TestWithParam<LoopCase> {};

TEST_P(HostLoops, AKeySentAgainAtTheWrapResumesTheStanzaAndNoLineStartsOver)
{
    const auto& c = GetParam();
    const TempoMap map(kRate, {{0.0, 120.0, false}});
    const auto score = barLines();
    MapHostOptions o = reportingAs(c.reports);
    o.block = 1024;
    o.loop = HostLoop{8.0, 12.0, c.split, c.resend};
    constexpr int kPasses = 6;
    const MapRun run = playTempoMap(map, *score, {MapKey{36, 4.0, 1000.0}}, 12.0 + 4.0 * (kPasses - 1) + 1.0, o,
                                    kLatency);

    std::vector<std::vector<Landing>> byPass(kPasses + 1);
    for (const auto& s : run.starts)
        byPass[static_cast<size_t>(std::min(s.pass, kPasses))].push_back(s);
    auto describePass = [](const std::vector<Landing>& starts) {
        std::ostringstream s;
        for (const auto& l : starts)
            s << " line " << l.line << " on beat " << l.bar << " at " << l.at << ";";
        return s.str();
    };

    // The first pass: the stanza from bar 4.
    const auto& first = byPass[0];
    ASSERT_EQ(first.size(), 2u) << "pass 0:" << describePass(first);
    EXPECT_EQ(first[0].line, 0);
    EXPECT_DOUBLE_EQ(first[0].bar, 4.0);
    EXPECT_NEAR(first[0].at, map.timeAt(4.0), kOnTheSample);
    EXPECT_EQ(first[1].line, 1);
    EXPECT_DOUBLE_EQ(first[1].bar, 8.0);
    EXPECT_NEAR(first[1].at, map.timeAt(8.0), kOnTheSample);

    for (int pass = 1; pass < kPasses; ++pass) {
        const auto& starts = byPass[static_cast<size_t>(pass)];
        if (!c.resend) {
            EXPECT_TRUE(starts.empty()) << "pass " << pass << ", the key forgotten at the first wrap:"
                                        << describePass(starts);
            continue;
        }
        ASSERT_EQ(starts.size(), 1u) << "pass " << pass << ":" << describePass(starts);
        EXPECT_EQ(starts[0].line, 1) << "pass " << pass << ": the stanza resumes, not starts over:"
                                     << describePass(starts);
        EXPECT_DOUBLE_EQ(starts[0].bar, 8.0) << "pass " << pass;
        EXPECT_NEAR(starts[0].at, map.timeAt(8.0), kOnTheSample) << "pass " << pass;
    }
    EXPECT_EQ(run.releases, c.resend ? 0 : 1) << (c.resend ? "the key is let go only by its key-off"
                                                           : "the wrap forgets the held key once");
    const float loudest = *std::max_element(run.heard.begin(), run.heard.end());
    EXPECT_LE(loudest, kLevel * (1.0f + 1e-5f)) << "nothing stacks";
}

std::vector<LoopCase> loopCases()
{
    std::vector<LoopCase> cases;
    for (const auto& r : kBothReports)
        for (bool split : {true, false})
            for (bool resend : {true, false})
                cases.push_back({r, split, resend});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Host, HostLoops, ::testing::ValuesIn(loopCases()),
                         [](const auto& info) { return loopName(info.param); });

// ---------------------------------------------------------------------------
// A loop over beats 8 to 16 whose tempo steps or sets out on a ramp just
// before bar 12, the stanza's key down on beat 4 and sent again at each
// wrap (line 1 on bar 8 and line 2 on bar 12 in every pass). Ardour labels
// a block at its output, with the tempo at the label or a ramp's start
// tempo: the block in which bar 12 is heard is labelled before the change,
// and only the labels after bar 12 show it. Every pass plays the same map,
// so from the second on, line 2 lands on its sample. (The first pass is
// judged only to its bar: no clock can know the change in time there.)

struct ChangeInLoopCase {
    const char* name;
    std::vector<TempoMap::Point> map;
    int32_t block;
};

void PrintTo(const ChangeInLoopCase& c, std::ostream* os)
{
    *os << c.name << "_" << blocksName(c.block);
}

/// In a loop over 8 to 16 with the stanza's key held from bar 4, lines 1
/// and 2 start on bars 8 and 12, on their samples, in every pass after the
/// first.
void expectLoopsLinesFromTheSecondPassOn(const TempoMap& map, const MapRun& run, int passes)
{
    for (int pass = 1; pass < passes; ++pass)
        for (const auto& [line, bar] : {std::pair<int32_t, double>{1, 8.0}, {2, 12.0}}) {
            const auto found = std::find_if(run.starts.begin(), run.starts.end(), [&](const Landing& s) {
                return s.pass == pass && s.line == line && std::fabs(s.bar - bar) < 0.01;
            });
            ASSERT_NE(found, run.starts.end()) << "pass " << pass << ": line " << line << " on beat " << bar;
            EXPECT_NEAR(found->at, map.timeAt(bar), kOnTheSample)
                << "pass " << pass << ": line " << line << " on beat " << bar;
        }
}

class ALoopWithATempoChangeJustBeforeABar : public ::testing::TestWithParam<ChangeInLoopCase> {};

TEST_P(ALoopWithATempoChangeJustBeforeABar, PutsThatBarsLineOnItsSampleFromTheSecondPassOn)
{
    const auto& c = GetParam();
    const TempoMap map(kRate, c.map);
    const auto score = barLines();
    MapHostOptions o = reportingAs(kArdour);
    o.block = c.block;
    o.loop = HostLoop{8.0, 16.0, false, true};
    constexpr int kPasses = 5;
    // (The samples played as if the host did not loop: the first pass to
    // the loop's end and four more.)
    const double passSamples = map.timeAt(16.0) - map.timeAt(8.0);
    const MapRun run =
        playTempoMap(map, *score, {MapKey{36, 4.0, 1000.0}}, map.beatAt(map.timeAt(16.0) + kPasses * passSamples), o, kLatency);
    expectLoopsLinesFromTheSecondPassOn(map, run, kPasses);
    const float loudest = *std::max_element(run.heard.begin(), run.heard.end());
    EXPECT_LE(loudest, kLevel * (1.0f + 1e-5f)) << "nothing stacks";
}

std::vector<ChangeInLoopCase> changeInLoopCases()
{
    std::vector<ChangeInLoopCase> cases;
    for (int32_t block : {1000, 3000, 8192}) {
        cases.push_back({"stepUp", {{0.0, 120.0, false}, {11.995, 180.0, false}}, block});
        cases.push_back({"stepDown", {{0.0, 150.0, false}, {11.99, 100.0, false}}, block});
    }
    // Ramps reported by their start tempo: only the beats show them, and in
    // shorter blocks the clock measures them in time by itself.
    cases.push_back({"rampUp", {{0.0, 120.0, false}, {11.6, 120.0, true}, {15.0, 180.0, false}}, 8192});
    cases.push_back({"rampDown", {{0.0, 150.0, false}, {11.4, 150.0, true}, {15.0, 90.0, false}}, 8192});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Host, ALoopWithATempoChangeJustBeforeABar, ::testing::ValuesIn(changeInLoopCases()),
                         [](const auto& info) { return std::string(info.param.name) + "_" + blocksName(info.param.block); });

// A loop over 8 to 16 whose tempo steps up a little under a latency before
// its end, so that Ardour's label before its wrap still lies before the
// step: the clock's curve falls short of the loop's end, and it takes the
// label after the wrap, on the loop start, for a locate. The host sends the
// held key again at its wrap, a latency before that label (ahead of any
// wrap of the clock's, or on the first sample of a block in which the clock
// wraps later): that is the wrap, and the stanza resumes with lines 1 and 2
// on bars 8 and 12 on every pass.

struct TempoLeapCase {
    const char* name;
    std::vector<TempoMap::Point> map;
    bool split; ///< the host ends a block where its transport wraps
};

void PrintTo(const TempoLeapCase& c, std::ostream* os)
{
    *os << c.name;
}

class ALoopWhoseTempoLeapsJustBeforeItsEnd : public ::testing::TestWithParam<TempoLeapCase> {};

TEST_P(ALoopWhoseTempoLeapsJustBeforeItsEnd, ResumesTheStanzaOnEveryPass)
{
    const auto& c = GetParam();
    const TempoMap map(kRate, c.map);
    const auto score = barLines();
    MapHostOptions o = reportingAs(kArdour);
    o.block = 8192;
    o.loop = HostLoop{8.0, 16.0, c.split, true};
    constexpr int kPasses = 4;
    const double passSamples = map.timeAt(16.0) - map.timeAt(8.0);
    const MapRun run = playTempoMap(map, *score, {MapKey{36, 4.0, 1000.0}},
                                    map.beatAt(map.timeAt(16.0) + kPasses * passSamples), o, kLatency);
    expectLoopsLinesFromTheSecondPassOn(map, run, kPasses);
}

INSTANTIATE_TEST_SUITE_P(
    Host, ALoopWhoseTempoLeapsJustBeforeItsEnd,
    ::testing::Values(TempoLeapCase{"from60To204_splitAtLoopEnd", {{0.0, 60.0, false}, {15.51, 204.0, false}}, true},
                      TempoLeapCase{"from60To204_notSplit", {{0.0, 60.0, false}, {15.51, 204.0, false}}, false},
                      TempoLeapCase{"from167To219_splitAtLoopEnd", {{0.0, 167.0, false}, {15.68, 219.0, false}}, true},
                      TempoLeapCase{"from167To219_notSplit", {{0.0, 167.0, false}, {15.68, 219.0, false}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A key just after a bar line, right after playback starts. Its bar is the
// first bar line at or after it: a key 1/32, 1/16 or 1/10 of a beat after
// bar 16 plays on bar 20, a key on bar 16 on bar 16, at any block length,
// with playback (the MIDI) starting on bar 16 or just before it. The song:
// 100 bpm for two bars and then 120, so that the sample position no longer
// vouches for the tempo; or 120 with a ramp to 240 that starts on bar 16, or
// that playback starts inside.

struct EarlyKeyCase {
    std::string name;
    std::vector<TempoMap::Point> map;
    Reports reports;
    double midiStart; ///< where the MIDI starts playing
    double keyAfter;  ///< how far after bar 16 the key lies (beats)
    int32_t block;
};

void PrintTo(const EarlyKeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeyRightAfterStart : public ::testing::TestWithParam<EarlyKeyCase> {};

TEST_P(KeyRightAfterStart, AKeyAfterABarLineWaitsForTheNextAndOneOnItPlaysOnIt)
{
    const auto& c = GetParam();
    const TempoMap map(kRate, c.map);
    const auto score = barLines();
    MapHostOptions o = reportingAs(c.reports);
    o.block = c.block;
    o.startBeat = startFor(map, c.reports, c.midiStart);
    const double key = 16.0 + c.keyAfter;
    const MapRun run = playTempoMap(map, *score, {MapKey{40, key, 21.9}}, 22.0, o, kLatency);
    const double bar = c.keyAfter > 0.0 ? 20.0 : 16.0;
    expectLinesOnTheMap(map, run, std::round(map.timeAt(o.startBeat)), {{4, bar}});
}

std::vector<EarlyKeyCase> earlyKeyCases()
{
    using P = TempoMap::Point;
    const std::pair<const char*, std::vector<P>> maps[] = {
        {"after100To120", {{0.0, 100.0, false}, {8.0, 120.0, false}}},
        {"rampFromBar16", {{0.0, 120.0, false}, {16.0, 120.0, true}, {48.0, 240.0, false}}},
        {"insideRamp", {{0.0, 120.0, false}, {4.0, 120.0, true}, {36.0, 240.0, false}}},
    };
    const std::pair<const char*, double> starts[] = {{"startedOnBar16", 16.0}, {"startedJustBefore", 15.95}};
    const std::pair<const char*, double> keys[] = {
        {"keyOnBar16", 0.0}, {"key32ndAfter", 1.0 / 32.0}, {"key16thAfter", 1.0 / 16.0}, {"keyTenthAfter", 0.1}};
    std::vector<EarlyKeyCase> cases;
    for (const auto& [mapName, map] : maps)
        for (const auto& r : kBothReports)
            for (const auto& [startName, start] : starts)
                for (const auto& [keyName, after] : keys)
                    for (int32_t block : {1024, 2048, 4096, 8192})
                        cases.push_back({std::string(mapName) + "_" + r.name + "_" + startName + "_" + keyName + "_"
                                             + blocksName(block),
                                         map, r, start, after, block});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Host, KeyRightAfterStart, ::testing::ValuesIn(earlyKeyCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Two keys right after playback starts, both before bar 16, the later a 16th
// before it: in long blocks the clock may decide both in one block, and the
// later key's line plays on bar 16 whichever key is the higher.

struct TwoKeysCase {
    std::string name;
    std::vector<TempoMap::Point> map;
    Reports reports;
    double midiStart;
    int32_t first;
    int32_t second; ///< the later key
    int32_t block;
};

void PrintTo(const TwoKeysCase& c, std::ostream* os)
{
    *os << c.name;
}

class TwoKeysBeforeABarLine : public ::testing::TestWithParam<TwoKeysCase> {};

TEST_P(TwoKeysBeforeABarLine, TheLaterKeysLinePlaysOnIt)
{
    const auto& c = GetParam();
    const TempoMap map(kRate, c.map);
    const auto score = barLines();
    MapHostOptions o = reportingAs(c.reports);
    o.block = c.block;
    o.startBeat = startFor(map, c.reports, c.midiStart);
    const MapRun run = playTempoMap(
        map, *score, {MapKey{c.first, 15.875, 19.9375}, MapKey{c.second, 15.9375, 19.9375}}, 20.5, o, kLatency);
    expectLinesOnTheMap(map, run, std::round(map.timeAt(o.startBeat)), {{c.second - 36, 16.0}});
}

std::vector<TwoKeysCase> twoKeysCases()
{
    using P = TempoMap::Point;
    struct Song {
        const char* name;
        std::vector<P> map;
    };
    const Song songs[] = {
        {"after100To120", {{0.0, 100.0, false}, {8.0, 120.0, false}}},
        {"insideRamp", {{0.0, 120.0, false}, {4.0, 120.0, true}, {36.0, 240.0, false}}},
    };
    const std::pair<int32_t, int32_t> keys[] = {{40, 41}, {41, 40}};
    std::vector<TwoKeysCase> cases;
    for (const auto& song : songs)
        for (const auto& r : kBothReports)
            for (const auto& [first, second] : keys)
                for (int32_t block : {4096, 8192})
                    cases.push_back({std::string(song.name) + "_" + r.name + "_key" + std::to_string(first)
                                         + "ThenKey" + std::to_string(second) + "_" + blocksName(block),
                                     song.map, r, 15.7, first, second, block});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Host, TwoKeysBeforeABarLine, ::testing::ValuesIn(twoKeysCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A stanza held from bar 4 across a ramp from 120 to 240 over bars 8 and
// 12, while the host splits its blocks into a few samples within a quarter
// beat of the ramp's start (at events and automation; 512 elsewhere), or
// gives random lengths from 1 to 512 all through: the clock's corrections
// of its own guesses are no move, so the key stays held and every line of
// the stanza plays on its bar.
//
// And a host that reports the same sample position with every block (its
// beat and tempo as it otherwise reports them), through ramps from 120 to
// 150 and to 240 over two bars, at long blocks: the beats follow the curve
// the clock measured, which is no move either.

struct HeldCase {
    std::string name;
    std::vector<TempoMap::Point> map;
    Reports reports;
    int32_t block = 512;   ///< 0 for random lengths
    uint32_t seed = 1;
    int32_t tinyBlock = 0; ///< blocks near the ramp's start: this long, or 1 to 8 in turn if negative
    int32_t shortestRandom = 1;
    int32_t longestRandom = 512;
    bool frozenSampleTime = false;
};

void PrintTo(const HeldCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeldThroughARampStart : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldThroughARampStart, TheStanzaIsNeverLetGoAndEveryLinePlaysOnItsBar)
{
    const auto& c = GetParam();
    const TempoMap map(kRate, c.map);
    const auto score = barLines();
    MapHostOptions o = reportingAs(c.reports);
    o.block = c.block;
    o.seed = c.seed;
    o.shortestRandom = c.shortestRandom;
    o.longestRandom = c.longestRandom;
    o.frozenSampleTime = c.frozenSampleTime;
    if (c.tinyBlock != 0) {
        int32_t turn = 0;
        const int32_t tiny = c.tinyBlock;
        o.blockAt = [tiny, turn](double beat) mutable {
            if (std::fabs(beat - 8.0) > 0.25)
                return 0;
            turn = turn % 8 + 1;
            return tiny > 0 ? tiny : turn;
        };
    }
    const MapRun run = playTempoMap(map, *score, {MapKey{36, 4.0, 19.94}}, 22.0, o, kLatency);
    EXPECT_EQ(run.releases, 0) << "playing on is no move";
    expectLinesOnTheMap(map, run, 0.0, {{0, 4.0}, {1, 8.0}, {2, 12.0}, {3, 16.0}});
}

std::vector<HeldCase> heldCases()
{
    using P = TempoMap::Point;
    const std::vector<P> ramp{{0.0, 120.0, false}, {8.0, 120.0, true}, {16.0, 240.0, false}};
    std::vector<HeldCase> cases;
    for (const auto& r : kBothReports) {
        for (int32_t tiny : {1, 2, 4, 8, -1}) {
            HeldCase c{std::string("ramp120To240_") + r.name + "_", ramp, r};
            c.name += tiny > 0 ? "blocksOf" + std::to_string(tiny) + "AtItsStart" : "blocksOf1To8AtItsStart";
            c.tinyBlock = tiny;
            cases.push_back(c);
        }
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            HeldCase c{std::string("ramp120To240_") + r.name + "_randomBlocksOf1To512_seed" + std::to_string(seed),
                       ramp, r};
            c.block = 0;
            c.seed = seed;
            cases.push_back(c);
        }
        for (double to : {150.0, 240.0}) {
            for (int32_t block : {4096, 8192}) {
                HeldCase c{"ramp120To" + std::to_string(static_cast<int>(to)) + "_" + r.name
                               + "_frozenSamplePosition_" + blocksName(block),
                           {{0.0, 120.0, false}, {8.0, 120.0, true}, {16.0, to, false}},
                           r};
                c.block = block;
                c.frozenSampleTime = true;
                cases.push_back(c);
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Host, HeldThroughARampStart, ::testing::ValuesIn(heldCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A tempo change in the 0.15 s before a keyed bar line: the key on bar 12
// reaches the player a latency before its bar line is heard, the change is
// reported before that bar line is heard too, and the line plays on bar 12.
// Falls (steps to 100 and 60, a ritardando) and rises alike. Each step lies
// far enough before the bar line that, at every block length here, a block
// labelled after the step starts before the bar line is heard: a host that
// labels at its output has reported the step by then. (A ramp is reported
// by its start tempo, and shows only in the beats.)

struct ChangeCase {
    std::string name;
    std::vector<TempoMap::Point> map;
    Reports reports;
    int32_t block;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChangeBeforeAKeyedBar : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeBeforeAKeyedBar, TheLineKeyedOnTheBarPlaysOnIt)
{
    const auto& c = GetParam();
    const TempoMap map(kRate, c.map);
    const auto score = barLines();
    MapHostOptions o = reportingAs(c.reports);
    o.block = c.block;
    const MapRun run = playTempoMap(map, *score, {MapKey{40, 12.0, 15.94}}, 18.0, o, kLatency);
    EXPECT_EQ(run.releases, 0);
    expectLinesOnTheMap(map, run, 0.0, {{4, 12.0}});
}

std::vector<ChangeCase> changeCases()
{
    using P = TempoMap::Point;
    const std::pair<const char*, std::vector<P>> maps[] = {
        {"stepTo100At1190", {{0.0, 120.0, false}, {11.9, 100.0, false}}},
        {"stepTo60At1195", {{0.0, 120.0, false}, {11.95, 60.0, false}}},
        {"ritardandoTo60From1175", {{0.0, 120.0, false}, {11.75, 120.0, true}, {15.75, 60.0, false}}},
        {"stepTo140At1190", {{0.0, 120.0, false}, {11.9, 140.0, false}}},
        {"stepTo240At1190", {{0.0, 120.0, false}, {11.9, 240.0, false}}},
        {"accelerandoTo180From1175", {{0.0, 120.0, false}, {11.75, 120.0, true}, {15.75, 180.0, false}}},
    };
    std::vector<ChangeCase> cases;
    for (const auto& [name, map] : maps)
        for (const auto& r : kBothReports)
            for (int32_t block : {256, 1024, 2048})
                cases.push_back({std::string(name) + "_" + r.name + "_" + blocksName(block), map, r, block});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Host, ChangeBeforeAKeyedBar, ::testing::ValuesIn(changeCases()),
                         [](const auto& info) { return info.param.name; });

// An exact host in blocks of 8,192 reports a short ramp down into a keyed
// bar line (180 to 100 bpm over 0.65 of a beat) only once inside it: its
// reports read as a step between the reports around the key as well, which
// puts the key a few ticks after the bar line. Read on that step alone, the
// key waited for the next bar line and its line never sounded; it plays on
// its bar line, within 10 ms of the map's place, wherever the blocks fall.
TEST(Host, AKeyOnABarLineInsideAShortRampReportedOnceInsideItPlaysOnIt)
{
    const TempoMap map(kRate, {{0.0, 180.0, false}, {11.85, 180.0, true}, {12.5, 100.0, false}});
    const auto score = barLines();
    for (const double start : {0.0, 0.25, 0.5, 0.75}) {
        SCOPED_TRACE("playback from beat " + std::to_string(start));
        MapHostOptions o = reportingAs(kExact);
        o.block = 8192;
        o.startBeat = start;
        const MapRun run = playTempoMap(map, *score, {MapKey{40, 12.0, 15.94}}, 18.0, o, kLatency);
        ASSERT_EQ(run.landings.size(), 1u);
        EXPECT_EQ(run.landings.front().line, 4);
        EXPECT_EQ(run.landings.front().bar, 12.0);
        EXPECT_NEAR(run.landings.front().at, map.timeAt(12.0), kEarlyReach);
    }
}

// A key on a bar line between two reports of an exact host whose tempos
// differ, in random blocks (12 seeds), released before the next bar line.
// - `rampEndsOnTheBarLine`: a ramp down from 100 to 75 bpm that ends on the
//   bar line, reported once inside it, then 75 just after it. Read back
//   from the later report along the slope between the two tempos, the two
//   did not meet, and their blend put the key a few ticks after its bar
//   line: it waited past its release and its line never sounded (played
//   as that blend placed the bar line, it was 78 samples early). The later
//   report held steady, the two meet in a step that places both exactly.
// - `tempoDippedBelowBoth`: playback started inside a ramp down from 120 to
//   95 bpm that steps back to 120 on the bar line; the reports around the
//   key give 105 and 120. Neither the step they meet in nor the chord
//   joining them shows the dip: both read the key a few ticks after its bar
//   line, and its line never sounded.
struct KeyBetweenTwoReports {
    std::string name;
    std::vector<TempoMap::Point> map;
    double bar;
    double startBeat;
    int32_t shortestBlock;
    double reach;
};

void PrintTo(const KeyBetweenTwoReports& c, std::ostream* os)
{
    *os << c.name;
}

class KeyOnABarLineBetweenTwoReports : public ::testing::TestWithParam<KeyBetweenTwoReports> {};

TEST_P(KeyOnABarLineBetweenTwoReports, PlaysOnItsBarLine)
{
    const KeyBetweenTwoReports& c = GetParam();
    const TempoMap map(kRate, c.map);
    const auto score = barLines();
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("random blocks, seed " + std::to_string(seed));
        MapHostOptions o = reportingAs(kExact);
        o.block = 0;
        o.shortestRandom = c.shortestBlock;
        o.longestRandom = 8192;
        o.seed = seed;
        o.startBeat = c.startBeat;
        const MapRun run = playTempoMap(map, *score, {MapKey{40, c.bar, c.bar + 3.94}}, c.bar + 5.0, o, kLatency);
        ASSERT_EQ(run.landings.size(), 1u);
        EXPECT_EQ(run.landings.front().bar, c.bar);
        EXPECT_NEAR(run.landings.front().at, map.timeAt(c.bar), c.reach);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, KeyOnABarLineBetweenTwoReports,
    ::testing::Values(
        KeyBetweenTwoReports{"rampEndsOnTheBarLine",
                             {{0.0, 100.0, false}, {3.7366, 100.0, true}, {4.0, 75.0, false}},
                             4.0,
                             0.25,
                             256,
                             kOnTheSample},
        KeyBetweenTwoReports{"tempoDippedBelowBoth",
                             {{0.0, 120.0, false}, {7.886, 120.0, true, 94.775}, {8.0, 120.0, false}},
                             8.0,
                             7.956,
                             1,
                             kEarlyReach},
        KeyBetweenTwoReports{"tempoRosePastBoth",
                             {{0.0, 150.0, false}, {11.7126, 150.0, true, 231.16}, {12.1441, 150.0, false}},
                             12.0,
                             7.25,
                             256,
                             kOnTheSample}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Ramps, with a stanza held from bar 4 across them and keys on later bars:
// every line lands on the map's sample for its bar, and every held line is
// heard there for as long as it plays, whichever way the host reports.

struct RampCase {
    std::string name;
    std::vector<TempoMap::Point> map;
    std::vector<MapKey> keys;
    std::vector<std::pair<int32_t, double>> lines;
    double endBeat;
    Reports reports;
    int32_t block;
};

void PrintTo(const RampCase& c, std::ostream* os)
{
    *os << c.name;
}

class ThroughRamps : public ::testing::TestWithParam<RampCase> {};

TEST_P(ThroughRamps, LinesLandAndStayOnTheMap)
{
    const auto& c = GetParam();
    const TempoMap map(kRate, c.map);
    const auto score = barLines();
    MapHostOptions o = reportingAs(c.reports);
    o.block = c.block;
    const MapRun run = playTempoMap(map, *score, c.keys, c.endBeat, o, kLatency);
    EXPECT_EQ(run.releases, 0) << "playing on is no move";
    expectLinesOnTheMap(map, run, 0.0, c.lines);
}

std::vector<RampCase> rampCases()
{
    using P = TempoMap::Point;
    const MapKey stanza{36, 4.0, 19.94};
    const std::vector<std::pair<int32_t, double>> stanzaLines{{0, 4.0}, {1, 8.0}, {2, 12.0}, {3, 16.0}};
    struct Ramp {
        const char* name;
        std::vector<P> map;
        std::vector<MapKey> keys;
        std::vector<std::pair<int32_t, double>> lines;
        double endBeat;
    };
    auto withStanza = [&](std::vector<MapKey> keys, std::vector<std::pair<int32_t, double>> lines) {
        keys.insert(keys.begin(), stanza);
        lines.insert(lines.begin(), stanzaLines.begin(), stanzaLines.end());
        return std::make_pair(keys, lines);
    };
    const auto [shortKeys, shortLines] = withStanza({keyOn(5, 20.0)}, {{5, 20.0}});
    const auto [longKeys, longLines] = withStanza({keyOn(5, 20.0), keyOn(6, 24.0), keyOn(7, 28.0)},
                                                  {{5, 20.0}, {6, 24.0}, {7, 28.0}});
    const Ramp ramps[] = {
        {"oneBarRamp120To240", {{0.0, 120.0, false}, {8.0, 120.0, true}, {12.0, 240.0, false}}, shortKeys,
         shortLines, 26.0},
        {"oneBarRamp120To60", {{0.0, 120.0, false}, {8.0, 120.0, true}, {12.0, 60.0, false}}, shortKeys, shortLines,
         26.0},
        {"oneBarRamp180To90", {{0.0, 180.0, false}, {8.0, 180.0, true}, {12.0, 90.0, false}}, shortKeys, shortLines,
         26.0},
        {"accelerando120To180ATempo", {{0.0, 120.0, false}, {8.0, 120.0, true, 180.0}, {12.0, 120.0, false}},
         shortKeys, shortLines, 26.0},
        {"ritardando120To80ATempo", {{0.0, 120.0, false}, {8.0, 120.0, true, 80.0}, {16.0, 120.0, false}},
         shortKeys, shortLines, 26.0},
        {"ramp120To240Over32Beats", {{0.0, 120.0, false}, {4.0, 120.0, true}, {36.0, 240.0, false}}, longKeys,
         longLines, 34.0},
    };
    std::vector<RampCase> cases;
    for (const auto& ramp : ramps)
        for (const auto& r : kBothReports)
            for (int32_t block : {64, 256, 1024, 2048, 4096, 8192, 0})
                cases.push_back({std::string(ramp.name) + "_" + r.name + "_" + blocksName(block), ramp.map,
                                 ramp.keys, ramp.lines, ramp.endBeat, r, block});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Host, ThroughRamps, ::testing::ValuesIn(rampCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Eight voices sounding through a ramp from 120 to 240 over 32 beats, blocks
// of 512. A voice plays its take sample by sample, as the map's own time
// runs: once it stands where the map puts it, the map asks for no move at
// all, held key or not. A line may be moved once, to where it belongs, by no
// more than it can be off when it starts (10 ms) and where a place can be
// read (0.5 ms); and every line stays within 0.5 ms of the map all along.
//
// Long takes (40 s), keyed on the eight bars before the ramp, all sounding
// through all of it; and takes of 4 s keyed on every beat of one-beat bars,
// eight at a time, old ones giving way to new ones all through the ramp.
// Their keys are held on, or let go after half a beat. The takes' phones
// are marked as ending at the take's start, so no line cuts another.

struct CrowdCase {
    const char* name;
    Reports reports;
    int64_t takeSamples;
    bool everyBeat; ///< keys on every beat, in bars of one beat; else on the eight bars before the ramp
    bool held;      ///< the keys stay down while their lines play
};

std::string crowdName(const CrowdCase& c)
{
    return std::string(c.name) + (c.held ? "_keysHeld" : "_keysLetGo") + "_" + c.reports.name;
}

void PrintTo(const CrowdCase& c, std::ostream* os)
{
    *os << crowdName(c);
}

class EightVoicesThroughARamp : public ::testing::TestWithParam<CrowdCase> {};

std::shared_ptr<LineScore> eightSoundingLines(int64_t takeSamples)
{
    auto take = makeTake(0, takeSamples, 0.1f);
    take->lastPhoneEnd = take->start;
    auto score = makeScore(std::vector<std::shared_ptr<LineTake>>(8, take));
    score->sampleRate = kRate;
    return score;
}

TEST_P(EightVoicesThroughARamp, VoicesAreMovedNoFurtherAndNoMoreOftenThanTheMapAsks)
{
    const auto& c = GetParam();
    const TempoMap map(kRate, {{0.0, 120.0, false}, {36.0, 120.0, true}, {68.0, 240.0, false}});
    const auto score = eightSoundingLines(c.takeSamples);
    std::vector<MapKey> keys;
    if (c.everyBeat) {
        for (int b = 4; b < 72; ++b)
            keys.push_back(MapKey{36 + b % 8, static_cast<double>(b), b + (c.held ? 7.5 : 0.5)});
    } else {
        for (int i = 0; i < 8; ++i)
            keys.push_back(MapKey{36 + i, 4.0 * (i + 1), c.held ? 71.5 : 4.0 * (i + 1) + 0.5});
    }
    MapHostOptions o = reportingAs(c.reports);
    o.block = 512;
    o.beatsPerBar = c.everyBeat ? 1.0 : 4.0;
    const MapRun run = playTempoMap(map, *score, keys, 72.0, o, kLatency);
    ASSERT_EQ(run.landings.size(), c.everyBeat ? 68u : 8u) << "every key plays its line:" << describe(run);

    EXPECT_LE(run.largestCrossover, static_cast<int64_t>(kEarlyReach + kOnTheSample))
        << run.crossovers << " crossovers";
    EXPECT_LE(run.crossovers, static_cast<int>(run.starts.size()))
        << "at most one for each line started (" << run.starts.size() << "), the largest " << run.largestCrossover
        << " samples";
    ASSERT_FALSE(run.worstPlaces.empty());
    const Landing* worst = &run.worstPlaces.front();
    for (const auto& p : run.worstPlaces)
        if (std::fabs(p.at - map.timeAt(p.bar)) > std::fabs(worst->at - map.timeAt(worst->bar)))
            worst = &p;
    EXPECT_NEAR(worst->at, map.timeAt(worst->bar), kOnTheSample)
        << "line " << worst->line << " on beat " << worst->bar << ", the furthest from the map";
}

std::vector<CrowdCase> crowdCases()
{
    std::vector<CrowdCase> cases;
    for (bool held : {true, false})
        for (const auto& r : kBothReports) {
            cases.push_back({"longTakes", r, 40 * 48000, false, held});
            cases.push_back({"fourSecondTakes", r, 4 * 48000, true, held});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Player, EightVoicesThroughARamp, ::testing::ValuesIn(crowdCases()),
                         [](const auto& info) { return crowdName(info.param); });

} // namespace
} // namespace qo::test
