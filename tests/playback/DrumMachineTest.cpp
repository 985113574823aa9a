/*
 * Drives the drum machine block by block and checks which hits start, on which sample, how loud
 * they are and when they end. The machine keeps its sounding hits between calls, so most tests
 * pass a beat position per block and then read the hit slots or the mixed samples. prepare must
 * come before process for anything to be heard. A second group checks the sounds themselves, for
 * length, level and finiteness, and compares each sample with an independent reference that
 * carries its own noise, filters and phases.
 */
#include "plugin/playback/DrumMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace qo {
namespace {

constexpr double kRate = 48000.0;
// Samples per beat: 48000 * 60 / 120. A sixteenth is therefore 6000 samples, the unit behind most
// offsets below.
constexpr double kSpb = 24000.0; // 120 bpm

// Plays one mono block into a zeroed buffer, so the result holds nothing but drums. The machine's
// state carries over between calls, while the beat does not advance by itself: the caller passes
// the next one.
std::vector<float> run(DrumMachine& drums, const DrumPattern& pattern, double beat, double spb, double swing,
                       float gain, int32_t n, bool running = true)
{
    std::vector<float> out(static_cast<size_t>(n));
    float* channels[1] = {out.data()};
    drums.process(pattern, running, beat, spb, swing, gain, channels, 1, n);
    return out;
}

int activeHits(const DrumMachine& drums)
{
    int count = 0;
    for (const auto& hit : drums.hits())
        count += hit.active ? 1 : 0;
    return count;
}

TEST(DrumPatterns, TableAndLookup)
{
    const auto& patterns = drumPatterns();
    ASSERT_EQ(patterns.size(), 7u);
    EXPECT_EQ(patterns.front().id, "electro1");
    EXPECT_EQ(patterns.back().id, "click");
    for (const auto& p : patterns) {
        // A row is either left out or covers all sixteen steps of a bar; a shorter string would
        // leave steps without a character.
        for (const auto& row : p.steps)
            EXPECT_TRUE(row.empty() || row.size() == 16) << p.id;
        EXPECT_LT(p.minBpm, p.maxBpm) << p.id;
    }
    EXPECT_EQ(findDrumPattern("house").name, "HOUSE");
    EXPECT_EQ(findDrumPattern("house").steps[4], "..x...x...x...x.");
    EXPECT_TRUE(findDrumPattern("house").steps[1].empty());
    // Compares addresses, not contents: an unknown id yields the first table entry itself, not a
    // copy or an empty pattern.
    EXPECT_EQ(&findDrumPattern("nope"), &patterns.front());
    EXPECT_EQ(&findDrumPattern("House"), &patterns.front()); // exact bytes only
}

TEST(DrumSounds, LengthsAtTwoRates)
{
    // Seconds: kick .6, snare .3, clap .35, closed hat .225, open hat 1.6,
    // cowbell .4, click .06, tom .45.
    const std::vector<size_t> at48k = {28800, 14400, 16800, 10800, 76800, 19200, 2880, 21600};
    // 0.35 x 44100 is 15434.999... in doubles, truncated.
    const std::vector<size_t> at44k = {26460, 13230, 15434, 9922, 70560, 17640, 2646, 19845};
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(makeDrumSound(i, 48000.0).size(), at48k[i]) << i;
        EXPECT_EQ(makeDrumSound(i, 44100.0).size(), at44k[i]) << i;
    }
    // Sound numbers run from 0 to 7. A number past the end, a zero rate or a NaN rate gives an
    // empty sound.
    EXPECT_TRUE(makeDrumSound(8, kRate).empty());
    EXPECT_TRUE(makeDrumSound(0, 0.0).empty());
    EXPECT_TRUE(makeDrumSound(0, std::nan("")).empty());
}

TEST(DrumSounds, FiniteBoundedAndAudible)
{
    for (uint32_t i = 0; i < 8; ++i) {
        const auto s = makeDrumSound(i, kRate);
        float peak = 0.0f;
        for (float x : s) {
            ASSERT_TRUE(std::isfinite(x)) << i;
            peak = std::max(peak, std::fabs(x));
        }
        // The lower bound catches a sound that is silent or nearly so, the upper one a filter that
        // runs away. Peaks above 1 are allowed because the per-sound gain is applied later, when a
        // hit is mixed.
        EXPECT_GT(peak, 0.05f) << i;
        EXPECT_LT(peak, 4.0f) << i;
    }
}

TEST(DrumSounds, TomAdvancesItsPhaseBeforeTheFirstSample)
{
    // The expected value is about 0.018. If the phase advanced after the sample instead, the first
    // one would be exactly 0.
    const auto tom = makeDrumSound(7, kRate);
    // Sample 0 already carries one step of the 170 Hz start pitch.
    EXPECT_NEAR(tom[0], std::sin(2.0 * std::numbers::pi * 170.0 / kRate) * 0.8, 1e-6);
    EXPECT_NE(makeDrumSound(0, kRate)[0], 0.0f);
}

// One sound on one step, to see exactly where and how loud a hit lands.
DrumPattern single(int32_t sound, int step, char c = 'x')
{
    // Sixteen rests, of which one is replaced; step must be 0 to 15, as the index isn't checked.
    std::string row(16, '.');
    row[static_cast<size_t>(step)] = c;
    return DrumPattern("t", "T", {{sound, row}}, 60, 180);
}

struct HitCase {
    const char* name;
    int step;
    double swing;
    int64_t offset; // from the bar start
};

// Each case gives a step, a swing and the sample where the hit must start. Swing delays odd steps
// only, so step 4 stays at 24000 under both settings.
class HitTiming : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitTiming, StepLandsAtItsSwungSixteenth)
{
    const auto& c = GetParam();
    DrumMachine drums;
    drums.prepare(kRate);
    // Beat 4.0 is the start of the second bar, so offsets count from the first sample of the
    // block. The latest click starts at 24000 and lasts 2880 samples, which fits in the 30000.
    const auto out = run(drums, single(6, c.step), 4.0, kSpb, c.swing, 1.0f, 30000);
    const auto& click = drums.sound(6);
    const float gain = drumSoundGains[6];
    for (int64_t j = 0; j < 30000; ++j) {
        const int64_t i = j - c.offset;
        // Outside the click the output must be exactly zero, so an early start, a late start or a
        // second hit fails as well.
        const float expected = i >= 0 && i < static_cast<int64_t>(click.size()) ? click[static_cast<size_t>(i)] * gain : 0.0f;
        ASSERT_FLOAT_EQ(out[static_cast<size_t>(j)], expected) << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Drums, HitTiming,
                         ::testing::Values(HitCase{"step4Straight", 4, 0.5, 24000},
                                           HitCase{"step1Straight", 1, 0.5, 6000},
                                           // 0.03 beat = 720 samples late.
                                           HitCase{"step1Swung", 1, 0.56, 6720},
                                           HitCase{"step4Swung", 4, 0.56, 24000},
                                           HitCase{"step0", 0, 0.56, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(Drums, BlockAcrossABarLinePlaysStep15ThenStep0)
{
    DrumMachine drums;
    drums.prepare(kRate);
    DrumPattern p("t", "T", {{0, "x..............."}, {4, "...............x"}}, 60, 180);
    // Beat 7.7 to 8.3: step 15 of bar 1 at beat 7.75, step 0 of bar 2 at 8.0.
    run(drums, p, 7.7, kSpb, 0.5, 1.0f, 14400);
    // Both sounds outlast the block, so their slots are still taken. Slots fill in the order the
    // hits start, which puts step 15 first.
    ASSERT_EQ(activeHits(drums), 2);
    const auto& hits = drums.hits();
    EXPECT_EQ(hits[0].sound, 4);
    EXPECT_EQ(hits[1].sound, 0);
    // Positions after the block: the block length minus each hit's offset.
    EXPECT_EQ(hits[0].position, 14400 - 1200);
    EXPECT_EQ(hits[1].position, 14400 - 7200);
}

TEST(Drums, SwungSixteenthIsCaughtInTheNextBlock)
{
    DrumMachine drums;
    drums.prepare(kRate);
    const auto pattern = single(6, 1);
    // Step 1 swung to beat 4.28; the first block ends at 4.27 and must not
    // lose it.
    run(drums, pattern, 4.0, kSpb, 0.56, 1.0f, 6480);
    EXPECT_EQ(activeHits(drums), 0);
    run(drums, pattern, 4.27, kSpb, 0.56, 1.0f, 480);
    ASSERT_EQ(activeHits(drums), 1);
    // The hit comes 0.01 beat, or 240 samples, into the second block.
    EXPECT_EQ(drums.hits()[0].position, 480 - 240);
}

// The preview counts its latency in beats, so a faster tempo moves the drums'
// position back a little: the hit already played is not played again. After
// the preview stops and starts, the same beat plays again.
TEST(Drums, PositionSteppingBackPlaysNoHitTwice)
{
    DrumMachine drums;
    drums.prepare(kRate);
    const auto pattern = single(0, 4); // a kick on beat 5.0, longer than the blocks
    run(drums, pattern, 4.9, 2.0 * kSpb, 0.5, 1.0f, 9600); // 60 bpm: beats 4.9 to 5.1
    ASSERT_EQ(activeHits(drums), 1);
    // This block covers beat 5.0 again. The kick lasts 28800 samples and is still sounding, so a
    // repeat would show up as a second active slot.
    run(drums, pattern, 4.95, kSpb, 0.5, 1.0f, 4800); // 120 bpm: beats 4.95 to 5.15
    EXPECT_EQ(activeHits(drums), 1);

    // Running a block while stopped makes the machine forget how far it has played, but leaves the
    // first kick ringing. That is why the count then reaches two.
    run(drums, pattern, 5.15, kSpb, 0.5, 1.0f, 4800, false);
    run(drums, pattern, 4.95, kSpb, 0.5, 1.0f, 4800);
    EXPECT_EQ(activeHits(drums), 2);
}

// The preview counts its latency in beats, so every change of tempo moves
// the drums' position: back when the tempo rises, forward past hits no
// block played when it falls. Driven as the preview drives it, through
// steps and ramps up and down, every sixteenth of the pattern plays once.
struct TempoPath {
    std::string name;
    double (*bpmAt)(int block);
};

class DrumsThroughTempoChanges : public ::testing::TestWithParam<TempoPath> {};

TEST_P(DrumsThroughTempoChanges, PlayEverySixteenthOnce)
{
    // In samples, so its length in beats depends on the tempo: 0.3 beat at 120 bpm and 0.6 at 240.
    // Doubling the tempo thus moves the drums back by 0.3 beat, and halving it moves them forward
    // as much.
    constexpr double kLatency = 7200.0;
    constexpr double kSwing = 0.56;
    const DrumPattern everySixteenth("t", "T", {{6, "xxxxxxxxxxxxxxxx"}}, 40, 240);
    DrumMachine drums;
    drums.prepare(kRate);
    double clock = 0.0;
    double from = 0.0;
    double upTo = 0.0;
    int played = 0;
    for (int block = 0; block < 3000; ++block) {
        // Cycling through six sizes shifts the block edges against the sixteenths, so hits fall at
        // many places in a block.
        const int32_t n = 64 << (block % 6); // 64 ... 2048 samples
        const double spb = kRate * 60.0 / GetParam().bpmAt(block);
        const double beat = clock - kLatency / spb;
        if (block == 0)
            from = beat;
        // Slots are noted before the block, because a new hit is recognised by its slot turning
        // from free to active.
        std::array<bool, DrumMachine::kSlots> wasActive{};
        for (size_t i = 0; i < wasActive.size(); ++i)
            wasActive[i] = drums.hits()[i].active;
        run(drums, everySixteenth, beat, spb, kSwing, 1.0f, n);
        // A click is longer than any block, so every hit scheduled in the
        // block is still sounding after it, in a slot that was free before.
        for (size_t i = 0; i < wasActive.size(); ++i)
            played += !wasActive[i] && drums.hits()[i].active ? 1 : 0;
        // The maximum is needed because the position can step back; the end of the last block need
        // not be the furthest beat reached.
        upTo = std::max(upTo, beat + n / spb);
        clock += n / spb;
    }
    int due = 0;
    // Counts what should have been played, from the grid alone. It starts one sixteenth early
    // because a swung step may lie before the start while its delayed time lies after it. For k =
    // 5 the time is 1.25 + 0.03 = 1.28. The first beat is negative, and the test for odd k uses !=
    // 0 because -1 % 2 is -1.
    for (int64_t k = static_cast<int64_t>(std::floor(4.0 * from)) - 1; k <= static_cast<int64_t>(4.0 * upTo); ++k) {
        const double t = static_cast<double>(k) * 0.25 + (k % 2 != 0 ? (kSwing - 0.5) * 0.5 : 0.0);
        // Half-open, so a hit exactly on the end belongs to the next block and isn't counted
        // twice.
        due += from <= t && t < upTo ? 1 : 0;
    }
    EXPECT_EQ(played, due);
}

INSTANTIATE_TEST_SUITE_P(
    Drums, DrumsThroughTempoChanges,
    ::testing::Values(TempoPath{"fallFrom240To120", [](int b) { return b < 40 ? 240.0 : 120.0; }},
                      TempoPath{"riseFrom120To240", [](int b) { return b < 40 ? 120.0 : 240.0; }},
                      TempoPath{"rampsDownAndUp",
                                [](int b) { return 130.0 + 100.0 * std::sin(static_cast<double>(b) / 90.0); }},
                      TempoPath{"stepsAnywhereIn20To999",
                                [](int b) { return 20.0 + static_cast<double>((b / 7 * 7919) % 980); }}),
    [](const auto& info) { return info.param.name; });

TEST(Drums, OpenHitsAreHalfAsLoudAndGainScales)
{
    DrumMachine drums;
    drums.prepare(kRate);
    run(drums, single(3, 0, 'x'), 0.0, kSpb, 0.5, 0.5f, 64);
    // Beat 0.25 is step 1, so this hit starts on the block's first sample. The first hat is still
    // sounding, which puts the open one in slot 1.
    run(drums, single(3, 1, 'o'), 0.25, kSpb, 0.5, 0.5f, 64);
    EXPECT_FLOAT_EQ(drums.hits()[0].gain, 0.14f);
    EXPECT_FLOAT_EQ(drums.hits()[1].gain, 0.07f);

    // A new machine, so that sample 10 holds one hit and not the sum of two.
    DrumMachine fresh;
    fresh.prepare(kRate);
    const auto out = run(fresh, single(3, 0, 'x'), 0.0, kSpb, 0.5, 0.5f, 64);
    EXPECT_FLOAT_EQ(out[10], fresh.sound(3)[10] * 0.14f);
}

TEST(Drums, SixtyFifthHitIsDroppedAndSlotsFreeThemselves)
{
    DrumMachine drums;
    drums.prepare(kRate);
    std::vector<DrumRow> rows;
    for (int32_t s = 0; s < 8; ++s)
        rows.push_back({s, "xxxxxxxxxxxxxxxx"});
    DrumPattern all("all", "ALL", rows, 60, 180);
    // A fast tempo (250 samples per sixteenth): nine sixteenths of eight
    // sounds in one block are 72 hits for 64 slots.
    run(drums, all, 0.0, 1000.0, 0.5, 1.0f, 2200);
    EXPECT_EQ(activeHits(drums), 64);
    EXPECT_EQ(drums.hits()[63].sound, 7); // step 7's tom was the last one in

    // Stopped: nothing new, everything rings out within the open hat's 1.6 s.
    for (int b = 0; b < 160; ++b)
        run(drums, all, 0.0, 1000.0, 0.5, 1.0f, 512, false);
    EXPECT_EQ(activeHits(drums), 0);
}

TEST(Drums, UnusableTempoSchedulesNothingButHitsRingOut)
{
    DrumMachine drums;
    drums.prepare(kRate);
    const auto pattern = single(0, 0);
    run(drums, pattern, 0.0, kSpb, 0.5, 1.0f, 64);
    ASSERT_EQ(activeHits(drums), 1);
    // Each pass starts at beat 0.0 again, where the pattern has a hit, so a count that stays at
    // one shows nothing was scheduled. The nonzero first sample is the earlier kick still ringing.
    for (double spb : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const auto out = run(drums, pattern, 0.0, spb, 0.5, 1.0f, 64);
        EXPECT_EQ(activeHits(drums), 1);
        EXPECT_NE(out[0], 0.0f);
    }
}

TEST(Drums, UnpreparedMachineIsSilent)
{
    DrumMachine drums;
    const auto out = run(drums, findDrumPattern("electro1"), 0.0, kSpb, 0.5, 1.0f, 512);
    for (float x : out)
        EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(activeHits(drums), 0);
}

TEST(Drums, MixesIntoEveryChannelWithoutClearing)
{
    DrumMachine drums;
    drums.prepare(kRate);
    std::vector<float> left(256, 0.25f), right(256, -0.25f);
    float* channels[2] = {left.data(), right.data()};
    // The hit starts on sample 0, so output sample 100 holds the sound's own sample 100. Different
    // starting levels show that it is added to what each channel already contains.
    drums.process(single(0, 0), true, 0.0, kSpb, 0.5, 1.0f, channels, 2, 256);
    const float hit = drums.sound(0)[100] * drumSoundGains[0];
    EXPECT_FLOAT_EQ(left[100], 0.25f + hit);
    EXPECT_FLOAT_EQ(right[100], -0.25f + hit);
}

} // namespace
} // namespace qo

namespace qo {
namespace {

TEST(Drums, AbsurdPositionsScheduleNothingAndStayFinite)
{
    DrumMachine drums;
    drums.prepare(kRate);
    const auto& pattern = findDrumPattern("electro2");
    // A beat of 1e300 is far beyond what a 64-bit step number can hold, and NaN has no step at
    // all, so no hit may come of them.
    for (double beat : {std::nan(""), 1e300, -1e300, std::numeric_limits<double>::infinity()}) {
        const auto out = run(drums, pattern, beat, kSpb, 0.5, 0.5f, 512);
        for (float x : out)
            ASSERT_TRUE(std::isfinite(x));
    }
    EXPECT_EQ(activeHits(drums), 0);
}

} // namespace
} // namespace qo

// ---------------------------------------------------------------------------
// The sounds against a reference written straight from their recipes, with
// its own noise and its own cookbook filters.

namespace qo {
namespace {

// A second-order filter with its coefficients already divided by a0. The factories fill the fields
// by position, so b0, b1, b2, a1, a2 must keep this order; the last two inputs and outputs start
// at zero.
struct RefFilter {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    static RefFilter bandPass(double f, double q, double sr)
    {
        const double w = 2.0 * std::numbers::pi * f / sr, alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
        return {alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha) / a0};
    }
    static RefFilter highPass(double f, double q, double sr)
    {
        const double w = 2.0 * std::numbers::pi * f / sr, alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
        const double c = std::cos(w);
        return {(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
    }
    double operator()(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older values must be shifted first; setting x1 or y1 earlier would lose the sample
        // that x2 or y2 needs.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

// The state wraps at 32 bits by unsigned overflow. Its top 24 bits are scaled to the range from -1
// up to, but not including, 1. Seed 11 becomes 3548745448, whose top bits are 13862286, which
// gives about 0.65.
struct RefNoise {
    uint32_t x;
    double operator()()
    {
        x = x * 1103515245u + 12345u;
        return 2.0 * ((x >> 8) / 16777216.0) - 1.0;
    }
};

// Computes one sample and advances the noise, filters and phases passed in. It must be called once
// per sample, with i rising from 0 and fresh state for each sound.
double referenceSample(uint32_t sound, size_t i, double sr, RefNoise& noise, RefFilter& f1, RefFilter& f2,
                       double& pa, double& pb, std::array<double, 6>& hat)
{
    const double t = static_cast<double>(i) / sr, pi2 = 2.0 * std::numbers::pi;
    // Averages six square waves, then runs them through the band-pass and the high-pass. Phases
    // are counted in cycles, and one subtraction is enough to wrap them because each step is far
    // below 1.
    auto hatSample = [&](double d, double g) {
        const double fr[6] = {349.01, 517.4799999999999, 628.32, 888.59, 918.0, 1360.0};
        double sum = 0.0;
        for (int o = 0; o < 6; ++o) {
            hat[o] += fr[o] / sr;
            if (hat[o] >= 1.0)
                hat[o] -= 1.0;
            sum += hat[o] < 0.5 ? 1.0 : -1.0;
        }
        return std::exp(-t / d) * f2(f1(sum / 6.0)) * 1.6 * g;
    };
    switch (sound) {
    case 0: {
        // The pitch falls from 168 Hz towards 48, so the phase is summed step by step; the sine of
        // frequency times time would give a wrong pitch while the frequency moves.
        pa += pi2 * (48.0 + 120.0 * std::exp(-t / 0.03)) / sr;
        return std::tanh((std::exp(-t / 0.0015) * noise() * 0.3 + std::exp(-t / 0.42) * std::sin(pa)) * 1.6) * 0.9;
    }
    case 1: {
        const double y = f1(noise());
        return ((std::sin(pi2 * 185.0 * t) * 0.6 + std::sin(pi2 * 330.0 * t) * 0.4) * std::exp(-t / 0.06) * 0.55 +
                std::exp(-t / 0.13) * y * 0.8) *
               0.8;
    }
    case 2: {
        const double y = f1(noise());
        // Three short bursts overlap, followed by a longer tail from 30 ms. At 12 ms the first
        // burst has fallen to 0.14 and the second is at 0.85, together about 0.98.
        double bursts = 0.0;
        for (double T : {0.0, 0.011, 0.022})
            bursts += t >= T ? std::exp(-(t - T) / 0.006) : 0.0;
        return ((t >= 0.03 ? 0.7 * std::exp(-(t - 0.03) / 0.12) : 0.0) + bursts) * y * 2.2;
    }
    case 3: return hatSample(0.045, 1.0);
    case 4: return hatSample(0.32, 0.8);
    case 5: {
        // These phases count cycles, not radians as in the kick. The two square waves sum to -2, 0
        // or 2 before filtering.
        pa = std::fmod(pa + 540.0 / sr, 1.0);
        pb = std::fmod(pb + 800.0 / sr, 1.0);
        const double y = f1((pb < 0.5 ? 1.0 : -1.0) + (pa < 0.5 ? 1.0 : -1.0));
        return (std::exp(-t / 0.012) * 0.6 + std::exp(-t / 0.11) * 0.4) * y * 1.4;
    }
    case 6: {
        // A pulse of three samples sets the band-pass ringing, and the decay then fades it.
        const double y = f1(i < 3 ? 1.0 : 0.0);
        return std::exp(-t / 0.008) * std::sin(pi2 * 480.0 * t) * 0.3 + std::exp(-t / 0.012) * y * 6.0;
    }
    default: {
        pa += pi2 * (110.0 + 60.0 * std::exp(-t / 0.05)) / sr;
        return std::exp(-t / 0.2) * std::sin(pa) * 0.8;
    }
    }
}

TEST(DrumSounds, MatchTheirRecipesSampleBySample)
{
    const double sr = 44100.0;
    // Only the first three sounds draw noise, so the other seeds have no effect.
    const uint32_t seeds[8] = {11, 22, 33, 0, 0, 0, 0, 0};
    for (uint32_t sound = 0; sound < 8; ++sound) {
        RefNoise noise{seeds[sound]};
        // With b0 at 1 and the rest at 0 a filter passes its input unchanged, until a sound below
        // replaces it.
        RefFilter f1{1, 0, 0, 0, 0}, f2{1, 0, 0, 0, 0};
        if (sound == 1)
            f1 = RefFilter::highPass(1800.0, 0.7, sr);
        if (sound == 2)
            f1 = RefFilter::bandPass(1150.0, 1.2, sr);
        if (sound == 3 || sound == 4) {
            f1 = RefFilter::bandPass(7600.0, 1.4, sr);
            f2 = RefFilter::highPass(6200.0, 0.7, sr);
        }
        if (sound == 5)
            f1 = RefFilter::bandPass(2640.0, 2.5, sr);
        if (sound == 6)
            f1 = RefFilter::bandPass(1700.0, 3.0, sr);
        double pa = 0.0, pb = 0.0;
        std::array<double, 6> hat{};
        const auto s = makeDrumSound(sound, sr);
        // The reference advances its state inside the assertion, which works because gtest
        // evaluates each argument once.
        for (size_t i = 0; i < s.size(); ++i)
            ASSERT_NEAR(s[i], referenceSample(sound, i, sr, noise, f1, f2, pa, pb, hat), 1e-5)
                << "sound " << sound << " sample " << i;
    }
}

TEST(DrumSounds, StayFiniteAtEveryUsualSampleRate)
{
    // The hats' filters sit above the Nyquist frequency of the lowest
    // rates; there they must not ring up to infinity.
    for (double sr : {8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        // At 8000 Hz the limit is 4000 and at 11025 it is about 5512, both below the hats' 7600
        // and 6200 Hz filters.
        for (uint32_t i = 0; i < 8; ++i) {
            const auto s = makeDrumSound(i, sr);
            // Without this an empty sound would pass, since the loop below would check nothing.
            ASSERT_FALSE(s.empty()) << sr << " sound " << i;
            float peak = 0.0f;
            for (float x : s) {
                ASSERT_TRUE(std::isfinite(x)) << sr << " sound " << i;
                peak = std::max(peak, std::fabs(x));
            }
            EXPECT_LT(peak, 4.0f) << sr << " sound " << i;
        }
    }
}

} // namespace
} // namespace qo
