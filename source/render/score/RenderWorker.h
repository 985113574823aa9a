#pragma once
// The one background thread of a plug-in instance that turns score requests
// into published scores. Only the newest request matters: a submission
// replaces any request still waiting and cancels the render in progress at
// its next take job. A cancelled or failed render publishes nothing, so the
// previous score stays current.
//
// Built on std::thread so the core stays free of the plug-in framework; the
// processor holds the worker as a member. Destroying the worker never kills
// its thread: it asks the render to stop and waits for it.

#include "render/score/LineRenderer.h"
#include "render/score/ScoreRequest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace qo {

class ScoreStore;
class Lyrics;
class VoiceRegistry;

class RenderWorker {
public:
    /// The name of the worker's thread.
    static constexpr const char* threadName = "Quorvane render";

    /// Renders with the process-wide voice registry, built here on first use.
    RenderWorker(std::shared_ptr<const qo::Lyrics> lyrics, ScoreStore* store);
    /// Renders with the given registry.
    RenderWorker(std::shared_ptr<const qo::Lyrics> lyrics, std::shared_ptr<const qo::VoiceRegistry> registry,
                 ScoreStore* store);
    /// Cancels the running render, waits for the thread to finish and drops
    /// any pending request.
    ~RenderWorker();

    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    /// Hands over the newest request, dropping an older one still waiting.
    void submit(qo::ScoreRequest request);

    /// Read without a lock by the processor and the editor. `busy` is set
    /// before `jobPending` is cleared, so both reading false (pending first)
    /// means nothing waits and nothing runs.
    std::atomic<bool> jobPending{false};
    std::atomic<bool> busy{false};
    std::atomic<double> lastBpm{0.0};           ///< `bpm` of the last submitted request
    std::atomic<double> lastSampleRate{0.0};    ///< `sampleRate` of the last submitted request

private:
    /// An auto-reset event: `signal` wakes one `wait`, or the next one.
    class WakeEvent {
    public:
        void signal();
        void wait(std::chrono::milliseconds timeout);

    private:
        std::mutex mutex;
        std::condition_variable condition;
        bool signalled = false;
    };

    /// The thread body: take the newest request, render, lay out, publish.
    void run();
    bool stopRequested() const noexcept;
    void renderAndPublish(const qo::ScoreRequest& job);

    qo::LineRenderer renderer;
    ScoreStore* store;                          ///< not owned; outlives the worker
    std::mutex jobMutex;                        ///< guards `pending`
    std::optional<qo::ScoreRequest> pending;    ///< the newest request not yet taken
    WakeEvent wake;
    std::atomic<bool> exitRequested{false};
    std::thread thread;                         ///< last, so it starts after everything it reads
};

} // namespace qo
