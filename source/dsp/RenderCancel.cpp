#include "dsp/RenderCancel.h"

namespace qo {

namespace {
thread_local const std::function<bool()>* current = nullptr;
} // namespace

bool renderCancelled() noexcept
{
    if (current == nullptr || !*current)
        return false;
    try {
        return (*current)();
    } catch (...) {
        // A question that cannot be answered stops the render rather than
        // let it run on unasked.
        return true;
    }
}

RenderCancelScope::RenderCancelScope(const std::function<bool()>& cancelled) noexcept : previous(current)
{
    current = &cancelled;
}

RenderCancelScope::~RenderCancelScope() { current = previous; }

} // namespace qo
