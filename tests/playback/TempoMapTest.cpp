// Lines play on through a real host's tempo ramps and rounded positions.
// Ardour 7.3 reports a ramp's start tempo all through it while its beat
// follows the ramp, and rounds every beat it reports to 1/1920 of a quarter
// note. Played against the same tempo map reported exactly, every line must
// sound in both runs, on the same bar, within a few samples; a held key
// plays on through a ramp into the next lines of its stanza; and a real
// locate or loop wrap still releases the voices.

#include "playback/TempoMapHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace qo::test {
namespace {

struct MapCase {
    std::string name;
    std::vector<TempoMap::Point> map;
    std::vector<MapKey> keys;
    std::vector<std::pair<int32_t, double>> lines; ///< every line that must sound, on its bar
    double endBeat;
    double beatsPerBar = 4.0;
    /// How far a line may land from where the exact host puts it, in
    /// samples. Through a ramp the clock follows a rate it measures on
    /// positions rounded by up to 6 samples each: it lands within a few
    /// samples, not to the sample.
    double reach = 2.0;
};

void PrintTo(const MapCase& c, std::ostream* os)
{
    *os << c.name;
}

struct Blocks {
    const char* name;
    int32_t block;
    uint32_t seed;
};

class TempoMapLines : public ::testing::TestWithParam<std::tuple<MapCase, Blocks>> {};

TEST_P(TempoMapLines, SoundOnTheirBarsAsWithAnExactHost)
{
    const auto& [c, blocks] = GetParam();
    const TempoMap map(kRate, c.map);
    const auto score = barLines();
    MapHostOptions ardour;
    ardour.block = blocks.block;
    ardour.seed = blocks.seed;
    ardour.beatsPerBar = c.beatsPerBar;
    MapHostOptions exact = ardour;
    exact.ardour = false;

    const MapRun got = playTempoMap(map, *score, c.keys, c.endBeat, ardour, kLatency);
    const MapRun want = playTempoMap(map, *score, c.keys, c.endBeat, exact, kLatency);

    EXPECT_EQ(got.releases, 0) << "playing on is no jump";
    EXPECT_EQ(want.releases, 0);
    for (const auto& [line, bar] : c.lines) {
        const Landing* a = landingOf(got, line, bar);
        const Landing* b = landingOf(want, line, bar);
        ASSERT_NE(b, nullptr) << "line " << line << " on beat " << bar << " with exact reports:" << describe(want);
        ASSERT_NE(a, nullptr) << "line " << line << " on beat " << bar << " with Ardour's reports:" << describe(got);
        EXPECT_NEAR(a->at, b->at, c.reach) << "line " << line << " on beat " << bar;
    }
    EXPECT_EQ(got.landings.size(), c.lines.size()) << describe(got);
    EXPECT_EQ(want.landings.size(), c.lines.size()) << describe(want);

    // Nothing stacks: the constant takes never sum past their level.
    const float loudest = *std::max_element(got.heard.begin(), got.heard.end());
    EXPECT_LE(loudest, kLevel * (1.0f + 1e-5f));
}

/// Through a ramp and right after it, 0.2 ms at 48 kHz.
constexpr double kRampReach = 10.0;

std::vector<MapCase> mapCases()
{
    std::vector<MapCase> cases;
    // Ramps, with a key held across and keys inside and after the ramp.
    cases.push_back({"rampDown120To100HeldAcross",
                     {{0.0, 120.0, false}, {6.0, 120.0, true}, {22.0, 100.0, false}},
                     {MapKey{36, 4.0, 19.94}},
                     {{0, 4.0}, {1, 8.0}, {2, 12.0}, {3, 16.0}},
                     24.0,
                     4.0,
                     kRampReach});
    cases.push_back({"rampUp120To180KeysInsideAndAfter",
                     {{0.0, 120.0, false}, {8.0, 120.0, true}, {40.0, 180.0, false}},
                     {keyOn(4, 16.0), keyOn(5, 24.0), keyOn(6, 32.0), keyOn(7, 44.0)},
                     {{4, 16.0}, {5, 24.0}, {6, 32.0}, {7, 44.0}},
                     50.0,
                     4.0,
                     kRampReach});
    cases.push_back({"rampDown120To96In3of4HeldAcross",
                     {{0.0, 120.0, false}, {3.0, 120.0, true}, {15.0, 96.0, false}},
                     {MapKey{36, 3.0, 18.94}},
                     {{0, 3.0}, {1, 7.0}, {2, 11.0}, {3, 15.0}},
                     21.0,
                     3.0,
                     kRampReach});
    cases.push_back({"rampUp60To180",
                     {{0.0, 60.0, false}, {4.0, 60.0, true}, {36.0, 180.0, false}},
                     {keyOn(4, 12.0), keyOn(5, 28.0), keyOn(6, 40.0)},
                     {{4, 12.0}, {5, 28.0}, {6, 40.0}},
                     46.0,
                     4.0,
                     kRampReach});
    cases.push_back({"rampDown180To60HeldAcross",
                     {{0.0, 180.0, false}, {4.0, 180.0, true}, {20.0, 60.0, false}},
                     {MapKey{36, 4.0, 19.94}, keyOn(5, 24.0)},
                     {{0, 4.0}, {1, 8.0}, {2, 12.0}, {3, 16.0}, {5, 24.0}},
                     30.0,
                     4.0,
                     kRampReach});
    cases.push_back({"rampDown90To60KeysOnTheBarsAfter",
                     {{0.0, 90.0, false}, {4.0, 90.0, true}, {20.0, 60.0, false}},
                     {keyOn(4, 20.0), keyOn(5, 24.0), keyOn(6, 28.0)},
                     {{4, 20.0}, {5, 24.0}, {6, 28.0}},
                     34.0,
                     4.0,
                     kRampReach});
    // Steps to tempos from 60 to 240 off the bar grid, with keys on the bar
    // lines that follow. The step's beat moves the first block after it
    // across Ardour's rounding, so its error takes both signs.
    for (double bpm : {60.0, 90.0, 180.0, 240.0}) {
        for (double at : {38.04, 38.0113, 37.3, 37.77}) {
            std::ostringstream name;
            name << "stepTo" << bpm << "AtBeat" << static_cast<int>(std::round(at * 10000.0));
            cases.push_back({name.str(),
                             {{0.0, 120.0, false}, {at, bpm, false}},
                             {keyOn(5, 40.0), keyOn(6, 44.0), keyOn(1, 48.0, 2)},
                             {{5, 40.0}, {6, 44.0}, {1, 48.0}, {2, 52.0}},
                             58.0});
        }
    }
    return cases;
}

const Blocks kBlockPatterns[] = {{"blocksOf1024", 1024, 1}, {"randomBlocks", 0, 7}};

INSTANTIATE_TEST_SUITE_P(Clock, TempoMapLines,
                         ::testing::Combine(::testing::ValuesIn(mapCases()), ::testing::ValuesIn(kBlockPatterns)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// A real locate inside a ramp, and a loop wrap, still release the voices
// and forget the held keys, with Ardour's reports as with exact ones.
TEST(Clock, LocatesAndLoopWrapsInsideARampStillRelease)
{
    const TempoMap map(kRate, {{0.0, 120.0, false}, {6.0, 120.0, true}, {22.0, 100.0, false}});
    const auto score = barLines();
    for (bool ardour : {true, false}) {
        MapHostOptions locate;
        locate.ardour = ardour;
        locate.locateAtBeat = 10.5;
        locate.locateToBeat = 17.25;
        const MapRun run = playTempoMap(map, *score, {MapKey{36, 4.0, 30.0}}, 22.0, locate, kLatency);
        EXPECT_EQ(run.releases, 1) << (ardour ? "Ardour" : "exact") << ": the locate";
        EXPECT_EQ(landingOf(run, 2, 12.0), nullptr) << "the stanza does not run on past the locate";

        // The held key is forgotten at the first wrap, as after a locate.
        MapHostOptions loop;
        loop.ardour = ardour;
        loop.loopStart = 8.0;
        loop.loopEnd = 16.0;
        const MapRun looped = playTempoMap(map, *score, {MapKey{36, 4.0, 30.0}}, 34.0, loop, kLatency);
        EXPECT_EQ(looped.releases, 1) << (ardour ? "Ardour" : "exact") << ": the wrap";
    }
}

} // namespace
} // namespace qo::test
