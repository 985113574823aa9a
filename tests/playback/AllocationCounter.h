#pragma once
// A counting global operator new for this test program: switched on only
// around the calls under test, so gtest's own allocations don't count.

#include <atomic>
#include <cstddef>

namespace qo::test {

extern std::atomic<bool> countAllocations;
extern std::atomic<std::size_t> allocationCount;

/// Counts the allocations made while `f` runs.
template <typename F>
std::size_t allocationsDuring(F&& f)
{
    allocationCount.store(0);
    countAllocations.store(true);
    f();
    countAllocations.store(false);
    return allocationCount.load();
}

} // namespace qo::test
