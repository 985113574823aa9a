// The key memory's way out of the audio thread (publication under a sequence
// counter) and back into it (a loaded memory taken at the start of a block).
#include "plugin/playback/KeyMemoryHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qo {
namespace {

std::vector<MemoryNote> notesFrom(int first, int count)
{
    std::vector<MemoryNote> notes;
    for (int i = first; i < first + count; ++i)
        notes.push_back({ i % 128, static_cast<double>(i), i % 3 == 0 ? -1.0 : i + 0.5 });
    return notes;
}

void expectNotes(const std::vector<MemoryNote>& got, const std::vector<MemoryNote>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].key, want[i].key) << i;
        EXPECT_EQ(got[i].start, want[i].start) << i;
        EXPECT_EQ(got[i].end, want[i].end) << i;
    }
}

TEST(KeyMemoryHandOver, NothingIsPublishedBeforeTheFirstChange)
{
    KeyMemoryHandOver handOver;
    LinePlayer player;
    handOver.publish(player);
    EXPECT_TRUE(handOver.read().empty());
}

TEST(KeyMemoryHandOver, PlayedKeysArePublishedAtTheEndOfTheBlock)
{
    KeyMemoryHandOver handOver;
    LinePlayer player;
    const auto notes = notesFrom(0, 3);
    for (const auto& n : notes)
        player.remember(n);
    EXPECT_TRUE(handOver.read().empty());
    handOver.publish(player);
    expectNotes(handOver.read(), notes);
}

TEST(KeyMemoryHandOver, ALoadedMemoryReplacesThePlayersAtTheNextBlock)
{
    KeyMemoryHandOver handOver;
    LinePlayer player;
    player.remember({ 60, 1.0, 2.0 });
    handOver.publish(player);

    const auto loaded = notesFrom(10, 3);
    handOver.restore(loaded);
    const int changes = player.memoryChanges;
    handOver.takePending(player);
    EXPECT_EQ(player.memoryChanges, changes + 4); // one for the clearing, one per note
    EXPECT_EQ(player.memoryCount, 3);
    handOver.publish(player);
    expectNotes(handOver.read(), loaded);

    // Taken once: a second block leaves the player's memory alone.
    player.remember({ 61, 30.0, -1.0 });
    handOver.takePending(player);
    EXPECT_EQ(player.memoryCount, 4);
}

TEST(KeyMemoryHandOver, TheLastOfTwoLoadsWinsAndOnlyTheNewestNotesAreKept)
{
    KeyMemoryHandOver handOver;
    LinePlayer player;
    handOver.restore(notesFrom(0, 5));
    const auto many = notesFrom(1000, 600);
    handOver.restore(many);
    handOver.takePending(player);
    handOver.publish(player);
    const std::vector<MemoryNote> newest(many.end() - KeyMemoryHandOver::kSize, many.end());
    expectNotes(handOver.read(), newest);
}

TEST(KeyMemoryHandOver, AnEmptyLoadClearsThePlayersMemory)
{
    KeyMemoryHandOver handOver;
    LinePlayer player;
    player.remember({ 60, 1.0, 2.0 });
    handOver.publish(player);
    handOver.restore({});
    handOver.takePending(player);
    EXPECT_EQ(player.memoryCount, 0);
    handOver.publish(player);
    EXPECT_TRUE(handOver.read().empty());
}

// A reader racing the audio thread sees one whole publication or another,
// never a mix: every publication here holds notes of a single generation.
TEST(KeyMemoryHandOver, ReadsRacingPublicationsAreConsistent)
{
    KeyMemoryHandOver handOver;
    std::atomic<bool> stop{ false };
    std::thread audio([&] {
        LinePlayer player;
        for (int generation = 1; !stop.load(); ++generation) {
            player.memoryCount = 0;
            player.memoryWrite = 0;
            const int count = 1 + generation % 40;
            for (int i = 0; i < count; ++i)
                player.remember({ generation % 128, static_cast<double>(generation), static_cast<double>(i) });
            handOver.publish(player);
        }
    });
    for (int r = 0; r < 2000; ++r) {
        const auto notes = handOver.read();
        bool same = true;
        for (size_t i = 0; i < notes.size(); ++i)
            same = same && notes[i].start == notes[0].start && notes[i].end == static_cast<double>(i);
        EXPECT_TRUE(same) << "read " << r;
    }
    stop = true;
    audio.join();
}

// Loads from another thread while the audio thread takes and publishes.
TEST(KeyMemoryHandOver, LoadsRacingBlocksAllArrive)
{
    KeyMemoryHandOver handOver;
    std::atomic<bool> stop{ false };
    std::thread audio([&] {
        LinePlayer player;
        while (!stop.load()) {
            handOver.takePending(player);
            handOver.publish(player);
        }
        handOver.takePending(player);
        handOver.publish(player);
    });
    for (int load = 0; load < 200; ++load)
        handOver.restore(notesFrom(load, 1 + load % 7));
    stop = true;
    audio.join();
    expectNotes(handOver.read(), notesFrom(199, 1 + 199 % 7));
}

} // namespace
} // namespace qo

namespace qo {
namespace {

// A save right after a load, before any block, writes the loaded notes.
TEST(KeyMemoryHandOver, AReadBeforeTheNextBlockGivesTheLoadedNotes)
{
    KeyMemoryHandOver handOver;
    LinePlayer player;
    player.remember({ 60, 1.0, 2.0 });
    handOver.publish(player);
    const auto loaded = notesFrom(10, 3);
    handOver.restore(loaded);
    expectNotes(handOver.read(), loaded);
    handOver.takePending(player);
    expectNotes(handOver.read(), loaded); // published by the hand-over itself
}

// 600 keys, a save, a load and one more key: the newest notes survive and
// the oldest is the one evicted, as without the save and load.
TEST(KeyMemoryHandOver, TheMemoryKeepsItsOrderThroughASaveAndLoad)
{
    LinePlayer played;
    KeyMemoryHandOver saved;
    for (int i = 0; i < 600; ++i)
        played.remember({ i % 128, static_cast<double>(i), i + 0.5 });
    saved.publish(played);
    const auto state = saved.read();
    ASSERT_EQ(state.size(), 512u);
    EXPECT_EQ(state.front().start, 88.0); // oldest first
    EXPECT_EQ(state.back().start, 599.0);

    LinePlayer loadedPlayer;
    KeyMemoryHandOver loaded;
    loaded.restore(state);
    loaded.takePending(loadedPlayer);
    loadedPlayer.remember({ 5, 600.0, 600.5 });
    played.remember({ 5, 600.0, 600.5 });
    loaded.publish(loadedPlayer);
    saved.publish(played);

    const auto after = loaded.read();
    ASSERT_EQ(after.size(), 512u);
    EXPECT_EQ(after.front().start, 89.0); // the oldest went
    EXPECT_EQ(after.back().start, 600.0); // the newest stayed
    expectNotes(after, saved.read());     // the same memory as without the save and load
}

TEST(LinePlayerMemory, SnapshotIsOldestFirstAndRestoreKeepsTheNewest)
{
    struct Case {
        const char* name;
        int played;
    };
    for (const auto& c : { Case { "empty", 0 }, Case { "partly full", 7 }, Case { "exactly full", 512 },
                           Case { "wrapped", 700 } }) {
        LinePlayer player;
        for (int i = 0; i < c.played; ++i)
            player.remember({ i % 128, static_cast<double>(i), -1.0 });
        std::vector<MemoryNote> out(LinePlayer::kMemorySize);
        const int n = player.snapshotMemory(out.data());
        const int expected = std::min(c.played, LinePlayer::kMemorySize);
        ASSERT_EQ(n, expected) << c.name;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(out[static_cast<size_t>(i)].start, static_cast<double>(c.played - expected + i)) << c.name;

        // Restored into another player, the snapshot comes back the same.
        LinePlayer other;
        other.restoreMemory(out.data(), n);
        std::vector<MemoryNote> back(LinePlayer::kMemorySize);
        ASSERT_EQ(other.snapshotMemory(back.data()), n) << c.name;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(back[static_cast<size_t>(i)].start, out[static_cast<size_t>(i)].start) << c.name;
    }

    // Of more notes than the ring holds, a restore keeps the newest.
    const auto many = notesFrom(0, 700);
    LinePlayer player;
    player.restoreMemory(many.data(), static_cast<int32_t>(many.size()));
    std::vector<MemoryNote> out(LinePlayer::kMemorySize);
    ASSERT_EQ(player.snapshotMemory(out.data()), LinePlayer::kMemorySize);
    EXPECT_EQ(out.front().start, 188.0);
    EXPECT_EQ(out.back().start, 699.0);
}

} // namespace
} // namespace qo
