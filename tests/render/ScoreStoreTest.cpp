#include "render/score/ScoreStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

std::shared_ptr<qo::LineScore> makeScore()
{
    return std::make_shared<qo::LineScore>();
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
    EXPECT_EQ(store.prune(qo::ScoreStore::kNoSerial), 0u); // bound from the players: nothing in use
    EXPECT_FALSE(watch.expired());

    reader.release(playing->serial); // a voice still plays from it after the block
    store.publish(makeScore());
    EXPECT_EQ(store.prune(), 0u);
    EXPECT_FALSE(watch.expired());

    reader.release(); // the voice has ended
    EXPECT_EQ(store.prune(), 2u);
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
        b.release(3);
        a.release();
        EXPECT_EQ(store.prune(4), 2u); // serials 1 and 2
    }
    // A destroyed reader holds nothing back.
    EXPECT_EQ(store.prune(), 2u);
    ASSERT_EQ(store.kept.size(), 1u);
    EXPECT_EQ(store.kept[0]->serial, 5u);
}

// Audio threads play scores (and keep "voices" on older ones for a few
// blocks) while the worker publishes as fast as it can and the timer prunes
// with the worst bound it could be given. A dropped score is poisoned, not
// freed, so a reader that touches one fails here, and ThreadSanitizer
// reports the unsynchronised poisoning as a race.
TEST(ScoreStore, StressReadersNeverTouchADroppedScore)
{
    constexpr int kScores = 3000;
    constexpr float kAlive = 1.0f;
    constexpr float kPoison = -1.0f;

    std::mutex graveyardMutex;
    std::vector<qo::LineScore*> graveyard;
    auto bury = [&](qo::LineScore* score) {
        score->gain = kPoison;
        const std::lock_guard<std::mutex> lock(graveyardMutex);
        graveyard.push_back(score);
    };

    qo::ScoreStore store;
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::atomic<long> reads{0};

    auto audio = [&](unsigned seed) {
        qo::ScoreStore::Reader reader(store);
        std::mt19937 random(seed);
        std::deque<std::pair<const qo::LineScore*, int>> voices; // score, blocks left
        while (!done) {
            const qo::LineScore* score = reader.acquire();
            if (score) {
                if (score->gain != kAlive || score->lines.size() != 1)
                    badReads.fetch_add(1);
                if (random() % 4 == 0)
                    voices.emplace_back(score, static_cast<int>(random() % 6));
            }
            for (auto& [voice, left] : voices) {
                if (voice->gain != kAlive || voice->lines[0].take->channels[0][0] != 0.25f)
                    badReads.fetch_add(1);
                --left;
            }
            while (!voices.empty() && voices.front().second < 0)
                voices.pop_front();
            reads.fetch_add(1);
            std::uint64_t stillInUse = score ? score->serial : qo::ScoreStore::kNoSerial;
            for (const auto& voice : voices)
                stillInUse = std::min(stillInUse, voice.first->serial);
            reader.release(stillInUse);
        }
        reader.release();
    };

    std::thread pruner([&] {
        while (!done)
            store.prune(qo::ScoreStore::kNoSerial);
    });
    std::thread live(audio, 1u);
    std::thread preview(audio, 2u);

    for (int i = 0; i < kScores; ++i) {
        std::shared_ptr<qo::LineScore> score(new qo::LineScore, bury);
        score->gain = kAlive;
        score->lines.resize(1);
        score->lines[0].take = std::make_shared<qo::LineTake>();
        score->lines[0].take->channels = {std::vector<float>(16, 0.25f)};
        store.publish(std::move(score));
        if (i % 64 == 0)
            std::this_thread::yield();
    }
    // Let the readers and the pruner meet: on a loaded machine the pruner
    // may not have been scheduled at all while the scores were published.
    // The wait is bounded, so pruning that never happens fails below rather
    // than hanging the test.
    auto buried = [&] {
        const std::lock_guard<std::mutex> lock(graveyardMutex);
        return graveyard.size();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((reads.load() < 1000 || buried() == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    done = true;
    live.join();
    preview.join();
    pruner.join();

    EXPECT_EQ(badReads.load(), 0);
    EXPECT_GT(graveyard.size(), 0u);
    store.prune();
    EXPECT_EQ(store.kept.size(), 1u);
    EXPECT_EQ(graveyard.size(), static_cast<std::size_t>(kScores) - 1);
    store.kept.clear();
    for (qo::LineScore* score : graveyard)
        delete score;
}

} // namespace
