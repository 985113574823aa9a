#include "plugin/playback/KeyMemoryHandOver.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace qo {

void KeyMemoryHandOver::restore(std::vector<MemoryNote> notes)
{
    // The player keeps only the newest notes of its ring; trimming here keeps
    // the audio thread's hand-over short.
    if (notes.size() > static_cast<size_t>(kSize))
        notes.erase(notes.begin(), notes.end() - kSize);
    // The audio thread holds the flag for one hand-over at most, so a short
    // spin, then a yielding one, always gets it.
    int32_t expected = 0;
    for (int attempt = 0; !pendingLock.compare_exchange_strong(expected, 1); ++attempt) {
        expected = 0;
        if (attempt >= 20)
            std::this_thread::yield();
    }
    pendingNotes = std::move(notes);
    pendingReady.store(true);
    pendingLock.store(0);
}

std::vector<MemoryNote> KeyMemoryHandOver::read() const
{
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
    player.memoryCount = 0;
    player.memoryWrite = 0;
    ++player.memoryChanges;
    for (const auto& note : pendingNotes)
        player.remember(note);
    pendingReady.store(false);
    pendingLock.store(0);
}

void KeyMemoryHandOver::publish(const LinePlayer& player) noexcept
{
    if (player.memoryChanges == lastPublishedChanges)
        return;
    lastPublishedChanges = player.memoryChanges;
    sequence.fetch_add(1);
    const int32_t n = std::clamp(player.memoryCount, 0, kSize);
    for (int32_t i = 0; i < n; ++i) {
        const auto& from = player.memory[static_cast<size_t>(i)];
        auto& to = snapshot[static_cast<size_t>(i)];
        to.key.store(from.key, std::memory_order_relaxed);
        to.start.store(from.start, std::memory_order_relaxed);
        to.end.store(from.end, std::memory_order_relaxed);
    }
    count.store(n, std::memory_order_relaxed);
    sequence.fetch_add(1);
}

} // namespace qo
