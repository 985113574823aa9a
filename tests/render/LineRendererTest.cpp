/*
 * Runs short lyrics through a LineRenderer and checks both stages of its work: the plan, with its
 * placements and take jobs, and the score that render() makes from them. The fixture's test voices
 * count how often they are called, so a test can tell that a take was shared, skipped or cut off
 * by a cancel. Placement is measured from a line's own bar line, and steps and samples before it
 * are negative. A job's hand-over point is where the following line begins on the job's own axis.
 * The last tests drive the thread helpers directly, without any lyrics.
 */
#include "render/score/LineRenderer.h"

#include "phones/LexiconFixture.h"
#include "render/plan/PhoneTiming.h"
#include "render/TestVoiceEngine.h"
#include "voices/VoiceRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace qo {
namespace {

// The value of nextStart in a job that hands over to no line. As the largest 64-bit integer it
// lies after any real sample position.
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

std::shared_ptr<const Lyrics> sharedPronouncer()
{
    // Built on first use and then shared by the tests, so the lexicon is wrapped only once. The
    // object is const, so no test can change it for another.
    static const auto lyrics = std::make_shared<const Lyrics>(test::sharedLexicon());
    return lyrics;
}

// GoogleTest makes a new fixture for each test, so a test begins with its own voices and renderer.
struct LineRendererTest : ::testing::Test {
    // Must stay declared above the renderer: members are initialised in order of declaration, and
    // the renderer's initialiser reads voices.registry.
    test::TestRegistry voices;
    LineRenderer renderer{sharedPronouncer(), voices.registry};

    // Leaves bpm at its default, so tests that need another tempo set it themselves. At 16000 Hz a
    // bar lasting two seconds is 32000 samples.
    static ScoreRequest request(const std::string& lyrics, const std::string& flow = "robot8")
    {
        ScoreRequest r;
        r.lyrics = lyrics;
        r.song.flow = flow;
        r.song.voice = "test/tone";
        r.sampleRate = 16000.0;
        return r;
    }

    /// A record for line `index` that pins syllable 0 two steps before the bar line.
    static void startInPickup(ScoreRequest& r, std::size_t index)
    {
        // Grows the list when needed but never shrinks it, so records a test has already filled in
        // survive. Index 1 on an empty list gives two records, the first of them with default
        // values.
        r.song.lines.resize(std::max(r.song.lines.size(), index + 1));
        r.song.lines[index].locks[0] = -2;
    }

    // The planned lines point at the request's own line records instead of holding copies, so a
    // test that reads songLine must keep the request alive and must not resize its lines
    // meanwhile.
    RenderPlan plan(const ScoreRequest& r) const
    {
        auto result = renderer.plan(r, {});
        EXPECT_TRUE(result.has_value());
        return std::move(*result);
    }

    /// Where `follower`'s first phone starts, moved onto the axis of a line of `bars` bars before it.
    static std::int64_t followerStart(const ScoreRequest& r, const PlannedLine& follower,
                                      const LinePlacement& placement, std::int32_t bars)
    {
        // The phones come back on the follower's own axis, where 0 is its bar line, so a pickup
        // gives a negative start. The follower needs at least one phone, since front() is read
        // below.
        const auto phones = timePhones(r.sampleRate, follower.syllables, placement, 0, follower, 0, 0,
                                       std::numeric_limits<std::int64_t>::min(), kNone,
                                       [](std::int32_t) { return 0.0; });
        // Four beats of 60 / bpm seconds each: at 16000 Hz and 100 bpm that is 38400 samples.
        const double samplesPerBar = 4.0 * 60.0 * r.sampleRate / r.bpm;
        // Rounds the bar length to the nearest whole sample before adding the start. The tests
        // compare the result with nextStart exactly, so rounding the sum or truncating could put
        // them one sample apart.
        return static_cast<std::int64_t>(std::floor(bars * samplesPerBar + 0.5)) + phones.front().start;
    }
};

TEST_F(LineRendererTest, LyricsWithoutWordsGiveAScoreWithoutLines)
{
    // One text is empty, the other has nothing but white space. Both must give a real score, not
    // null, because null is what a cancelled render returns.
    for (const char* lyrics : {"", "\n   \n\t\n"}) {
        const auto score = renderer.render(request(lyrics), {});
        ASSERT_NE(score, nullptr);
        EXPECT_TRUE(score->lines.empty());
        // With no takes there is no peak to scale by, so the gain stays neutral.
        EXPECT_FLOAT_EQ(score->gain, 1.0f);
    }
    EXPECT_EQ(voices.engine->calls.load(), 0);
}

TEST_F(LineRendererTest, ScoreHoldsEveryLineWithItsStanzaFollowerTakesAndCommonGain)
{
    ScoreRequest r = request("I am the voice of the machine\nEvery word right on the beat\n\nTurn the dial, push the key");
    r.bpm = 100.0;
    const auto score = renderer.render(r, {});
    ASSERT_NE(score, nullptr);
    EXPECT_DOUBLE_EQ(score->bpm, 100.0);
    EXPECT_DOUBLE_EQ(score->sampleRate, 16000.0);
    ASSERT_EQ(score->lines.size(), 3u);
    EXPECT_EQ(score->lines[1].text, "Every word right on the beat");

    const std::int32_t stanzas[] = {0, 0, 1};
    const std::int32_t next[] = {1, -1, -1};
    float peak = 0.0f;
    for (std::size_t i = 0; i < 3; ++i) {
        const ScoreLine& line = score->lines[i];
        EXPECT_EQ(line.stanza, stanzas[i]);
        EXPECT_EQ(line.next, next[i]);
        ASSERT_NE(line.take, nullptr);
        ASSERT_NE(line.alt, nullptr);
        EXPECT_FALSE(line.take->syllables.empty());
        // The alternate takes count towards the peak too, because one gain serves them all.
        peak = std::max({peak, line.take->peak, line.alt->peak});
    }
    ASSERT_GT(peak, 0.0f);
    // The gain brings the loudest sample of the whole score to 0.8: a peak of 0.5 would give 1.6.
    // The check above keeps the divisor from being zero.
    EXPECT_FLOAT_EQ(score->gain, 0.8f / peak);
    EXPECT_EQ(score->serial, 0u);
    EXPECT_TRUE(score->keySpans.empty());
}

TEST_F(LineRendererTest, LineWithoutPickupHasOneJobAndSharesItsTake)
{
    // This flow allows no step before the bar line.
    const ScoreRequest r = request("I am the voice of the machine\nEvery word right on the beat", "wordbeat");
    EXPECT_EQ(plan(r).jobs.size(), 2u);
    const auto score = renderer.render(r, {});
    ASSERT_NE(score, nullptr);
    for (const ScoreLine& line : score->lines) {
        // Compares the pointers, so an equal but separately rendered take would fail.
        EXPECT_EQ(line.alt, line.take);
        EXPECT_EQ(line.take->pickupSteps, 0);
    }
    EXPECT_EQ(voices.engine->calls.load(), 2);
}

TEST_F(LineRendererTest, EachLineTakesItsFlowAndTheSongsTimingValues)
{
    // Three lines, two records: a line flow, an unknown line flow (the first
    // preset, not the song's flow) and no record at all (the song's flow).
    ScoreRequest r = request("I am the voice\nof the machine\nevery word", "triplet");
    r.bpm = 100.0;
    r.song.tempo = 90.0; // the renderer reads the request's bpm
    r.song.feel = 0.3;
    // Two records for three lines, so the third line is planned without one.
    r.song.lines.resize(2);
    r.song.lines[0].lineFlow = "boombap";
    r.song.lines[0].holds = {{1, 3}};
    r.song.lines[1].lineFlow = "no such flow";

    // The values a planned line should end up with; record says whether the line has an entry in
    // the request's list.
    struct Expected {
        const char* flow;
        double swing, delayMs, gate;
        bool record;
    };
    // An ASSERT inside this lambda leaves the lambda but not the test, so a wrong line count in
    // the first plan does not keep the second from being checked.
    const auto check = [&](const RenderPlan& p, const std::array<Expected, 3>& expected) {
        ASSERT_EQ(p.lines.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const PlannedLine& line = p.lines[i];
            EXPECT_EQ(line.flow->id, expected[i].flow);
            // Checks identity, not equal contents. The condition also keeps the third line from
            // indexing past the two records.
            EXPECT_EQ(line.songLine, expected[i].record ? &r.song.lines[i] : nullptr);
            EXPECT_EQ(line.bpm, 100.0);
            EXPECT_EQ(line.swing, expected[i].swing);
            EXPECT_EQ(line.delayMs, expected[i].delayMs);
            EXPECT_EQ(line.gate, expected[i].gate);
            EXPECT_EQ(line.feel, 0.3);
            using Holds = std::map<std::int32_t, std::int32_t>;
            const Holds holds = i == 0 ? Holds{{1, 3}} : Holds{};
            EXPECT_EQ(line.holds, holds);
            EXPECT_EQ(line.primary.slotsPerBar, line.flow->slotsPerBar());
        }
    };
    check(plan(r), {{{"boombap", 0.56, 15.0, 0.9, true}, {"robot8", 0.5, 0.0, 0.7, true},
                     {"triplet", 0.5, 0.0, 0.9, false}}});

    // The song's swing and gate replace every flow's; the lay-back stays the flow's.
    r.song.swing = 0.6;
    // Swing and gate are unset for the first check and apply to all three lines once set, whether
    // or not a line has a record or a flow of its own.
    r.song.gate = 0.5;
    check(plan(r), {{{"boombap", 0.6, 15.0, 0.5, true}, {"robot8", 0.6, 0.0, 0.5, true},
                     {"triplet", 0.6, 0.0, 0.5, false}}});
}

TEST_F(LineRendererTest, LineInThePickupGetsAnAlternateTakeFromTheBarLine)
{
    // The lock can only be kept in the pickup, so the alternate drops it.
    ScoreRequest r = request("I am the voice of the machine");
    startInPickup(r, 0);
    const RenderPlan p = plan(r);
    ASSERT_EQ(p.jobs.size(), 2u);
    // The primary take's job comes before the alternate's.
    EXPECT_TRUE(p.jobs[0].primary);
    EXPECT_FALSE(p.jobs[1].primary);
    EXPECT_EQ(p.lines[0].primary.syllables.front().step, -2);
    EXPECT_GE(p.lines[0].alternate.syllables.front().step, 0);
    EXPECT_EQ(p.lines[0].alternate.bars, p.lines[0].primary.bars);
    EXPECT_LT(p.lines[0].alternate.cost, 1e300);

    const auto score = renderer.render(r, {});
    ASSERT_NE(score, nullptr);
    const ScoreLine& line = score->lines[0];
    EXPECT_NE(line.alt, line.take);
    // The pinned step of -2 turns into a pickup of two steps, counted as a positive number.
    EXPECT_EQ(line.take->pickupSteps, 2);
    EXPECT_EQ(line.alt->pickupSteps, 0);
    // Sample 0 of the line's axis is the bar line, so a sung pickup has to start below it.
    EXPECT_LT(line.take->firstPhoneStart, 0);
}

TEST_F(LineRendererTest, AlternateThatCannotKeepTheBarCountTakesMoreBars)
{
    // Seventeen syllables fill one bar only with the pickup in front of it.
    ScoreRequest r = request("one two three four five six sev en eight nine ten e lev en twelve thir teen", "rapid16");
    r.song.lines.resize(1);
    // Asks for a single bar, which has 16 steps in this flow. The primary fits 17 syllables by
    // starting before step 0; the alternate may not, so it has to exceed the requested bar count.
    r.song.lines[0].bars = 1;
    const RenderPlan p = plan(r);
    // Guards the premise: if the lexicon split these words into fewer syllables, they could fit
    // one bar without a pickup and the test would prove nothing.
    ASSERT_EQ(p.lines[0].syllables.size(), 17u);
    ASSERT_EQ(p.lines[0].primary.bars, 1);
    ASSERT_LT(p.lines[0].primary.syllables.front().step, 0);
    EXPECT_GT(p.lines[0].alternate.bars, 1);
    EXPECT_GE(p.lines[0].alternate.syllables.front().step, 0);
    EXPECT_LT(p.lines[0].alternate.cost, 1e300);
}

TEST_F(LineRendererTest, LinesInDifferentStanzasDoNotHandOver)
{
    // No pickups, so the last line does not hand over to the top either.
    const RenderPlan p = plan(request("I am the voice of the machine\n\nEvery word right on the beat", "wordbeat"));
    for (const TakeJob& job : p.jobs) {
        EXPECT_EQ(job.nextStart, kNone);
        // A job without a follower keeps nextPrimary true, so the flag says something about a next
        // line only when nextStart is not kNone.
        EXPECT_TRUE(job.nextPrimary);
    }
}

TEST_F(LineRendererTest, TakeKnowsWhereTheNextLineOfItsStanzaStarts)
{
    const ScoreRequest r = request("I am the voice of the machine\nEvery word right on the beat", "wordbeat");
    const RenderPlan p = plan(r);
    ASSERT_EQ(p.jobs.size(), 2u);
    EXPECT_TRUE(p.jobs[0].nextPrimary);
    // The follower's start is shifted by the bars of the line being sung, not by the follower's
    // own.
    EXPECT_EQ(p.jobs[0].nextStart, followerStart(r, p.lines[1], p.lines[1].primary, p.lines[0].primary.bars));
    EXPECT_EQ(p.jobs[1].nextStart, kNone); // the first line has no pickup: no loop hand-over
}

TEST_F(LineRendererTest, FollowerPickupThatCollidesSwitchesToItsAlternate)
{
    ScoreRequest r = request("I am the voice of the machine\nEvery word right on the beat");
    startInPickup(r, 1);
    // Line 0 sings up to the bar line: its last syllable on the last step of one bar.
    const RenderPlan unlocked = plan(r);
    const auto last = static_cast<std::int32_t>(unlocked.lines[0].syllables.size()) - 1;
    r.song.lines[0].bars = 1;
    r.song.lines[0].locks[last] = 15;
    const RenderPlan p = plan(r);
    ASSERT_EQ(p.lines[0].primary.syllables.back().step, 15);
    const TakeJob& job = p.jobs[0];
    ASSERT_EQ(job.line, 0);
    EXPECT_FALSE(job.nextPrimary);
    EXPECT_EQ(job.nextStart, followerStart(r, p.lines[1], p.lines[1].alternate, 1));

    const auto score = renderer.render(r, {});
    ASSERT_NE(score, nullptr);
    EXPECT_FALSE(score->lines[0].take->nextPrimary);
}

TEST_F(LineRendererTest, LastLineHandsOverToAFirstLineInThePickupUnlessItCollides)
{
    ScoreRequest r = request("I am the voice of the machine\nEvery word right on the beat");
    startInPickup(r, 0);
    RenderPlan p = plan(r);
    // Two jobs for the line in the pickup and one for the other line.
    ASSERT_EQ(p.jobs.size(), 3u);
    // Refers into the plan's job list, so it must not be used once p is assigned again below.
    const TakeJob& lastJob = p.jobs.back();
    ASSERT_EQ(lastJob.line, 1);
    EXPECT_TRUE(lastJob.nextPrimary);
    // The song loops: the first line acts as the follower of the last, shifted by the last line's
    // bars.
    EXPECT_EQ(lastJob.nextStart, followerStart(r, p.lines[0], p.lines[0].primary, p.lines[1].primary.bars));

    const auto last = static_cast<std::int32_t>(p.lines[1].syllables.size()) - 1;
    r.song.lines.resize(2);
    r.song.lines[1].bars = 1;
    r.song.lines[1].locks[last] = 15;
    p = plan(r);
    // Unlike a collision inside a stanza, this one does not switch to the alternate: the hand-over
    // is dropped, and nextPrimary keeps its value for no follower.
    EXPECT_EQ(p.jobs.back().nextStart, kNone);
    EXPECT_TRUE(p.jobs.back().nextPrimary);
}

TEST_F(LineRendererTest, CancelAtOnceRendersNothing)
{
    const auto score = renderer.render(request("I am the voice of the machine\nEvery word right on the beat"),
                                       [] { return true; });
    // Null tells a cancelled render from one of empty lyrics, which returns a score without lines.
    EXPECT_EQ(score, nullptr);
    EXPECT_EQ(voices.engine->calls.load(), 0);
}

TEST_F(LineRendererTest, CancelDuringTheTakesDropsTheScore)
{
    // Fires once two of the three lines have been spoken, on one thread.
    const auto score = renderer.render(
        request("I am the voice of the machine\nEvery word right on the beat\nTurn the dial, push the key"),
        [&] { return voices.engine->calls.load() >= 2; }, 1);
    EXPECT_EQ(score, nullptr);
    // The count is exact because of the single thread; with more, a third take could already be
    // under way when the second is counted.
    EXPECT_EQ(voices.engine->calls.load(), 2);
}

TEST_F(LineRendererTest, CancelInsideTheLastTakeDropsTheScore)
{
    // No job follows the last one to notice the cancel, yet its take was cut
    // short: the render must not hand out a score holding it.
    for (const std::size_t threads : {std::size_t{1}, std::size_t{0}}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        // Both passes share one engine. Without the reset the second pass would start with the
        // cancel question already true and never reach a take.
        voices.engine->calls = 0;
        const auto score = renderer.render(request("I am the voice of the machine", "wordbeat"),
                                           [&] { return voices.engine->calls.load() >= 1; }, threads);
        EXPECT_EQ(score, nullptr);
        EXPECT_EQ(voices.engine->calls.load(), 1);
    }
}

TEST_F(LineRendererTest, RenderThreadsAnswerTheCancelQuestionInsideATake)
{
    // The stalling voice works until its thread's question says stop.
    ScoreRequest r = request("one\ntwo\nthree", "wordbeat");
    r.song.voice = "test/stall";
    // Written by the stopper thread and read by whichever thread asks the cancel question, hence
    // atomic.
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        // Waits for the first engine call, so the cancel arrives while a take is being made and
        // not before the render has begun.
        while (voices.engine->calls.load() == 0)
            std::this_thread::yield();
        stop = true;
    });
    const auto score = renderer.render(r, [&] { return stop.load(); });
    // A std::thread that is still joinable when destroyed ends the program, so the join comes
    // before the checks.
    stopper.join();
    EXPECT_EQ(score, nullptr);
    EXPECT_TRUE(voices.engine->stoppedByCancel.load());
}

TEST_F(LineRendererTest, WordOfTwentyThousandLettersStaysWithinTheLongestLine)
{
    // Thousands of syllables: the line is cut at its longest, and still sounds.
    std::string word;
    for (int i = 0; i < 20000; ++i)
        word += "ab"[i % 2];
    const ScoreRequest r = request(word, "rapid16");
    const RenderPlan p = plan(r);
    ASSERT_EQ(p.lines.size(), 1u);
    // The plan keeps all syllables of the word, more than the 64 x 16 = 1024 steps that the
    // longest line offers. Without this excess the cut checked below would not happen.
    ASSERT_GT(p.lines[0].syllables.size(), static_cast<std::size_t>(kMaxLineBars * 16));

    const auto score = renderer.render(r, {});
    ASSERT_NE(score, nullptr);
    ASSERT_EQ(score->lines.size(), 1u);
    const LineTake& take = *score->lines[0].take;
    EXPECT_EQ(score->lines[0].alt, score->lines[0].take);
    EXPECT_EQ(take.bars, kMaxLineBars);
    // The take lists the syllables that were placed, one per step at most in this flow, and leaves
    // out the rest.
    EXPECT_EQ(take.syllables.size(), static_cast<std::size_t>(kMaxLineBars * 16));
    EXPECT_GT(take.peak, 0.0f);
    // It ends by the end of bar 64 at 120 bpm, plus the half-second tail.
    const double end = kMaxLineBars * 2.0 * r.sampleRate + r.sampleRate / 2;
    ASSERT_EQ(take.channels.size(), 1u);
    // The start plus the sample count is the take's end on the line's axis. The bound is 64 bars
    // of 32000 samples plus 8000 for the tail, 2056000 in all.
    EXPECT_LE(static_cast<double>(take.start) + static_cast<double>(take.channels[0].size()), end);
}

TEST_F(LineRendererTest, OnlyTheLinesTheKeysCanReachAreRendered)
{
    // Far more lines than MIDI keys, some in a second stanza past the cut.
    std::string lyrics;
    // Used both to build the lyrics and to check them, so a line's text tells its index.
    const auto text = [](int i) { return "line " + std::to_string(i); };
    for (int i = 0; i < 300; ++i)
        lyrics += text(i) + (i == 200 ? "\n\n" : "\n");
    const ScoreRequest r = request(lyrics, "wordbeat");
    EXPECT_EQ(plan(r).lines.size(), static_cast<std::size_t>(kMaxScoreLines));

    const auto score = renderer.render(r, {});
    ASSERT_NE(score, nullptr);
    ASSERT_EQ(score->lines.size(), static_cast<std::size_t>(kMaxScoreLines));
    EXPECT_EQ(score->lines.front().text, text(0));
    EXPECT_EQ(score->lines.back().text, text(kMaxScoreLines - 1));
    // The text goes on after this line in the same stanza, but an index to the next line would
    // point past the end of the score.
    EXPECT_EQ(score->lines.back().next, -1);
    // An upper bound: a line costs at most a primary and an alternate take, and lines beyond the
    // cut must cost nothing.
    EXPECT_LE(voices.engine->calls.load(), 2 * kMaxScoreLines);
}

TEST_F(LineRendererTest, FailingTakeStopsTheRenderAndIsPassedOn)
{
    ScoreRequest r = request("one\ntwo\nthree\nfour\nfive\nsix\nseven\neight");
    r.song.voice = "test/boom";
    // The exception raised in the voice has to reach the caller with its type intact, whichever
    // thread made the take.
    EXPECT_THROW(renderer.render(r, {}), std::bad_alloc);
    // Every thread was joined, so the renderer is whole and renders again.
    r.song.voice = "test/tone";
    const auto score = renderer.render(r, {});
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->lines.size(), 8u);
}

TEST(LineRendererThreads, SameRequestGivesTheSameScoreOnAnyNumberOfThreads)
{
    // Uses the registry from makeVoiceRegistry() instead of the fixture's test voices.
    const LineRenderer renderer(sharedPronouncer(), makeVoiceRegistry());
    ScoreRequest r;
    r.lyrics = "I am the voice of the machine\nand the lights go down on the city tonight\na signal from the tower in the rain";
    r.song.flow = "pickup";
    r.song.effect = "exterminator";
    r.bpm = 92.0;
    const auto reference = renderer.render(r, {}, 1);
    ASSERT_NE(reference, nullptr);
    // Makes sure at least one line has a separate alternate; otherwise the comparisons of alt
    // below would merely repeat those of take.
    ASSERT_TRUE(std::any_of(reference->lines.begin(), reference->lines.end(),
                            [](const ScoreLine& line) { return line.alt != line.take; }));
    // The reference used one thread; here two are asked for, and then 0, which leaves the number
    // to the renderer.
    for (const std::size_t threads : {std::size_t{2}, std::size_t{0}}) {
        const auto score = renderer.render(r, {}, threads);
        ASSERT_NE(score, nullptr);
        EXPECT_EQ(score->gain, reference->gain);
        ASSERT_EQ(score->lines.size(), reference->lines.size());
        for (std::size_t i = 0; i < score->lines.size(); ++i) {
            const ScoreLine& a = score->lines[i];
            const ScoreLine& b = reference->lines[i];
            // Two renders hold different take objects, so the pointers are not compared across
            // scores, only whether each score shares them in the same way.
            EXPECT_EQ(a.alt == a.take, b.alt == b.take);
            for (const auto& [x, y] : {std::pair{a.take, b.take}, std::pair{a.alt, b.alt}}) {
                EXPECT_EQ(x->start, y->start);
                // Samples are compared without tolerance: the order in which threads finish may
                // not change even the last bit of a sum.
                EXPECT_EQ(x->channels, y->channels) << "line " << i << ", " << threads << " threads";
                EXPECT_EQ(x->nextPrimary, y->nextPrimary);
            }
        }
    }
}

TEST(RunJobs, EveryJobRunsOnceOnAtMostOneThreadPerJob)
{
    struct Case {
        std::size_t jobs, threads;
    };
    // Covers no jobs at all, fewer jobs than threads, more jobs than threads, and a single thread.
    // No jobs still counts as finished.
    for (const Case c : {Case{0, 4}, Case{1, 8}, Case{3, 8}, Case{100, 4}, Case{100, 1}}) {
        // Atomics cannot be moved, so the vector gets its full size here and must not grow.
        std::vector<std::atomic<int>> runs(c.jobs);
        std::mutex idsMutex;
        std::set<std::thread::id> ids;
        const bool finished = renderer::runJobs(c.jobs, c.threads, {}, [&](std::size_t k) {
            runs[k].fetch_add(1);
            // std::set allows no concurrent inserts, while the per-job counters above need no
            // lock.
            const std::lock_guard<std::mutex> lock(idsMutex);
            ids.insert(std::this_thread::get_id());
        });
        EXPECT_TRUE(finished);
        for (const auto& count : runs)
            EXPECT_EQ(count.load(), 1);
        // Three jobs with eight threads allowed may use three at most, a hundred jobs with four
        // allowed at most four.
        EXPECT_LE(ids.size(), std::min(c.jobs, c.threads));
        if (c.jobs == 1)
            EXPECT_EQ(*ids.begin(), std::this_thread::get_id()); // no thread started for one job
    }
}

TEST(RunJobs, CancelStopsBeforeTheNextJob)
{
    std::atomic<int> ran{0};
    // The question is asked before a job is taken: it is false at counts 0 to 3, so four jobs run,
    // and true at 4, so the fifth never starts. More than one thread could overshoot.
    const bool finished = renderer::runJobs(10, 1, [&] { return ran.load() == 4; }, [&](std::size_t) { ran++; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(ran.load(), 4);
}

TEST(RunJobs, FirstFailureIsRethrownAfterEveryThreadHasStopped)
{
    std::atomic<int> ran{0};
    EXPECT_THROW(renderer::runJobs(64, 4, {},
                                   [&](std::size_t k) {
                                       // Counted before the throw, so the failing job is included
                                       // in the total.
                                       ran++;
                                       if (k == 5)
                                           throw std::runtime_error("no memory");
                                       // Slows the other jobs down, so that the failure of job 5
                                       // is noticed well before all 64 have been handed out.
                                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                   }),
                 std::runtime_error);
    // Taken right after the call has returned. A thread left running would raise the count during
    // the pause below and fail the last check.
    const int afterReturn = ran.load();
    EXPECT_LT(afterReturn, 64);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran.load(), afterReturn); // nothing still running
}

TEST(RenderThreadCount, OneThreadPerJobUpToTheHardwareAndTheCap)
{
    // hardware_concurrency() may return 0 when the number is unknown; one thread is the least that
    // can work.
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(renderer::renderThreadCount(0, 0), 0u);
    EXPECT_EQ(renderer::renderThreadCount(1, 0), 1u);
    // A cap of 0 means no cap, so the hardware is the limit here.
    EXPECT_EQ(renderer::renderThreadCount(1000, 0), hardware);
    // The smaller limit wins: a cap of 2 gives two threads on eight cores, but one on a single
    // core.
    EXPECT_EQ(renderer::renderThreadCount(1000, 2), std::min<std::size_t>(2, hardware));
}

} // namespace
} // namespace qo
