#include "playback/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace qo::test {
std::atomic<bool> countAllocations{false};
std::atomic<std::size_t> allocationCount{0};
} // namespace qo::test

// Array and nothrow forms forward to this one in libstdc++ and libc++.
void* operator new(std::size_t size)
{
    if (qo::test::countAllocations.load(std::memory_order_relaxed))
        qo::test::allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
