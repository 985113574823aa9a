#include "render/score/RenderWorker.h"

#include "render/score/ClipLayout.h"
#include "render/score/ScoreStore.h"
#include "voices/VoiceRegistry.h"

#include <utility>

namespace qo {

void RenderWorker::WakeEvent::signal()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        signalled = true;
    }
    condition.notify_one();
}

void RenderWorker::WakeEvent::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait_for(lock, timeout, [this] { return signalled; });
    signalled = false;
}

RenderWorker::RenderWorker(std::shared_ptr<const qo::Lyrics> lyrics, ScoreStore* store)
    : RenderWorker(std::move(lyrics), qo::VoiceRegistry::shared(), store)
{
}

RenderWorker::RenderWorker(std::shared_ptr<const qo::Lyrics> lyrics,
                           std::shared_ptr<const qo::VoiceRegistry> registry, ScoreStore* store)
    : renderer(std::move(lyrics), std::move(registry)), store(store)
{
    thread = std::thread([this] { run(); });
}

RenderWorker::~RenderWorker()
{
    exitRequested = true;
    wake.signal();
    // Joined, never killed: a killed thread could hold the speech library's
    // lock or leave render threads running on freed data. The render stops at
    // its next take job, so this waits for at most one take per render thread.
    if (thread.joinable())
        thread.join();
}

void RenderWorker::submit(qo::ScoreRequest request)
{
    {
        const std::lock_guard<std::mutex> lock(jobMutex);
        lastBpm = request.bpm;
        lastSampleRate = request.sampleRate;
        pending = std::move(request);
        jobPending = true;
    }
    wake.signal();
}

bool RenderWorker::stopRequested() const noexcept
{
    return exitRequested.load() || jobPending.load();
}

void RenderWorker::run()
{
    while (!exitRequested) {
        std::optional<qo::ScoreRequest> job;
        {
            const std::lock_guard<std::mutex> lock(jobMutex);
            if (pending) {
                job = std::move(pending);
                pending.reset();
                busy = true;
                jobPending = false;
            }
        }
        if (!job) {
            wake.wait(std::chrono::milliseconds(500));
            continue;
        }
        renderAndPublish(*job);
        job.reset();
        busy = false;
    }
}

void RenderWorker::renderAndPublish(const qo::ScoreRequest& job)
{
    try {
        const std::shared_ptr<qo::LineScore> score = renderer.render(job, [this] { return stopRequested(); });
        if (!score)
            return;
        const qo::ClipLayout layout = qo::layoutClip(*score, 0);
        score->keySpans.reserve(layout.notes.size());
        for (const qo::ClipNote& note : layout.notes)
            score->keySpans.push_back({note.key, note.start, note.end});
        score->loopStart = layout.loopStart;
        score->loopEnd = layout.loopEnd;
        store->publish(score);
    } catch (...) {
        // Out of memory, or no thread to render on: this render is lost, the
        // previous score stays current and the next request gets a new try.
        // Nothing may escape, or the host process would end.
    }
}

} // namespace qo
