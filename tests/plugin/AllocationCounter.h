#pragma once

#include <cstddef>

namespace qotest {

extern thread_local bool countingAllocations;
extern thread_local std::size_t allocationsCounted;
extern thread_local std::size_t bytesCounted;

/// What one thread asked of operator new: how many allocations, and their
/// bytes, freed or not (a bound of what it holds at any one time).
struct Allocations {
    std::size_t count = 0;
    std::size_t bytes = 0;
};

/// The allocations this thread makes while `f` runs, and their bytes.
template <typename F>
Allocations allocatedDuring(F&& f)
{
    allocationsCounted = 0;
    bytesCounted = 0;
    countingAllocations = true;
    f();
    countingAllocations = false;
    return { allocationsCounted, bytesCounted };
}

/// The number of allocations this thread makes while `f` runs.
template <typename F>
std::size_t allocationsDuring(F&& f)
{
    return allocatedDuring(static_cast<F&&>(f)).count;
}

} // namespace qotest
