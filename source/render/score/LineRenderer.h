#pragma once
// Renders a whole score request into a score. Planning (pronouncing,
// fitting, working out how each take hands over to the next line) runs on
// the caller's thread, line by line; the take jobs, where the synthesis and
// the effects spend their time, are spread over up to one thread per
// hardware thread, the caller's included.

#include "phones/Lyrics.h"
#include "phones/Text.h"
#include "render/plan/Fitting.h"
#include "render/score/Score.h"
#include "render/score/ScoreRequest.h"
#include "render/take/TakeRenderer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace qo {

class VoiceRegistry;

/// One unit of render work: one take of one line.
struct TakeJob {
    std::int32_t line = 0;
    bool primary = true;                    ///< true: the line's `take`; false: its `alt`
    const LinePlacement* placement = nullptr; ///< the planned line's primary or alternate placement
    std::int64_t nextStart = std::numeric_limits<std::int64_t>::max(); ///< first phone of the line that follows, on this line's axis
    bool nextPrimary = true;                ///< the follower sings its primary take after this one
    std::shared_ptr<LineTake> take;         ///< the result
};

/// The outcome of the planning phase: the lyric lines, one planned line
/// each, and the take jobs in render order (each line's primary job, then
/// its alternate job when the primary starts in the pickup). The jobs point
/// into `lines`, which is never resized; moving the plan keeps them valid.
struct RenderPlan {
    LyricLines lyricLines;
    std::vector<PlannedLine> lines;
    std::vector<TakeJob> jobs;
};

class LineRenderer {
public:
    LineRenderer(std::shared_ptr<const Lyrics> lyrics, std::shared_ptr<const VoiceRegistry> registry);

    /// The complete score of the first `kMaxScoreLines` lyric lines, or an
    /// empty pointer when `cancelled` fired, before a take job or inside one.
    /// The cancel function (may be empty) is called from several threads at
    /// once; it is installed as each render thread's `renderCancelled`.
    /// `maxThreads` caps the render threads (0: one per hardware thread); the
    /// score is the same whatever the thread count. An exception thrown by a
    /// take job, or a render thread that cannot be started, stops the other
    /// jobs; all threads are joined before the exception is passed on.
    std::shared_ptr<LineScore> render(const ScoreRequest& request, const std::function<bool()>& cancelled,
                                      std::size_t maxThreads = 0) const;

    /// The planning phase alone, on the calling thread, of the first
    /// `kMaxScoreLines` lyric lines; nothing when `cancelled` fired.
    std::optional<RenderPlan> plan(const ScoreRequest& request, const std::function<bool()>& cancelled) const;

private:
    std::shared_ptr<const Lyrics> lyrics;
    std::shared_ptr<const VoiceRegistry> registry;
};

namespace renderer {

/// Runs jobs 0 … count − 1 on min(count, threads) threads, the caller's among
/// them, each job claimed by exactly one thread through an atomic counter.
/// `cancelled` (may be empty) is polled before every job; the result is false
/// when it fired. When a job throws or a thread cannot be started, no further
/// job starts, every started thread is joined and the first exception is
/// rethrown.
bool runJobs(std::size_t count, std::size_t threads, const std::function<bool()>& cancelled,
             const std::function<void(std::size_t)>& job);

/// The number of render threads for `jobs` take jobs: one per job, at most
/// one per hardware thread (and at most `maxThreads` when that is not 0).
std::size_t renderThreadCount(std::size_t jobs, std::size_t maxThreads);

} // namespace renderer

} // namespace qo
