#pragma once
// Carries the live player's key memory across threads. The memory lives on
// the audio thread, in the player; a state save reads it from the message
// thread (or whatever thread the host saves on), and a state load hands a
// saved memory back to it.
//
// Out: at the end of each block in which the memory changed, the audio
// thread copies it into a snapshot under a sequence counter (odd while it
// writes); a reader copies the snapshot and keeps the copy only when the
// counter was even and unchanged across it. In: a load leaves its notes
// under a spin flag; the audio thread tries the flag once per block and
// never waits for it.

#include "plugin/playback/LinePlayer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace qo {

class KeyMemoryHandOver {
public:
    static constexpr int kSize = LinePlayer::kMemorySize;

    // Message thread (or the host's state thread) ---------------------------

    /// Hands a loaded memory to the audio thread, replacing one it has not
    /// taken yet. Only the newest `kSize` notes (the last ones) are kept.
    void restore(std::vector<MemoryNote> notes);

    /// The memory, oldest note first: a loaded memory still waiting for the
    /// audio thread, else a consistent copy of what the audio thread last
    /// published (empty when no consistent copy could be taken in 100 tries).
    std::vector<MemoryNote> read() const;

    // Audio thread -----------------------------------------------------------

    /// At the start of a block: when a loaded memory waits and the flag is
    /// free at the first try, the player's memory becomes the loaded notes,
    /// which are published at once.
    void takePending(LinePlayer& player) noexcept;

    /// At the end of a block: publishes the player's memory, oldest note
    /// first, if it changed since the last publication.
    void publish(const LinePlayer& player) noexcept;

private:
    void lockPending() const noexcept;

    // Every field is an atomic so the reader's racing copy is well defined;
    // the counter tells it whether the copy is consistent.
    struct SnapshotNote {
        std::atomic<int32_t> key{-1};
        std::atomic<double> start{0.0};
        std::atomic<double> end{-1.0};
    };
    std::atomic<uint32_t> sequence{0};
    std::array<SnapshotNote, kSize> snapshot;
    std::atomic<int32_t> count{0};
    int32_t lastPublishedChanges = 0; // audio thread only
    std::array<MemoryNote, kSize> ordered{}; // audio thread only: the player's memory in order

    mutable std::atomic<int32_t> pendingLock{0}; // 1 = held
    std::vector<MemoryNote> pendingNotes;
    std::atomic<bool> pendingReady{false};
};

} // namespace qo
