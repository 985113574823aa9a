#include "playback/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace qo::test {
std::atomic<bool> countAllocations{false};
std::atomic<std::size_t> allocationCount{0};
} // namespace qo::test

namespace {
void* allocate(std::size_t size)
{
    if (qo::test::countAllocations.load(std::memory_order_relaxed))
        qo::test::allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Every form is replaced, so that none falls through to another allocator
// (a sanitizer's own operator new, say) whose memory would reach free().
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
