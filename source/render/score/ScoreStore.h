#pragma once
// The published scores of one plug-in instance. The render worker publishes;
// the audio thread reads the current score without a lock; the editor and
// the exports take shared copies; the processor's timer drops old scores
// once nobody can still be reading them.
//
// Reclamation. A kept score is dropped once it is neither the current score
// nor one that an audio-thread consumer may still touch. Hosts stop calling
// the audio callback for long spells while the plug-in stays prepared, so
// what a consumer keeps alive must not depend on its running: between blocks
// it marks exactly the scores it holds, and a score that no consumer took
// goes at the next prune, however many were published meanwhile.
//
// Each audio-thread consumer owns a `ScoreStore::Reader` with two kinds of
// marks, sequentially consistent atomics written only by the consumer:
//  - a floor: every score at or above it is covered. `acquire` lowers it to
//    the last published serial *before* it loads the current pointer.
//    `publish` stores the pointer before the serial, so the score loaded has
//    at least that serial: it is covered from the moment it is loaded.
//  - held slots, one serial each. After the block `release` writes the
//    serials the consumer keeps (its voices) into the slots, and only then
//    lifts the floor (to none, or to the smallest held serial that found no
//    slot). A held serial stays in the one slot it was written to for as
//    long as the consumer holds that score: new serials go only into slots
//    whose serial is no longer held, and the rest are cleared after.
// So a score, from its load until the consumer lets go of it, is always
// covered by the floor or by one fixed slot; its cover only ever passes from
// the floor to a slot, never back and never between slots.
//
// `prune` holds the mutex, so no publication moves `current` meanwhile. It
// reads the current pointer first and then, for each reader, the floor first
// and the slots second, and drops only what none of them covers. Take a
// score x that is not current and a consumer that touches it. In the single
// order of all sequentially consistent operations, at the pruner's read of
// that consumer's floor:
//  - the floor covers x: x is kept;
//  - x is in its slot: the pruner reads the slot after, and finds x there
//    unless the consumer has let go of it in between;
//  - x is not covered because the consumer has let go of it already;
//  - x is not covered because the consumer has not loaded it yet: its
//    `acquire` lowers the floor after the pruner's read, so its load of
//    `current` comes after the pruner's, and with `current` held still by
//    the mutex it loads the current score or one published after this
//    prune, never x.
// A consumer that lets go of x last touched it before the store that
// cleared its cover; a pruner that drops x has read that store or a later
// one of the same thread, so the touch happens before x is freed.
//
// The audio thread so takes no lock and allocates nothing, and neither a
// score loaded and superseded within one block nor one that voices hold
// across a long idle spell can be freed under it.

#include "render/score/Score.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace qo {

/// Removes from `kept`, keeping the order of the rest, every score that is
/// not `current`, whose serial is below `bound` and that is not in `held`.
/// Returns how many it removed. The caller holds the store's mutex.
std::size_t pruneScores(std::vector<std::shared_ptr<LineScore>>& kept, const LineScore* current,
                        std::uint64_t bound, std::span<const std::uint64_t> held = {});

class ScoreStore {
public:
    /// "Holds nothing": a serial that marks no score.
    static constexpr std::uint64_t kNoSerial = std::numeric_limits<std::uint64_t>::max();

    /// The audio-thread side of the store for one consumer (a player, or the
    /// processor's block). Created and destroyed on the message thread, while
    /// the consumer does not run; `acquire` and `release` are called by one
    /// thread at a time, are lock-free and allocate nothing.
    ///
    /// Per block: `score = reader.acquire()`, use `score` and the older
    /// scores the consumer still holds, then `reader.release(serials of the
    /// scores it still holds)`. A consumer that stops running (the host
    /// releases its resources) calls `release()`: it holds nothing.
    class Reader {
    public:
        /// Scores a consumer can mark as held between blocks: one for each
        /// voice of a line player. Any more are covered by the floor instead,
        /// which is safe but keeps newer scores alive as well.
        static constexpr std::size_t kHeldSlots = 8;

        explicit Reader(ScoreStore& store);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        /// The current score, null before the first publication. It stays
        /// valid until a `release` that does not name its serial.
        const qo::LineScore* acquire() noexcept;

        /// Ends the block: from now on the consumer holds exactly the scores
        /// whose serials are given (kNoSerial and repeats are ignored).
        void release(std::span<const std::uint64_t> stillHeld = {}) noexcept;
        void release(std::initializer_list<std::uint64_t> stillHeld) noexcept
        {
            release(std::span<const std::uint64_t>(stillHeld.begin(), stillHeld.size()));
        }

        /// Every serial at or above this may still be touched.
        std::uint64_t floor() const noexcept { return floorSerial.load(); }

    private:
        friend class ScoreStore;

        ScoreStore& store;
        std::atomic<std::uint64_t> floorSerial{kNoSerial};
        std::array<std::atomic<std::uint64_t>, kHeldSlots> heldSerials;
    };

    ScoreStore() = default;
    ScoreStore(const ScoreStore&) = delete;
    ScoreStore& operator=(const ScoreStore&) = delete;

    /// Numbers the score (1, 2, 3, …), keeps it and makes it current.
    /// Called only by the render worker, with a complete score.
    void publish(std::shared_ptr<qo::LineScore> score);

    /// The last published score still kept, or empty before the first.
    std::shared_ptr<const qo::LineScore> latest() const;

    /// Drops every kept score that is not current, is below `bound` and that
    /// no reader may still touch (see the note at the top). Takes the mutex;
    /// returns how many it dropped.
    std::size_t prune(std::uint64_t bound = kNoSerial);

    mutable std::mutex mutex;                           ///< guards `kept`, the readers and the writes of `serial`
    std::vector<std::shared_ptr<qo::LineScore>> kept;   ///< published scores still alive, oldest first
    std::atomic<qo::LineScore*> current{nullptr};       ///< the last published score; null before the first
    std::atomic<std::uint64_t> serial{0};               ///< serial of the last published score, stored after `current`

private:
    std::vector<const Reader*> readers;
};

} // namespace qo
