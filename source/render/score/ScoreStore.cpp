#include "render/score/ScoreStore.h"

#include <algorithm>
#include <utility>

namespace qo {

std::size_t pruneScores(std::vector<std::shared_ptr<LineScore>>& kept, const LineScore* current,
                        std::uint64_t bound)
{
    const auto removed = std::remove_if(kept.begin(), kept.end(), [&](const std::shared_ptr<LineScore>& score) {
        return score.get() != current && score->serial < bound;
    });
    const auto count = static_cast<std::size_t>(kept.end() - removed);
    kept.erase(removed, kept.end());
    return count;
}

ScoreStore::Reader::Reader(ScoreStore& owner) : store(owner)
{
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

void ScoreStore::Reader::release(std::uint64_t stillInUse) noexcept
{
    floorSerial.store(stillInUse);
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
    // Current first, floors second: see the reclamation note in the header.
    const qo::LineScore* now = current.load();
    for (const Reader* reader : readers)
        bound = std::min(bound, reader->floor());
    return qo::pruneScores(kept, now, bound);
}

} // namespace qo
