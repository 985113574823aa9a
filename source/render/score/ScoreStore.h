#pragma once
// The published scores of one plug-in instance. The render worker publishes;
// the audio thread reads the current score without a lock; the editor and
// the exports take shared copies; the processor's timer drops old scores
// once nobody can still be reading them.
//
// Reclamation. A score may be dropped only when no audio-thread reader can
// touch it. Each audio-thread consumer owns a `ScoreStore::Reader`, whose
// atomic floor is the smallest serial it may still touch. `acquire`
// lowers the floor to the last published serial *before* it loads the
// current pointer, so whatever it loads is covered; `release` after the
// block raises it to the smallest serial the consumer still holds (its
// voices). Pruning reads the current pointer first and the floors second,
// under the store's mutex, and never drops a score at or above any floor.
// The audio thread so takes no lock and allocates nothing, and a score
// loaded and superseded within one block can no longer be freed under it.

#include "render/score/Score.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace qo {

/// Removes from `kept`, keeping the order of the rest, every score that is
/// not `current` and whose serial is below `bound`. Returns how many it
/// removed. The caller holds the store's mutex.
std::size_t pruneScores(std::vector<std::shared_ptr<LineScore>>& kept, const LineScore* current,
                        std::uint64_t bound);

class ScoreStore {
public:
    /// "Holds nothing": a reader floor that bounds no pruning.
    static constexpr std::uint64_t kNoSerial = std::numeric_limits<std::uint64_t>::max();

    /// The audio-thread side of the store for one consumer (a player, or the
    /// processor's block). Created and destroyed on the message thread, while
    /// the consumer does not run; `acquire` and `release` are called by one
    /// thread at a time, are lock-free and allocate nothing.
    ///
    /// Per block: `score = reader.acquire()`, use `score` (and any older score
    /// the consumer still holds), then `reader.release(smallest serial still
    /// held)`; the player's in-use serial is exactly that value. A consumer
    /// that stops running (the host releases its resources) calls `release()`
    /// so that its last floor does not keep every later score alive.
    class Reader {
    public:
        explicit Reader(ScoreStore& store);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        /// The current score, null before the first publication. It stays
        /// valid until `release` is given a serial above its own.
        const qo::LineScore* acquire() noexcept;

        /// The consumer now holds no score whose serial is below
        /// `stillInUse` (kNoSerial: none at all).
        void release(std::uint64_t stillInUse = kNoSerial) noexcept;

        /// The smallest serial this reader may still touch.
        std::uint64_t floor() const noexcept { return floorSerial.load(); }

    private:
        ScoreStore& store;
        std::atomic<std::uint64_t> floorSerial{kNoSerial};
    };

    ScoreStore() = default;
    ScoreStore(const ScoreStore&) = delete;
    ScoreStore& operator=(const ScoreStore&) = delete;

    /// Numbers the score (1, 2, 3, …), keeps it and makes it current.
    /// Called only by the render worker, with a complete score.
    void publish(std::shared_ptr<qo::LineScore> score);

    /// The last published score still kept, or empty before the first.
    std::shared_ptr<const qo::LineScore> latest() const;

    /// Drops the kept scores that are neither current nor at or above
    /// `bound` (the players' smallest in-use serial) or any reader's floor.
    /// Takes the mutex; returns how many it dropped.
    std::size_t prune(std::uint64_t bound = kNoSerial);

    mutable std::mutex mutex;                           ///< guards `kept`, the readers and the writes of `serial`
    std::vector<std::shared_ptr<qo::LineScore>> kept;   ///< published scores still alive, oldest first
    std::atomic<qo::LineScore*> current{nullptr};       ///< the last published score; null before the first
    std::atomic<std::uint64_t> serial{0};               ///< serial of the last published score, stored after `current`

private:
    std::vector<const Reader*> readers;
};

} // namespace qo
