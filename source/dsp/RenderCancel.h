#pragma once
// Lets a long render stop early when nobody wants its result any more (a
// newer edit superseded it, or the plug-in is being removed). The render
// thread installs the question for the duration of a take; engines, effects
// and take rendering ask it between chunks of work, so a stop never waits
// for a whole take. The engine interface stays as it is: engines that never
// ask are still correct, only slower to stop.

#include <cstddef>
#include <functional>

namespace qo {

/// True when the render this thread works for has been abandoned. Cheap
/// enough to ask every few hundred samples; false outside any scope.
bool renderCancelled() noexcept;

/// How many samples a loop over a take may process between two questions:
/// a few milliseconds of work even for the heaviest per-sample loops, while
/// the question itself costs nothing measurable.
inline constexpr std::size_t kCancelCheckSamples = 8192;

/// For a loop over samples: asks `renderCancelled()` at index 0 and every
/// `kCancelCheckSamples` after it. A loop that sees true returns at once
/// with whatever it has; the renderer drops that take and the whole render.
inline bool renderCancelledAt(std::size_t index) noexcept
{
    return index % kCancelCheckSamples == 0 && renderCancelled();
}

/// Installs `cancelled` (may be empty) as this thread's question until the
/// scope ends; scopes nest and restore the one they replaced.
class RenderCancelScope {
public:
    explicit RenderCancelScope(const std::function<bool()>& cancelled) noexcept;
    ~RenderCancelScope();
    RenderCancelScope(const RenderCancelScope&) = delete;
    RenderCancelScope& operator=(const RenderCancelScope&) = delete;

private:
    const std::function<bool()>* previous;
};

} // namespace qo
