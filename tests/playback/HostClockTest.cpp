// Lines stay on the host's bar lines, to the sample, under the ways hosts
// report their transport: positions labelled at the output (as Ardour
// does), positions rounded to 1/1920 of a quarter note, and a bar start
// reported one bar ahead in 3/4. Each is checked against the same song
// played from exact positions.
#include "plugin/playback/HostClock.h"

#include "PlaybackFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qo::test {
namespace {

constexpr int32_t kBlock = 1024;
constexpr int32_t kLatency = 7200;

/// How the simulated host reports each block.
struct Convention {
    std::string name;
    bool atOutput = false;      ///< labels at the output; the MIDI lies one latency later
    bool rounded = false;       ///< positions rounded to 1/1920 quarter note
    bool sampleTime = true;     ///< gives its sample position
    bool barsOfFourIn34 = false; ///< 3/4, bar start reported as bars x 4 beats
    int64_t start = 0;          ///< timeline sample where the transport starts
};

void PrintTo(const Convention& c, std::ostream* os)
{
    *os << c.name;
}

/// A ten-second take whose every sample differs from its neighbours, so a
/// skipped or repeated sample shows.
std::shared_ptr<LineTake> tenSecondTake()
{
    auto take = makeTake(0, 480000);
    auto& x = take->channels[0];
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.25f + 0.5f * static_cast<float>(i % 4801) / 4801.0f;
    return take;
}

/// One played block: where its MIDI and its label lie on the timeline.
struct HostBlock {
    int64_t midiStart;
    int64_t label;
};

/// Plays key 36 from `keyAt` (a timeline sample) until the end, and returns
/// the output by the timeline sample where it is heard. `jumpAt`, when set,
/// moves the transport forward by `jumpBy` samples at that block.
std::vector<float> heardOutput(const Convention& c, int64_t keyAt, int blocks, std::optional<int> jumpAt = {},
                               int64_t jumpBy = 0)
{
    auto score = makeScore({tenSecondTake()});
    LinePlayer player;
    player.prepare(kRate, kLatency);
    HostClock clock;
    clock.prepare(kRate, kLatency, c.atOutput);
    const double beatsPerBar = c.barsOfFourIn34 ? 3.0 : 4.0;

    std::vector<float> heard(static_cast<size_t>(c.start + (blocks + 2) * int64_t{kBlock} + jumpBy + kLatency), 0.0f);
    int64_t timeline = c.start; // the label's timeline sample
    for (int b = 0; b < blocks; ++b) {
        if (jumpAt && b == *jumpAt)
            timeline += jumpBy;
        const HostBlock block{c.atOutput ? timeline + kLatency : timeline, timeline};
        const double exact = static_cast<double>(block.label) / kSpb;
        HostPosition pos;
        pos.playing = true;
        pos.bpm = 120.0;
        pos.ppq = c.rounded ? std::round(exact * 1920.0) / 1920.0 : exact;
        pos.beatsPerBar = beatsPerBar;
        pos.hasBarStart = true;
        pos.barStartPpq = c.barsOfFourIn34 ? std::floor(pos.ppq / 3.0) * 4.0
                                           : std::floor(pos.ppq / beatsPerBar) * beatsPerBar;
        pos.hasTimeInSamples = c.sampleTime;
        pos.timeInSamples = block.label;

        std::vector<KeyEvent> events;
        if (keyAt >= block.midiStart && keyAt < block.midiStart + kBlock)
            events.push_back(on(static_cast<int32_t>(keyAt - block.midiStart), 36));
        const auto out = runBlock(player, score.get(), clock.process(pos, kBlock), events, kBlock);

        // A host that labels by the MIDI plays the output one latency later
        // (its delay compensation); one that labels by the output, at the label.
        const int64_t heardStart = c.atOutput ? block.label : block.label - kLatency;
        for (int32_t j = 0; j < kBlock; ++j) {
            const int64_t h = heardStart + j;
            if (h >= 0 && h < static_cast<int64_t>(heard.size()))
                heard[static_cast<size_t>(h)] = out.left[static_cast<size_t>(j)];
        }
        timeline += kBlock;
    }
    return heard;
}

Convention exactPositions(const Convention& c)
{
    Convention exact;
    exact.name = "exact";
    exact.barsOfFourIn34 = false;
    exact.start = c.start;
    return exact;
}

class HostConventions : public ::testing::TestWithParam<Convention> {};

TEST_P(HostConventions, AKeyOnABarLineSoundsOnItAndTheLineMatchesTheExactRender)
{
    const auto& c = GetParam();
    const double beatsPerBar = c.barsOfFourIn34 ? 3.0 : 4.0;
    // The key on the third bar line after the start.
    const double bar = (std::floor(static_cast<double>(c.start) / kSpb / beatsPerBar) + 3.0) * beatsPerBar;
    const auto keyAt = static_cast<int64_t>(bar * kSpb);
    const int blocks = static_cast<int>((keyAt - c.start + 480000 + 4 * kBlock) / kBlock) + 8;

    const auto got = heardOutput(c, keyAt, blocks);
    // In 3/4 the take itself is the reference: the exact host of the other
    // cases counts in 4/4.
    const auto want = c.barsOfFourIn34 ? std::vector<float>() : heardOutput(exactPositions(c), keyAt, blocks);

    const int64_t onset = firstNonZero(got);
    EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(keyAt), 1.0) << "the line starts on its bar line";

    if (c.barsOfFourIn34) {
        // The take plays whole from the bar line: sample for sample.
        const auto reference = tenSecondTake();
        const auto& take = reference->channels[0];
        for (size_t i = 0; i < take.size(); ++i)
            ASSERT_EQ(got[static_cast<size_t>(keyAt) + i], take[i]) << "take sample " << i;
        return;
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "heard sample " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Clock, HostConventions,
    ::testing::Values(Convention{"labelsAtTheOutput", true, false, true, false, 0},
                      Convention{"labelsAtTheOutputRounded", true, true, true, false, 12345},
                      Convention{"roundedFromZero", false, true, false, false, 0},
                      Convention{"roundedWithSampleTime", false, true, true, false, 12345},
                      Convention{"barStartAheadIn3of4", false, false, true, true, 0},
                      Convention{"barStartAheadIn3of4Rounded", false, true, true, true, 0}),
    [](const auto& info) { return info.param.name; });

// A real jump still resyncs the clock: the output after a locate equals the
// exact-position render of the same locate, with rounded positions too.
TEST(Clock, ALocateStillMovesTheLine)
{
    Convention rounded{"rounded", false, true, true, false, 0};
    const auto keyAt = static_cast<int64_t>(8.0 * kSpb);
    const int blocks = 400;
    const auto got = heardOutput(rounded, keyAt, blocks, 250, 5 * kSpb / 2);
    const auto want = heardOutput(exactPositions(rounded), keyAt, blocks, 250, 5 * kSpb / 2);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "heard sample " << i;
}

// A host that nudges its position by less than a jump plays on: the clock
// says so to the players, follows the host to where it now reports, and
// once it reports steadily again takes its tempo and positions to the last
// digit.
TEST(Clock, ANudgedPositionIsFollowedAndTheTempoTrustedAgain)
{
    HostClock clock;
    clock.prepare(kRate, 0, false);
    double reported = 0.0;
    HostPosition out;
    for (int b = 0; b < 300; ++b) {
        if (b == 100)
            reported += 0.0007;
        out = clock.process(playingAt(reported), kBlock);
        if (b > 0)
            ASSERT_EQ(out.move, TransportMove::playsOn) << "block " << b;
        reported += kBlock / kSpb;
    }
    EXPECT_EQ(out.bpm, 120.0);
    EXPECT_NEAR(out.ppq, reported - kBlock / kSpb, 1e-9);
}

// What the clock has not yet seen of the host's tempo lets a key be read
// after a bar line as on it, but only as long as it has not seen it: a host
// whose sample position vouches for its tempo is believed from its first
// block, one that reports exact beats from its second beat off the grid
// (its first, on beat 0, may be rounded), and one that rounds them, at a
// steady tempo, within a quarter of a second.
TEST(Clock, AKeyIsReadLateOnlyUntilTheTempoIsSeen)
{
    struct Case {
        const char* name;
        bool rounded;
        bool sampleTime;
        int knownFromBlock;
    };
    for (const auto& c : {Case{"sample position", false, true, 0}, Case{"exact beats", false, false, 2},
                          Case{"rounded beats", true, false, 11}}) {
        HostClock clock;
        clock.prepare(kRate, kLatency, true);
        for (int b = 0; b < 40; ++b) {
            const double exact = b * kBlock / kSpb;
            HostPosition pos = playingAt(c.rounded ? std::round(exact * 1920.0) / 1920.0 : exact);
            pos.hasTimeInSamples = c.sampleTime;
            pos.timeInSamples = int64_t{b} * kBlock;
            const auto out = clock.process(pos, kBlock);
            if (b >= c.knownFromBlock)
                ASSERT_LE(out.beatUncertainty, kHostGridBeats) << c.name << ", block " << b;
            else if (b == 0)
                EXPECT_GT(out.beatUncertainty, kHostGridBeats) << c.name << ": the first block's tempo is a guess";
        }
    }
}

TEST(Clock, AStoppedTransportIsPassedOn)
{
    HostClock clock;
    clock.prepare(kRate, kLatency, true);
    HostPosition pos;
    pos.ppq = 7.3;
    pos.hasBarStart = true;
    pos.barStartPpq = 12.0;
    const auto out = clock.process(pos, kBlock);
    EXPECT_FALSE(out.playing);
    EXPECT_EQ(out.ppq, 7.3);
}

// A host may report nonsense: a position that is not a number is no
// position (the block plays as if stopped), and a sample position at the
// very end of the range does not overflow the clock's count.
TEST(Clock, NonsenseFromTheHostStaysDefined)
{
    HostClock clock;
    clock.prepare(kRate, kLatency, true);
    HostPosition nan = playingAt(0.0);
    nan.ppq = std::nan("");
    const auto none = clock.process(nan, kBlock);
    EXPECT_FALSE(none.playing);
    EXPECT_EQ(none.ppq, 0.0);

    HostPosition last = playingAt(4.0);
    last.hasTimeInSamples = true;
    for (int64_t back : {int64_t{100}, int64_t{0}}) {
        last.timeInSamples = std::numeric_limits<int64_t>::max() - back;
        const auto out = clock.process(last, kBlock);
        EXPECT_TRUE(out.playing);
        EXPECT_TRUE(std::isfinite(out.ppq));
        last.ppq += kBlock / kSpb;
    }
}

TEST(Clock, BarStartsThatCannotBeBelievedAreWorkedOut)
{
    struct Case {
        const char* name;
        double ppq, barStart, beatsPerBar, want;
    };
    for (const auto& c : { Case { "believable", 9.5, 8.0, 4.0, 8.0 },
                           Case { "after the position", 3.5, 4.0, 3.0, 3.0 },
                           Case { "more than a bar back", 10.0, 4.0, 3.0, 9.0 },
                           Case { "on its own position", 6.0, 6.0, 3.0, 6.0 },
                           Case { "not a number", 5.0, std::nan(""), 4.0, 4.0 } }) {
        HostClock clock;
        clock.prepare(kRate, 0, false);
        HostPosition pos = playingAt(c.ppq);
        pos.barStartPpq = c.barStart;
        pos.beatsPerBar = c.beatsPerBar;
        EXPECT_EQ(clock.process(pos, kBlock).barStartPpq, c.want) << c.name;
    }
}

// Where a loop wraps inside a block: the first sample that may be the
// host's wrap, which rounds the loop's end to one of its samples, a sample
// either way. A loop end on a sample wraps there; one between two samples
// on the earlier; one on the block's edge on the next block's first sample.
TEST(Transport, ALoopWrapsOnTheFirstSampleThatMayBeTheHosts)
{
    struct Case {
        const char* name;
        double firstBeat;
        int32_t samples;
        int32_t want;
    };
    const double rate = 1.0 / kSpb;
    for (const auto& c : {Case{"inside the block", 7.9, 4800, 2400}, Case{"on the block's edge", 7.9, 2400, -1},
                          Case{"on its last sample", 7.9, 2401, 2400},
                          Case{"a few samples before the edge", 7.9, 2404, 2400},
                          Case{"between two samples", 7.9 + 0.4 * rate, 4800, 2399},
                          Case{"between the last sample and the edge", 7.9 + 0.4 * rate, 2400, 2399},
                          Case{"on the first sample", 8.0, 1024, 0},
                          Case{"under a sample before the first", 8.0 - 0.5 * rate, 1024, 0},
                          Case{"over a sample before the first", 8.0 - 1.2 * rate, 1024, 1},
                          Case{"after the block", 7.0, 1024, -1}}) {
        const TempoCurve curve = TempoCurve::along(c.firstBeat, rate, 0.0, kRate);
        EXPECT_EQ(loopWrapIn(curve, 8.0, c.samples), c.want) << c.name;
    }
}

// The clock judges a loop wrap once, in the block's MIDI, wherever it
// falls: inside a block the host did not split, on the first sample of the
// block after one that ended on the loop's end, and for a host that labels
// its blocks at their output, where the MIDI wraps one latency before the
// label does (which is then no second wrap).
TEST(Clock, JudgesALoopWrapOnceWhereverItFalls)
{
    struct Case {
        const char* name;
        bool atOutput;
        int32_t block;
        /// Beats rounded to 1/1920 and no sample position, from a first
        /// label three samples short of the loop's end after 100 blocks:
        /// that label is rounded onto the loop's end.
        bool rounded = false;
    };
    constexpr int64_t kLoopStart = static_cast<int64_t>(8.0 * kSpb);
    constexpr int64_t kLoopEnd = static_cast<int64_t>(12.0 * kSpb);
    for (const auto& c : {Case{"blocks ending on the loop's end", false, 1000}, Case{"not split", false, 1024},
                          Case{"labelled at the output", true, 1024},
                          Case{"labelled at the output, rounded onto the loop's end", true, 1024, true}}) {
        HostClock clock;
        const int32_t latency = c.atOutput ? kLatency : 0;
        clock.prepare(kRate, latency, c.atOutput);
        int64_t label = c.rounded ? kLoopEnd - 3 - 100 * c.block : 0; // the label's timeline sample
        int64_t midi = label; // where the MIDI of the next block starts, had the host not looped
        int wraps = 0;
        for (int b = 0; b < 600; ++b) {
            const double beat = static_cast<double>(label) / kSpb;
            HostPosition pos = playingAt(c.rounded ? std::round(beat * 1920.0) / 1920.0 : beat);
            pos.looping = pos.hasLoop = true;
            pos.loopStart = 8.0;
            pos.loopEnd = 12.0;
            pos.hasTimeInSamples = !c.rounded;
            pos.timeInSamples = label;
            const auto out = clock.process(pos, c.block);
            ASSERT_EQ(out.move, b == 0 ? TransportMove::moved : TransportMove::playsOn) << c.name << ", block " << b;
            // The MIDI's own timeline: it wraps where it reaches the loop's end.
            const int64_t midiStart = label + latency;
            int64_t want = -1;
            const int64_t unwrapped = midiStart >= kLoopEnd ? midiStart - (kLoopEnd - kLoopStart) : midiStart;
            if (midi >= kLoopEnd && unwrapped < kLoopEnd)
                want = 0;
            else if (unwrapped < kLoopEnd && unwrapped + c.block > kLoopEnd)
                want = static_cast<int32_t>(kLoopEnd - unwrapped);
            if (out.wrapAt >= 0)
                ++wraps;
            // (A rounded beat leaves where the wrap lies open: the clock
            // wraps no later than the host, and the host within its reach.)
            if (c.rounded && want > 0) {
                ASSERT_GT(out.wrapAt, 0) << c.name << ", block " << b;
                ASSERT_LE(out.wrapAt, want) << c.name << ", block " << b;
                ASSERT_GE(out.wrapAt + out.wrapReach, want) << c.name << ", block " << b;
            } else
                ASSERT_EQ(out.wrapAt, want) << c.name << ", block " << b << " at " << unwrapped;
            midi = want > 0 ? unwrapped + c.block - (kLoopEnd - kLoopStart) : unwrapped + c.block;
            label += c.block;
            if (label >= kLoopEnd)
                label -= kLoopEnd - kLoopStart;
        }
        EXPECT_GE(wraps, 4) << c.name;
    }
}

// An exact host whose tempo and blocks move its beat by whole ticks (200
// bpm in blocks of 1,500 samples: 200 ticks) reports every beat on the grid,
// as a rounding host would, until a step moves it off. From that label on,
// the beats it reported before are as exact as the new one: the clock hands
// them on, and the player reads a bar line just before the step where they
// put it. Before, the clock handed on none, and the player read that bar
// line back from the first label after the step, along the new tempo.
TEST(Clock, ABeatOffTheGridShowsTheBeatsOnItBeforeWereExactToo)
{
    HostClock clock;
    clock.prepare(kRate, kLatency, false);
    constexpr int32_t kBlock = 1500;
    const double perBlock = 200.0 / 60.0 * kBlock / kRate;
    ASSERT_DOUBLE_EQ(perBlock * 1920.0, 200.0);
    double beat = 2.0 + 4.0 / 1920.0;
    for (int b = 0; b < 40; ++b, beat += perBlock)
        ASSERT_EQ(clock.process(playingAt(beat, 200.0), kBlock).pastCount, 0) << "block " << b;
    // A step to 213.3 bpm a third of the way into the block before this one.
    const double stepAt = beat - perBlock * 2.0 / 3.0;
    const double after = stepAt + perBlock * 2.0 / 3.0 * 213.3 / 200.0;
    const auto out = clock.process(playingAt(after, 213.3), kBlock);
    ASSERT_GE(out.pastCount, 3);
    // The oldest handed on lies a latency back at least, on the old tempo's
    // line, exactly.
    const PastBeat& oldest = out.past[0];
    EXPECT_LE(oldest.offset, -kLatency);
    EXPECT_NEAR(oldest.beat, beat + oldest.offset * perBlock / kBlock, 1e-9);
    EXPECT_NEAR(oldest.rate, 200.0 / 60.0 / kRate, 1e-12);
}

// A host whose sample position stays where it was at its first label (it
// counts no samples) names no beat by it: the first blocks, whose rounded
// beats still lie within a tick of that stale position, are not taken for
// exact. Before, they pinned the clock's beat 5 samples off for good (at
// 129.868 bpm in blocks of 5), enough to take a loop's wrap later on for a
// locate.
// So too where it sends each block's events in a call of no samples right
// before it, with the same position: after such a call, the frozen position
// is no more the exact beat of the next label than it was of that one.
// Before, the blocks after such calls within a tick of the start were read
// as lying on the first label's beat: the tempo the host reported no longer
// explained the beats, the clock's beat ran up to 1,293 samples off, and it
// stayed 5 samples off for good.
class AFrozenSamplePosition : public ::testing::TestWithParam<bool> {};

TEST_P(AFrozenSamplePosition, NamesNoExactBeat)
{
    const bool emptyCallFirst = GetParam();
    constexpr int32_t kBlock = 5;
    constexpr double kBpm = 129.868;
    const double spb = kRate * 60.0 / kBpm;
    HostClock clock;
    clock.prepare(kRate, kLatency, true);
    const int64_t first = 159415;
    double worst = 0.0;
    for (int64_t label = first; label < first + 100000; label += kBlock) {
        const double beat = static_cast<double>(label) / spb;
        HostPosition pos = playingAt(std::round(beat * 1920.0) / 1920.0, kBpm);
        pos.hasTimeInSamples = true;
        pos.timeInSamples = first;
        bool starts = label == first;
        if (emptyCallFirst) {
            const auto empty = clock.process(pos, 0);
            ASSERT_EQ(empty.move, starts ? TransportMove::moved : TransportMove::playsOn) << "label " << label;
            starts = false;
        }
        const auto out = clock.process(pos, kBlock);
        ASSERT_EQ(out.move, starts ? TransportMove::moved : TransportMove::playsOn) << "label " << label;
        if (label - first >= 24000)
            worst = std::max(worst, std::fabs(out.ppq - static_cast<double>(label + kLatency) / spb) * spb);
    }
    EXPECT_LT(worst, 1.0) << "samples";
}

INSTANTIATE_TEST_SUITE_P(Clock, AFrozenSamplePosition, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "eachBlockAfterACallOfNoSamples" : "everyBlockWithSamples");
});

// A host that labels its blocks at their MIDI, reports exactly and splits
// its blocks at the loop's end, where a ramp down ends a little before that
// end: the clock's curve, still bending, falls short of the loop's end by
// more than the grid, and the next label, on the loop start, is the wrap
// all the same, on that block's first sample. Before, it was a locate, and
// a held key restarted its stanza from its first line: a fifth of a beat
// after a gentle ramp, and, by the curve's own bend, a tenth of a beat
// after a steep one (a ramp of 80 bpm per beat bends it further than any
// tempo map's ramp the clock allows for otherwise).
struct RampEndingBeforeALoopEnd {
    std::string name;
    double from;     ///< bpm from the loop start, beat 8, until `rampFrom`
    double rampFrom; ///< where the ramp down sets out
    double to;       ///< the bpm it ends at, and holds to the loop's end
    double slope;    ///< bpm per beat
    double gap;      ///< beats from its end to the loop's end
};

void PrintTo(const RampEndingBeforeALoopEnd& c, std::ostream* os)
{
    *os << c.name;
}

class ALabelOnTheLoopStartAfterARampEndedInTheBlockBefore
    : public ::testing::TestWithParam<RampEndingBeforeALoopEnd> {};

TEST_P(ALabelOnTheLoopStartAfterARampEndedInTheBlockBefore, IsTheWrap)
{
    const RampEndingBeforeALoopEnd& c = GetParam();
    const double toRamp = (c.rampFrom - 8.0) * 60.0 / c.from;
    const double rampFor = 60.0 / c.slope * std::log(c.to / c.from);
    const double rampTo = c.rampFrom + (c.to - c.from) / c.slope;
    auto beatAt = [&](double t) {
        if (t <= toRamp)
            return 8.0 + t * c.from / 60.0;
        if (t <= toRamp + rampFor)
            return c.rampFrom + c.from / c.slope * std::expm1(c.slope * (t - toRamp) / 60.0);
        return rampTo + (t - toRamp - rampFor) * c.to / 60.0;
    };
    auto tempoAt = [&](double beat) {
        return beat <= c.rampFrom ? c.from : std::max(c.from + c.slope * (beat - c.rampFrom), c.to);
    };
    const auto loopEndAt = static_cast<int64_t>(std::ceil((toRamp + rampFor + c.gap / c.to * 60.0) * kRate));
    ASSERT_NEAR(rampTo + c.gap, 12.0, 1e-3);
    HostClock clock;
    clock.prepare(kRate, 0, false);
    // Blocks of 4,096 that end on the loop's end: the last holds the ramp's
    // end.
    int64_t t = 0;
    while (t < loopEndAt) {
        const auto n = static_cast<int32_t>(t == 0 && loopEndAt % 4096 != 0 ? loopEndAt % 4096 : 4096);
        const double beat = beatAt(static_cast<double>(t) / kRate);
        HostPosition pos = playingAt(beat, tempoAt(beat));
        pos.looping = pos.hasLoop = true;
        pos.loopStart = 8.0;
        pos.loopEnd = 12.0;
        const auto out = clock.process(pos, n);
        ASSERT_EQ(out.move, t == 0 ? TransportMove::moved : TransportMove::playsOn) << "at " << t;
        t += n;
    }
    HostPosition pos = playingAt(8.0, c.from);
    pos.looping = pos.hasLoop = true;
    pos.loopStart = 8.0;
    pos.loopEnd = 12.0;
    const auto out = clock.process(pos, 4096);
    EXPECT_EQ(out.move, TransportMove::playsOn);
    EXPECT_EQ(out.wrapAt, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, ALabelOnTheLoopStartAfterARampEndedInTheBlockBefore,
    ::testing::Values(RampEndingBeforeALoopEnd{"gentle", 200.0, 9.0, 150.0, -50.0 / 2.8, 0.2},
                      RampEndingBeforeALoopEnd{"steep", 180.0, 10.8, 92.0, -80.0, 0.1}),
    [](const auto& info) { return info.param.name; });

// A host whose loop lasts a whole number of its samples puts its wrap up to
// a sample off the loop's beats: a block of one sample that set out half a
// sample before the loop's end passed it, and the next label lies a hair
// before the loop start, at the tempo there. The beat went on, not back:
// that label is the wrap. Before, it was a locate, and a held key
// restarted its stanza from its first line.
TEST(Clock, ALabelAHairBeforeTheLoopStartAfterABlockJustPastItsEndIsTheWrap)
{
    constexpr double rate = 96000.0;
    HostClock clock;
    clock.prepare(rate, 0, false);
    auto looping = [](double ppq, double bpm) {
        HostPosition pos = playingAt(ppq, bpm);
        pos.looping = pos.hasLoop = true;
        pos.loopStart = 16.0;
        pos.loopEnd = 20.0;
        return pos;
    };
    // 60 bpm up to the loop's end: a beat per 96,000 samples.
    const double from = 19.9 - 0.5 / rate;
    int64_t t = 0;
    for (; t < 9600; t += 1000) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(1000, 9600 - t));
        const auto out = clock.process(looping(from + static_cast<double>(t) / rate, 60.0), n);
        ASSERT_EQ(out.move, t == 0 ? TransportMove::moved : TransportMove::playsOn) << "at " << t;
    }
    ASSERT_EQ(clock.process(looping(from + 9600.0 / rate, 60.0), 1).move, TransportMove::playsOn);
    const auto out = clock.process(looping(16.0 - 0.4 * 162.875 / 60.0 / rate, 162.875), 1000);
    EXPECT_EQ(out.move, TransportMove::playsOn);
}

// A host that rounds its beat labels a block just before its loop's end
// with the end itself (it labels its wrap with the loop start): that label
// lies inside the loop, and the block's MIDI, a latency on, after the wrap.
TEST(Clock, ALabelRoundedOntoTheLoopsEndLiesInsideTheLoop)
{
    HostClock clock;
    clock.prepare(kRate, kLatency, true);
    HostPosition pos = playingAt(std::round((12.0 - 3.0 / kSpb) * 1920.0) / 1920.0);
    ASSERT_EQ(pos.ppq, 12.0);
    pos.looping = pos.hasLoop = true;
    pos.loopStart = 8.0;
    pos.loopEnd = 12.0;
    EXPECT_NEAR(clock.process(pos, 512).ppq, 8.0 + kLatency / kSpb, 1.0 / 960.0);
}

// A host that reports the tempo at each block shows a ramp by how that
// tempo moves with its beat: the players get its curve. A step is no ramp.
TEST(Clock, ATempoReportedBlockByBlockGivesTheCurveOfARampAndNotOfAStep)
{
    for (const bool ramp : {true, false}) {
        HostClock clock;
        clock.prepare(kRate, 0, false);
        double beat = 0.0;
        double maxSlope = 0.0;
        double lastSlope = 0.0;
        for (int b = 0; b < 150; ++b) {
            // 120 bpm to beat 4, then 15 bpm per beat up to 240 at beat 12, or
            // a step to 100 at beat 4.
            double bpm = 120.0;
            if (beat >= 4.0)
                bpm = ramp ? std::min(120.0 + 15.0 * (beat - 4.0), 240.0) : 100.0;
            HostPosition pos = playingAt(beat, bpm);
            const auto out = clock.process(pos, kBlock);
            ASSERT_EQ(out.move, b == 0 ? TransportMove::moved : TransportMove::playsOn) << "block " << b;
            maxSlope = std::max(maxSlope, std::fabs(out.bpmPerBeat));
            if (beat > 6.0 && beat < 11.0)
                lastSlope = out.bpmPerBeat;
            // The host's beat moves on along its map (steps of a block are
            // short enough for the tempo at the block's start to carry it
            // within far less than its grid).
            const double rate = bpm / (60.0 * kRate);
            beat += ramp && beat >= 4.0 && bpm < 240.0
                        ? bpm / 15.0 * std::expm1(15.0 * kBlock / (60.0 * kRate))
                        : rate * kBlock;
        }
        if (ramp)
            EXPECT_NEAR(lastSlope, 15.0, 0.15) << "inside the ramp";
        else
            EXPECT_EQ(maxSlope, 0.0) << "a step";
    }
}

// Blocks long against a short ramp leave two reports inside it at most. A
// host that reports its beats exactly shows the ramp by those two alone: a
// tempo moving evenly along the beat joins them to the sample, which no
// step between them would. So joined, the slope is the tempo map's however
// steep: a ramp from 180 down to 72 bpm within 0.4 of a beat was taken for
// steps, and a key on the bar line where it ended in a step back to 180 was
// read after that bar line and played a bar late.
struct ShortExactRamp {
    std::string name;
    double from;   ///< bpm up to beat 7, where the ramp sets out
    double slope;  ///< bpm per beat
    double length; ///< beats
    int32_t block;
};

void PrintTo(const ShortExactRamp& c, std::ostream* os)
{
    *os << c.name;
}

class TwoExactReportsInsideARamp : public ::testing::TestWithParam<ShortExactRamp> {};

TEST_P(TwoExactReportsInsideARamp, GiveItsCurve)
{
    const ShortExactRamp& c = GetParam();
    const double to = c.from + c.slope * c.length;
    auto beatAfter = [&](double seconds) {
        const double toRamp = 7.0 * 60.0 / c.from;
        if (seconds <= toRamp)
            return seconds * c.from / 60.0;
        const double rampSeconds = 60.0 / c.slope * std::log(to / c.from);
        if (seconds <= toRamp + rampSeconds)
            return 7.0 + c.from / c.slope * std::expm1(c.slope * (seconds - toRamp) / 60.0);
        return 7.0 + c.length + (seconds - toRamp - rampSeconds) * to / 60.0;
    };
    HostClock clock;
    clock.prepare(kRate, 0, false);
    double previous = -1.0;
    bool checked = false;
    for (int b = 0; b < 400 && !checked; ++b) {
        // Off the 1/1920 grid: an exact host.
        const double seconds = 2.0 + 1e-4 + b * c.block / kRate;
        const double beat = beatAfter(seconds);
        const double bpm = beat < 7.0 ? c.from : beat < 7.0 + c.length ? c.from + c.slope * (beat - 7.0) : to;
        const auto out = clock.process(playingAt(beat, bpm), c.block);
        if (previous >= 7.0 && beat < 7.0 + c.length) {
            EXPECT_NEAR(out.bpmPerBeat, c.slope, 1e-3) << "at beat " << beat;
            checked = true;
        }
        previous = beat;
    }
    EXPECT_TRUE(checked) << "no two reports inside the ramp";
}

INSTANTIATE_TEST_SUITE_P(Clock, TwoExactReportsInsideARamp,
                         ::testing::Values(ShortExactRamp{"up100BpmPerBeatInLongBlocks", 100.0, 100.0, 1.0, 8192},
                                           ShortExactRamp{"down270BpmPerBeat", 180.0, -270.0, 0.4, 2048}),
                         [](const auto& info) { return info.param.name; });

// A ramp that a host reports by its start tempo, ended by a step back to
// that tempo, changes nothing the host reports but its beats. Once the beats
// after the step follow the reported tempo again, and the curve measured
// through the ramp can no longer explain them, the reported tempo is
// followed at once: a bar line a few hundredths of a second after the step
// is not placed along a curve still bent by the ramp.
TEST(Clock, ARampEndedByAStepBackToItsReportedTempoIsFollowedAtOnce)
{
    // 150 bpm to beat 8, then a ramp of -300 bpm per beat down to 60 at beat
    // 8.3, and a step back to 150; all of it reported as 150, the beat
    // rounded to 1/1920.
    constexpr double kStep = -300.0;
    const double toRamp = 8.0 * 60.0 / 150.0;
    const double rampSeconds = 60.0 / kStep * std::log(60.0 / 150.0);
    auto beatAfter = [&](double seconds) {
        if (seconds <= toRamp)
            return seconds * 150.0 / 60.0;
        if (seconds <= toRamp + rampSeconds)
            return 8.0 + 150.0 / kStep * std::expm1(kStep * (seconds - toRamp) / 60.0);
        return 8.3 + (seconds - toRamp - rampSeconds) * 150.0 / 60.0;
    };
    constexpr int32_t kShort = 256;
    HostClock clock;
    clock.prepare(kRate, 0, false);
    double worst = 0.0;
    for (int b = 0; b < 1000; ++b) {
        const double seconds = b * kShort / kRate;
        const double beat = beatAfter(seconds);
        const auto out = clock.process(playingAt(std::round(beat * 1920.0) / 1920.0, 150.0), kShort);
        ASSERT_EQ(out.move, b == 0 ? TransportMove::moved : TransportMove::playsOn) << "block " << b;
        // From 0.03 s after the step, for a tenth of a second: where the
        // clock puts the block's end against where the host's beat is.
        const double after = seconds - toRamp - rampSeconds;
        if (after >= 0.03 && after < 0.13) {
            const double ahead = out.ppq + out.bpm / 60.0 * kShort / kRate;
            worst = std::max(worst, std::fabs(ahead - beatAfter(seconds + kShort / kRate)));
        }
    }
    // Within the beat's rounding: 1/3840 of a beat either way, and as much
    // again for the rate over a block.
    EXPECT_LT(worst, 2.0 / 3840.0) << "beats off the host's at a block's end";
}

// The same in blocks long enough that one label after the step is all
// the clock has before a bar line a beat later must be placed. The long
// ramp before it is measured; the label lies well off its curve, towards
// the tempo still reported: the section it moved into began at that tempo.
TEST(Clock, ARampEndedByAStepBackToItsReportedTempoIsFollowedFromTheFirstLongBlockAfterIt)
{
    // 169 bpm to beat 4, then +5.5 bpm per beat up to beat 15.4 (231.7 bpm)
    // and a step back to 169; all of it reported as 169, the beat rounded.
    constexpr double kSlope = 5.5;
    constexpr double kEnd = 15.4;
    const double toRamp = 4.0 * 60.0 / 169.0;
    const double rampSeconds = 60.0 / kSlope * std::log((169.0 + kSlope * (kEnd - 4.0)) / 169.0);
    auto beatAfter = [&](double seconds) {
        if (seconds <= toRamp)
            return seconds * 169.0 / 60.0;
        if (seconds <= toRamp + rampSeconds)
            return 4.0 + 169.0 / kSlope * std::expm1(kSlope * (seconds - toRamp) / 60.0);
        return kEnd + (seconds - toRamp - rampSeconds) * 169.0 / 60.0;
    };
    constexpr int32_t kLong = 8192;
    HostClock clock;
    clock.prepare(kRate, 0, false);
    int after = 0;
    for (int b = 0; b < 1000 && after < 3; ++b) {
        const double seconds = b * kLong / kRate;
        const double beat = beatAfter(seconds);
        const auto out = clock.process(playingAt(std::round(beat * 1920.0) / 1920.0, 169.0), kLong);
        ASSERT_EQ(out.move, b == 0 ? TransportMove::moved : TransportMove::playsOn) << "block " << b;
        if (seconds < toRamp + rampSeconds)
            continue;
        const double ahead = out.ppq + out.bpm / 60.0 * kLong / kRate;
        EXPECT_NEAR(ahead, beatAfter(seconds + kLong / kRate), 2.0 / 3840.0)
            << "the block's end, label " << after << " after the step";
        ++after;
    }
}

/// The beat `seconds` into a song that holds `bpm` up to beat `from`, then
/// ramps by `slope` bpm per beat.
auto steadyThenRamp(double bpm, double from, double slope)
{
    const double toRamp = from * 60.0 / bpm;
    return [=](double seconds) {
        if (seconds <= toRamp)
            return seconds * bpm / 60.0;
        return from + bpm / slope * std::expm1(slope * (seconds - toRamp) / 60.0);
    };
}

/// Drives a fresh clock at `rate` with blocks of `block` samples from a host
/// that labels at its output (or at its MIDI), rounds its beat to a tick and
/// reports `bpm` throughout, its beat moving along `beatAfter` (seconds to
/// beats). Each label's time in seconds, its true beat and the clock's
/// position go to `visit`, until it returns false.
template <class BeatAfter, class Visit>
void followRounded(double rate, double bpm, int32_t block, bool atOutput, BeatAfter beatAfter, Visit visit)
{
    HostClock clock;
    clock.prepare(rate, 0, atOutput);
    for (int b = 0; b < 4000; ++b) {
        const double seconds = b * static_cast<double>(block) / rate;
        const double beat = beatAfter(seconds);
        const auto out = clock.process(playingAt(std::round(beat * 1920.0) / 1920.0, bpm), block);
        ASSERT_EQ(out.move, b == 0 ? TransportMove::moved : TransportMove::playsOn) << "block " << b;
        if (!visit(seconds, beat, out))
            return;
    }
}

// A steep ramp down, 180 to 100 bpm over two beats, that a host rounding
// its beat reports by its start tempo, in blocks of 8,192: five labels fall
// inside it. From the second, three readings since the beat left its tempo,
// the clock's tempo follows the ramp's bend; a straight line through them
// lagged it by 16 and 25 bpm, and put the bar line a block later hundreds
// of samples early.
TEST(Clock, ASteepRampInLongBlocksIsFollowedAlongItsBendFromItsSecondLabel)
{
    constexpr double kSlope = -40.0;
    const auto beatAfter = steadyThenRamp(180.0, 4.0, kSlope);
    constexpr int32_t kLong = 8192;
    HostClock clock;
    clock.prepare(kRate, 0, false);
    int inRamp = 0;
    for (int b = 0; b < 100; ++b) {
        const double beat = beatAfter(b * kLong / kRate);
        if (beat > 6.0)
            break;
        const auto out = clock.process(playingAt(std::round(beat * 1920.0) / 1920.0, 180.0), kLong);
        ASSERT_EQ(out.move, b == 0 ? TransportMove::moved : TransportMove::playsOn) << "block " << b;
        if (beat < 4.0)
            continue;
        ++inRamp;
        if (inRamp >= 2 && inRamp <= 4)
            EXPECT_NEAR(out.bpm, 180.0 + kSlope * (beat - 4.0), 4.0) << "label " << inRamp << " inside the ramp";
    }
    EXPECT_EQ(inRamp, 5);
}

// A ramp that a host rounding its beat reports by its start tempo, in
// blocks of 8,192 at 44.1 kHz. The first label well off the held tempo
// tells how far the ramp has come: the clock follows a ramp from that
// tempo from there, not the straight line through the last two labels (the
// mean tempo between them), which lagged a ramp up from 62 bpm by 9 bpm; a
// key a thirty-second after the bar line that ramp ended on, read along it,
// played on that bar line. Where the ramp set out is not known yet: the
// clock takes the gentlest the labels allow, which lags the ramp still.
struct FirstLabelOffCase {
    std::string name;
    double bpm;
    double from;
    double slope; ///< bpm per beat
};

void PrintTo(const FirstLabelOffCase& c, std::ostream* os)
{
    *os << c.name;
}

class ARampInLongBlocks : public ::testing::TestWithParam<FirstLabelOffCase> {};

TEST_P(ARampInLongBlocks, IsFollowedFromTheFirstLabelWellOffItsHeldTempo)
{
    const FirstLabelOffCase& c = GetParam();
    constexpr double kRate44 = 44100.0;
    constexpr int32_t kLong = 8192;
    const auto beatAfter = steadyThenRamp(c.bpm, c.from, c.slope);
    HostClock clock;
    clock.prepare(kRate44, 0, false);
    bool checked = false;
    double lastLabel = 0.0;
    for (int b = 0; b < 200 && !checked; ++b) {
        const double seconds = b * kLong / kRate44;
        const double beat = beatAfter(seconds);
        const double label = std::round(beat * 1920.0) / 1920.0;
        const auto out = clock.process(playingAt(label, c.bpm), kLong);
        ASSERT_EQ(out.move, b == 0 ? TransportMove::moved : TransportMove::playsOn) << "block " << b;
        const double mean = (label - lastLabel) * 60.0 * kRate44 / kLong;
        lastLabel = label;
        if (std::fabs(beat - seconds * c.bpm / 60.0) < 8.0 / 1920.0)
            continue;
        checked = true;
        const double ramp = c.bpm + c.slope * (beat - c.from);
        const double ahead = (out.bpm - mean) / (ramp - mean);
        EXPECT_GE(ahead, 0.25) << "at beat " << beat << ": " << out.bpm << " bpm, the mean since the last label "
                               << mean << ", the ramp's " << ramp;
        EXPECT_LE(ahead, 1.0) << "at beat " << beat << ": " << out.bpm << " bpm, the ramp's " << ramp;
    }
    EXPECT_TRUE(checked);
}

INSTANTIATE_TEST_SUITE_P(Clock, ARampInLongBlocks,
                         ::testing::Values(FirstLabelOffCase{"up90BpmPerBeatFrom62", 62.12, 11.59, 90.0},
                                           FirstLabelOffCase{"down40BpmPerBeatFrom180", 180.0, 4.0, -40.0}),
                         [](const auto& info) { return info.param.name; });

// The same ramp a host rounding its beat reports by its start tempo, in
// blocks shorter than the clock keeps its readings apart: of two readings
// too close it keeps the later, but not in place of the first off the held
// tempo, which tells where the ramp set out. Before, that one was dropped,
// and until three more were kept the clock took the mean tempo since: a
// ramp down from 178 bpm in Ardour's blocks of 32 to 1,024 put a bar line
// just inside it 33 samples early.
TEST(Clock, ARampInShortBlocksIsFollowedFromTheFirstLabelsOffItsHeldTempo)
{
    constexpr double kRate44 = 44100.0;
    constexpr double kBpm = 177.87;
    constexpr double kFrom = 7.85;
    constexpr double kSlope = -125.0;
    const auto beatAfter = steadyThenRamp(kBpm, kFrom, kSlope);
    for (const int32_t block : {300, 400, 500}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        bool checked = false;
        followRounded(kRate44, kBpm, block, false, beatAfter,
                      [&](double seconds, double beat, const HostPosition& out) {
                          if (std::fabs(beat - seconds * kBpm / 60.0) < 8.0 / 1920.0)
                              return true;
                          checked = true;
                          const double ramp = kBpm + kSlope * (beat - kFrom);
                          EXPECT_LT(std::fabs(out.bpm - ramp), 0.25 * std::fabs(kBpm - ramp))
                              << "at beat " << beat << ": " << out.bpm << " bpm, the ramp's " << ramp;
                          return false;
                      });
        EXPECT_TRUE(checked);
    }
}

// A ramp far steeper than a free curve may bend, 64.6 bpm climbing by 300
// per beat, that a host rounding its beat reports by its start tempo, in
// short blocks at 44.1 kHz. Once a handful of labels lie off the held tempo
// they measure the ramp's slope themselves; the clock held the slope it
// fitted to two thirds of what they showed, and its curve, run on over the
// next 2,048 samples, put the beat there 37 to 57 samples early all through
// the ramp's second tenth of a beat.
TEST(Clock, ASteepRampMeasuredByLabelsOffItsHeldTempoIsFollowedAtItsOwnSlope)
{
    constexpr double kRate44 = 44100.0;
    constexpr double kBpm = 64.64;
    constexpr double kFrom = 7.85;
    constexpr double kSlope = 300.0;
    constexpr double kAhead = 2048.0;
    const auto beatAfter = steadyThenRamp(kBpm, kFrom, kSlope);
    for (const int32_t block : {256, 384, 512}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        int checked = 0;
        followRounded(kRate44, kBpm, block, false, beatAfter,
                      [&](double seconds, double beat, const HostPosition& out) {
                          if (beat < kFrom + 0.1)
                              return true;
                          const double there = beatAfter(seconds + kAhead / kRate44);
                          const double perSample = beatAfter(seconds + (kAhead + 1.0) / kRate44) - there;
                          const double off = (TempoCurve::of(out, kRate44).beatAfter(kAhead) - there) / perSample;
                          EXPECT_LT(std::fabs(off), 24.0)
                              << "samples off, " << kAhead << " after the label at beat " << beat;
                          ++checked;
                          return beat < kFrom + 0.22;
                      });
        EXPECT_GE(checked, 4);
    }
}

// A ramp down steep enough to more than halve its tempo across the labels
// the clock fits, that a host rounding its beat reports by its start tempo,
// in blocks of 8,192 at 44.1 kHz: 180 to 74 bpm over a beat and a half.
// From its second label on, the clock follows it to within a bpm and puts
// the beat a latency on within 48 samples. The cube the fitted parabola
// implied, taken off labels that reached back across the ramp's start and
// whose rate fell to less than two fifths across them, made the ramp
// steeper than it was: at its fourth label the clock ran 6.5 bpm slow and
// put the beat a latency on 973 samples early, and at its fifth took the
// ramp for over and ran on at 180 bpm.
TEST(Clock, ARampThatMoreThanHalvesItsTempoAcrossTheFitIsFollowedAlongItsBend)
{
    constexpr double kRate44 = 44100.0;
    constexpr double kBpm = 180.0;
    constexpr double kFrom = 14.5;
    constexpr double kSlope = -70.0;
    constexpr double kAhead = 6615.0; // the plug-in's latency at 44.1 kHz
    const auto beatAfter = steadyThenRamp(kBpm, kFrom, kSlope);
    int checked = 0;
    followRounded(kRate44, kBpm, 8192, true, beatAfter, [&](double seconds, double beat, const HostPosition& out) {
        if (beat < kFrom)
            return true;
        const double there = beatAfter(seconds + kAhead / kRate44);
        const double perSample = beatAfter(seconds + (kAhead + 1.0) / kRate44) - there;
        const double off = (TempoCurve::of(out, kRate44).beatAfter(kAhead) - there) / perSample;
        if (beat > kFrom + 0.8) {
            EXPECT_NEAR(out.bpm, kBpm + kSlope * (beat - kFrom), 1.0) << "at the label on beat " << beat;
            EXPECT_LT(std::fabs(off), 48.0) << "samples off, a latency after the label on beat " << beat;
            ++checked;
        }
        return beat < kFrom + 1.5;
    });
    EXPECT_EQ(checked, 4);
}

// Playback that starts inside a steep ramp, reported by its start tempo and
// rounded to 1/1920, in blocks of 8,192 at 48 kHz: at the second label the
// clock's curve is the straight line through the two, and a key sent in the
// first block is read along it. That line lies off the ramp between the two
// labels by more than the steepest ramp a tempo map is taken to have would
// put it: a key on bar 20, 62 to 147 bpm over three quarters of a beat, read
// 0.0053 beat after the bar line where the clock allowed 0.0032 of error,
// and its line went to the next bar, where the key was already let go. The
// key's beat lies within what the clock allows either way; near either
// label that allowance still tells a key on a bar line from one a 32nd of a
// beat after it (midway, in so steep a ramp, it cannot, and the key waits
// for more labels).
struct StartInsideARampCase {
    const char* name;
    double bpm;    ///< the tempo the ramp starts from, which the host reports
    double slope;  ///< bpm per beat
    double inside; ///< beats the ramp has run at the first label
};

void PrintTo(const StartInsideARampCase& c, std::ostream* os)
{
    *os << c.name;
}

class AStartInsideASteepRamp : public ::testing::TestWithParam<StartInsideARampCase> {};

TEST_P(AStartInsideASteepRamp, LeavesAKeyReadBetweenItsFirstTwoLabelsWithinWhatTheClockAllows)
{
    const StartInsideARampCase& c = GetParam();
    constexpr double kFrom = 10.0;
    constexpr int32_t kLong = 8192;
    const auto ramp = steadyThenRamp(c.bpm, kFrom, c.slope);
    // The ramp reaches `inside` beats past its start this many seconds in.
    const double start = kFrom * 60.0 / c.bpm + 60.0 / c.slope * std::log1p(c.slope * c.inside / c.bpm);
    const auto beatAfter = [&](double seconds) { return ramp(start + seconds); };
    int labels = 0;
    followRounded(kRate, c.bpm, kLong, true, beatAfter, [&](double, double, const HostPosition& out) {
        if (++labels < 2)
            return true;
        const TempoCurve line = TempoCurve::of(out, kRate);
        for (const double at : {0.125, 0.5, 0.875}) {
            const double offset = (at - 1.0) * kLong;
            const double truth = beatAfter(at * kLong / kRate);
            const double read = line.beatAfter(offset);
            EXPECT_GE(truth, read - out.uncertainty.at(offset) - 1e-9) << at << " of the way between the labels";
            EXPECT_LE(truth, read + out.uncertainty.aheadAt(offset) + 1e-9) << at << " of the way between the labels";
            if (at != 0.5)
                EXPECT_LT(out.uncertainty.at(offset) + out.uncertainty.aheadAt(offset), 1.0 / 32.0)
                    << at << " of the way between the labels";
        }
        return false;
    });
    EXPECT_EQ(labels, 2);
}

INSTANTIATE_TEST_SUITE_P(Clock, AStartInsideASteepRamp,
                         ::testing::Values(StartInsideARampCase{"up62At112BpmPerBeat", 62.0, 112.0, 0.24},
                                           StartInsideARampCase{"up120At40BpmPerBeat", 120.0, 40.0, 0.1},
                                           StartInsideARampCase{"down180At100BpmPerBeat", 180.0, -100.0, 0.2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A gentle ramp that a host rounding its beat to 1/1920 reports by its start
// tempo, in long blocks: the first label a few ticks off the held tempo is
// the first sign of it. The clock took a reading that close to the held line
// for the rounding of a grid twice as coarse (1/960), which the host's odd
// ticks had already ruled out: it would not fit a ramp through one reading
// fewer than 8 of those coarse ticks off, and where it did, a ramp as gentle
// as a coarse step allowed. Its straight line through the last two labels
// runs at the ramp's tempo half a block back, and a bar line a block on was
// placed 47 to 84 samples off (200 bpm, 7.4 bpm per beat, blocks of 4,096
// and 8,192, 44.1 kHz).
struct FirstSignOfARampCase {
    const char* name;
    double bpm;
    double slope;
    int32_t block;
    double within; ///< samples, a block on from the first label off the held tempo
};

void PrintTo(const FirstSignOfARampCase& c, std::ostream* os)
{
    *os << c.name;
}

class AGentleRampReportedByItsStartTempo : public ::testing::TestWithParam<FirstSignOfARampCase> {};

TEST_P(AGentleRampReportedByItsStartTempo, IsFollowedFromTheFirstLabelAFewFineTicksOffTheHeldTempo)
{
    const FirstSignOfARampCase& c = GetParam();
    constexpr double kRate44 = 44100.0;
    constexpr double kFrom = 7.3777;
    const auto beatAfter = steadyThenRamp(c.bpm, kFrom, c.slope);
    bool checked = false;
    followRounded(kRate44, c.bpm, c.block, false, beatAfter, [&](double seconds, double beat, const HostPosition& out) {
        const double ticksOff = std::fabs(beat - seconds * c.bpm / 60.0) * 1920.0;
        if (ticksOff < 4.5)
            return true;
        const double ahead = static_cast<double>(c.block);
        const double there = beatAfter(seconds + ahead / kRate44);
        const double perSample = beatAfter(seconds + (ahead + 1.0) / kRate44) - there;
        const double off = (TempoCurve::of(out, kRate44).beatAfter(ahead) - there) / perSample;
        EXPECT_LT(std::fabs(off), c.within)
            << "samples off, a block after the label at beat " << beat << ", " << ticksOff << " ticks off the held tempo";
        checked = true;
        return false;
    });
    EXPECT_TRUE(checked);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, AGentleRampReportedByItsStartTempo,
    ::testing::Values(FirstSignOfARampCase{"down_200bpm_blocksOf4096", 200.0, -7.4, 4096, 36.0},
                      FirstSignOfARampCase{"up_200bpm_blocksOf4096", 200.0, 7.4, 4096, 36.0},
                      FirstSignOfARampCase{"up_120bpm_blocksOf8192", 120.0, 5.0, 8192, 44.0},
                      FirstSignOfARampCase{"down_200bpm_blocksOf8192", 200.0, -7.4, 8192, 64.0}),
    [](const auto& info) { return std::string(info.param.name); });

// A ramp that a host rounding its beat reports by its start tempo and that
// ends in a step back to that tempo. The host reports the one tempo
// throughout; only its beats show the step: the first label after it lies a
// few ticks off the ramp the clock follows, towards the reported tempo, and
// the clock holds that tempo from there.
// - A short ramp down, 180 bpm at -121 per beat, stepping back 0.02 beat
//   before a bar line: the clock follows it from the held tempo, which
//   knows its curve to a tick over many labels, but allowed it the error of
//   a curve it has not measured, 40 ticks. It ran the ramp on to 57 bpm,
//   and a line on that bar line landed 771 samples late (96 kHz).
// - A long, gentle ramp up, 88 to 150 bpm over nearly six beats, measured,
//   its readings within half a tick of its curve. A label 0.005 to 0.007
//   beat past the step, a few ticks behind the curve, is the step, not the
//   curve's lag; the clock wanted it 8 ticks further off than the curve's
//   error, ran the ramp on for one more block, and a line on a bar line 0.15
//   beat after the step landed 3,830 samples early (96 kHz).
// - Another, 150 to 231 bpm over eight beats at 48 kHz, in blocks of about
//   1,000: a label 0.004 to 0.005 beat past the step lies 5 or 6 ticks
//   behind the curve, and a line on the bar line 0.04 beat after the step
//   landed 334 samples late, decided along the ramp.
// - A long ramp down, 200 to 66 bpm over eleven beats at 44.1 kHz, from a
//   host whose beats fall on odd ticks: a label 0.003 beat past the step
//   lies further behind the curve than such a host's rounding allows, but
//   within the allowance of a grid twice as coarse. The clock took it for
//   the curve's lag and ran the ramp on for one more block; a key a 32nd of
//   a beat after a bar line just past the step read before it.
// A label only a tick or two past the step is no further off the ramp than
// its rounding: each case checks the first label well enough past it.
struct StepBackCase {
    const char* name;
    double rate;
    double bpm;
    double from;
    double slope;
    double step;
    double checkedFrom; ///< how far past the step the checked label lies
    std::array<int32_t, 4> blocks;
};

void PrintTo(const StepBackCase& c, std::ostream* os)
{
    *os << c.name;
}

class ARampReportedByItsStartTempoThatStepsBackToIt : public ::testing::TestWithParam<StepBackCase> {};

TEST_P(ARampReportedByItsStartTempoThatStepsBackToIt, IsLeftForThatTempoAtTheFirstLabelPastTheStep)
{
    const StepBackCase& c = GetParam();
    const auto ramp = steadyThenRamp(c.bpm, c.from, c.slope);
    const double toStep = c.from * 60.0 / c.bpm + 60.0 / c.slope * std::log1p(c.slope * (c.step - c.from) / c.bpm);
    auto beatAfter = [&](double seconds) {
        return seconds <= toStep ? ramp(seconds) : c.step + (seconds - toStep) * c.bpm / 60.0;
    };
    for (const int32_t block : c.blocks) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        bool checked = false;
        followRounded(c.rate, c.bpm, block, true, beatAfter, [&](double, double beat, const HostPosition& out) {
            if (beat < c.step + c.checkedFrom)
                return true;
            checked = true;
            EXPECT_NEAR(out.bpm, c.bpm, 1.0) << "at beat " << beat;
            return false;
        });
        EXPECT_TRUE(checked);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clock, ARampReportedByItsStartTempoThatStepsBackToIt,
    ::testing::Values(
        StepBackCase{"shortRampDownFrom180", 96000.0, 180.0, 7.128, -121.0, 7.98, 0.004, {1907, 2096, 2956, 4061}},
        StepBackCase{"longMeasuredRampUpFrom88", 96000.0, 88.121, 6.1426, (150.0 - 88.121) / (11.8467 - 6.1426),
                     11.8467, 0.0, {2805, 3456, 4002, 4331}},
        StepBackCase{"longMeasuredRampUpFrom150", 48000.0, 150.0, 11.749, (231.22 - 150.0) / (19.96 - 11.749), 19.96,
                     0.0, {877, 1099, 1256, 1563}},
        StepBackCase{"longMeasuredRampDownFrom200", 44100.0, 200.0, 12.584, (66.347 - 200.0) / (23.9588 - 12.584),
                     23.9588, 0.0029, {526, 789, 1388, 1578}}),
    [](const auto& info) { return std::string(info.param.name); });

// A steep ramp down, 240 to 60 bpm at -38.5 per beat, that a host rounding
// its beat reports by its start tempo, in long blocks at 44.1 kHz. Near its
// slow end a quarter beat passes in a block, and the curve the clock fits
// through the readings lags the ramp's bend by several ticks at a label,
// towards the tempo still reported: no step back to it. Taken for one,
// the clock held 240 bpm, and a line on the bar line that block reached
// landed 2,753 samples early.
TEST(Clock, ASteepRampDownInLongBlocksIsNotTakenForAStepBackToItsReportedTempo)
{
    constexpr double kRate44 = 44100.0;
    constexpr double kBpm = 240.0;
    constexpr double kFrom = 7.58;
    constexpr double kSlope = -38.5;
    const auto beatAfter = steadyThenRamp(kBpm, kFrom, kSlope);
    for (const int32_t block : {6000, 7000, 8192}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        int inside = 0;
        followRounded(kRate44, kBpm, block, true, beatAfter, [&](double, double beat, const HostPosition& out) {
            if (beat > 12.2)
                return false;
            if (beat >= 9.0) {
                ++inside;
                const double ramp = kBpm + kSlope * (beat - kFrom);
                EXPECT_LT(std::fabs(out.bpm - ramp), 0.25 * (kBpm - ramp)) << "at beat " << beat << ", the ramp's " << ramp;
            }
            return true;
        });
        EXPECT_GT(inside, 5);
    }
}

// A ramp down from a held 200 bpm, reported by that start tempo, that
// steps back to it, and a steep ramp down from it half a beat later: a host
// whose beats fall on odd ticks, in blocks of about 2,000 at 44.1 kHz. The first
// label past the step lies on the reported tempo, and the next is where a
// switch to it at that label would put the beat, two thirds of a tick
// off: further than the host rounds, so the switch came before that label,
// and the tempo held from there. Taken for a switch at it, the clock knew
// the held tempo from one label too few to follow the steep ramp from it,
// fitted a free curve through the ramp's readings that lagged it by 16 bpm,
// and put a bar line in it 108 samples early.
TEST(Clock, ARampSoonAfterAStepBackToItsReportedTempoIsFollowedFromThatTempo)
{
    constexpr double kRate44 = 44100.0;
    constexpr double kBpm = 200.0;
    constexpr double kRampFrom = 4.1;
    constexpr double kStep = 7.1065;
    const double firstSlope = (180.0 - kBpm) / (kStep - kRampFrom);
    constexpr double kSteepFrom = 7.516;
    constexpr double kSteepSlope = -138.25;
    const auto first = steadyThenRamp(kBpm, kRampFrom, firstSlope);
    const double toStep =
        kRampFrom * 60.0 / kBpm + 60.0 / firstSlope * std::log1p(firstSlope * (kStep - kRampFrom) / kBpm);
    const double toSteep = toStep + (kSteepFrom - kStep) * 60.0 / kBpm;
    auto beatAfter = [&](double seconds) {
        if (seconds <= toStep)
            return first(seconds);
        if (seconds <= toSteep)
            return kStep + (seconds - toStep) * kBpm / 60.0;
        return kSteepFrom + kBpm / kSteepSlope * std::expm1(kSteepSlope * (seconds - toSteep) / 60.0);
    };
    for (const int32_t block : {2047, 2048, 2137, 2187}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        bool checked = false;
        followRounded(kRate44, kBpm, block, true, beatAfter, [&](double, double beat, const HostPosition& out) {
            if (beat < 7.95)
                return true;
            checked = true;
            const double ramp = kBpm + kSteepSlope * (beat - kSteepFrom);
            EXPECT_NEAR(out.bpm, ramp, 5.0) << "at beat " << beat;
            return false;
        });
        EXPECT_TRUE(checked);
    }
}

// A ramp up from a steady 100 bpm that a host rounding its beat reports by
// its start tempo, in blocks of 2,048. From the second label after the beat
// leaves 100, the clock follows the ramp from the tempo it set out from: a
// straight line through the few readings since lagged it by up to 9 bpm, and
// put a bar line in it hundreds of samples late. A ramp steeper than a free
// curve through the readings may bend is followed from that tempo on too,
// not by a curve held to that bend once the readings are enough for one (up
// to 14 bpm behind at 210 bpm per beat, half a beat in).
struct HeldTempoRamp {
    std::string name;
    double slope; ///< bpm per beat
    double until; ///< the beat the ramp is followed to
};

void PrintTo(const HeldTempoRamp& c, std::ostream* os)
{
    *os << c.name;
}

class RampFromAHeldTempo : public ::testing::TestWithParam<HeldTempoRamp> {};

TEST_P(RampFromAHeldTempo, IsFollowedFromThatTempoOn)
{
    const HeldTempoRamp& c = GetParam();
    const auto beatAfter = steadyThenRamp(100.0, 8.0, c.slope);
    constexpr int32_t kBlock = 2048;
    HostClock clock;
    clock.prepare(kRate, 0, false);
    int offTheHeldTempo = 0;
    for (int b = 0; b < 400; ++b) {
        const double beat = beatAfter(b * kBlock / kRate);
        if (beat > c.until)
            break;
        const auto out = clock.process(playingAt(std::round(beat * 1920.0) / 1920.0, 100.0), kBlock);
        ASSERT_EQ(out.move, b == 0 ? TransportMove::moved : TransportMove::playsOn) << "block " << b;
        if (out.bpm == 100.0)
            continue;
        if (++offTheHeldTempo >= 2)
            EXPECT_NEAR(out.bpm, 100.0 + c.slope * (beat - 8.0), 2.0)
                << "label " << offTheHeldTempo << " off the held tempo, at beat " << beat;
    }
    EXPECT_GT(offTheHeldTempo, 4);
}

INSTANTIATE_TEST_SUITE_P(Clock, RampFromAHeldTempo,
                         ::testing::Values(HeldTempoRamp{"gentle", 105.0, 8.6},
                                           HeldTempoRamp{"steeperThanAFreeCurve", 210.0, 8.6}),
                         [](const auto& info) { return info.param.name; });

// A ramp up from 60 to 240 bpm that a host labelling at its output and
// rounding its beat reports by its start tempo, then 240 reported and held
// for a beat and a half, then a gentle ramp down that it reports as 240 too.
// Where the beat falls off 240, the clock measures the new ramp from what
// the host reported since 240: through the readings of the ramp up as well,
// it took the gentle ramp down for 269 bpm, and read a key on a bar line in
// it after that bar line, deciding it only once its line should have begun.
TEST(Clock, ARampAfterANewReportedTempoIsMeasuredFromThatTempoOn)
{
    constexpr double kRate44 = 44100.0;
    constexpr double kUp = 220.0;   // bpm per beat, 60 to 240 from beat 1.21
    constexpr double kDown = -2.55; // from beat 3.48
    const double rampUpAt = 1.21;
    const double rampUpFor = 60.0 / kUp * std::log(240.0 / 60.0);
    const double rampUpTo = rampUpAt + 180.0 / kUp;
    const double heldFor = (3.48 - rampUpTo) / 4.0;
    auto beatAt = [&](double t) {
        if (t <= rampUpAt)
            return t;
        t -= rampUpAt;
        if (t <= rampUpFor)
            return rampUpAt + 60.0 / kUp * std::expm1(kUp * t / 60.0);
        t -= rampUpFor;
        if (t <= heldFor)
            return rampUpTo + t * 4.0;
        t -= heldFor;
        return 3.48 + 240.0 / kDown * std::expm1(kDown * t / 60.0);
    };
    constexpr int32_t kBlock = 3000;
    HostClock clock;
    clock.prepare(kRate44, 6615, true);
    int offTheHeldTempo = 0;
    for (int b = 0; b < 200; ++b) {
        const double beat = beatAt(0.5 + b * kBlock / kRate44);
        if (beat > 6.0)
            break;
        const auto out = clock.process(
            playingAt(std::round(beat * 1920.0) / 1920.0, beat < rampUpTo ? 60.0 : 240.0), kBlock);
        ASSERT_EQ(out.move, b == 0 ? TransportMove::moved : TransportMove::playsOn) << "block " << b;
        if (out.bpm != 240.0 && beat > 3.48) {
            ++offTheHeldTempo;
            EXPECT_NEAR(out.bpm, 240.0 + kDown * (beat - 3.48), 3.0) << "at beat " << beat;
        }
    }
    EXPECT_GT(offTheHeldTempo, 0);
}

// A host that labels at its output and rounds its beat, started inside a
// ramp it reports by its start tempo, 187 bpm, while it plays at 70: until
// the clock has seen its beats move, that is a tempo, not a locate on
// every block, and the keys the host sent stay. A jump a bar ahead at the
// same point is still a locate.
TEST(Clock, AStartInsideARampReportedByItsStartTempoIsNoLocate)
{
    constexpr int32_t kLong = 2048;
    const double perBlock = 70.0 / 60.0 * kLong / kRate;
    for (const double jump : {0.0, 4.0}) {
        HostClock clock;
        clock.prepare(kRate, 7200, true);
        double beat = 19.95;
        for (int b = 0; b < 6; ++b) {
            if (b == 2)
                beat += jump;
            const auto out = clock.process(playingAt(std::round(beat * 1920.0) / 1920.0, 187.0), kLong);
            const bool locate = b == 0 || (b == 2 && jump > 0.0);
            EXPECT_EQ(out.move, locate ? TransportMove::moved : TransportMove::playsOn)
                << "block " << b << (jump > 0.0 ? ", a bar's jump at block 2" : "");
            beat += perBlock;
        }
    }
}

// Through a ramp that a host rounding its beat reports by its start tempo,
// the clock follows the curve it measures: a fit through many readings,
// which a steep ramp bends away from the newest of them. Whatever the fit
// says, the host's beat at a label lies within that label's rounding, and
// the position handed on never lies outside it.
TEST(Clock, APositionMeasuredThroughARampStaysWithinTheLabelsRounding)
{
    // 200 bpm to beat 6, then -60 bpm per beat down to 62 at beat 8.3, at
    // 192 kHz in blocks of 1,536; all of it reported as 200.
    constexpr double kHigh = 192000.0;
    constexpr int32_t kLong = 1536;
    constexpr double kSlope = -60.0;
    const auto beatAfter = steadyThenRamp(200.0, 6.0, kSlope);
    HostClock clock;
    clock.prepare(kHigh, 0, false);
    for (int b = 0; b < 1000; ++b) {
        const double beat = beatAfter(b * kLong / kHigh);
        if (beat > 8.3)
            break;
        const double label = std::round(beat * 1920.0) / 1920.0;
        const auto out = clock.process(playingAt(label, 200.0), kLong);
        ASSERT_EQ(out.move, b == 0 ? TransportMove::moved : TransportMove::playsOn) << "block " << b;
        // A rounded label lies at most half a tick after the host's beat (a
        // tick before it, for a host that cuts its beat off at a tick).
        ASSERT_GE(out.ppq - label, -0.5 / 1920.0 - 1e-8) << "at beat " << beat;
        ASSERT_LE(out.ppq - label, 1.0 / 1920.0 + 1e-8) << "at beat " << beat;
    }
}

} // namespace
} // namespace qo::test
