#pragma once

#include <cstddef>

namespace qotest {

extern thread_local bool countingAllocations;
extern thread_local std::size_t allocationsCounted;

/// The number of allocations this thread makes while `f` runs.
template <typename F>
std::size_t allocationsDuring(F&& f)
{
    allocationsCounted = 0;
    countingAllocations = true;
    f();
    countingAllocations = false;
    return allocationsCounted;
}

} // namespace qotest
