#include "render/score/LineRenderer.h"

#include "render/plan/Flows.h"
#include "render/plan/PhoneTiming.h"
#include "render/plan/StepGrid.h"
#include "render/take/TakeRenderer.h"
#include "dsp/RenderCancel.h"
#include "voices/VoiceRegistry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qo {

namespace renderer {

std::size_t renderThreadCount(std::size_t jobs, std::size_t maxThreads)
{
    const std::size_t hardware = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    std::size_t threads = std::min(jobs, hardware);
    if (maxThreads > 0)
        threads = std::min(threads, maxThreads);
    return threads;
}

bool runJobs(std::size_t count, std::size_t threads, const std::function<bool()>& cancelled,
             const std::function<void(std::size_t)>& job)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> wasCancelled{false};
    std::mutex failureMutex;
    std::exception_ptr failure;

    auto fail = [&](std::exception_ptr error) {
        {
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::move(error);
        }
        stop = true;
    };

    auto loop = [&]() noexcept {
        for (std::size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) {
            if (stop)
                return;
            try {
                if (cancelled && cancelled()) {
                    wasCancelled = true;
                    stop = true;
                    return;
                }
                job(k);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
        }
    };

    std::vector<std::thread> started;
    const std::size_t extra = std::min(count, threads) > 0 ? std::min(count, threads) - 1 : 0;
    try {
        started.reserve(extra);
        for (std::size_t t = 0; t < extra; ++t)
            started.emplace_back(loop);
    } catch (...) {
        // A thread the system refuses (or the vector's memory) stops the render
        // rather than the process; the threads already running see the flag.
        fail(std::current_exception());
    }
    loop();
    for (std::thread& thread : started)
        thread.join();

    if (failure)
        std::rethrow_exception(failure);
    return !wasCancelled;
}

} // namespace renderer

namespace {

/// Integer division rounding towards plus infinity; `d` is positive.
std::int64_t ceilDiv(std::int64_t n, std::int64_t d)
{
    return n >= 0 ? (n + d - 1) / d : -((-n) / d);
}

bool startsInPickup(const LinePlacement& placement)
{
    return !placement.syllables.empty() && placement.syllables.front().step < 0;
}

/// How many of the follower's steps `placement`'s last step reaches past
/// its last bar line (negative when it ends before); a follower whose first
/// step lies below this collides with the take.
std::int64_t overhang(const LinePlacement& placement, const FlowPreset& followerFlow)
{
    if (placement.syllables.empty())
        return std::numeric_limits<std::int32_t>::min();
    const std::int64_t lastStepEnd =
        (static_cast<std::int64_t>(placement.syllables.back().step) + 1) * ticksPerSlot(placement.slotsPerBar);
    const std::int64_t barsEnd = static_cast<std::int64_t>(placement.bars) * kTicksPerBar;
    return ceilDiv(lastStepEnd - barsEnd, ticksPerSlot(followerFlow.slotsPerBar()));
}

/// Sets the job's `nextStart` from the follower's first timed phone, moved
/// onto the axis of the job's line (its bar lines later).
void setNextStart(TakeJob& job, const PlannedLine& follower, const LinePlacement& followerPlacement,
                  double sampleRate, double bpm)
{
    const std::vector<TimedPhone> phones =
        timePhones(sampleRate, follower.syllables, followerPlacement, 0, follower, 0, 0,
                   std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                   [](std::int32_t) { return 0.0; });
    if (phones.empty())
        return;
    const double lineLength =
        static_cast<double>(job.placement->bars) * kTicksPerBar * 60.0 * sampleRate / (bpm * kTicksPerBeat);
    job.nextStart = static_cast<std::int64_t>(std::floor(lineLength + 0.5)) + phones.front().start;
}

PlannedLine planLine(const Lyrics& lyrics, const ScoreRequest& request, const std::string& text,
                     const SongLine* songLine)
{
    PlannedLine planned;
    planned.syllables = syllablesOf(lyrics.pronounceLine(text));
    const SongSettings& song = request.song;
    planned.flow = &findFlowPreset(songLine && songLine->lineFlow ? *songLine->lineFlow : song.flow);
    planned.songLine = songLine;
    planned.bpm = request.bpm;
    planned.swing = song.swing ? *song.swing : planned.flow->swing;
    planned.delayMs = planned.flow->delayMs;
    planned.gate = song.gate ? *song.gate : planned.flow->gate;
    planned.feel = song.feel;
    if (songLine)
        planned.holds = songLine->holds;

    const std::map<std::int32_t, std::int32_t> noLocks;
    const auto& locks = songLine ? songLine->locks : noLocks;
    const std::optional<std::int32_t> bars = songLine ? songLine->bars : std::nullopt;
    planned.primary = fitLine(planned.syllables, *planned.flow, request.bpm, bars, locks,
                              std::numeric_limits<std::int32_t>::min());

    if (!startsInPickup(planned.primary)) {
        planned.alternate = planned.primary;
        return planned;
    }
    // The alternate starts on the bar line. Loosen the constraints one at a
    // time until something fits: first the locks, then the bar count.
    constexpr double kImpossible = 1e300;
    planned.alternate = fitLine(planned.syllables, *planned.flow, request.bpm, planned.primary.bars, locks, 0);
    if (planned.alternate.cost > kImpossible && !locks.empty())
        planned.alternate = fitLine(planned.syllables, *planned.flow, request.bpm, planned.primary.bars, noLocks, 0);
    if (planned.alternate.cost > kImpossible)
        planned.alternate = fitLine(planned.syllables, *planned.flow, request.bpm, std::nullopt, noLocks, 0);
    return planned;
}

} // namespace

LineRenderer::LineRenderer(std::shared_ptr<const Lyrics> lyrics, std::shared_ptr<const VoiceRegistry> registry)
    : lyrics(std::move(lyrics)), registry(std::move(registry))
{
}

std::optional<RenderPlan> LineRenderer::plan(const ScoreRequest& request, const std::function<bool()>& cancelled) const
{
    RenderPlan result;
    result.lyricLines = splitLyricsLines(request.lyrics, static_cast<std::size_t>(kMaxScoreLines));
    const LyricLines& lyricLines = result.lyricLines;
    const std::size_t n = lyricLines.lines.size();

    // The cancel test between lines only lets a superseded render stop
    // sooner; the result is the same as stopping at the first take job. The
    // fitting of a very long line asks too, and gives up on its placement;
    // the test after the last line keeps such a plan from being used.
    const RenderCancelScope scope(cancelled);
    std::vector<PlannedLine>& planned = result.lines;
    planned.reserve(n);
    for (std::size_t i = 0;; ++i) {
        if (cancelled && cancelled())
            return std::nullopt;
        if (i == n)
            break;
        const SongLine* songLine = i < request.song.lines.size() ? &request.song.lines[i] : nullptr;
        planned.push_back(planLine(*lyrics, request, lyricLines.lines[i], songLine));
    }

    std::vector<TakeJob>& jobs = result.jobs;
    jobs.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const PlannedLine& line = planned[i];
        for (const bool primary : {true, false}) {
            if (!primary && !startsInPickup(line.primary))
                continue;
            TakeJob job;
            job.line = static_cast<std::int32_t>(i);
            job.primary = primary;
            job.placement = primary ? &line.primary : &line.alternate;

            const std::size_t j = i + 1;
            if (j < n && lyricLines.stanza[j] == lyricLines.stanza[i]) {
                const PlannedLine& follower = planned[j];
                if (startsInPickup(follower.primary))
                    job.nextPrimary = follower.primary.syllables.front().step >= overhang(*job.placement, *follower.flow);
                setNextStart(job, follower, job.nextPrimary ? follower.primary : follower.alternate,
                             request.sampleRate, request.bpm);
            } else if (j == n && startsInPickup(planned[0].primary)) {
                // The last line hands over to the top of the song when it loops.
                const PlannedLine& first = planned[0];
                if (first.primary.syllables.front().step >= overhang(*job.placement, *first.flow))
                    setNextStart(job, first, first.primary, request.sampleRate, request.bpm);
            }
            jobs.push_back(std::move(job));
        }
    }
    return result;
}

std::shared_ptr<LineScore> LineRenderer::render(const ScoreRequest& request, const std::function<bool()>& cancelled,
                                                std::size_t maxThreads) const
{
    std::optional<RenderPlan> planned = plan(request, cancelled);
    if (!planned)
        return nullptr;
    const LyricLines& lyricLines = planned->lyricLines;
    std::vector<TakeJob>& jobs = planned->jobs;

    const bool finished = renderer::runJobs(
        jobs.size(), renderer::renderThreadCount(jobs.size(), maxThreads), cancelled, [&](std::size_t k) {
            // Take rendering, the engines and the effects ask the same
            // question between chunks of work, so a stop never waits for a
            // whole take.
            const RenderCancelScope scope(cancelled);
            TakeJob& job = jobs[k];
            const auto hash = static_cast<std::uint32_t>(hashLineText(lyricLines.lines[job.line]));
            const auto seed = static_cast<std::int32_t>(hash + (job.primary ? 0u : 1u));
            job.take = std::make_shared<LineTake>(renderTake(request, *registry, planned->lines[job.line],
                                                             *job.placement, job.nextStart, seed));
            job.take->nextPrimary = job.nextPrimary;
        });
    // A take that saw the cancel stopped short; when it was the last job,
    // no job after it polled, so ask once more before anything is kept.
    if (!finished || (cancelled && cancelled()))
        return nullptr;

    const std::size_t n = lyricLines.lines.size();
    auto score = std::make_shared<LineScore>();
    score->bpm = request.bpm;
    score->sampleRate = request.sampleRate;
    score->lines.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        ScoreLine& line = score->lines[i];
        line.text = lyricLines.lines[i];
        line.stanza = lyricLines.stanza[i];
        line.next = i + 1 < n && lyricLines.stanza[i + 1] == lyricLines.stanza[i] ? static_cast<std::int32_t>(i + 1) : -1;
    }
    float peak = 0.0f;
    for (TakeJob& job : jobs) {
        peak = std::max(peak, job.take->peak);
        ScoreLine& line = score->lines[job.line];
        (job.primary ? line.take : line.alt) = std::move(job.take);
    }
    for (ScoreLine& line : score->lines)
        if (!line.alt)
            line.alt = line.take;
    score->gain = peak > 1e-6f ? 0.8f / peak : 1.0f;
    return score;
}

} // namespace qo
