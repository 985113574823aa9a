/*
 * Allocates through malloc, adding one to a shared counter while the flag is on, and throws
 * std::bad_alloc on failure.
 */
#include "playback/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace qo::test {
std::atomic<bool> countAllocations{false};
std::atomic<std::size_t> allocationCount{0};
} // namespace qo::test

namespace {
void* countedAllocate(std::size_t size)
{
    if (qo::test::countAllocations.load(std::memory_order_relaxed))
        qo::test::allocationCount.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be mistaken for running out of memory.
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

#include "ReplacedOperatorNew.h"
