// A line keyed on a bar line starts on that bar line's sample in the host's
// tempo map, with the host reporting as Ardour 7.3 does (a ramp's start
// tempo all through it, beats rounded to 1/1920, blocks labelled at their
// output): wherever playback starts or locates, at any block length,
// through ramps that double or halve the tempo within a bar, and where a
// ramp ends with or without a new reported tempo. Each landing is judged
// against the map's own sample for the bar line, to 0.5 ms; a line keyed
// in the first 0.75 s after playback starts, before the clock has measured
// the tempo, to 10 ms and never on another bar. A held line plays on
// through all of it without a release.
//
// And a host that loops without splitting its block at the loop's end,
// sending the held key again at the wrap, restarts the line on every pass.

#include "playback/TempoMapHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace qo::test {
namespace {

/// 0.5 ms at 48 kHz: where a line must land once the clock has seen the
/// host for 0.75 s.
constexpr double kOnTheSample = 24.0;
/// 10 ms: where it must land before that, on its own bar.
constexpr double kEarlyReach = 480.0;
constexpr double kMeasuredAfterSeconds = 0.75;

struct LandingCase {
    std::string name;
    std::vector<TempoMap::Point> map;
    std::vector<MapKey> keys;
    std::vector<std::pair<int32_t, double>> lines; ///< every line that must sound, on its bar
    double endBeat;
    int32_t block; ///< 0 for lengths from 64 to 2048 at random
    double startBeat = 0.0;
    double beatsPerBar = 4.0;
    double locateAtBeat = -1.0;
    double locateToBeat = 0.0;
};

void PrintTo(const LandingCase& c, std::ostream* os)
{
    *os << c.name;
}

class TempoMapLanding : public ::testing::TestWithParam<LandingCase> {};

TEST_P(TempoMapLanding, KeysOnBarLinesStartOnTheirSample)
{
    const auto& c = GetParam();
    const TempoMap map(kRate, c.map);
    const auto score = barLines();
    MapHostOptions o;
    o.block = c.block;
    o.beatsPerBar = c.beatsPerBar;
    o.startBeat = c.startBeat;
    o.locateAtBeat = c.locateAtBeat;
    o.locateToBeat = c.locateToBeat;
    const MapRun run = playTempoMap(map, *score, c.keys, c.endBeat, o, kLatency);

    EXPECT_EQ(run.releases, 0) << "playing on is no jump";
    // Where the clock started afresh: at the start, or at the locate.
    const double fresh = map.timeAt(c.locateAtBeat >= 0.0 ? c.locateToBeat : c.startBeat);
    for (const auto& [line, bar] : c.lines) {
        const Landing* l = landingOf(run, line, bar);
        ASSERT_NE(l, nullptr) << "line " << line << " on beat " << bar << ":" << describe(run);
        const double want = map.timeAt(bar);
        const bool early = want - kLatency - fresh < kMeasuredAfterSeconds * kRate;
        EXPECT_NEAR(l->at, want, early ? kEarlyReach : kOnTheSample) << "line " << line << " on beat " << bar;
    }
    EXPECT_EQ(run.landings.size(), c.lines.size()) << "no line on another bar:" << describe(run);
    const float loudest = *std::max_element(run.heard.begin(), run.heard.end());
    EXPECT_LE(loudest, kLevel * (1.0f + 1e-5f)) << "nothing stacks";
}

std::string named(const std::string& what, int32_t block)
{
    std::ostringstream s;
    s << what << "_";
    if (block > 0)
        s << "blocksOf" << block;
    else
        s << "randomBlocks";
    return s.str();
}

std::string beatName(double beat)
{
    std::ostringstream s;
    s << static_cast<int>(std::round(beat * 100.0));
    return s.str();
}

std::vector<LandingCase> landingCases()
{
    using P = TempoMap::Point;
    std::vector<LandingCase> cases;

    // Playback started, or located, inside a ramp the host reports by its
    // start tempo.
    const std::pair<const char*, std::vector<P>> longRamps[] = {
        {"ramp120To240", {{0.0, 120.0, false}, {4.0, 120.0, true}, {36.0, 240.0, false}}},
        {"ramp160To100", {{0.0, 160.0, false}, {4.0, 160.0, true}, {36.0, 100.0, false}}},
    };
    for (const auto& [name, map] : longRamps) {
        for (int32_t block : {1024, 2048}) {
            for (double from : {17.25, 18.5, 19.2, 19.5}) {
                LandingCase c{named(std::string(name) + "StartedAt" + beatName(from), block), map,
                              {keyOn(4, 20.0), keyOn(5, 24.0)}, {{4, 20.0}, {5, 24.0}}, 30.0, block, from};
                cases.push_back(c);
            }
            LandingCase located{named(std::string(name) + "LocatedTo1850", block), map,
                                {keyOn(4, 20.0), keyOn(5, 24.0)}, {{4, 20.0}, {5, 24.0}}, 30.0, block};
            located.locateAtBeat = 10.0;
            located.locateToBeat = 18.5;
            cases.push_back(located);
        }
    }

    // Long blocks through ramps, keys on bars inside them.
    const std::pair<const char*, std::vector<P>> rampsForLongBlocks[] = {
        {"ramp120To240", {{0.0, 120.0, false}, {4.0, 120.0, true}, {36.0, 240.0, false}}},
        {"ramp60To180", {{0.0, 60.0, false}, {4.0, 60.0, true}, {36.0, 180.0, false}}},
        {"ramp140To100", {{0.0, 140.0, false}, {4.0, 140.0, true}, {36.0, 100.0, false}}},
    };
    for (const auto& [name, map] : rampsForLongBlocks)
        for (int32_t block : {4096, 8192})
            cases.push_back({named(name, block), map, {keyOn(4, 12.0), keyOn(5, 20.0), keyOn(6, 28.0)},
                             {{4, 12.0}, {5, 20.0}, {6, 28.0}}, 34.0, block});

    // Ramps over one bar, a stanza held from bar 4 across them and a key on
    // the bar after: the lines on the ramp's end and after it.
    for (double to : {180.0, 240.0, 90.0, 60.0}) {
        for (int32_t block : {64, 256, 1024, 2048, 4096, 8192, 0}) {
            std::ostringstream name;
            name << "oneBarRamp120To" << to << "HeldAcross";
            cases.push_back({named(name.str(), block),
                             {{0.0, 120.0, false}, {8.0, 120.0, true}, {12.0, to, false}},
                             {MapKey{36, 4.0, 19.94}, keyOn(5, 20.0)},
                             {{0, 4.0}, {1, 8.0}, {2, 12.0}, {3, 16.0}, {5, 20.0}},
                             26.0,
                             block});
        }
    }
    for (int32_t block : {512, 1024, 2048}) {
        cases.push_back({named("oneBarRamp60To180KeyHeldAcrossItsEnd", block),
                         {{0.0, 60.0, false}, {8.0, 60.0, true}, {12.0, 180.0, false}},
                         {MapKey{36, 8.0, 15.94}},
                         {{0, 8.0}, {1, 12.0}},
                         20.0,
                         block});
        // A key a tenth of a beat before the ramp's end starts its line on
        // the bar where the ramp ends.
        for (double to : {60.0, 80.0, 160.0, 180.0, 240.0}) {
            std::ostringstream name;
            name << "oneBarRamp120To" << to << "KeyJustBeforeItsEnd";
            cases.push_back({named(name.str(), block),
                             {{0.0, 120.0, false}, {8.0, 120.0, true}, {12.0, to, false}},
                             {MapKey{40, 11.9, 15.94}},
                             {{4, 12.0}},
                             18.0,
                             block});
        }
    }

    // A ramp that doubles the tempo within two beats.
    for (int32_t block : {64, 1024, 2048, 8192})
        cases.push_back({named("twoBeatRamp120To240KeyJustBeforeItsEnd", block),
                         {{0.0, 120.0, false}, {10.0, 120.0, true}, {12.0, 240.0, false}},
                         {MapKey{40, 11.9, 15.94}},
                         {{4, 12.0}},
                         18.0,
                         block});

    // Ramps that return to the tempo the host reported all along: "accel.
    // ... a tempo" and "rit. ... a tempo".
    for (int32_t block : {256, 1024, 2048, 8192}) {
        cases.push_back({named("accelerandoATempo", block),
                         {{0.0, 120.0, false}, {8.0, 120.0, true, 180.0}, {12.0, 120.0, false}},
                         {keyOn(4, 12.0), keyOn(5, 16.0), keyOn(6, 20.0)},
                         {{4, 12.0}, {5, 16.0}, {6, 20.0}},
                         26.0,
                         block});
        cases.push_back({named("ritardandoATempo", block),
                         {{0.0, 120.0, false}, {8.0, 120.0, true, 80.0}, {16.0, 120.0, false}},
                         {keyOn(4, 12.0), keyOn(5, 16.0), keyOn(6, 20.0)},
                         {{4, 12.0}, {5, 16.0}, {6, 20.0}},
                         26.0,
                         block});
    }

    // A ritardando in 3/4 from 140 to 70 over bars 2 to 8, with a stanza
    // held from bar 5 (lines count in bars of four beats).
    for (int32_t block : {256, 1024}) {
        LandingCase c{named("ritardando140To70In3of4", block),
                      {{0.0, 140.0, false}, {3.0, 140.0, true}, {21.0, 70.0, false}},
                      {MapKey{40, 6.0, 8.9375}, MapKey{36, 12.0, 19.9375}, MapKey{41, 24.0, 26.9375}},
                      {{4, 6.0}, {0, 12.0}, {1, 16.0}, {5, 24.0}},
                      30.0,
                      block};
        c.beatsPerBar = 3.0;
        cases.push_back(c);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Clock, TempoMapLanding, ::testing::ValuesIn(landingCases()),
                         [](const auto& info) { return info.param.name; });

// A host that loops beats 4 to 8 at 120 bpm, labels each block with the
// position of its MIDI and sends a key held across the loop again at the
// wrap (its off on the last sample before the wrap, its on at the first
// after). Key 36 goes down at beat 3.9, so line 0 plays from bar 4 on every
// pass.
struct LoopCase {
    const char* name;
    bool splitAtLoopEnd; ///< the host splits the block at the loop's end
    bool throughClock;   ///< the position goes through the host clock
};

void PrintTo(const LoopCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoopWrap : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopWrap, TheLineRestartsOnEveryPass)
{
    const auto& c = GetParam();
    const auto score = barLines();
    LinePlayer player;
    player.prepare(kRate, kLatency);
    HostClock clock;
    clock.prepare(kRate, kLatency, false);
    constexpr double kLoopStart = 4.0;
    constexpr double kLoopEnd = 8.0;
    constexpr int32_t kBlock = 1000;
    constexpr double kKeyBeat = 3.9;

    // Blocks that end 603 samples past the loop's end: the wrap falls
    // between offsets 396 and 397, and the block after it is labelled 4.025.
    double beat = 603.0 / kSpb;
    int passes = 0;
    std::vector<int> soundingInPass(6, 0);
    while (passes < 6) {
        const int32_t toEnd = static_cast<int32_t>(std::ceil((kLoopEnd - beat) * kSpb));
        const bool wraps = toEnd > 0 && toEnd <= kBlock;
        const int32_t n = wraps && c.splitAtLoopEnd ? toEnd : kBlock;
        HostPosition pos = playingAt(beat);
        pos.looping = pos.hasLoop = true;
        pos.loopStart = kLoopStart;
        pos.loopEnd = kLoopEnd;
        pos.hasTimeInSamples = true;
        pos.timeInSamples = std::llround(beat * kSpb);

        std::vector<KeyEvent> events;
        const double keyAt = (kKeyBeat - beat) * kSpb;
        if (keyAt >= 0.0 && keyAt < n)
            events.push_back(on(static_cast<int32_t>(keyAt), 36));
        if (wraps) {
            events.push_back(off(toEnd - 1, 36));
            if (toEnd < n)
                events.push_back(on(toEnd, 36));
        }
        if (c.splitAtLoopEnd && beat == kLoopStart && passes > 0)
            events.push_back(on(0, 36));
        const HostPosition given = c.throughClock ? clock.process(pos, n) : pos;
        runBlock(player, score.get(), given, events, n);

        // Half way through the pass, line 0 plays from bar 4.
        const double end = beat + n / kSpb;
        if (beat < 6.5 && end >= 6.5 && passes < 6) {
            const PlayerVoice* v = voiceOf(player, 0);
            soundingInPass[static_cast<size_t>(passes)] =
                v != nullptr && v->sounding && std::fabs(v->startBeat - kLoopStart) < 1e-9 ? 1 : 0;
        }
        beat = end;
        if (wraps) {
            beat = kLoopStart + (end - kLoopEnd);
            if (c.splitAtLoopEnd)
                beat = kLoopStart;
            ++passes;
        }
    }
    for (int pass = 1; pass < 6; ++pass)
        EXPECT_EQ(soundingInPass[static_cast<size_t>(pass)], 1) << "pass " << pass;
}

INSTANTIATE_TEST_SUITE_P(Player, LoopWrap,
                         ::testing::Values(LoopCase{"notSplitThroughTheClock", false, true},
                                           LoopCase{"notSplitToThePlayer", false, false},
                                           LoopCase{"splitThroughTheClock", true, true},
                                           LoopCase{"splitToThePlayer", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qo::test

namespace qo::test {
namespace {

// Once the clock has measured the host's tempo, it reads keys as exactly as
// the host's grid allows: a key a fiftieth of a beat after a bar line waits
// for the next bar line, in a steady tempo and in a ramp, with playback
// started inside it, whether the host reports as Ardour does or exactly (the
// tempo at each block's first sample, each block labelled at its MIDI).
TEST(Clock, AKeyJustAfterABarLineWaitsForTheNextOnceTheTempoIsKnown)
{
    const auto score = barLines();
    const std::pair<const char*, TempoMap> maps[] = {
        {"steady", TempoMap(kRate, {{0.0, 120.0, false}})},
        {"ramp", TempoMap(kRate, {{0.0, 120.0, false}, {4.0, 120.0, true}, {36.0, 240.0, false}})},
    };
    for (const auto& [name, map] : maps) {
        for (bool ardour : {true, false}) {
            MapHostOptions o;
            o.ardour = ardour;
            o.labelsAtOutput = ardour;
            o.startBeat = 17.25;
            const MapRun run = playTempoMap(map, *score, {MapKey{40, 20.02, 27.0}}, 30.0, o, kLatency);
            EXPECT_NE(landingOf(run, 4, 24.0), nullptr)
                << name << (ardour ? " as Ardour reports" : " reported exactly") << ":" << describe(run);
            EXPECT_EQ(run.landings.size(), 1u) << name << ":" << describe(run);
        }
    }
}

} // namespace
} // namespace qo::test
