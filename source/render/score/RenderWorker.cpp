#include "render/score/RenderWorker.h"

#include "render/score/ClipLayout.h"
#include "render/score/ScoreStore.h"
#include "voices/VoiceRegistry.h"

#include <string>
#include <utility>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#endif

namespace qo {

namespace {

/// Gives the calling thread the name that debuggers and profilers show. A
/// name is a help, never a need: where the system has no such call, or
/// refuses the name, the thread simply stays unnamed. Linux keeps at most 15
/// characters.
void nameThisThread(const char* name) noexcept
{
#if defined(_WIN32)
    // Looked up rather than linked: Windows before 10 (1607) lacks the call,
    // and a missing import would keep the whole plug-in from loading.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr)
        return;
    const auto setDescription =
        reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (setDescription == nullptr)
        return;
    wchar_t wide[64] = {};
    for (int i = 0; name[i] != '\0' && i < 63; ++i)
        wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(name[i]));
    setDescription(GetCurrentThread(), wide);
#elif defined(__APPLE__)
    pthread_setname_np(name);
#elif defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#else
    (void) name;
#endif
}

} // namespace

// Linux refuses a thread name of more than 15 characters.
static_assert(std::char_traits<char>::length(RenderWorker::threadName) <= 15);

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
    nameThisThread(threadName);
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
