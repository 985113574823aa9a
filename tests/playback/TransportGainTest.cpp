// Whatever the host's transport does (jumps, loops, tempo changes at any
// block, keys sent again), the player never plays a take louder than the
// take itself: every gain it applies stays within 0 ... 1 and fades cross
// rather than add up.

#include "phones/LexiconFixture.h"
#include "playback/PlaybackFixtures.h"
#include "playback/RandomHost.h"
#include "plugin/playback/HostClock.h"
#include "render/score/LineRenderer.h"
#include "voices/VoiceRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qo::test {
namespace {

constexpr int32_t kLatency = 7200; // the plug-in's 0.15 s at 48 kHz
constexpr int32_t kBaseKey = 36;

struct RenderedSong {
    std::shared_ptr<LineScore> score;
    /// The largest sample any take of the song holds, times the score's gain.
    float loudest = 0.0f;
};

RenderedSong render(const std::string& lyrics, const std::string& flow)
{
    static const auto lyricsPronouncer = std::make_shared<const Lyrics>(sharedLexicon());
    const LineRenderer renderer(lyricsPronouncer, VoiceRegistry::shared());
    ScoreRequest request;
    request.lyrics = lyrics;
    request.song.flow = flow;
    request.sampleRate = kRate;
    RenderedSong song;
    song.score = renderer.render(request, {});
    float peak = 0.0f;
    for (const auto& line : song.score->lines)
        for (const auto* take : {line.take.get(), line.alt.get()})
            if (take != nullptr)
                for (const auto& channel : take->channels)
                    for (float x : channel)
                        peak = std::max(peak, std::fabs(x));
    song.loudest = peak * song.score->gain;
    return song;
}

const RenderedSong& oneLineSong()
{
    static const RenderedSong song = render("I am the voice of the machine and I talk all day long", "");
    return song;
}

/// A stanza of three lines that chain into each other, two of them with a
/// pickup and so an alternate take, and a line of a stanza of its own. Dry:
/// an echo or a reverb rings on under the next line by design, and then two
/// takes may rightly add up.
const RenderedSong& stanzaSong()
{
    static const RenderedSong song = render("I am the voice of the machine\n"
                                            "and the lights go down on the city tonight\n"
                                            "a signal from the tower in the rain\n"
                                            "\n"
                                            "it is the beat that keeps me moving",
                                            "pickup");
    return song;
}

double samplesPerBeatAt(double bpm)
{
    return kRate * 60.0 / bpm;
}

/// The loudest output sample of a run, in either channel; fails on any
/// sample that is not finite.
float loudestOf(const Block& block)
{
    float loudest = 0.0f;
    for (const auto* channel : {&block.left, &block.right})
        for (float x : *channel) {
            EXPECT_TRUE(std::isfinite(x));
            loudest = std::max(loudest, std::fabs(x));
        }
    return loudest;
}

// ---------------------------------------------------------------------------
// A held line, a loop jump that sends its key again, then a new tempo

struct TempoAfterJump {
    std::string name;
    double bpm;
};

class HeldLineAfterJump : public ::testing::TestWithParam<TempoAfterJump> {};

TEST_P(HeldLineAfterJump, NeverPlaysLouderThanItsTake)
{
    const RenderedSong& song = oneLineSong();
    ASSERT_NE(song.score, nullptr);
    ASSERT_GT(song.loudest, 0.0f);
    LinePlayer player;
    player.prepare(kRate, kLatency);
    player.baseKey = kBaseKey;

    constexpr int32_t kBlock = 512;
    double ppq = 0.0;
    double bpm = 120.0;
    float beforeJump = 0.0f;
    float afterJump = 0.0f;
    for (int block = 0; block < 1400; ++block) {
        std::vector<KeyEvent> events;
        if (block == 0)
            events.push_back(on(0, kBaseKey));
        if (block == 280) {
            // The loop restarts two beats into the line and the host sends
            // the held key again at the loop start.
            ppq = 2.0;
            events.push_back(on(0, kBaseKey));
        }
        if (block == 281)
            bpm = GetParam().bpm;
        const float loudest = loudestOf(runBlock(player, song.score.get(), playingAt(ppq, bpm), events, kBlock));
        (block < 280 ? beforeJump : afterJump) = std::max(block < 280 ? beforeJump : afterJump, loudest);
        ppq += kBlock / samplesPerBeatAt(bpm);
    }
    const float limit = song.loudest * (1.0f + 1e-5f);
    EXPECT_LE(beforeJump, limit);
    EXPECT_LE(afterJump, limit) << "louder than the take after the jump at " << GetParam().bpm << " bpm";
    // The line goes on after the jump; it is not simply silenced.
    EXPECT_GT(afterJump, 0.25f * song.loudest);
}

INSTANTIATE_TEST_SUITE_P(Player, HeldLineAfterJump,
                         ::testing::Values(TempoAfterJump{"bpm60", 60.0}, TempoAfterJump{"bpm125", 125.0},
                                           TempoAfterJump{"bpm160", 160.0}, TempoAfterJump{"bpm240", 240.0}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Fades that meet

/// A take whose samples rise steadily, so any jump in its position shows as
/// a step in the output.
std::shared_ptr<LineTake> risingTake(int64_t length)
{
    auto take = makeTake(0, length);
    for (int64_t i = 0; i < length; ++i)
        take->channels[0][static_cast<size_t>(i)] = static_cast<float>(i) / static_cast<float>(length);
    return take;
}

/// The largest step between two neighbouring samples.
float largestStep(const std::vector<float>& x)
{
    float step = 0.0f;
    for (size_t i = 1; i < x.size(); ++i)
        step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}

struct TempoChange {
    std::string name;
    double bpm;
};

class TempoChangeInALine : public ::testing::TestWithParam<TempoChange> {};

/// Plays key 36 at `keyBeat` through 260 blocks of 512 whose tempo changes
/// from 120 to `bpm` at block `changeAt`, and returns the output.
std::vector<float> playThroughTempoChange(LinePlayer& player, const LineScore& score, double keyBeat, double bpm,
                                          int changeAt)
{
    std::vector<float> out;
    double ppq = 0.0;
    double tempo = 120.0;
    for (int block = 0; block < 260; ++block) {
        if (block == changeAt)
            tempo = bpm;
        const auto keyAt = static_cast<int32_t>(std::llround((keyBeat - ppq) * samplesPerBeatAt(tempo)));
        std::vector<KeyEvent> events;
        if (keyAt >= 0 && keyAt < 512)
            events.push_back(on(keyAt, 36));
        const auto b = runBlock(player, &score, playingAt(ppq, tempo), events, 512);
        out.insert(out.end(), b.left.begin(), b.left.end());
        ppq += 512 / samplesPerBeatAt(tempo);
    }
    return out;
}

// A line whose bar line has been heard took its place then: a tempo change
// 4.27 beats into it leaves it there, and it plays on sample for sample to
// its take's end, as the tempo map has it.
TEST_P(TempoChangeInALine, AfterItsBarLineMovesNothing)
{
    LinePlayer player;
    player.prepare(kRate, 0);
    auto score = makeScore({risingTake(120000)});
    const auto out = playThroughTempoChange(player, *score, 0.0, GetParam().bpm, 200);
    const auto& take = score->lines[0].take->channels[0];
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < take.size() ? take[i] : 0.0f) << "sample " << i;
}

// A line still in its pickup when the tempo changes has its bar line moved
// by the new tempo (beat 4, 0.8 beats ahead at beat 3.2: 19,200 samples
// later at 60 bpm, 9,600 earlier at 240): where it was fades out while it
// fades in where it now belongs, so the output glides instead of stepping.
TEST_P(TempoChangeInALine, InItsPickupCrossesOverInsteadOfStepping)
{
    LinePlayer player;
    player.prepare(kRate, 0);
    // A lead-in of 2.5 s before the bar line, keyed at beat 2.5: it sounds
    // from its key.
    auto take = risingTake(240000);
    take->start = -120000;
    take->firstPhoneStart = -120000;
    take->lastPhoneEnd = 120000;
    auto score = makeScore({take});
    const auto out = playThroughTempoChange(player, *score, 2.5, GetParam().bpm, 150);
    ASSERT_GT(out[150 * 512 - 1], 0.0f) << "the pickup sounds";
    // A jump of 9,600 samples or more would step by 0.04 at least; crossed
    // over the ramp, even a jump across the whole take moves the output by
    // less than 1 / ramp a sample.
    EXPECT_LE(largestStep(out), 1.0f / static_cast<float>(player.ramp) + 1e-4f);
    for (float x : out)
        ASSERT_LE(x, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Player, TempoChangeInALine,
                         ::testing::Values(TempoChange{"faster", 240.0}, TempoChange{"slower", 60.0},
                                           TempoChange{"muchSlower", 30.0}),
                         [](const auto& info) { return info.param.name; });

// A line resumed after a jump fades in; a second jump 100 samples later
// releases it from the gain it had reached, not from full level.
TEST(Player, ReleaseLeavesFromTheGainReached)
{
    LinePlayer player;
    player.prepare(kRate, 0);
    auto score = makeScore({makeTake(0, 240000)});
    // Keyed at beat 1 for bar 4; the host jumps before the line sounds.
    runBlock(player, score.get(), playingAt(0.0), {on(24000, 36)}, 90000);
    runBlock(player, score.get(), playingAt(6.0), {on(0, 36)}, 100); // resumed: fades in
    const auto out = runBlock(player, score.get(), playingAt(20.0), {}, 512);
    const float reached = 100.0f / static_cast<float>(player.ramp);
    EXPECT_NEAR(out.left[0], reached, 1.0f / static_cast<float>(player.ramp));
    for (float x : out.left)
        ASSERT_LE(x, reached + 1e-6f);
}

// A line stopped while it still fades in fades out from the gain it reached:
// the fade-in does not go on rising under the fade-out.
TEST(Player, FadeOutDuringAFadeInNeverRises)
{
    LinePlayer player;
    player.prepare(kRate, 0);
    auto take = makeTake(0, 240000);
    take->syllables = {syllable(200000, 200000, 220000), syllable(225000, 225000, 230000)};
    auto score = makeScore({take});
    runBlock(player, score.get(), playingAt(0.0), {on(24000, 36)}, 90000);
    // Resumed two beats into the line, released 100 samples later, before its
    // first vowel: it stops there.
    const auto out = runBlock(player, score.get(), playingAt(6.0), {on(0, 36), off(100, 36)}, 1024);
    const float atStop = out.left[100];
    EXPECT_NEAR(atStop, 100.0f / static_cast<float>(player.ramp), 1e-6f);
    for (size_t j = 100; j < out.left.size(); ++j)
        ASSERT_LE(out.left[j], atStop + 1e-6f) << "sample " << j;
}

// A key pressed again undoes its own key-off, not a cut another line made
// since. Here line 1 takes bar 4 from line 0 after line 0's key went up; a
// slower tempo then moves line 0 back before that cut, and its key comes
// down again: line 0 stays cut, and from bar 4 only line 1 sounds.
TEST(Player, KeyPressedAgainKeepsTheCutOfAnotherLine)
{
    LinePlayer player;
    player.prepare(kRate, 0);
    auto score = makeScore({makeTake(0, 240000, 1.0f), makeTake(0, 240000, 0.5f)});
    runBlock(player, score.get(), playingAt(0.0), {on(24000, 36), off(36000, 36), on(48000, 37)}, 60000);
    const auto out = runBlock(player, score.get(), playingAt(2.5, 60.0), {on(4800, 36)}, 168000);
    for (size_t j = 72000; j < out.left.size(); ++j) // beat 4 on
        ASSERT_FLOAT_EQ(out.left[j], 0.5f) << "sample " << j;
}

// A key struck while a stanza is held takes the bar line the stanza would
// chain onto next: the newer key's line plays there and the stanza ends, as
// where that line's start cuts the one before it; also where the stanza's
// line ends before the bar line and nothing is cut, and after a jump that
// resumes both keys with the stanza's line already past its end.
TEST(Player, ALaterKeyOnAHeldStanzasNextBarTakesIt)
{
    // Line 0 is over long before bar 4 (or 8); line 1 follows it.
    auto score = makeScore({makeTake(0, 30000, 1.0f), makeTake(0, 96000, 0.25f), makeTake(0, 96000, 0.5f)});
    score->lines[0].next = 1;
    {
        // Key 36 held from beat 0, key 38 struck at beat 3.5, in blocks of 512.
        LinePlayer player;
        player.prepare(kRate, 0);
        std::vector<float> out;
        for (int64_t t = 0; t < 120000; t += 512) {
            std::vector<KeyEvent> events;
            if (t == 0)
                events.push_back(on(0, 36));
            if (t <= 84000 && 84000 < t + 512)
                events.push_back(on(static_cast<int32_t>(84000 - t), 38));
            const auto block = runBlock(player, score.get(), playingAt(static_cast<double>(t) / kSpb), events, 512);
            out.insert(out.end(), block.left.begin(), block.left.end());
        }
        EXPECT_EQ(voiceOf(player, 1), nullptr);
        for (size_t j = 96000; j < out.size(); ++j)
            ASSERT_FLOAT_EQ(out[j], 0.5f) << "sample " << j;
    }
    {
        // Line 0 keyed at beat 1 for bar 4, line 2 at beat 5 for bar 8; the
        // host jumps to beat 9 and sends both keys again.
        LinePlayer player;
        player.prepare(kRate, 0);
        runBlock(player, score.get(), playingAt(0.0), {on(24000, 36), on(120000, 38)}, 132000);
        const auto out = runBlock(player, score.get(), playingAt(9.0), {on(0, 36), on(0, 38)}, 2048);
        EXPECT_EQ(voiceOf(player, 1), nullptr);
        for (float x : out.left)
            ASSERT_LE(x, 0.5f + 1e-6f);
        EXPECT_FLOAT_EQ(out.left.back(), 0.5f);
    }
}

// ---------------------------------------------------------------------------
// A tempo step inside a block

struct TempoStep {
    std::string name;
    bool atOutput; ///< the host labels its blocks at their output (Ardour)
    double bpm;    ///< the tempo from beat 6 on
};

class TempoStepUnderAHeldLine : public ::testing::TestWithParam<TempoStep> {};

// A host whose tempo map steps from 120 bpm at beat 6, inside a block,
// reports positions that no single tempo carries on to; one that labels its
// blocks at their output moves them by the latency at the new tempo too.
// Neither is a move of the transport: the held line plays on at its level.
TEST_P(TempoStepUnderAHeldLine, PlaysOnAtItsLevel)
{
    const auto& c = GetParam();
    constexpr int32_t kBlock = 1024;
    constexpr int64_t kChange = 144000; // beat 6 at 120 bpm
    const double spbAfter = samplesPerBeatAt(c.bpm);
    auto ppqAt = [&](int64_t t) {
        return t < kChange ? static_cast<double>(t) / kSpb : 6.0 + static_cast<double>(t - kChange) / spbAfter;
    };

    LinePlayer player;
    player.prepare(kRate, kLatency);
    HostClock clock;
    clock.prepare(kRate, kLatency, c.atOutput);
    auto score = makeScore({makeTake(0, 480000, 0.5f)});
    const int64_t keyAt = 84000; // beat 3.5: line 0 on bar 4
    std::vector<float> out;
    for (int64_t label = 0; label < kChange + 48000; label += kBlock) {
        const int64_t midi = c.atOutput ? label + kLatency : label;
        HostPosition pos = playingAt(ppqAt(label), label < kChange ? 120.0 : c.bpm);
        pos.hasTimeInSamples = true;
        pos.timeInSamples = label;
        std::vector<KeyEvent> events;
        if (keyAt >= midi && keyAt < midi + kBlock)
            events.push_back(on(static_cast<int32_t>(keyAt - midi), 36));
        const auto block = runBlock(player, score.get(), clock.process(pos, kBlock), events, kBlock);
        if (label >= 120000) // well inside the line
            out.insert(out.end(), block.left.begin(), block.left.end());
    }
    for (size_t j = 0; j < out.size(); ++j)
        ASSERT_NEAR(out[j], 0.5f, 1e-5f) << "sample " << j;
}

INSTANTIATE_TEST_SUITE_P(Player, TempoStepUnderAHeldLine,
                         ::testing::Values(TempoStep{"to80", false, 80.0}, TempoStep{"to160", false, 160.0},
                                           TempoStep{"to240", false, 240.0},
                                           TempoStep{"labelledAtOutputTo80", true, 80.0},
                                           TempoStep{"labelledAtOutputTo160", true, 160.0},
                                           TempoStep{"labelledAtOutputTo240", true, 240.0}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Random transport traces

class RandomTransport : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RandomTransport, NoSamplePassesTheLoudestTake)
{
    const RenderedSong& song = stanzaSong();
    ASSERT_NE(song.score, nullptr);
    ASSERT_EQ(song.score->lines.size(), 4u);
    ASSERT_GE(song.score->lines[0].next, 0);
    const float limit = song.loudest * (1.0f + 1e-5f);

    LinePlayer player;
    player.prepare(kRate, kLatency);
    player.baseKey = kBaseKey;
    RandomHost host(GetParam(), kBaseKey);
    float loudest = 0.0f;
    for (int block = 0; block < 4000; ++block) {
        const auto step = host.next();
        const float blockLoudest =
            loudestOf(runBlock(player, song.score.get(), step.position, step.events, step.samples));
        ASSERT_LE(blockLoudest, limit) << "block " << block;
        loudest = std::max(loudest, blockLoudest);
    }
    // The trace plays lines at all.
    EXPECT_GT(loudest, 0.25f * song.loudest);
}

INSTANTIATE_TEST_SUITE_P(Player, RandomTransport, ::testing::Range(1u, 49u),
                         [](const auto& info) { return "seed" + std::to_string(info.param); });

} // namespace
} // namespace qo::test
