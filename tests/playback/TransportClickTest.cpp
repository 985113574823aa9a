// Whatever the host's transport does (tempo ramps, nudges, a frozen or
// non-numeric position, stop and start, keys while stopped, more keys than
// voices, keys late or outside their block), a line never clicks, never
// stacks and never hangs on: every change of where a voice plays and of
// its gain is a fade, a line and the one it replaces never add up past
// twice the level, and once every key is up the player falls silent within
// the takes' own length.
//
// The takes here are synthetic and soft-edged, so that the bounds are
// exact: a constant take shows the gain directly, a sine take its steps.

#include "plugin/playback/HostClock.h"
#include "playback/PlaybackFixtures.h"
#include "playback/RandomHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace qo::test {
namespace {

constexpr int32_t kBaseKey = 36;
constexpr int32_t kLines = 12;
constexpr float kGain = 0.8f;
constexpr double kTwoPi = 6.283185307179586;

/// A constant or a sine take sounds from its first phone to its last, as a
/// dry take does; a lead-in take is constant from its first sample, as a
/// take whose breath or effect onset sounds before its first phone.
enum class Shape { constant, sine, leadIn };

struct SyntheticSong {
    std::shared_ptr<LineScore> score;
    double rate = 48000.0;
    int32_t latency = 0;
    int32_t ramp = 384;
    float ownStep = 0.0f; ///< the largest step between two samples of any take
    int64_t longest = 0;  ///< the longest take, in samples

    /// The largest step `lines` voices may make together (a line alone, or a
    /// line and the one it replaces): each its take's own step, plus one
    /// fade, a crossover whose two places may lie a whole swing apart.
    float stepBound(int lines = 2) const
    {
        return static_cast<float>(lines) * kGain * (ownStep + 2.0f / static_cast<float>(ramp)) + 1e-6f;
    }
    /// Two lines at full level at most.
    float levelBound() const { return 2.0f * kGain * (1.0f + 1e-5f); }
};

/// A take of unit amplitude, silent outside its sound, which rises and falls
/// softly over 5 ms at its two edges so that it never clicks of itself.
std::shared_ptr<LineTake> softTake(Shape shape, double rate, int64_t start, int64_t length, int64_t firstPhone,
                                   int64_t lastPhone, double hz)
{
    auto take = makeTake(start, length, 0.0f);
    take->firstPhoneStart = firstPhone;
    take->lastPhoneEnd = lastPhone;
    auto& x = take->channels[0];
    const double edge = 0.005 * rate;
    const int64_t from = shape == Shape::leadIn ? start : firstPhone;
    for (int64_t p = from; p < lastPhone; ++p) {
        const double soft =
            std::min({1.0, static_cast<double>(p - from) / edge, static_cast<double>(lastPhone - 1 - p) / edge});
        const double wave = shape == Shape::sine ? std::sin(kTwoPi * hz * static_cast<double>(p) / rate) : 1.0;
        x[static_cast<size_t>(p - start)] = static_cast<float>(soft * wave);
    }
    take->peak = 1.0f;
    return take;
}

/// Twelve lines of 0.4 to 2.05 s, every other one with a 0.2 s pickup and
/// an alternate take on the bar; lines 0 to 2 and 4 to 5 are stanzas that
/// chain. Each take's phones begin 50 ms in and end 100 ms before its end,
/// with four syllables between.
SyntheticSong syntheticSong(Shape shape, double rate)
{
    SyntheticSong song;
    song.rate = rate;
    song.latency = static_cast<int32_t>(std::lround(0.15 * rate));
    song.ramp = static_cast<int32_t>(std::max(1L, std::lround(rate * 0.008)));
    std::vector<std::shared_ptr<LineTake>> takes;
    std::vector<std::shared_ptr<LineTake>> alts;
    for (int32_t i = 0; i < kLines; ++i) {
        const auto length = static_cast<int64_t>((0.4 + 0.15 * i) * rate);
        const int64_t pickup = i % 2 == 0 ? static_cast<int64_t>(0.2 * rate) : 0;
        auto shapeTake = [&](int64_t start) {
            auto take = softTake(shape, rate, start, length, start + static_cast<int64_t>(0.05 * rate),
                                 start + length - static_cast<int64_t>(0.1 * rate), 110.0 + 23.0 * i);
            take->bars = 1 + i % 2;
            const int64_t sung = take->lastPhoneEnd - take->firstPhoneStart;
            for (int64_t s = 0; s < 4; ++s) {
                const int64_t from = take->firstPhoneStart + sung * s / 4;
                take->syllables.push_back(syllable(from, from + sung / 16, from + sung / 5));
            }
            return take;
        };
        takes.push_back(shapeTake(-pickup));
        alts.push_back(pickup > 0 ? shapeTake(0) : takes.back());
        song.longest = std::max(song.longest, length);
    }
    song.score = makeScore(takes);
    song.score->sampleRate = rate;
    song.score->gain = kGain;
    for (int32_t i = 0; i < kLines; ++i)
        song.score->lines[static_cast<size_t>(i)].alt = alts[static_cast<size_t>(i)];
    for (int32_t i : {0, 1, 4})
        song.score->lines[static_cast<size_t>(i)].next = i + 1;
    for (const auto& take : takes)
        for (size_t j = 1; j < take->channels[0].size(); ++j)
            song.ownStep = std::max(song.ownStep, std::fabs(take->channels[0][j] - take->channels[0][j - 1]));
    return song;
}

/// The output of a run, both channels joined, with the checks each trace
/// must pass.
struct Heard {
    std::vector<float> out;
    float loudest = 0.0f;
    float largestStep = 0.0f;
    size_t stepAt = 0;
    float last = 0.0f;

    void add(const Block& block)
    {
        for (float x : block.left) {
            ASSERT_TRUE(std::isfinite(x));
            if (std::fabs(x - last) > largestStep) {
                largestStep = std::fabs(x - last);
                stepAt = out.size();
            }
            loudest = std::max(loudest, std::fabs(x));
            last = x;
            out.push_back(x);
        }
        for (size_t j = 0; j < block.right.size(); ++j)
            ASSERT_EQ(block.right[j], block.left[j]); // mono takes on both sides
    }
};

/// A player and the song it plays, heard block after block.
struct Session {
    explicit Session(const SyntheticSong& s) : song(s)
    {
        player.prepare(song.rate, song.latency);
        player.baseKey = kBaseKey;
    }

    void block(const HostPosition& pos, const std::vector<KeyEvent>& events, int32_t n)
    {
        heard.add(runBlock(player, song.score.get(), pos, events, n));
    }

    /// Lets `blocks` blocks of `n` samples without keys pass unheard, all
    /// played into one pair of buffers as a host reuses its own: a long
    /// spell then costs the player's own work, not a fresh buffer a block
    /// (which, under a sanitiser, took minutes for an hour).
    void pass(const HostPosition& pos, int blocks, int32_t n)
    {
        std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
        float* channels[2] = {left.data(), right.data()};
        for (int b = 0; b < blocks; ++b)
            player.process(song.score.get(), pos, nullptr, 0, channels, 2, n);
    }

    /// Plays on from `ppq` at `bpm` in blocks of `n`, keys in the first block;
    /// returns where the next block begins.
    double play(double ppq, double bpm, int blocks, int32_t n, const std::vector<KeyEvent>& keys = {})
    {
        for (int b = 0; b < blocks; ++b) {
            block(playingAt(ppq, bpm), b == 0 ? keys : std::vector<KeyEvent>{}, n);
            ppq += n / (song.rate * 60.0 / bpm);
        }
        return ppq;
    }

    bool anySounding() const
    {
        auto sounding = [](const PlayerVoice& v) { return v.active && v.sounding; };
        return std::any_of(player.voices.begin(), player.voices.end(), sounding) ||
               std::any_of(player.tails.begin(), player.tails.end(), sounding);
    }

    const SyntheticSong& song;
    LinePlayer player;
    Heard heard;
};

const SyntheticSong& songOf(Shape shape, double rate)
{
    static const SyntheticSong leadIn48 = syntheticSong(Shape::leadIn, 48000.0);
    if (shape == Shape::leadIn)
        return leadIn48;
    static const SyntheticSong sine48 = syntheticSong(Shape::sine, 48000.0);
    static const SyntheticSong sine96 = syntheticSong(Shape::sine, 96000.0);
    static const SyntheticSong constant48 = syntheticSong(Shape::constant, 48000.0);
    static const SyntheticSong sine441 = syntheticSong(Shape::sine, 44100.0);
    static const SyntheticSong constant441 = syntheticSong(Shape::constant, 44100.0);
    static const SyntheticSong constant96 = syntheticSong(Shape::constant, 96000.0);
    if (shape == Shape::sine)
        return rate == 96000.0 ? sine96 : rate == 44100.0 ? sine441 : sine48;
    return rate == 96000.0 ? constant96 : rate == 44100.0 ? constant441 : constant48;
}

// ---------------------------------------------------------------------------
// The ways hosts were found to make the player click, stack or hang on

/// What a case's run must show besides finite output.
struct Expect {
    int lines = 0;                      ///< no step past the bound of this many lines
    std::optional<float> level;         ///< no sample louder than this
    std::optional<size_t> silentFrom;   ///< nothing at all from this sample on
    std::optional<size_t> fallingFrom;  ///< never rising again from this sample on
    std::vector<float> same;            ///< exactly this output
};

struct Case {
    std::string name;
    Shape shape;
    double rate;
    std::function<Expect(Session&)> run;
};

class TransportFault : public ::testing::TestWithParam<Case> {};

TEST_P(TransportFault, NeverClicksStacksOrHangsOn)
{
    const Case& c = GetParam();
    const SyntheticSong& song = songOf(c.shape, c.rate);
    Session session(song);
    const Expect expect = c.run(session);
    const Heard& heard = session.heard;
    ASSERT_GT(heard.loudest, 0.1f) << "the case plays a line";
    if (expect.lines > 0)
        EXPECT_LE(heard.largestStep, song.stepBound(expect.lines)) << "at sample " << heard.stepAt;
    if (expect.level)
        for (size_t j = 0; j < heard.out.size(); ++j)
            ASSERT_LE(std::fabs(heard.out[j]), *expect.level) << "sample " << j;
    if (expect.silentFrom) {
        ASSERT_LT(*expect.silentFrom, heard.out.size());
        for (size_t j = *expect.silentFrom; j < heard.out.size(); ++j)
            ASSERT_EQ(heard.out[j], 0.0f) << "sample " << j;
        EXPECT_FALSE(session.anySounding());
    }
    if (expect.fallingFrom)
        for (size_t j = *expect.fallingFrom + 1; j < heard.out.size(); ++j)
            ASSERT_LE(heard.out[j], heard.out[j - 1] + 1e-7f) << "sample " << j;
    if (!expect.same.empty()) {
        ASSERT_EQ(heard.out.size(), expect.same.size());
        for (size_t j = 0; j < heard.out.size(); ++j)
            ASSERT_EQ(heard.out[j], expect.same[j]) << "sample " << j;
    }
}

/// Samples enough for any take to end and any fade to finish.
size_t tailOf(const SyntheticSong& song)
{
    return static_cast<size_t>(song.longest + song.latency + 4 * song.ramp);
}

std::vector<Case> transportFaults()
{
    std::vector<Case> cases;

    // A tempo ramp from 120 to 100 bpm over 16 beats, the position following
    // it, key 36 held from beat 3.5 through its stanza: the held lines play
    // on sample by sample and cross over only where they drift a fade off.
    cases.push_back({"tempoRamp", Shape::sine, 48000.0, [](Session& s) {
        double ppq = 0.0;
        double bpm = 120.0;
        for (int b = 0; b < 1200; ++b) {
            std::vector<KeyEvent> keys;
            const double next = ppq + 512 / (s.song.rate * 60.0 / bpm);
            if (ppq <= 3.5 && 3.5 < next)
                keys.push_back(on(static_cast<int32_t>((3.5 - ppq) * s.song.rate * 60.0 / bpm), 36));
            s.block(playingAt(ppq, bpm), keys, 512);
            ppq = next;
            if (ppq >= 4.0 && ppq < 20.0)
                bpm = 120.0 - 20.0 * (ppq - 4.0) / 16.0;
        }
        return Expect{.lines = 1};
    }});

    // At 96 kHz the position is reported 0.00099 beat back once while a line
    // sounds: under the jump threshold, so the line plays on untouched.
    // (Line 11, on bar 4, sounds from block 403 to 787.)
    cases.push_back({"nudgedBackUnderTheJumpThreshold", Shape::sine, 96000.0, [](Session& s) {
        double ppq = s.play(0.0, 120.0, 600, 512, {on(1000, 47)});
        ppq = s.play(ppq - 0.00099, 120.0, 1, 512);
        s.play(ppq, 120.0, 200, 512);
        return Expect{.lines = 1};
    }});

    // Forward, at 48 kHz: 24 samples the line would otherwise skip, at three
    // places of its wave.
    cases.push_back({"nudgedOnUnderTheJumpThreshold", Shape::sine, 48000.0, [](Session& s) {
        double ppq = s.play(0.0, 120.0, 250, 512, {on(1000, 47)});
        for (int nudge = 0; nudge < 3; ++nudge) {
            ppq = s.play(ppq + 0.00099, 120.0, 1, 512);
            ppq = s.play(ppq, 120.0, 37, 509);
        }
        s.play(ppq, 120.0, 100, 512);
        return Expect{.lines = 1};
    }});

    // Transport stopped: key 47, then key 37 at the first sample of a block
    // fifty blocks later. Line 11's cut, 10 ms before line 1's first phone,
    // lies before that block: it fades from the block's first sample.
    cases.push_back({"keyWhileStopped", Shape::constant, 48000.0, [](Session& s) {
        s.block(stopped(), {on(100, 47)}, 512);
        for (int b = 0; b < 49; ++b)
            s.block(stopped(), {}, 512);
        s.block(stopped(), {on(0, 37)}, 512);
        for (int b = 0; b < 200; ++b)
            s.block(stopped(), {}, 512);
        return Expect{.lines = 2};
    }});

    // No position at all: a block whose position is not a number, with a
    // key in it, is a block of a stopped transport.
    cases.push_back({"notANumberWithAKey", Shape::sine, 48000.0, [](Session& s) {
        double ppq = s.play(0.0, 120.0, 20, 512);
        HostPosition nan = playingAt(ppq);
        nan.ppq = std::numeric_limits<double>::quiet_NaN();
        s.block(nan, {on(10, 37)}, 512);
        ppq = s.play(ppq + 512 / kSpb, 120.0, 40, 512);
        s.play(ppq, 120.0, 1, 512, {off(0, 37)});
        const size_t up = s.heard.out.size();
        s.play(ppq + 512 / kSpb, 120.0, 300, 512);
        return Expect{.lines = 1, .silentFrom = up + tailOf(s.song)};
    }});

    // Line 11 sounds, its key held; then keys 36 to 43 in one block: eight
    // new lines and the sounding one are more than the player's voices, and
    // the sounding line, taken for the last of them, fades out instead of
    // stopping dead.
    cases.push_back({"chordOfMoreKeysThanVoices", Shape::constant, 48000.0, [](Session& s) {
        double ppq = s.play(0.0, 120.0, 94, 512, {on(0, 47)});
        std::vector<KeyEvent> chord;
        for (int32_t key = 36; key <= 43; ++key)
            chord.push_back(on(7, key));
        s.play(ppq, 120.0, 400, 512, chord);
        return Expect{.lines = 2};
    }});

    // A key late for its line, whose pickup is already under way: line 2
    // keyed at beat 3.99 for bar 4, where its first phone is heard, 10 ms
    // after which the line sounding since bar 0 had to stop. That cut lies
    // before the block: it fades from the block's first sample, as the new
    // line fades in at its key.
    cases.push_back({"keyLateForATakeUnderWay", Shape::constant, 48000.0, [](Session& s) {
        s.play(0.0, 120.0, 1, 95760, {on(0, 47)});
        s.play(3.99, 120.0, 400, 512, {on(0, 38)});
        return Expect{.lines = 2};
    }});

    // Stopped, with the plug-in's latency: a key, then blocks of 64, 16 and
    // 169 samples at 120, 123.701 and 131.984 bpm, over and over. A line
    // that stands still stays where it is: exactly its take, never louder.
    cases.push_back({"tempoWobbleWhileStopped", Shape::constant, 48000.0, [](Session& s) {
        s.block(stopped(), {on(0, 37)}, 64);
        for (int b = 0; b < 600; ++b)
            s.block(stopped(b % 3 == 0 ? 120.0 : b % 3 == 1 ? 123.701 : 131.984), {}, b % 3 == 0 ? 64 : b % 3 == 1 ? 16 : 169);
        return Expect{.level = kGain * (1.0f + 1e-6f)};
    }});

    // Stopped for an hour, a key, then the tempo goes from 120 to 119.99:
    // the sounding line stays on the sample it started on.
    cases.push_back({"tempoChangeAfterAnHourStopped", Shape::constant, 48000.0, [](Session& s) {
        auto hourThenLine = [](Session& session, double laterBpm) {
            session.pass(stopped(), 3375, 51200); // an hour in blocks of 51,200
            session.block(stopped(), {on(0, 37)}, 4800);
            for (int b = 0; b < 40; ++b)
                session.block(stopped(laterBpm), {}, 512);
        };
        Session steady(s.song);
        hourThenLine(steady, 120.0);
        hourThenLine(s, 119.99);
        return Expect{.same = steady.heard.out};
    }});

    // Two lines keyed for one bar line in one block, the new take beginning
    // inside the block before its key: it sounds from its key, fading in, as
    // the old line fades out there; the two never play at full together.
    cases.push_back({"takeBeginningBeforeItsKey", Shape::leadIn, 48000.0, [](Session& s) {
        // Lines 0 and 2 on bar 4, both with a 0.2 s pickup heard from beat
        // 3.9 (the latency is 0.15 s); key 38 comes at beat 3.95, inside a
        // block from beat 3.85.
        s.play(0.0, 120.0, 1, 92400, {on(100, 36)});
        s.play(3.85, 120.0, 1, 8192, {on(2400, 38)});
        s.play(3.85 + 8192 / kSpb, 120.0, 100, 512);
        return Expect{.level = kGain * (1.0f + 1e-5f)};
    }});

    // At 20 bpm, while a released line fades out, a block is reported
    // 0.00099 beat early: the fade goes on falling.
    // (Line 1 on bar 0 is heard from sample 7200; let go at 6656, between
    // its first two syllables, it stops at the second, heard at 14400.)
    cases.push_back({"earlyBlockDuringAFadeAt20Bpm", Shape::constant, 48000.0, [](Session& s) {
        double ppq = s.play(0.0, 20.0, 13, 512, {on(10, 37)});
        ppq = s.play(ppq, 20.0, 1, 512, {off(0, 37)});
        for (int b = 0; b < 200; ++b) {
            s.block(playingAt(b == 114 ? ppq - 0.00099 : ppq, 20.0), {}, 64);
            ppq += 64 / (s.song.rate * 3.0);
        }
        return Expect{.fallingFrom = 14000};
    }});

    // A position frozen while the host says it plays, in blocks of 16, in
    // the middle of line 11: the held line plays on (crossing back where it
    // drifts too far), and once its key is up it plays on to its stop, at
    // the end of the syllable the host is in, and falls silent.
    cases.push_back({"frozenPosition", Shape::sine, 48000.0, [](Session& s) {
        const double ppq = s.play(0.0, 120.0, 100, 512, {on(0, 47)});
        for (int b = 0; b < 3000; ++b)
            s.block(playingAt(ppq), {}, 16);
        s.block(playingAt(ppq), {off(0, 47)}, 16);
        const size_t up = s.heard.out.size();
        for (int b = 0; b < 9000; ++b)
            s.block(playingAt(ppq), {}, 16);
        return Expect{.lines = 1, .silentFrom = up + tailOf(s.song)};
    }});

    // A key offset far past its block belongs to the block: the line starts
    // there, not twelve hours later.
    cases.push_back({"keyOffsetPastTheBlock", Shape::constant, 48000.0, [](Session& s) {
        s.block(stopped(), {on(std::numeric_limits<int32_t>::max(), 37)}, 512);
        for (int b = 0; b < 40; ++b)
            s.block(stopped(), {}, 512);
        return Expect{.level = kGain * (1.0f + 1e-6f)};
    }});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Player, TransportFault, ::testing::ValuesIn(transportFaults()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Random hostile transports

struct Trace {
    uint32_t seed;
    int32_t rate;
    bool ardour = false; ///< reported as Ardour does, through the host clock
};

class HostileTransport : public ::testing::TestWithParam<Trace> {};

/// Plays a hostile trace, then lets go of every key while the host goes on
/// misbehaving, and waits for silence.
void playHostileTrace(const SyntheticSong& song, const Trace& trace, Heard& heard, size_t& allUp, bool& sounding)
{
    LinePlayer player;
    player.prepare(song.rate, song.latency);
    player.baseKey = kBaseKey;
    HostClock clock;
    clock.prepare(song.rate, song.latency, true);
    RandomHost host(trace.seed,
                    RandomHost::Options{static_cast<int32_t>(song.rate), kBaseKey, kLines, true, trace.ardour});
    auto play = [&](bool keysDown) {
        const auto step = host.next(keysDown);
        const HostPosition pos = trace.ardour ? clock.process(step.position, step.samples) : step.position;
        heard.add(runBlock(player, song.score.get(), pos, step.events, step.samples));
    };
    for (int block = 0; block < 4000; ++block)
        play(true);
    while (host.anyHeld())
        play(false);
    allUp = heard.out.size();
    // A frozen position holds back a line not yet heard; the longest spell
    // is 200 blocks.
    const size_t wait = tailOf(song) + 200 * 2048;
    while (heard.out.size() < allUp + wait + 20000)
        play(false);
    auto isSounding = [](const PlayerVoice& v) { return v.active && v.sounding; };
    sounding = std::any_of(player.voices.begin(), player.voices.end(), isSounding) ||
               std::any_of(player.tails.begin(), player.tails.end(), isSounding);
    allUp += wait;
}

TEST_P(HostileTransport, NeverClicksStacksOrHangsOn)
{
    const Trace& t = GetParam();
    for (Shape shape : {Shape::constant, Shape::sine}) {
        const SyntheticSong& song = songOf(shape, t.rate);
        Heard heard;
        size_t silentFrom = 0;
        bool sounding = true;
        playHostileTrace(song, t, heard, silentFrom, sounding);
        ASSERT_GT(heard.loudest, 0.25f) << "the trace plays lines";
        if (shape == Shape::constant)
            EXPECT_LE(heard.loudest, song.levelBound());
        else
            EXPECT_LE(heard.largestStep, song.stepBound()) << "at sample " << heard.stepAt;
        for (size_t j = silentFrom; j < heard.out.size(); ++j)
            ASSERT_EQ(heard.out[j], 0.0f) << "sample " << j << " after every key was up";
        EXPECT_FALSE(sounding);
    }
}

std::vector<Trace> hostileTraces()
{
    std::vector<Trace> traces;
    const int32_t rates[] = {48000, 44100, 96000};
    for (uint32_t seed = 1; seed <= 36; ++seed)
        traces.push_back({seed, rates[seed % 3]});
    // The same misbehaviour reported as Ardour reports, read by the host
    // clock as the plug-in reads it.
    for (uint32_t seed = 1; seed <= 36; ++seed)
        traces.push_back({seed, rates[seed % 3], true});
    return traces;
}

INSTANTIATE_TEST_SUITE_P(Player, HostileTransport, ::testing::ValuesIn(hostileTraces()),
                         [](const auto& info) {
                             return std::string(info.param.ardour ? "ardourSeed" : "seed")
                                    + std::to_string(info.param.seed) + "at" + std::to_string(info.param.rate);
                         });

} // namespace
} // namespace qo::test
