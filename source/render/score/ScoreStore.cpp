#include "render/score/ScoreStore.h"

#include <algorithm>
#include <utility>

namespace qo {

std::size_t pruneScores(std::vector<std::shared_ptr<LineScore>>& kept, const LineScore* current,
                        std::uint64_t bound, std::span<const std::uint64_t> held)
{
    const auto removed = std::remove_if(kept.begin(), kept.end(), [&](const std::shared_ptr<LineScore>& score) {
        return score.get() != current && score->serial < bound
               && std::find(held.begin(), held.end(), score->serial) == held.end();
    });
    const auto count = static_cast<std::size_t>(kept.end() - removed);
    kept.erase(removed, kept.end());
    return count;
}

ScoreStore::Reader::Reader(ScoreStore& owner) : store(owner)
{
    for (auto& slot : heldSerials)
        slot.store(kNoSerial);
    const std::lock_guard<std::mutex> lock(store.mutex);
    store.readers.push_back(this);
}

ScoreStore::Reader::~Reader()
{
    const std::lock_guard<std::mutex> lock(store.mutex);
    store.readers.erase(std::find(store.readers.begin(), store.readers.end(), this));
}

const qo::LineScore* ScoreStore::Reader::acquire() noexcept
{
    // The floor goes down before the pointer is read: `publish` stores the
    // serial after the pointer, so the score read next has at least this
    // serial, and a pruner that misses the new floor read `current` before
    // it and so cannot drop anything this load can return.
    const std::uint64_t published = store.serial.load();
    if (published < floorSerial.load())
        floorSerial.store(published);
    return store.current.load();
}

void ScoreStore::Reader::release(std::span<const std::uint64_t> stillHeld) noexcept
{
    const auto held = [&](std::uint64_t serial) {
        return std::find(stillHeld.begin(), stillHeld.end(), serial) != stillHeld.end();
    };
    const auto marked = [&](std::uint64_t serial) {
        return std::any_of(heldSerials.begin(), heldSerials.end(),
                           [&](const std::atomic<std::uint64_t>& slot) { return slot.load() == serial; });
    };

    // Newly held serials go into slots whose serial is no longer held, so a
    // score that stays held keeps the slot it has: a pruner reading the
    // slots one after another can never miss it in the middle of a move.
    std::uint64_t beyondSlots = kNoSerial;
    for (const std::uint64_t serial : stillHeld) {
        if (serial == kNoSerial || marked(serial))
            continue;
        const auto free = std::find_if(heldSerials.begin(), heldSerials.end(), [&](const std::atomic<std::uint64_t>& slot) {
            const std::uint64_t old = slot.load();
            return old == kNoSerial || !held(old);
        });
        if (free != heldSerials.end())
            free->store(serial);
        else
            beyondSlots = std::min(beyondSlots, serial);
    }
    for (auto& slot : heldSerials) {
        const std::uint64_t old = slot.load();
        if (old != kNoSerial && !held(old))
            slot.store(kNoSerial);
    }
    // Only now is the floor lifted: whatever it covered that is still held
    // has its slot, or stays under the floor when the slots ran out.
    floorSerial.store(beyondSlots);
}

void ScoreStore::publish(std::shared_ptr<qo::LineScore> score)
{
    const std::lock_guard<std::mutex> lock(mutex);
    const std::uint64_t next = serial.load() + 1;
    score->serial = next;
    qo::LineScore* address = score.get();
    kept.push_back(std::move(score));
    current.store(address);
    serial.store(next);
}

std::shared_ptr<const qo::LineScore> ScoreStore::latest() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (kept.empty())
        return {};
    return kept.back();
}

std::size_t ScoreStore::prune(std::uint64_t bound)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Current first, then each reader's floor before its slots: see the
    // reclamation note in the header.
    const qo::LineScore* now = current.load();
    std::vector<std::uint64_t> held;
    held.reserve(readers.size() * Reader::kHeldSlots);
    for (const Reader* reader : readers) {
        bound = std::min(bound, reader->floorSerial.load());
        for (const auto& slot : reader->heldSerials)
            if (const std::uint64_t serial = slot.load(); serial != kNoSerial)
                held.push_back(serial);
    }
    return qo::pruneScores(kept, now, bound, held);
}

} // namespace qo
