#include "plugin/playback/KeyMemoryHandOver.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

namespace qo {

void KeyMemoryHandOver::restore(std::vector<MemoryNote> notes)
{
    // The player keeps only the newest notes of its ring; trimming here keeps
    // the audio thread's hand-over short.
    if (notes.size() > static_cast<size_t>(kSize))
        notes.erase(notes.begin(), notes.end() - kSize);
    lockPending();
    pendingNotes = std::move(notes);
    pendingReady.store(true);
    pendingLock.store(0);
}

void KeyMemoryHandOver::lockPending() const noexcept
{
    // The audio thread holds the flag for one hand-over at most, so a short
    // spin, then a yielding one, always gets it.
    int32_t expected = 0;
    for (int attempt = 0; !pendingLock.compare_exchange_strong(expected, 1); ++attempt) {
        expected = 0;
        if (attempt >= 20)
            std::this_thread::yield();
    }
}

std::vector<MemoryNote> KeyMemoryHandOver::read() const
{
    // A loaded memory that the audio thread has not taken yet is the memory
    // now: a save right after a load must not lose it. The audio thread
    // publishes what it takes before it clears the ready flag, so no read
    // falls between the two.
    if (pendingReady.load()) {
        lockPending();
        std::optional<std::vector<MemoryNote>> pending;
        if (pendingReady.load())
            pending = pendingNotes;
        pendingLock.store(0);
        if (pending)
            return std::move(*pending);
    }

    std::vector<MemoryNote> copy;
    copy.reserve(kSize);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto s = sequence.load(std::memory_order_acquire);
        if (s & 1u) {
            std::this_thread::yield();
            continue;
        }
        copy.clear();
        const int32_t n = std::clamp(count.load(std::memory_order_relaxed), 0, kSize);
        for (int32_t i = 0; i < n; ++i) {
            const auto& note = snapshot[static_cast<size_t>(i)];
            copy.push_back({ note.key.load(std::memory_order_relaxed), note.start.load(std::memory_order_relaxed),
                             note.end.load(std::memory_order_relaxed) });
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence.load(std::memory_order_relaxed) == s)
            return copy;
    }
    return {};
}

void KeyMemoryHandOver::takePending(LinePlayer& player) noexcept
{
    if (!pendingReady.load())
        return;
    int32_t expected = 0;
    if (!pendingLock.compare_exchange_strong(expected, 1))
        return;
    player.restoreMemory(pendingNotes.data(), static_cast<int32_t>(pendingNotes.size()));
    publish(player);
    pendingReady.store(false);
    pendingLock.store(0);
}

void KeyMemoryHandOver::publish(const LinePlayer& player) noexcept
{
    if (player.memoryChanges == lastPublishedChanges)
        return;
    lastPublishedChanges = player.memoryChanges;
    sequence.fetch_add(1);
    const int32_t n = player.snapshotMemory(ordered.data());
    for (int32_t i = 0; i < n; ++i) {
        const auto& from = ordered[static_cast<size_t>(i)];
        auto& to = snapshot[static_cast<size_t>(i)];
        to.key.store(from.key, std::memory_order_relaxed);
        to.start.store(from.start, std::memory_order_relaxed);
        to.end.store(from.end, std::memory_order_relaxed);
    }
    count.store(n, std::memory_order_relaxed);
    sequence.fetch_add(1);
}

} // namespace qo
