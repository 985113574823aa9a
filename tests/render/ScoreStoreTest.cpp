#include "render/score/ScoreStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::shared_ptr<qo::LineScore> makeScore()
{
    return std::make_shared<qo::LineScore>();
}

/// The serials of the scores the store keeps, in its order.
std::vector<std::uint64_t> keptSerials(const qo::ScoreStore& store)
{
    std::vector<std::uint64_t> serials;
    for (const auto& score : store.kept)
        serials.push_back(score->serial);
    return serials;
}

/// The serials in ascending order, each once.
std::vector<std::uint64_t> sortedOnce(std::vector<std::uint64_t> serials)
{
    std::sort(serials.begin(), serials.end());
    serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
    return serials;
}

TEST(ScoreStore, LatestIsEmptyBeforeTheFirstPublication)
{
    qo::ScoreStore store;
    EXPECT_EQ(store.latest(), nullptr);
    EXPECT_EQ(store.current.load(), nullptr);
    EXPECT_EQ(store.serial.load(), 0u);
}

TEST(ScoreStore, PublishNumbersFromOneAndMakesTheScoreCurrent)
{
    qo::ScoreStore store;
    for (std::uint64_t expected = 1; expected <= 3; ++expected) {
        auto score = makeScore();
        qo::LineScore* address = score.get();
        store.publish(score);
        EXPECT_EQ(address->serial, expected);
        EXPECT_EQ(store.serial.load(), expected);
        EXPECT_EQ(store.current.load(), address);
        EXPECT_EQ(store.latest().get(), address);
    }
    EXPECT_EQ(store.kept.size(), 3u);
}

TEST(ScoreStore, PruneKeepsTheCurrentScoreAndTheOrderOfTheRest)
{
    std::vector<std::shared_ptr<qo::LineScore>> kept;
    for (std::uint64_t serial : {1, 2, 3, 4, 5}) {
        kept.push_back(makeScore());
        kept.back()->serial = serial;
    }
    // The current score goes nowhere, whatever its serial.
    const qo::LineScore* current = kept[1].get();
    EXPECT_EQ(qo::pruneScores(kept, current, 4), 2u);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0]->serial, 2u);
    EXPECT_EQ(kept[1]->serial, 4u);
    EXPECT_EQ(kept[2]->serial, 5u);
    EXPECT_EQ(qo::pruneScores(kept, current, qo::ScoreStore::kNoSerial), 2u);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].get(), current);
    EXPECT_EQ(qo::pruneScores(kept, current, 0), 0u);
}

TEST(ScoreStore, PruneKeepsTheHeldSerials)
{
    std::vector<std::shared_ptr<qo::LineScore>> kept;
    for (std::uint64_t serial : {1, 2, 3, 4, 5}) {
        kept.push_back(makeScore());
        kept.back()->serial = serial;
    }
    const std::uint64_t held[] = {4, 1, qo::ScoreStore::kNoSerial};
    EXPECT_EQ(qo::pruneScores(kept, kept[4].get(), qo::ScoreStore::kNoSerial, held), 2u);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0]->serial, 1u);
    EXPECT_EQ(kept[1]->serial, 4u);
    EXPECT_EQ(kept[2]->serial, 5u);
}

TEST(ScoreStore, AScoreLoadedAndSupersededWithinOneBlockOutlivesThePrune)
{
    qo::ScoreStore store;
    qo::ScoreStore::Reader reader(store);
    reader.release(); // the last block held no score: it bounds nothing

    store.publish(makeScore());
    const qo::LineScore* playing = reader.acquire();
    ASSERT_NE(playing, nullptr);
    const std::weak_ptr<const qo::LineScore> watch = store.latest();

    store.publish(makeScore());
    EXPECT_EQ(store.prune(), 0u); // still inside the block that took it
    EXPECT_FALSE(watch.expired());

    reader.release({playing->serial}); // a voice still plays from it after the block
    store.publish(makeScore());
    EXPECT_EQ(store.prune(), 1u); // the one in between, which nobody took
    EXPECT_FALSE(watch.expired());

    reader.release(); // the voice has ended
    EXPECT_EQ(store.prune(), 1u);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(store.kept.size(), 1u);
}

TEST(ScoreStore, ReaderBeforeAnyPublicationHoldsBackEverythingUntilReleased)
{
    qo::ScoreStore store;
    qo::ScoreStore::Reader reader(store);
    EXPECT_EQ(reader.acquire(), nullptr);
    store.publish(makeScore());
    store.publish(makeScore());
    EXPECT_EQ(store.prune(), 0u);
    reader.release();
    EXPECT_EQ(store.prune(), 1u);
}

TEST(ScoreStore, PruneHonoursTheCallersBoundAndEveryReader)
{
    qo::ScoreStore store;
    qo::ScoreStore::Reader a(store);
    for (int i = 0; i < 5; ++i)
        store.publish(makeScore());
    {
        qo::ScoreStore::Reader b(store);
        b.release({3});
        a.release();
        EXPECT_EQ(store.prune(4), 2u); // serials 1 and 2
    }
    // A destroyed reader holds nothing back.
    EXPECT_EQ(store.prune(), 2u);
    ASSERT_EQ(store.kept.size(), 1u);
    EXPECT_EQ(store.kept[0]->serial, 5u);
}

// A host may stop calling the audio callback for long spells while the
// plug-in stays prepared; edits keep being rendered meanwhile. Each reader
// ends its last block holding some scores (its voices), then nothing runs
// while 300 scores are published, each followed by a prune as the timer
// does. Only the current score and the held ones may stay: once, every
// score above the last block's floor stayed, one more for every render.
struct IdleCase {
    const char* name;
    std::uint64_t publishedBefore;           ///< scores published before the spell; the last one is taken
    std::vector<std::uint64_t> liveHolds;    ///< what the live reader's voices hold after its last block
    std::vector<std::uint64_t> previewHolds; ///< the same for the preview reader
    bool previewRan;                         ///< false: the preview reader never took a score
};

void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

class ScoreStoreIdle : public testing::TestWithParam<IdleCase> {};

TEST_P(ScoreStoreIdle, OnlyTheCurrentAndTheHeldScoresStay)
{
    const IdleCase& c = GetParam();
    qo::ScoreStore store;
    qo::ScoreStore::Reader live(store);
    qo::ScoreStore::Reader preview(store);
    for (std::uint64_t i = 0; i < c.publishedBefore; ++i)
        store.publish(makeScore());
    ASSERT_EQ(live.acquire()->serial, c.publishedBefore);
    live.release(c.liveHolds);
    if (c.previewRan) {
        ASSERT_EQ(preview.acquire()->serial, c.publishedBefore);
        preview.release(c.previewHolds);
    }

    std::vector<std::uint64_t> held = c.liveHolds;
    held.insert(held.end(), c.previewHolds.begin(), c.previewHolds.end());
    for (int render = 1; render <= 300; ++render) {
        store.publish(makeScore());
        store.prune();
        std::vector<std::uint64_t> expected = held;
        expected.push_back(store.serial.load());
        ASSERT_EQ(keptSerials(store), sortedOnce(expected)) << "after render " << render;
    }

    // The host calls again: the block takes the newest score, and what the
    // voices still held is still there for them.
    const qo::LineScore* newest = live.acquire();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->serial, c.publishedBefore + 300);
    live.release();
    preview.release();
    store.prune();
    EXPECT_EQ(keptSerials(store), std::vector<std::uint64_t>{newest->serial});
}

INSTANTIATE_TEST_SUITE_P(
    ScoreStore, ScoreStoreIdle,
    testing::Values(IdleCase{"LastBlockKeptNoVoice", 1, {}, {}, true},
                    IdleCase{"AVoiceHoldsTheLastBlocksScore", 1, {1}, {}, true},
                    IdleCase{"VoicesHoldOlderScoresOfBothPlayers", 5, {2, 4, 5, 2}, {3}, true},
                    IdleCase{"ThePreviewNeverRan", 3, {3}, {}, false},
                    IdleCase{"EveryVoiceHoldsADifferentScore", 9, {1, 2, 3, 4, 5, 6, 7, 8}, {9}, true}),
    [](const testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

TEST(ScoreStore, HeldScoresFollowTheVoicesFromBlockToBlock)
{
    qo::ScoreStore store;
    qo::ScoreStore::Reader reader(store);
    for (int i = 0; i < 6; ++i)
        store.publish(makeScore());
    (void)reader.acquire();
    reader.release({1, 2, 3});
    (void)reader.acquire();
    reader.release({3, 4, 2}); // 1 ended, 4 started
    EXPECT_EQ(store.prune(), 2u); // 1, and 5, which was never taken
    (void)reader.acquire();
    reader.release({6, 4});
    EXPECT_EQ(store.prune(), 2u);
    ASSERT_EQ(store.kept.size(), 2u);
    EXPECT_EQ(store.kept[0]->serial, 4u);
    EXPECT_EQ(store.kept[1]->serial, 6u);
}

// A consumer may hold more scores than it has slots for: the ones that do
// not fit keep the floor at the smallest of them, which keeps them (and
// whatever newer score there is) alive rather than losing one.
TEST(ScoreStore, ScoresBeyondTheHeldSlotsAreStillKept)
{
    qo::ScoreStore store;
    qo::ScoreStore::Reader reader(store);
    for (int i = 0; i < 14; ++i)
        store.publish(makeScore());
    (void)reader.acquire();
    std::vector<std::uint64_t> held;
    for (std::uint64_t serial = 2; serial < 2 + qo::ScoreStore::Reader::kHeldSlots + 3; ++serial)
        held.push_back(serial);
    reader.release(held);
    EXPECT_EQ(reader.floor(), 2 + qo::ScoreStore::Reader::kHeldSlots);
    EXPECT_EQ(store.prune(), 1u); // serial 1 only
    EXPECT_EQ(store.kept.size(), 13u);

    (void)reader.acquire();
    reader.release({3});
    EXPECT_EQ(reader.floor(), qo::ScoreStore::kNoSerial);
    EXPECT_EQ(store.prune(), 11u);
    ASSERT_EQ(store.kept.size(), 2u);
    EXPECT_EQ(store.kept[0]->serial, 3u);
}

// Audio threads take the current score in a tight loop and keep voices on
// older ones for a few blocks, a voice now and then passing its score on to
// another one (as a held key runs on into the next line), while the main
// thread publishes and prunes as fast as it can and a second thread prunes
// as well. A dropped score is poisoned, not freed, so a reader that touches
// one counts a bad read here, and ThreadSanitizer reports the unsynchronised
// poisoning as a race.
TEST(ScoreStore, StressReadersNeverTouchADroppedScore)
{
    constexpr int kScores = 3000;
    constexpr long kReads = 4000;
    constexpr float kAlive = 1.0f;
    constexpr float kPoison = -1.0f;
    constexpr std::size_t kVoices = qo::ScoreStore::Reader::kHeldSlots;

    std::mutex graveyardMutex;
    std::vector<qo::LineScore*> graveyard;
    auto bury = [&](qo::LineScore* score) {
        score->gain = kPoison;
        const std::lock_guard<std::mutex> lock(graveyardMutex);
        graveyard.push_back(score);
    };
    auto buried = [&] {
        const std::lock_guard<std::mutex> lock(graveyardMutex);
        return graveyard.size();
    };

    struct Voice {
        const qo::LineScore* score = nullptr;
        int blocksLeft = 0;
    };
    using Voices = std::array<Voice, kVoices>;
    auto heldBy = [](const Voices& voices) {
        std::array<std::uint64_t, kVoices> serials{};
        for (std::size_t i = 0; i < kVoices; ++i)
            serials[i] = voices[i].score != nullptr ? voices[i].score->serial : qo::ScoreStore::kNoSerial;
        return serials;
    };

    qo::ScoreStore store;
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::atomic<long> reads{0};
    auto touch = [&](const qo::LineScore* score) {
        if (score->gain != kAlive || score->lines.size() != 1 || score->lines[0].take->channels[0][0] != 0.25f)
            badReads.fetch_add(1);
    };

    // The readers belong to the processor, not to the audio thread: they
    // outlive it, with the marks of its last block.
    qo::ScoreStore::Reader liveReader(store);
    qo::ScoreStore::Reader previewReader(store);
    Voices liveVoices{};
    Voices previewVoices{};
    auto audio = [&](qo::ScoreStore::Reader& reader, Voices& voices, unsigned seed) {
        std::mt19937 random(seed);
        while (!done) {
            const qo::LineScore* score = reader.acquire();
            if (score != nullptr)
                touch(score);
            for (auto& voice : voices) {
                if (voice.score == nullptr)
                    continue;
                touch(voice.score);
                if (--voice.blocksLeft < 0)
                    voice.score = nullptr;
            }
            if (score != nullptr && random() % 3 == 0)
                voices[random() % kVoices] = {score, static_cast<int>(random() % 8)};
            Voice& from = voices[random() % kVoices];
            Voice& to = voices[random() % kVoices];
            if (from.score != nullptr && &from != &to && random() % 2 == 0) {
                to = {from.score, static_cast<int>(random() % 8)};
                from.score = nullptr;
            }
            reads.fetch_add(1);
            reader.release(heldBy(voices));
        }
    };

    std::thread pruner([&] {
        while (!done)
            store.prune();
    });
    std::thread live(audio, std::ref(liveReader), std::ref(liveVoices), 1u);
    std::thread preview(audio, std::ref(previewReader), std::ref(previewVoices), 2u);

    // Publish until the readers have had plenty of blocks beside it. On a
    // loaded machine they may not be scheduled at first; the wait is
    // bounded, so readers that never run fail below rather than hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < kScores || (reads.load() < kReads && std::chrono::steady_clock::now() < deadline); ++i) {
        std::shared_ptr<qo::LineScore> score(new qo::LineScore, bury);
        score->gain = kAlive;
        score->lines.resize(1);
        score->lines[0].take = std::make_shared<qo::LineTake>();
        score->lines[0].take->channels = {std::vector<float>(16, 0.25f)};
        store.publish(std::move(score));
        store.prune();
        if (i % 64 == 0)
            std::this_thread::yield();
    }
    done = true;
    live.join();
    preview.join();
    pruner.join();

    EXPECT_EQ(badReads.load(), 0);
    EXPECT_GE(reads.load(), kReads);
    EXPECT_GT(buried(), 0u);

    // The audio threads have stopped: what their voices hold stays, and all
    // the rest but the current score goes.
    store.prune();
    std::vector<std::uint64_t> expected;
    for (const Voices* voices : {&liveVoices, &previewVoices})
        for (const Voice& voice : *voices)
            if (voice.score != nullptr)
                expected.push_back(voice.score->serial);
    expected.push_back(store.serial.load());
    EXPECT_EQ(keptSerials(store), sortedOnce(expected));

    liveReader.release();
    previewReader.release();
    store.prune();
    EXPECT_EQ(store.kept.size(), 1u);
    EXPECT_EQ(buried(), static_cast<std::size_t>(store.serial.load()) - 1);
    store.kept.clear();
    for (qo::LineScore* score : graveyard)
        delete score;
}

} // namespace
