#include "dsp/Meter.h"
#include "playback/PlaybackFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

namespace qo::test {
namespace {

constexpr int64_t kNever = PlayerVoice::kNever;

LinePlayer& preparedPlayer(LinePlayer& player, int32_t latency = 0)
{
    player.prepare(kRate, latency);
    return player;
}

// ---------------------------------------------------------------------------
// Where a key starts its line

struct BarLineCase {
    std::string name;
    int32_t latency;
    int32_t keyOffset;   // in a block that starts at beat 3.0 (bar line at offset 24000)
    double startBeat;    // expected bar line of the line
    int64_t firstSound;  // first sounding sample of the block, -1 for none
};

class BarLineStart : public ::testing::TestWithParam<BarLineCase> {};

TEST_P(BarLineStart, LineStartsOnFirstBarLineAtOrAfterKey)
{
    const auto& c = GetParam();
    LinePlayer player;
    preparedPlayer(player, c.latency);
    auto score = makeScore({makeTake(0, 100000, 0.5f)});
    const auto out = runBlock(player, score.get(), playingAt(3.0), {on(c.keyOffset, 36)}, 48000);

    const PlayerVoice* v = voiceOf(player, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(v->startBeat, c.startBeat);
    EXPECT_EQ(firstNonZero(out.left), c.firstSound);
    if (c.firstSound >= 0) {
        EXPECT_FLOAT_EQ(out.left[static_cast<size_t>(c.firstSound)], 0.5f);
        EXPECT_FLOAT_EQ(out.right[static_cast<size_t>(c.firstSound)], 0.5f); // mono take on both sides
    }
}

INSTANTIATE_TEST_SUITE_P(
    Player, BarLineStart,
    ::testing::Values(BarLineCase{"beforeBar", 0, 23999, 4.0, 24000},
                      BarLineCase{"exactlyOnBar", 0, 24000, 4.0, 24000},
                      // 24 samples = 1/1000 beat late, inside a host's rounding
                      // of its position to 1/960 beat: still this bar line.
                      BarLineCase{"withinTolerance", 0, 24024, 4.0, 24000},
                      // 26 samples = 1.08e-3 beat late, past that rounding: the
                      // next bar line.
                      BarLineCase{"pastTolerance", 0, 24026, 8.0, -1},
                      BarLineCase{"latencyDelaysSound", 7200, 23999, 4.0, 31200}),
    [](const auto& info) { return info.param.name; });

struct BarGridCase {
    std::string name;
    double beatsPerBar;
    double barStart;
    bool hasBarStart;
    double startBeat; // bar line of a key at beat 1.0
};

class BarGrid : public ::testing::TestWithParam<BarGridCase> {};

TEST_P(BarGrid, LineStartsOnTheHostsBarGrid)
{
    const auto& c = GetParam();
    LinePlayer player;
    preparedPlayer(player);
    auto score = makeScore({makeTake(0, 1000)});
    HostPosition pos = playingAt(0.0);
    pos.beatsPerBar = c.beatsPerBar;
    pos.barStartPpq = c.barStart;
    pos.hasBarStart = c.hasBarStart;
    runBlock(player, score.get(), pos, {on(24000, 36)}, 24001);
    ASSERT_NE(voiceOf(player, 0), nullptr);
    EXPECT_DOUBLE_EQ(voiceOf(player, 0)->startBeat, c.startBeat);
}

INSTANTIATE_TEST_SUITE_P(
    Player, BarGrid,
    ::testing::Values(BarGridCase{"sixEight", 3.0, 0.0, true, 3.0},
                      BarGridCase{"sevenEightFromAnOffsetBar", 3.5, -1.5, true, 2.0},
                      BarGridCase{"barStartNotGiven", 3.0, 0.5, false, 3.0},
                      BarGridCase{"zeroBeatsPerBar", 0.0, 0.0, true, 4.0},
                      BarGridCase{"nanBeatsPerBar", std::numeric_limits<double>::quiet_NaN(), 0.0, true, 4.0},
                      BarGridCase{"nanBarStart", 4.0, std::numeric_limits<double>::quiet_NaN(), true, 4.0}),
    [](const auto& info) { return info.param.name; });

struct AltCase {
    std::string name;
    int32_t samplesBeforeBar;
    bool alternate;
};

class AlternateTake : public ::testing::TestWithParam<AltCase> {};

// A primary take with a 0.4 s lead-in; at a latency of 0.15 s it needs the
// key at least 0.25 s (12000 samples) before the bar line.
TEST_P(AlternateTake, ChosenByRemainingLeadIn)
{
    const auto& c = GetParam();
    LinePlayer player;
    preparedPlayer(player, 7200);
    auto primary = makeTake(-19200, 80000, 0.5f);
    auto alt = makeTake(0, 60000, 1.0f);
    auto score = makeScore({primary});
    score->lines[0].alt = alt;

    // Bar line at beat 4.0 = offset 48000 of a block from beat 2.0.
    const auto out = runBlock(player, score.get(), playingAt(2.0), {on(48000 - c.samplesBeforeBar, 36)}, 96000);
    const PlayerVoice* v = voiceOf(player, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(v->startBeat, 4.0);
    EXPECT_EQ(v->take, c.alternate ? alt.get() : primary.get());
    // Primary: its lead-in from 0.4 s before the bar; alternate: on the bar;
    // both delayed by the latency.
    const int64_t first = c.alternate ? 48000 + 7200 : 48000 - 19200 + 7200;
    EXPECT_EQ(firstNonZero(out.left), first);
    EXPECT_FLOAT_EQ(out.left[static_cast<size_t>(first)], c.alternate ? 1.0f : 0.5f);
    EXPECT_EQ(player.status().alternate, c.alternate);
    EXPECT_EQ(player.status().line, 0);
}

INSTANTIATE_TEST_SUITE_P(Player, AlternateTake,
                         ::testing::Values(AltCase{"keyed200msBefore", 9600, true},
                                           AltCase{"keyed300msBefore", 14400, false},
                                           AltCase{"exactlyEnough", 12000, false},
                                           AltCase{"oneSampleShort", 11999, true}),
                         [](const auto& info) { return info.param.name; });

TEST(Player, StandingStillPlaysFirstPhoneAtTheKey)
{
    LinePlayer player;
    preparedPlayer(player, 100);
    auto score = makeScore({makeTake(-500, 2000, 1.0f, true)});
    // 1000 samples of stopped clock first, so the free clock is not at zero.
    runBlock(player, score.get(), stopped(), {}, 1000);
    const auto out = runBlock(player, score.get(), stopped(), {on(40, 36)}, 1000);
    // The impulse is the take's first sample, its first phone: exactly at
    // the key, the latency taken out of the lead-in.
    EXPECT_EQ(firstNonZero(out.left), 40);
    EXPECT_FLOAT_EQ(out.left[40], 1.0f);
    EXPECT_DOUBLE_EQ(voiceOf(player, 0)->startBeat, (1040.0 - 100.0 + 500.0) / kSpb);
}

// ---------------------------------------------------------------------------
// Overlapping lines

struct OverlapCase {
    std::string name;
    std::vector<KeyEvent> events;
    int64_t soundFrom; // first sample of line 0
    int64_t fadeFrom;  // where line 0 starts fading out
};

class OverlapCut : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlapCut, EarlierLineFadesOutOverTheRamp)
{
    const auto& c = GetParam();
    LinePlayer player;
    preparedPlayer(player);
    // Line 1 is silent, so the output is line 0 alone.
    auto score = makeScore({makeTake(-19200, 200000, 1.0f), makeTake(-19200, 10000, 0.0f)});
    const auto out = runBlock(player, score.get(), playingAt(0.0), c.events, 200000);

    for (int64_t j = 0; j < 200000; ++j) {
        float expected = 0.0f;
        if (j >= c.soundFrom && j < c.fadeFrom)
            expected = 1.0f;
        else if (j >= c.fadeFrom && j < c.fadeFrom + player.ramp)
            expected = 1.0f - static_cast<float>(j - c.fadeFrom) / static_cast<float>(player.ramp);
        ASSERT_FLOAT_EQ(out.left[static_cast<size_t>(j)], expected) << "sample " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Player, OverlapCut,
    ::testing::Values(
        // Line 1 on bar 8: line 0 (bar 4) stops 10 ms (480 samples) before
        // line 1's first phone at 192000 - 19200.
        OverlapCase{"laterLineCutsEarlier", {on(12000, 36), on(120000, 37)}, 76800, 172320},
        // The same lines keyed in the other order: the new, earlier line gets
        // the stop.
        OverlapCase{"earlierLineStopsBeforeLater", {on(120000, 37), on(12000, 36)}, 76800, 172320},
        // Both on bar 4: the older line stops at the new key, inside its pickup.
        OverlapCase{"sameBarStopsNow", {on(12000, 36), on(84000, 37)}, 76800, 84000}),
    [](const auto& info) { return info.param.name; });

TEST(Player, NinthLineTakesOverTheVoiceWithTheEarliestBar)
{
    LinePlayer player;
    preparedPlayer(player);
    std::vector<std::shared_ptr<LineTake>> takes;
    for (int i = 0; i < 9; ++i) {
        takes.push_back(makeTake(0, 48000));
        takes.back()->lastPhoneEnd = 0; // no phones to cut: all nine may sound together
    }
    auto score = makeScore(takes);
    // Standing still, a key starts its line at once. Line 3 is keyed earliest
    // but lands in slot 3.
    std::vector<KeyEvent> events = {on(10, 36), on(13, 37), on(16, 38), on(5, 39), on(19, 40),
                                    on(22, 41), on(25, 42), on(28, 43)};
    runBlock(player, score.get(), stopped(), events, 40);
    ASSERT_EQ(activeVoices(player), 8);
    ASSERT_EQ(player.voices[3].line, 3);

    runBlock(player, score.get(), stopped(), {on(0, 44)}, 1);
    EXPECT_EQ(activeVoices(player), 8);
    EXPECT_EQ(player.voices[3].line, 8);
    EXPECT_EQ(voiceOf(player, 3), nullptr);
    for (int line : {0, 1, 2, 4, 5, 6, 7})
        EXPECT_NE(voiceOf(player, line), nullptr) << line;
}

// ---------------------------------------------------------------------------
// Keys that start nothing

TEST(Player, KeysOutsideMidiRangeAreIgnoredEntirely)
{
    LinePlayer player;
    preparedPlayer(player);
    auto score = makeScore({makeTake(0, 1000)});
    runBlock(player, score.get(), playingAt(0.0), {on(5, -1), on(6, 128), off(7, -1), off(8, 128)}, 512);
    EXPECT_EQ(activeVoices(player), 0);
    EXPECT_EQ(player.memoryCount, 0);
    EXPECT_EQ(player.memoryChanges, 0);
    for (bool h : player.held)
        EXPECT_FALSE(h);
}

TEST(Player, KeysWithoutALineAreHeldButNeitherPlayedNorRemembered)
{
    LinePlayer player;
    preparedPlayer(player);
    auto score = makeScore({makeTake(0, 1000)});
    // Below the base key, beyond the last line, and any key without a score.
    runBlock(player, score.get(), playingAt(0.0), {on(5, 35), on(6, 37)}, 512);
    runBlock(player, nullptr, playingAt(512 / kSpb), {on(5, 36)}, 512);
    EXPECT_EQ(activeVoices(player), 0);
    EXPECT_EQ(player.memoryCount, 0);
    EXPECT_TRUE(player.held[35]);
    EXPECT_TRUE(player.held[36]);
    EXPECT_TRUE(player.held[37]);
    runBlock(player, nullptr, playingAt(1024 / kSpb), {off(0, 35)}, 512);
    EXPECT_FALSE(player.held[35]);
}

struct TempoCase {
    std::string name;
    double bpm;
};

class TempoFallback : public ::testing::TestWithParam<TempoCase> {};

TEST_P(TempoFallback, UnusableHostTempoPlaysAt120)
{
    LinePlayer player;
    preparedPlayer(player);
    auto score = makeScore({makeTake(0, 10000)});
    const auto out = runBlock(player, score.get(), playingAt(0.0, GetParam().bpm), {on(24000, 36)}, 100000);
    EXPECT_DOUBLE_EQ(player.samplesPerBeat, kSpb);
    ASSERT_NE(voiceOf(player, 0), nullptr);
    EXPECT_DOUBLE_EQ(voiceOf(player, 0)->startBeat, 4.0);
    EXPECT_EQ(firstNonZero(out.left), 96000);
}

INSTANTIATE_TEST_SUITE_P(Player, TempoFallback,
                         ::testing::Values(TempoCase{"zero", 0.0}, TempoCase{"negative", -90.0},
                                           TempoCase{"one", 1.0},
                                           TempoCase{"nan", std::numeric_limits<double>::quiet_NaN()},
                                           TempoCase{"infinite", std::numeric_limits<double>::infinity()}),
                         [](const auto& info) { return info.param.name; });

// Tempos a host can report but no render should be made at are held to the
// range the score request uses, so the player and the score agree.
struct TempoRangeCase {
    std::string name;
    double bpm;
    double playedAt;
};

class TempoRange : public ::testing::TestWithParam<TempoRangeCase> {};

TEST_P(TempoRange, HostTempoIsHeldToTheRenderedRange)
{
    LinePlayer player;
    preparedPlayer(player);
    runBlock(player, nullptr, playingAt(0.0, GetParam().bpm), {}, 64);
    EXPECT_DOUBLE_EQ(player.samplesPerBeat, kRate * 60.0 / GetParam().playedAt);
    EXPECT_DOUBLE_EQ(playableTempo(GetParam().bpm), GetParam().playedAt);
}

INSTANTIATE_TEST_SUITE_P(Player, TempoRange,
                         ::testing::Values(TempoRangeCase{"hundredthOfABpm", 0.01, 120.0},
                                           TempoRangeCase{"justAboveOne", 1.5, 20.0},
                                           TempoRangeCase{"slowest", 20.0, 20.0},
                                           TempoRangeCase{"ordinary", 93.5, 93.5},
                                           TempoRangeCase{"fastest", 999.0, 999.0},
                                           TempoRangeCase{"tooFast", 5000.0, 999.0},
                                           TempoRangeCase{"absurd", 1e300, 999.0}),
                         [](const auto& info) { return info.param.name; });

// After a sample-rate change the old score stays current until the re-render
// lands; its takes would play slow and off the grid, so no key starts them.
TEST(Player, StartsNoLineFromAScoreAtAnotherSampleRate)
{
    LinePlayer player;
    preparedPlayer(player); // 48 kHz
    auto other = makeScore({makeTake(0, 10000)});
    other->sampleRate = 44100.0;
    auto out = runBlock(player, other.get(), playingAt(3.0), {on(0, 36)}, 48000);
    EXPECT_EQ(activeVoices(player), 0);
    EXPECT_EQ(firstNonZero(out.left), -1);
    out = runBlock(player, other.get(), stopped(), {on(0, 37)}, 4800);
    EXPECT_EQ(activeVoices(player), 0);

    auto same = makeScore({makeTake(0, 10000)}, 2);
    runBlock(player, same.get(), playingAt(5.0), {off(0, 36), on(0, 36)}, 512);
    EXPECT_EQ(activeVoices(player), 1);
}

// ---------------------------------------------------------------------------
// Jumps, loops and the key memory

struct ResumeCase {
    std::string name;
    bool releasedAtBeat2; // the key was let go in the first pass
    HostPosition second;  // the block after the first pass
    KeyEvent key;
    double startBeat;
    int32_t memoryAfter;  // a resumed span writes nothing; a fresh key is remembered
};

HostPosition loopingAt(double ppq, double loopStart, double loopEnd)
{
    HostPosition pos = playingAt(ppq);
    pos.looping = pos.hasLoop = true;
    pos.loopStart = loopStart;
    pos.loopEnd = loopEnd;
    return pos;
}

class ResumeSpan : public ::testing::TestWithParam<ResumeCase> {};

// Key 36 went down at beat 1 and its line started on bar 4; the first pass
// runs to beat 13.5.
TEST_P(ResumeSpan, KeyInsideItsPlayedSpanKeepsTheSpanStart)
{
    const auto& c = GetParam();
    LinePlayer player;
    preparedPlayer(player);
    // Long enough to sound through both blocks.
    auto score = makeScore({makeTake(0, 300000)});
    std::vector<KeyEvent> first = {on(24000, 36)};
    if (c.releasedAtBeat2)
        first.push_back(off(48000, 36));
    runBlock(player, score.get(), playingAt(0.0), first, 324000);
    ASSERT_EQ(player.memoryCount, 1);

    runBlock(player, score.get(), c.second, {c.key}, 12288);
    const PlayerVoice* v = nullptr;
    for (const auto& voice : player.voices)
        if (voice.active && voice.key == 36)
            v = &voice;
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(v->startBeat, c.startBeat);
    EXPECT_EQ(player.memoryCount, c.memoryAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Player, ResumeSpan,
    ::testing::Values(ResumeCase{"afterJumpAtFirstSample", false, playingAt(6.0), on(0, 36), 4.0, 1},
                      ResumeCase{"afterJumpLaterInBlock", false, playingAt(6.0), on(1, 36), 8.0, 2},
                      ResumeCase{"afterJumpKeyWasReleased", true, playingAt(6.0), on(0, 36), 8.0, 2},
                      // The key lands on the loop end (beat 14) and wraps to the loop start 6.
                      ResumeCase{"wrappedOntoLoopStart", false, loopingAt(13.5, 6.0, 14.0), on(12000, 36), 4.0, 1},
                      ResumeCase{"wrappedKeyWasReleased", true, loopingAt(13.5, 6.0, 14.0), on(12000, 36), 8.0, 2}),
    [](const auto& info) { return info.param.name; });

/// A stanza of three lines held on key 36 from beat 3 (line 0 on bar 4, line
/// 1 on bar 8), played `samples` on from beat 0 at 120 bpm, with the
/// plug-in's latency at 48 kHz. (Takes longer than their bar: a line on the
/// wrong bar would still sound, a latency before the loop start is heard.)
std::shared_ptr<LineScore> stanzaHeldFromBeat3(LinePlayer& player, int32_t samples)
{
    preparedPlayer(player, 7200);
    auto score = makeScore({makeTake(0, 150000), makeTake(0, 150000), makeTake(0, 150000)});
    score->lines[0].next = 1;
    score->lines[1].next = 2;
    runBlock(player, score.get(), playingAt(0.0), {on(72000, 36)}, samples);
    return score;
}

/// The loop 8-12 at `ppq`, wrapping where the clock puts it.
HostPosition clockWrapsLoop8To12(double ppq, int32_t wrapAt, double wrapReach)
{
    HostPosition pos = loopingAt(ppq, 8.0, 12.0);
    pos.move = TransportMove::playsOn;
    pos.wrapAt = wrapAt;
    pos.wrapReach = wrapReach;
    return pos;
}

TEST(Player, AKeySentAgainAtAWrapTheClockPutAHairEarlyResumesOnTheLoopStartsLine)
{
    // The loop 8-12 wraps where the clock put it, at the earliest sample that
    // may be the host's: its first beat reads 0.0002 before the loop start,
    // and the host sends the held key again a sample later, on its own loop
    // start.
    LinePlayer player;
    auto score = stanzaHeldFromBeat3(player, 240000);
    ASSERT_NE(voiceOf(player, 1), nullptr);

    runBlock(player, score.get(), clockWrapsLoop8To12(7.9998, 0, 10.0), {off(1, 36), on(1, 36)}, 512);
    EXPECT_EQ(voiceOf(player, 0), nullptr);
    const PlayerVoice* resumed = voiceOf(player, 1);
    ASSERT_NE(resumed, nullptr);
    EXPECT_DOUBLE_EQ(resumed->startBeat, 8.0);
    EXPECT_EQ(resumed->key, 36);
    EXPECT_EQ(player.memoryCount, 1);
}

// A host sends the keys it holds again at its own wrap, let go and struck on
// one sample. A tempo change the clock has yet to learn of can put that wrap
// before where the clock put it, in the same block: the pair shows where the
// host wrapped, and the stanza resumes there on the loop start's line. So
// can a step up since the host's last label (a latency before the block, for
// a host labelling at its output) that the clock has yet to learn of, by as
// much as a tempo four times as fast from that label on allows: the pair on
// a long block's last sample, the clock's wrap 21,456 samples on, is the
// host's wrap. Further before the clock's wrap than that, or than its reach
// and a latency, it is no wrap.
TEST(Player, AKeySentAgainJustBeforeTheClocksWrapMovesTheWrapToIt)
{
    struct Case {
        int32_t pairAt;
        int32_t clockWrapIn; ///< samples from the block's first sample
        int32_t length;
        double labelBefore;  ///< samples from the host's last label to the block
        bool wraps;
    };
    // (On the block's first sample too: a host that splits its block at the
    // loop's end.)
    for (const Case c : {Case{382, 400, 512, 0.0, true}, Case{0, 200, 512, 0.0, true},
                         Case{500, 8000, 8192, 0.0, false}, Case{8191, 21456, 8192, 7200.0, true},
                         Case{8191, 60000, 8192, 7200.0, false}}) {
        SCOPED_TRACE(c.pairAt);
        SCOPED_TRACE(c.clockWrapIn);
        LinePlayer player;
        auto score = stanzaHeldFromBeat3(player, 288000 - c.clockWrapIn);
        ASSERT_NE(voiceOf(player, 1), nullptr);

        // The clock's wrap with a reach of 100; the latency is 7,200.
        HostPosition pos =
            clockWrapsLoop8To12(12.0 - c.clockWrapIn / kSpb, c.clockWrapIn < c.length ? c.clockWrapIn : -1, 100.0);
        pos.uncertainty.label = -c.labelBefore;
        runBlock(player, score.get(), pos, {off(c.pairAt, 36), on(c.pairAt, 36)}, c.length);
        const PlayerVoice* resumed = voiceOf(player, 1);
        if (c.wraps) {
            ASSERT_NE(resumed, nullptr);
            EXPECT_DOUBLE_EQ(resumed->startBeat, 8.0);
            EXPECT_EQ(resumed->key, 36);
            EXPECT_TRUE(player.held[36]);
            EXPECT_EQ(player.memoryCount, 1);
        } else {
            // A key struck afresh, not one resumed at a wrap.
            EXPECT_EQ(player.memoryCount, 2);
        }
    }
}

// The same pair blocks before the one the clock wraps in: the block wraps at
// the pair, the blocks up to the clock's wrap play on after it, and the
// clock's wrap, being the same one, moves nothing and lets no key go.
TEST(Player, AKeySentAgainBlocksBeforeTheClocksWrapIsTheWrap)
{
    LinePlayer player;
    auto score = stanzaHeldFromBeat3(player, 286800);
    ASSERT_NE(voiceOf(player, 1), nullptr);

    // The clock's curve reaches the loop's end 1,200 samples in, two blocks
    // of 512 on; the host wraps at 450.
    runBlock(player, score.get(), clockWrapsLoop8To12(11.95, -1, 300.0), {off(450, 36), on(450, 36)}, 512);
    const PlayerVoice* resumed = voiceOf(player, 1);
    ASSERT_NE(resumed, nullptr);
    EXPECT_DOUBLE_EQ(resumed->startBeat, 8.0);
    const double bar = resumed->barSample;

    for (const int32_t wrapAt : {-1, 176}) {
        SCOPED_TRACE(wrapAt);
        const double ppq = 11.95 + (wrapAt < 0 ? 512.0 : 1024.0) / kSpb;
        runBlock(player, score.get(), clockWrapsLoop8To12(ppq, wrapAt, 300.0), {}, 512);
        resumed = voiceOf(player, 1);
        ASSERT_NE(resumed, nullptr);
        EXPECT_DOUBLE_EQ(resumed->startBeat, 8.0);
        EXPECT_DOUBLE_EQ(resumed->barSample, bar);
        EXPECT_EQ(resumed->key, 36);
        EXPECT_TRUE(player.held[36]);
    }
}

// The host's wrap may lie up to the clock's reach after the clock's, in a
// later block, and further by what a tempo step it has yet to report does
// over the latency: the key held across the loop start stays held until the
// host strikes it again there, and the stanza resumes on the loop start's
// line, not from its first, wherever in that span the host let it go and
// struck it again. A host that does not send it again has let it go once
// that has passed (300 samples and three latencies of 7,200).
TEST(Player, AKeyHeldAcrossTheLoopStartIsHeldUntilTheHostsWrap)
{
    struct Case {
        const char* name;
        int block;  ///< the block the host sends the key again in (-1: none)
        int32_t at; ///< and where in it
    };
    for (const Case c : {Case{"sent again within the clock's reach", 1, 20},
                         Case{"sent again 2,256 samples after the clock's wrap", 2, 2000},
                         Case{"not sent again", -1, 0}}) {
        SCOPED_TRACE(c.name);
        const bool resent = c.block >= 0;
        LinePlayer player;
        auto score = stanzaHeldFromBeat3(player, 288000);
        ASSERT_NE(voiceOf(player, 1), nullptr);

        // The clock wraps on the first of blocks of 128, with a reach of 300.
        runBlock(player, score.get(), clockWrapsLoop8To12(8.0, 0, 300.0), {}, 128);
        EXPECT_TRUE(player.held[36]);
        auto sentIn = [&](int block) {
            return c.block == block ? std::vector<KeyEvent>{off(c.at, 36), on(c.at, 36)} : std::vector<KeyEvent>{};
        };
        runBlock(player, score.get(), clockWrapsLoop8To12(8.0 + 128.0 / kSpb, -1, 300.0), sentIn(1), 128);
        runBlock(player, score.get(), clockWrapsLoop8To12(8.0 + 256.0 / kSpb, -1, 300.0), sentIn(2), 21000);
        EXPECT_TRUE(player.held[36]);
        runBlock(player, score.get(), clockWrapsLoop8To12(8.0 + 21256.0 / kSpb, -1, 300.0), {}, 1000);
        EXPECT_EQ(player.held[36], resent);
        const PlayerVoice* resumed = voiceOf(player, 1);
        if (resent) {
            ASSERT_NE(resumed, nullptr);
            EXPECT_DOUBLE_EQ(resumed->startBeat, 8.0);
            EXPECT_EQ(resumed->key, 36);
            EXPECT_EQ(voiceOf(player, 0), nullptr);
            EXPECT_EQ(player.memoryCount, 1);
        } else {
            EXPECT_EQ(resumed, nullptr);
        }
    }
}

TEST(Player, ResumedLineFadesInFromTheJumpPosition)
{
    LinePlayer player;
    preparedPlayer(player);
    auto score = makeScore({makeTake(0, 96000)});
    runBlock(player, score.get(), playingAt(0.0), {on(24000, 36)}, 324000);
    const auto out = runBlock(player, score.get(), playingAt(6.0), {on(0, 36)}, 512);
    // Two beats into the line: it fades in over the ramp instead of clicking.
    for (int32_t j = 0; j < 512; ++j) {
        const float expected = j < player.ramp ? static_cast<float>(j) / static_cast<float>(player.ramp) : 1.0f;
        ASSERT_FLOAT_EQ(out.left[static_cast<size_t>(j)], expected) << j;
    }
}

TEST(Player, MemoryRecordsKeysAndReopensANoteOnTheSameBeat)
{
    LinePlayer player;
    preparedPlayer(player);
    auto score = makeScore({makeTake(0, 1000)});
    runBlock(player, score.get(), playingAt(0.0), {on(24000, 36), off(48000, 36)}, 72000);
    ASSERT_EQ(player.memoryCount, 1);
    EXPECT_EQ(player.memory[0].key, 36);
    EXPECT_DOUBLE_EQ(player.memory[0].start, 1.0);
    EXPECT_DOUBLE_EQ(player.memory[0].end, 2.0);
    EXPECT_EQ(player.memoryChanges, 2);

    // The host jumps back and plays the same key on the same beat again: the
    // note is held again rather than stored twice.
    runBlock(player, score.get(), playingAt(1.0 - 1.0 / kSpb), {on(1, 36)}, 512);
    EXPECT_EQ(player.memoryCount, 1);
    EXPECT_DOUBLE_EQ(player.memory[0].end, -1.0);
    EXPECT_EQ(player.memoryChanges, 3);
}

TEST(Player, RememberFillsTheRingThenOverwritesTheOldest)
{
    LinePlayer player;
    for (int i = 0; i < 513; ++i)
        player.remember(MemoryNote{i % 128, static_cast<double>(i), -1.0});
    EXPECT_EQ(player.memoryCount, 512);
    EXPECT_EQ(player.memoryWrite, 1);
    EXPECT_EQ(player.memoryChanges, 513);
    EXPECT_DOUBLE_EQ(player.memory[0].start, 512.0);
    EXPECT_DOUBLE_EQ(player.memory[1].start, 1.0);
}

// ---------------------------------------------------------------------------
// Key-offs

// A take on bar 4 with three sung syllables.
std::shared_ptr<LineTake> sungTake()
{
    auto take = makeTake(-24000, 120000);
    take->lastPhoneEnd = 90000; // the channel runs on past the last phone, as an effect tail does
    take->syllables = {syllable(-20000, -18000, -5000), syllable(30000, 32000, 50000), syllable(60000, 62000, 90000)};
    return take;
}

struct KeyOffCase {
    std::string name;
    int32_t offAt; // line position of the key-off
    bool dropped;
    int64_t stopAt;
};

class KeyOff : public ::testing::TestWithParam<KeyOffCase> {};

TEST_P(KeyOff, StopsWhereTheSungSyllableAllows)
{
    const auto& c = GetParam();
    LinePlayer player;
    preparedPlayer(player);
    auto score = makeScore({sungTake()});
    // Key at beat 2.5 for bar 4 (offset 96000 of a block from beat 0).
    runBlock(player, score.get(), playingAt(0.0), {on(60000, 36), off(96000 + c.offAt, 36)}, 96000 + c.offAt + 1);
    const PlayerVoice* v = voiceOf(player, 0);
    if (c.dropped) {
        EXPECT_EQ(v, nullptr);
        return;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->stopAt, c.stopAt);
    EXPECT_EQ(v->key, -1);
}

INSTANTIATE_TEST_SUITE_P(Player, KeyOff,
                         ::testing::Values(KeyOffCase{"beforeTakeStarts", -30000, true, 0},
                                           KeyOffCase{"beforeFirstVowel", -19000, false, -19000},
                                           KeyOffCase{"duringSungSyllable", -10000, false, -5000},
                                           KeyOffCase{"betweenSyllables", 10000, false, 30000},
                                           KeyOffCase{"duringLastSyllable", 70000, false, kNever},
                                           KeyOffCase{"afterLastPhone", 92000, false, kNever}),
                         [](const auto& info) { return info.param.name; });

TEST(Player, SecondKeyOnForTheSameBarReattachesAndUndoesAPendingKeyOff)
{
    LinePlayer player;
    preparedPlayer(player);
    auto score = makeScore({sungTake()});
    // Key at beat 3.0, off at 3.5 (inside the first syllable: stop at -5000),
    // on again at 3.6, before that stop is reached.
    runBlock(player, score.get(), playingAt(0.0), {on(72000, 36), off(84000, 36), on(86400, 36)}, 86401);
    ASSERT_EQ(activeVoices(player), 1);
    const PlayerVoice* v = voiceOf(player, 0);
    EXPECT_EQ(v->stopAt, kNever);
    EXPECT_EQ(v->key, 36);

    // Once the fade has begun, a new key-on keeps it.
    LinePlayer late;
    preparedPlayer(late);
    runBlock(late, score.get(), playingAt(0.0), {on(72000, 36), off(84000, 36), on(91100, 36)}, 91101);
    ASSERT_EQ(activeVoices(late), 1);
    EXPECT_EQ(voiceOf(late, 0)->stopAt, -5000);
    EXPECT_EQ(voiceOf(late, 0)->key, 36);
}

// ---------------------------------------------------------------------------
// Transport, chaining, status and the in-use serial

TEST(Player, HostStopReleasesSoundingLinesOverTheRamp)
{
    LinePlayer player;
    preparedPlayer(player);
    auto score = makeScore({makeTake(0, 96000)});
    runBlock(player, score.get(), playingAt(3.0), {on(100, 36)}, 48000);
    const auto out = runBlock(player, score.get(), stopped(), {}, 512);
    for (int32_t j = 0; j < 512; ++j) {
        const float expected =
            j < player.ramp ? static_cast<float>(player.ramp - j) / static_cast<float>(player.ramp) : 0.0f;
        ASSERT_FLOAT_EQ(out.left[static_cast<size_t>(j)], expected) << j;
    }
    EXPECT_EQ(activeVoices(player), 0);
    EXPECT_FALSE(player.held[36]);
}

TEST(Player, HeldKeyChainsIntoTheNextLineWithACompleteCrossfade)
{
    LinePlayer player;
    preparedPlayer(player);
    // Line 0 sounds to the end of its bar; line 1 has a 0.2 s pickup.
    auto line1 = makeTake(-4800, 100800, 0.5f);
    auto score = makeScore({makeTake(0, 96000, 1.0f), line1});
    score->lines[0].next = 1;

    // Key held from beat 3.5; play in blocks of 512 up to beat 9.
    std::vector<float> out;
    for (int64_t t = 0; t < 216000; t += 512) {
        std::vector<KeyEvent> events;
        if (t <= 84000 && 84000 < t + 512)
            events.push_back(on(static_cast<int32_t>(84000 - t), 36));
        const auto block = runBlock(player, score.get(), playingAt(static_cast<double>(t) / kSpb), events, 512);
        out.insert(out.end(), block.left.begin(), block.left.end());
    }

    const PlayerVoice* next = voiceOf(player, 1);
    ASSERT_NE(next, nullptr);
    EXPECT_DOUBLE_EQ(next->startBeat, 8.0);
    EXPECT_EQ(next->key, 36);
    // Line 0 fades out over the full ramp ending 10 ms before line 1's first
    // phone (at 192000 - 4800); line 1 then takes over at its own level.
    const int64_t fadeFrom = 192000 - 4800 - 480;
    for (int64_t j = 96000; j < 200000; ++j) {
        float expected = 1.0f;
        if (j >= fadeFrom && j < fadeFrom + player.ramp)
            expected = 1.0f - static_cast<float>(j - fadeFrom) / static_cast<float>(player.ramp);
        else if (j >= fadeFrom + player.ramp)
            expected = j >= 192000 - 4800 ? 0.5f : 0.0f;
        ASSERT_FLOAT_EQ(out[static_cast<size_t>(j)], expected) << "sample " << j;
    }
}

TEST(Player, ACutMadeAfterItsPlaceStillEndsBeforeTheLaterLine)
{
    // Line 0 sounds from bar 0 through bar 4; key 37 comes at beat 3.99, 240
    // samples before bar 4 and after the place 10 ms before it where line 0
    // had to begin fading. Line 0 falls faster, to be silent where its fade
    // would have ended, and line 1 begins whole, alone, on bar 4.
    LinePlayer player;
    preparedPlayer(player);
    auto score = makeScore({makeTake(0, 192000, 1.0f), makeTake(0, 96000, 0.5f)});
    constexpr int64_t kKey = 96000 - 240;
    std::vector<float> out;
    for (int64_t t = 0; t < 100000; t += 240) {
        std::vector<KeyEvent> events;
        if (t == 0)
            events.push_back(on(0, 36));
        if (t == kKey)
            events.push_back(on(0, 37));
        const auto block = runBlock(player, score.get(), playingAt(static_cast<double>(t) / kSpb), events, 240);
        out.insert(out.end(), block.left.begin(), block.left.end());
    }
    const int64_t silentFrom = 96000 - 480 + player.ramp;
    ASSERT_FLOAT_EQ(out[static_cast<size_t>(kKey - 1)], 1.0f);
    for (int64_t j = kKey; j < 96000; ++j) {
        const float x = out[static_cast<size_t>(j)];
        ASSERT_LE(x, out[static_cast<size_t>(j - 1)]) << "sample " << j;
        if (j >= silentFrom)
            ASSERT_EQ(x, 0.0f) << "sample " << j;
    }
    // Never steeper than a quarter of a fade.
    ASSERT_GE(out[static_cast<size_t>(kKey + player.ramp / 8)], 0.49f);
    for (int64_t j = 96000; j < 100000; ++j)
        ASSERT_FLOAT_EQ(out[static_cast<size_t>(j)], 0.5f) << "sample " << j;
}

TEST(Player, AKeyReadAHairAfterItsBarWithinTheClocksErrorIsDecidedInTimeForTheCutBeforeIt)
{
    // Line 0 sounds from bar 4 past bar 8. Key 37 comes just after bar 8,
    // further than the host's grid of 1/960 beat, while the clock says it may
    // read a beat that much late: the key may lie on the bar line. Within four
    // grid steps it is decided there by the block in which line 0 must begin
    // its cut, not a quarter of a bar later: line 1 begins whole and alone on
    // bar 8, and the key is remembered there. Taken to lie on the bar line,
    // the key shows where it lies: the curve that reads it after the bar line
    // puts the bar line as far before it. Further after the bar line it
    // waits.
    struct Case {
        const char* name;
        int64_t key;   ///< timeline sample of the key
        double late;   ///< how late the clock says it may read a beat
        bool onTime;
    };
    for (const auto& c : {Case{"0.0015 beat after, read up to 0.0016 late", 192036, 0.0016, true},
                          Case{"0.0045 beat after, read up to 0.006 late", 192108, 0.006, false}}) {
        LinePlayer player;
        constexpr int32_t kLatencySamples = 7200;
        preparedPlayer(player, kLatencySamples);
        auto score = makeScore({makeTake(0, 150000, 0.5f), makeTake(0, 96000, 0.25f)});
        BeatUncertainty late;
        late.bend = c.late / (40000.0 * 40000.0);
        late.reach = 40000.0; // the same at every key the host has passed
        std::vector<float> out;
        for (int64_t t = 0; t < 240000; t += 512) {
            std::vector<KeyEvent> events;
            if (t <= 84000 && 84000 < t + 512)
                events.push_back(on(static_cast<int32_t>(84000 - t), 36));
            if (t <= c.key && c.key < t + 512)
                events.push_back(on(static_cast<int32_t>(c.key - t), 37));
            HostPosition pos = playingAt(static_cast<double>(t) / kSpb);
            pos.move = t == 0 ? TransportMove::moved : TransportMove::playsOn;
            pos.uncertainty = late;
            const auto block = runBlock(player, score.get(), pos, events, 512);
            out.insert(out.end(), block.left.begin(), block.left.end());
        }
        const PlayerVoice* line1 = voiceOf(player, 1);
        ASSERT_NE(line1, nullptr) << c.name;
        EXPECT_DOUBLE_EQ(line1->startBeat, 8.0) << c.name;
        if (!c.onTime) {
            const auto heardBar = static_cast<size_t>(192000 + kLatencySamples);
            EXPECT_FLOAT_EQ(out[heardBar], 0.5f) << c.name << ": line 0 still sounds on bar 8";
            continue;
        }
        const auto heardBar = static_cast<size_t>(c.key + kLatencySamples);
        for (size_t j = 0; j < out.size(); ++j) {
            ASSERT_LE(out[j], 0.5f) << c.name << ", sample " << j;
            if (j >= heardBar)
                ASSERT_FLOAT_EQ(out[j], 0.25f) << c.name << ", sample " << j;
        }
        // The key is remembered on the bar line it was decided on: after a
        // jump back into its line, sent again, it restarts there, not a bar
        // later.
        HostPosition back = playingAt(9.0);
        back.move = TransportMove::moved;
        back.uncertainty = late;
        runBlock(player, score.get(), back, {on(0, 36), on(0, 37)}, 512);
        line1 = voiceOf(player, 1);
        ASSERT_NE(line1, nullptr) << c.name;
        EXPECT_DOUBLE_EQ(line1->startBeat, 8.0) << c.name;
    }
}

TEST(Player, AKeyBetweenTwoReportsWhoseTempoFellIsPlacedWithinWhatTheyLeaveOpen)
{
    // Two exact reports 8192 samples apart, at 168 and then 150 bpm: the
    // tempo fell somewhere between them. Key 36 came 5192 samples after the
    // first. A step where their tempos meet puts it 0.0029 beat after bar
    // 16; an even fall of the tempo from the first report on puts it before
    // the bar line (the chord, 15.9915). It may lie on bar 16, and plays
    // there rather than a bar later.
    LinePlayer player;
    preparedPlayer(player);
    auto score = makeScore({makeTake(0, 96000)});
    constexpr double kFrom = 168.0;
    constexpr double kTo = 150.0;
    HostPosition first = playingAt(15.7, kFrom);
    first.move = TransportMove::moved;
    runBlock(player, score.get(), first, {on(5192, 36)}, 8192);
    ASSERT_EQ(voiceOf(player, 0), nullptr); // it waits for the next report

    const std::array<PastBeat, 2> past{PastBeat{-8192.0, 15.7, kFrom / 60.0 / kRate, 0.0},
                                       PastBeat{0.0, 16.16, kTo / 60.0 / kRate, 0.0}};
    HostPosition second = playingAt(16.16, kTo);
    second.move = TransportMove::playsOn;
    second.past = past.data();
    second.pastCount = 2;
    runBlock(player, score.get(), second, {}, 512);
    const PlayerVoice* v = voiceOf(player, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(v->startBeat, 16.0);
}

TEST(Player, ReleasedKeyDoesNotChain)
{
    LinePlayer player;
    preparedPlayer(player);
    auto score = makeScore({makeTake(0, 96000), makeTake(0, 96000)});
    score->lines[0].next = 1;
    runBlock(player, score.get(), playingAt(3.0), {on(12000, 36), off(13000, 36)}, 24000 * 6);
    EXPECT_EQ(voiceOf(player, 1), nullptr);
}

TEST(Player, StatusFollowsTheSoundingSyllableAndStep)
{
    LinePlayer player;
    preparedPlayer(player);
    auto score = makeScore({sungTake()});
    // Key at beat 2.0; the block ends at line position -6000, in the pickup.
    runBlock(player, score.get(), playingAt(0.0), {on(48000, 36)}, 90000);
    auto s = player.status();
    EXPECT_EQ(s.line, 0);
    EXPECT_EQ(s.syllable, 0);
    EXPECT_EQ(s.step, -1); // 6000 samples per sixteenth at 120 bpm
    EXPECT_TRUE(s.inPickup);
    EXPECT_FALSE(s.alternate);

    runBlock(player, score.get(), playingAt(90000 / kSpb), {}, 37000); // to position 31000
    s = player.status();
    EXPECT_EQ(s.syllable, 1);
    EXPECT_EQ(s.step, 5);
    EXPECT_FALSE(s.inPickup);

    runBlock(player, score.get(), playingAt(127000 / kSpb), {}, 65000); // to 96000 + ramp
    EXPECT_EQ(player.status().syllable, -1);
    EXPECT_EQ(player.status().line, 0);

    runBlock(player, score.get(), playingAt(192000 / kSpb), {}, 24000); // past the take
    EXPECT_EQ(player.status().line, -1);
}

// Between blocks a player holds only its voices' scores, one serial per
// voice, so the score store keeps exactly those alive.
TEST(Player, VoicesHoldTheSerialsOfTheScoresTheyPlay)
{
    constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
    auto voicesHold = [](const LinePlayer& player) {
        std::vector<uint64_t> serials;
        for (uint64_t serial : player.heldSerials())
            if (serial != kNone)
                serials.push_back(serial);
        return serials;
    };
    LinePlayer player;
    preparedPlayer(player);
    auto older = makeScore({makeTake(0, 4800)}, 3);
    auto newer = makeScore({makeTake(0, 4800)}, 5);
    runBlock(player, older.get(), stopped(), {on(0, 36)}, 512);
    runBlock(player, newer.get(), stopped(), {}, 512);
    EXPECT_EQ(voicesHold(player), std::vector<uint64_t>{3});
    runBlock(player, newer.get(), stopped(), {}, 4800); // the old take ends
    EXPECT_TRUE(voicesHold(player).empty());
    runBlock(player, newer.get(), stopped(), {on(0, 36)}, 512);
    EXPECT_EQ(voicesHold(player), std::vector<uint64_t>{5});
    runBlock(player, nullptr, stopped(), {}, 4800);
    EXPECT_TRUE(voicesHold(player).empty());
}

TEST(Player, PrepareSilencesVoicesButKeepsTheMemory)
{
    LinePlayer player;
    preparedPlayer(player);
    auto score = makeScore({makeTake(0, 96000)});
    runBlock(player, score.get(), playingAt(3.0), {on(100, 36)}, 48000);
    player.prepare(44100.0, 6615);
    EXPECT_EQ(activeVoices(player), 0);
    EXPECT_FALSE(player.held[36]);
    EXPECT_EQ(player.memoryCount, 1);
    EXPECT_EQ(player.ramp, 353); // 8 ms at 44.1 kHz
    EXPECT_EQ(player.status().line, -1);
}

} // namespace
} // namespace qo::test

namespace qo::test {
namespace {

TEST(Player, AbsurdHostTransportNeverBreaksTheOutput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<HostPosition> positions;
    for (double ppq : {nan, inf, -inf, 1e300, -1e300, 1e15}) {
        HostPosition pos = playingAt(0.0);
        pos.ppq = ppq;
        positions.push_back(pos);
    }
    HostPosition odd = playingAt(5.0);
    odd.beatsPerBar = 0.0;
    odd.barStartPpq = nan;
    odd.looping = odd.hasLoop = true;
    odd.loopStart = nan;
    odd.loopEnd = 1e300;
    positions.push_back(odd);
    odd.beatsPerBar = inf;
    odd.bpm = 1e-300;
    positions.push_back(odd);

    auto score = makeScore({sungTake(), makeTake(-100, 5000, 0.5f)});
    score->lines[0].next = 1;
    for (const auto& pos : positions) {
        LinePlayer player;
        player.prepare(kRate, 7200);
        for (int b = 0; b < 4; ++b) {
            const auto out = runBlock(player, score.get(), b % 2 == 0 ? pos : playingAt(1.0),
                                      {on(0, 36), on(7, 37), off(9, 36)}, 512);
            for (float x : out.left)
                ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 2.0f);
        }
        (void)player.status();
    }
}

// A host may send events in a call without audio. They count as sent on
// the next block's first sample, key-ons and key-offs alike, whether the
// host plays or stands still: the output is the same as if they had come
// there.
TEST(Player, KeysInACallWithoutAudioCountFromTheNextBlocksFirstSample)
{
    auto take = makeTake(0, 96000);
    take->syllables = {syllable(0, 2000, 40000), syllable(40000, 42000, 90000)};
    auto score = makeScore({take, makeTake(0, 96000, 0.5f)});
    for (bool playing : {true, false}) {
        LinePlayer direct;
        LinePlayer carried;
        direct.prepare(kRate, 0);
        carried.prepare(kRate, 0);
        // Line 0's key down in block 2 and up in block 5, line 1's down in
        // block 8; blocks of 6,000 samples.
        const std::vector<std::pair<int, KeyEvent>> plan{{2, on(0, 36)}, {5, off(0, 36)}, {8, on(0, 37)}};
        for (int b = 0; b < 20; ++b) {
            const HostPosition pos = playing ? playingAt(b * 0.25) : stopped();
            std::vector<KeyEvent> events;
            for (const auto& [at, e] : plan)
                if (at == b)
                    events.push_back(e);
            runBlock(carried, score.get(), pos, events, 0);
            const auto a = runBlock(direct, score.get(), pos, events, 6000);
            const auto c = runBlock(carried, score.get(), pos, {}, 6000);
            ASSERT_EQ(a.left, c.left) << (playing ? "playing" : "standing still") << ", block " << b;
        }
        EXPECT_EQ(carried.held, direct.held);
    }
}

} // namespace
} // namespace qo::test
