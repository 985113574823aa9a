// A counting global operator new for the plug-in and state reader test
// programs. Counting is per thread, so the render worker and the message
// loop, which may allocate freely, never count against the audio callback
// under test.
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace qotest {
thread_local bool countingAllocations = false;
thread_local std::size_t allocationsCounted = 0;
thread_local std::size_t bytesCounted = 0;
} // namespace qotest

namespace {
void* countedAllocate(std::size_t size)
{
    if (qotest::countingAllocations) {
        ++qotest::allocationsCounted;
        qotest::bytesCounted += size;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

#include "../ReplacedOperatorNew.h"
