#pragma once

#include <cstddef>

namespace qotest {

extern thread_local bool countingAllocations;
extern thread_local std::size_t allocationsCounted;
extern thread_local std::size_t bytesCounted;

/// Runs `f` with this thread's allocations counted: how many in
/// `allocationsCounted`, and their bytes, freed or not (a bound of what it
/// holds at any one time), in `bytesCounted`.
template <typename F>
void countAllocations(F&& f)
{
    allocationsCounted = 0;
    bytesCounted = 0;
    countingAllocations = true;
    f();
    countingAllocations = false;
}

/// The number of allocations this thread makes while `f` runs.
template <typename F>
std::size_t allocationsDuring(F&& f)
{
    countAllocations(f);
    return allocationsCounted;
}

} // namespace qotest
