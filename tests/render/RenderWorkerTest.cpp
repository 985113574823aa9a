#include "render/score/RenderWorker.h"

#include "phones/LexiconFixture.h"
#include "render/score/ClipLayout.h"
#include "render/score/ScoreStore.h"
#include "render/TestVoiceEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::shared_ptr<const qo::Lyrics> sharedPronouncer()
{
    static const auto lyrics = std::make_shared<const qo::Lyrics>(qo::test::sharedLexicon());
    return lyrics;
}

qo::ScoreRequest request(const std::string& lyrics, const std::string& voice = "test/tone")
{
    qo::ScoreRequest r;
    r.lyrics = lyrics;
    r.song.flow = "wordbeat";
    r.song.voice = voice;
    r.sampleRate = 16000.0;
    return r;
}

/// Lines of a voice that takes 20 ms a take, four for each render thread:
/// a render long enough to be interrupted.
int longLines()
{
    return static_cast<int>(std::max(32u, 4 * std::thread::hardware_concurrency()));
}

qo::ScoreRequest longRequest()
{
    std::string lyrics;
    for (int i = 0; i < longLines(); ++i)
        lyrics += "every word right on the beat\n";
    return request(lyrics, "test/slow");
}

struct RenderWorkerTest : ::testing::Test {
    qo::test::TestRegistry voices;
    qo::ScoreStore store;
    std::optional<qo::RenderWorker> worker{std::in_place, sharedPronouncer(), voices.registry, &store};

    /// Waits until no request is pending and none is rendering (reading the
    /// pending flag first, as the processor does).
    bool waitIdle()
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!worker->jobPending && !worker->busy)
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    bool waitFor(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

TEST_F(RenderWorkerTest, PublishesTheScoreWithItsClipLayoutOnKeyZero)
{
    EXPECT_EQ(worker->lastBpm.load(), 0.0);
    qo::ScoreRequest r = request("I am the voice of the machine\nEvery word right on the beat");
    r.bpm = 110.0;
    worker->submit(r);
    EXPECT_EQ(worker->lastBpm.load(), 110.0);
    EXPECT_EQ(worker->lastSampleRate.load(), 16000.0);
    ASSERT_TRUE(waitIdle());

    const auto score = store.latest();
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->serial, 1u);
    EXPECT_EQ(store.current.load(), score.get());
    EXPECT_EQ(score->bpm, 110.0);
    ASSERT_EQ(score->lines.size(), 2u);

    const qo::ClipLayout layout = qo::layoutClip(*score, 0);
    ASSERT_EQ(score->keySpans.size(), layout.notes.size());
    for (std::size_t i = 0; i < layout.notes.size(); ++i) {
        EXPECT_EQ(score->keySpans[i].key, layout.notes[i].key);
        EXPECT_EQ(score->keySpans[i].start, layout.notes[i].start);
        EXPECT_EQ(score->keySpans[i].end, layout.notes[i].end);
    }
    EXPECT_EQ(score->keySpans[0].key, 0);
    EXPECT_EQ(score->keySpans[1].key, 1);
    EXPECT_EQ(score->loopStart, 4.0);
    EXPECT_EQ(score->loopEnd, layout.loopEnd);
}

/// How many threads of this process carry `name`, as the system reports
/// them to debuggers and profilers; -1 where it cannot be read.
int threadsNamed(const std::string& name)
{
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    if (error)
        return -1;
    int count = 0;
    for (const auto& task : tasks) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    return count;
}

TEST_F(RenderWorkerTest, ItsThreadIsNamedForDebuggersAndGoesWithTheWorker)
{
    if (threadsNamed("") < 0)
        GTEST_SKIP() << "no per-thread names to read on this system";
    // The thread names itself as it starts; an idle worker has no render
    // threads that could carry the name as well.
    EXPECT_TRUE(waitFor([&] { return threadsNamed(qo::RenderWorker::threadName) == 1; }));
    EXPECT_EQ(std::string(qo::RenderWorker::threadName), "Quorvane render");
    worker.reset();
    EXPECT_TRUE(waitFor([&] { return threadsNamed(qo::RenderWorker::threadName) == 0; }));
}

TEST_F(RenderWorkerTest, LyricsWithoutLinesStillPublishAnEmptyScore)
{
    worker->submit(request(""));
    ASSERT_TRUE(waitIdle());
    const auto score = store.latest();
    ASSERT_NE(score, nullptr);
    EXPECT_TRUE(score->lines.empty());
    EXPECT_TRUE(score->keySpans.empty());
    EXPECT_EQ(score->loopStart, 4.0);
    EXPECT_EQ(score->loopEnd, 4.0);
}

TEST_F(RenderWorkerTest, TwoQuickSubmissionsRenderOnlyTheSecond)
{
    worker->submit(longRequest());
    worker->submit(request("only the second"));
    ASSERT_TRUE(waitIdle());
    const auto score = store.latest();
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->serial, 1u); // the cancelled render used no serial
    ASSERT_EQ(score->lines.size(), 1u);
    EXPECT_EQ(score->lines[0].text, "only the second");
    EXPECT_EQ(store.kept.size(), 1u);
}

TEST_F(RenderWorkerTest, SubmissionDuringARenderCancelsItAndIsTakenNext)
{
    worker->submit(longRequest());
    ASSERT_TRUE(waitFor([&] { return voices.engine->calls.load() > 0; }));
    ASSERT_TRUE(worker->busy.load());
    worker->submit(request("the newer one"));
    ASSERT_TRUE(waitIdle());
    EXPECT_LT(voices.engine->calls.load(), longLines()); // the long render stopped early

    const auto score = store.latest();
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->serial, 1u);
    EXPECT_EQ(score->lines.at(0).text, "the newer one");
}

TEST_F(RenderWorkerTest, DestroyingTheWorkerStopsTheRenderAndPublishesNothing)
{
    worker->submit(longRequest());
    ASSERT_TRUE(waitFor([&] { return voices.engine->calls.load() > 0; }));
    worker.reset(); // joins: returns once the running takes have finished
    const int calls = voices.engine->calls.load();
    EXPECT_LT(calls, longLines());
    EXPECT_EQ(store.latest(), nullptr);
    EXPECT_EQ(store.current.load(), nullptr);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(voices.engine->calls.load(), calls); // no render thread outlived the worker
}

TEST_F(RenderWorkerTest, DestroyingTheWorkerMidTakeStopsInsideTheTake)
{
    // A take that would run for a minute: destruction must not wait for it.
    worker->submit(request("a line that never ends", "test/stall"));
    ASSERT_TRUE(waitFor([&] { return voices.engine->calls.load() > 0; }));
    worker.reset();
    EXPECT_TRUE(voices.engine->stoppedByCancel.load());
    EXPECT_EQ(store.latest(), nullptr);
}

TEST_F(RenderWorkerTest, SupersededRenderNeverPublishes)
{
    // The newer request arrives while the only take of the older one runs.
    worker->submit(request("the older one", "test/stall"));
    ASSERT_TRUE(waitFor([&] { return voices.engine->calls.load() > 0; }));
    worker->submit(request("the newer one"));
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(voices.engine->stoppedByCancel.load());
    const auto score = store.latest();
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->serial, 1u);
    EXPECT_EQ(store.kept.size(), 1u);
    EXPECT_EQ(score->lines.at(0).text, "the newer one");
}

TEST_F(RenderWorkerTest, NonFiniteTakeFailsTheRenderAndThePreviousScoreStays)
{
    worker->submit(request("the first one"));
    ASSERT_TRUE(waitIdle());
    const qo::LineScore* first = store.current.load();
    ASSERT_NE(first, nullptr);

    worker->submit(request("one\ntwo\nthree", "test/nan"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(store.current.load(), first);
    EXPECT_EQ(store.kept.size(), 1u);
}

TEST_F(RenderWorkerTest, FailedRenderLeavesThePreviousScoreCurrentAndTheWorkerAlive)
{
    worker->submit(request("the first one"));
    ASSERT_TRUE(waitIdle());
    const qo::LineScore* first = store.current.load();
    ASSERT_NE(first, nullptr);

    worker->submit(request("one\ntwo\nthree\nfour\nfive\nsix", "test/boom"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(store.current.load(), first);
    EXPECT_EQ(store.kept.size(), 1u);

    worker->submit(request("the third one"));
    ASSERT_TRUE(waitIdle());
    const auto score = store.latest();
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->serial, 2u);
    EXPECT_EQ(score->lines.at(0).text, "the third one");
}

// The whole hand-over at once: the message thread submits edits faster than
// they render and prunes, the audio thread plays whatever is current. Run
// under ThreadSanitizer, any read of a freed score or take is reported.
TEST_F(RenderWorkerTest, AudioThreadReadsScoresWhileEditsArriveAndOldScoresArePruned)
{
    std::atomic<bool> done{false};
    std::atomic<long> samplesRead{0};
    std::thread audio([&] {
        qo::ScoreStore::Reader reader(store);
        const qo::LineScore* held = nullptr; // a voice still playing an older score
        while (!done) {
            const qo::LineScore* score = reader.acquire();
            if (score && (!held || score->serial % 3 == 0))
                held = score;
            long read = 0;
            for (const qo::LineScore* playing : {score, held})
                if (playing)
                    for (const qo::ScoreLine& line : playing->lines)
                        read += static_cast<long>(line.take->channels.at(0).size() + line.alt->syllables.size());
            samplesRead += read;
            reader.release({held != nullptr ? held->serial : qo::ScoreStore::kNoSerial});
            std::this_thread::yield();
        }
        reader.release();
    });

    for (int edit = 0; edit < 40; ++edit) {
        worker->submit(request(edit % 2 ? "every word right on the beat" : "turn the dial\npush the key"));
        std::this_thread::sleep_for(std::chrono::milliseconds(edit % 5));
        store.prune();
    }
    ASSERT_TRUE(waitIdle());
    // Renders cut short by the next edit publish nothing, so under load the
    // last score may be the first: let the audio thread play it.
    EXPECT_TRUE(waitFor([&] { return samplesRead.load() > 0; }));
    done = true;
    audio.join();
    EXPECT_GE(store.serial.load(), 1u);
    store.prune(); // the reader has let go of everything
    EXPECT_EQ(store.kept.size(), 1u);
}

} // namespace
