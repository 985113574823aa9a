// A line player reading its scores through a score store reader, as the
// processor's audio callback does: what its voices hold survives the
// pruning, and nothing else piles up while no block runs.
#include "playback/PlaybackFixtures.h"
#include "render/score/ScoreStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

namespace qo::test {
namespace {

/// Two lines of `length` samples each, every sample `value`.
std::shared_ptr<LineScore> twoLines(float value, int64_t length)
{
    return makeScore({makeTake(0, length, value), makeTake(0, length, value)});
}

// The host stops calling the audio callback while a line still sounds; 300
// edits are rendered meanwhile. Once every one of them stayed alive until
// the next block; now only the sounding one and the current one stay. When
// the host calls again the sounding line plays on, and a new key plays the
// newest score.
TEST(PlayerScores, AfterAnIdleSpellHeldVoicesSoundOnAndNewKeysPlayTheNewestScore)
{
    ScoreStore store;
    ScoreStore::Reader reader(store);
    LinePlayer player;
    player.prepare(kRate, 0);
    auto block = [&](const std::vector<KeyEvent>& events) {
        const LineScore* score = reader.acquire();
        auto out = runBlock(player, score, stopped(), events, 512);
        reader.release(player.heldSerials());
        return out;
    };

    auto first = twoLines(0.25f, 96000); // two seconds
    const LineScore* sounding = first.get();
    const std::weak_ptr<LineScore> watchFirst = first;
    store.publish(std::move(first));
    EXPECT_EQ(block({on(0, 36)}).left[0], 0.25f);

    std::weak_ptr<LineScore> watchSkipped;
    for (int render = 0; render < 300; ++render) {
        auto score = twoLines(0.5f, 4800);
        if (render == 0)
            watchSkipped = score;
        store.publish(std::move(score));
        store.prune();
        ASSERT_EQ(store.kept.size(), 2u) << "after render " << render;
    }
    EXPECT_FALSE(watchFirst.expired());
    EXPECT_TRUE(watchSkipped.expired());
    const LineScore* newest = store.current.load();

    const auto resumed = block({});
    ASSERT_NE(voiceOf(player, 0), nullptr);
    EXPECT_EQ(voiceOf(player, 0)->score, sounding);
    for (float sample : resumed.left)
        ASSERT_EQ(sample, 0.25f);

    // Line 1 cuts line 0 (its fade ends inside this block) and plays alone.
    const auto keyed = block({on(256, 37)});
    ASSERT_NE(voiceOf(player, 1), nullptr);
    EXPECT_EQ(voiceOf(player, 1)->score, newest);
    EXPECT_EQ(voiceOf(player, 0), nullptr);
    EXPECT_EQ(keyed.left[511], 0.5f);

    store.prune();
    EXPECT_TRUE(watchFirst.expired());
    ASSERT_EQ(store.kept.size(), 1u);
    EXPECT_EQ(store.kept[0].get(), newest);
}

// The audio thread plays keys from whatever score is current in a tight
// loop, its voices holding older scores for a while, while another thread
// publishes and prunes as fast as it can. A dropped score is poisoned (its
// gain turns negative) and kept, not freed: a voice that still played from
// one would put a negative sample into the output, which the positive takes
// never do. Under ThreadSanitizer the poisoning also races with such a read.
TEST(PlayerScores, TheAudioThreadNeverPlaysADroppedScore)
{
    constexpr long kBlocks = 20000;
    std::mutex graveyardMutex;
    std::vector<LineScore*> graveyard;
    auto bury = [&](LineScore* score) {
        score->gain = -1.0f;
        const std::lock_guard<std::mutex> lock(graveyardMutex);
        graveyard.push_back(score);
    };

    ScoreStore store;
    ScoreStore::Reader reader(store);
    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};
    std::atomic<long> negativeSamples{0};
    std::atomic<long> soundingSamples{0};

    std::thread audio([&] {
        LinePlayer player;
        player.prepare(kRate, 0);
        std::mt19937 random(7);
        std::vector<float> left(256), right(256);
        float* channels[2] = {left.data(), right.data()};
        std::array<KeyEvent, 2> events{};
        while (!done) {
            // A key on some line now and then, and its key-off a little
            // later, so that voices of several scores sound at once.
            int count = 0;
            if (random() % 4 == 0)
                events[static_cast<size_t>(count++)] = on(static_cast<int32_t>(random() % 256), 36 + random() % 8);
            if (random() % 6 == 0)
                events[static_cast<size_t>(count++)] = off(255, 36 + random() % 8);
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            const LineScore* score = reader.acquire();
            player.process(score, stopped(), events.data(), count, channels, 2, 256);
            reader.release(player.heldSerials());
            for (float sample : left) {
                if (sample < 0.0f)
                    negativeSamples.fetch_add(1);
                else if (sample > 0.0f)
                    soundingSamples.fetch_add(1);
            }
            blocks.fetch_add(1);
        }
        player.silence();
        reader.release();
    });

    // Publish and prune until the audio thread has played plenty of blocks
    // beside it; bounded, so an audio thread that never runs fails below.
    auto takes = std::vector<std::shared_ptr<LineTake>>(8, makeTake(0, 9600, 0.125f));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (blocks.load() < kBlocks && std::chrono::steady_clock::now() < deadline) {
        std::shared_ptr<LineScore> score(new LineScore(*makeScore(takes)), bury);
        store.publish(std::move(score));
        store.prune();
    }
    done = true;
    audio.join();

    EXPECT_GE(blocks.load(), kBlocks);
    EXPECT_EQ(negativeSamples.load(), 0);
    EXPECT_GT(soundingSamples.load(), 0);
    std::size_t dropped = 0;
    {
        const std::lock_guard<std::mutex> lock(graveyardMutex);
        dropped = graveyard.size();
    }
    EXPECT_GT(dropped, 0u);
    store.prune();
    EXPECT_EQ(store.kept.size(), 1u);
    store.kept.clear();
    for (LineScore* score : graveyard)
        delete score;
}

} // namespace
} // namespace qo::test
