#include "plugin/playback/PreviewSequencer.h"

#include "dsp/Meter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qo {

PreviewSequencer::PreviewSequencer() : pattern(&drumPatterns().front())
{
    events.reserve(kEventCapacity);
}

void PreviewSequencer::prepare(double rate, int32_t latencySamples)
{
    if (std::isfinite(rate) && rate > 0.0)
        sampleRate = rate;
    latency = latencySamples;
    linePlayer.prepare(sampleRate, latencySamples);
    drumMachine.prepare(sampleRate);
}

void PreviewSequencer::setDrums(const DrumPattern& p, double s) noexcept
{
    pattern.store(&p);
    swing.store(s);
}

void PreviewSequencer::process(const LineScore* score, bool on, double bpm, float* const* output,
                               int32_t channelCount, int32_t sampleCount) noexcept
{
    const bool active = on && score != nullptr && !score->keySpans.empty() && score->loopStart < score->loopEnd;
    if (active && !isRunning)
        clock = score->loopStart - 1.0;
    isRunning = active;

    events.clear();
    HostPosition position;
    position.bpm = bpm;

    // The players' tempo rule: at any host tempo the clock advances by a
    // sensible step, and the drums keep time with the preview voice.
    const double samplesPerBeat = sampleRate * 60.0 / playableTempo(bpm);
    // The drums sound as late as the players, which subtract the latency.
    drumMachine.process(*pattern.load(), isRunning, clock - latency / samplesPerBeat, samplesPerBeat, swing.load(),
                        0.5f, output, channelCount, sampleCount);

    if (isRunning) {
        const double b0 = clock;
        const double b1 = b0 + sampleCount / samplesPerBeat;
        addClipEvents(*score, b0, b1, samplesPerBeat);
        position.playing = true;
        position.ppq = b0;
        position.barStartPpq = std::floor(b0 / kBeatsPerBar) * kBeatsPerBar;
        position.hasBarStart = true;
        clock = b1;
    }

    linePlayer.baseKey = 0;
    linePlayer.process(score, position, events.data(), static_cast<int32_t>(events.size()), output, channelCount,
                       sampleCount);
}

void PreviewSequencer::addClipEvents(const LineScore& score, double b0, double b1, double samplesPerBeat) noexcept
{
    const double loopLength = score.loopEnd - score.loopStart;
    const double c = std::floor((b0 - score.loopStart) / loopLength);
    const auto capacity = events.capacity();
    auto add = [&](double t, int32_t key, bool keyOn) {
        if (t >= b0 && t < b1 && events.size() < capacity)
            events.push_back({ static_cast<int32_t>((t - b0) * samplesPerBeat), key, keyOn });
    };
    for (const auto& span : score.keySpans) {
        if (span.start >= score.loopStart) {
            // The cycles around the block's: three at most, counted by an
            // integer so that the loop ends however far the clock has run.
            const double first = std::max(c - 1.0, 0.0);
            for (int i = 0; i < 3 && first + i <= c + 1.0; ++i) {
                const double k = first + i;
                add(k * loopLength + span.start, span.key, true);
                add(k * loopLength + span.end, span.key, false);
            }
        } else {
            // A span before the loop (the clip's lead-in) sounds once.
            add(span.start, span.key, true);
            add(span.end, span.key, false);
        }
    }
    // Insertion sort: in place, no allocation, and the lists are short. At
    // equal offsets a key-off goes first, so a repeated key restarts.
    auto before = [](const KeyEvent& a, const KeyEvent& b) {
        return a.sampleOffset < b.sampleOffset || (a.sampleOffset == b.sampleOffset && !a.on && b.on);
    };
    for (size_t i = 1; i < events.size(); ++i)
        for (size_t j = i; j > 0 && before(events[j], events[j - 1]); --j)
            std::swap(events[j], events[j - 1]);
}

} // namespace qo
