/*
 * Measures a take against its timed phones and writes stutter repeats into it. Functions that
 * touch samples first subtract `takeStart` from a phone's position and then check or clamp the
 * result against the take, since phones may lie partly outside it; `syllableSpans` stays on the
 * line's time axis. `msWindow` sizes the windows of the onset and segment measurements, while
 * `applyStutters` derives its lengths from the tempo. No state is kept between calls.
 */
#include "render/take/OnsetAlignment.h"

#include <algorithm>
#include <cmath>

namespace qo::renderer {

std::int64_t msWindow(double sampleRate, std::int64_t ms)
{
    // Multiplies in 64 bits before dividing, so the result rounds down once: 44100 Hz and 5 ms
    // give 220500 / 1000 = 220 samples.
    return static_cast<std::int64_t>(static_cast<std::int32_t>(sampleRate)) * ms / 1000;
}

float peakAbs(const std::vector<float>& take, std::int32_t from, std::int32_t to)
{
    const auto n = static_cast<std::int64_t>(take.size());
    const std::int64_t a = std::clamp<std::int64_t>(from, 0, n);
    // The lower limit is `a`, not 0, so a reversed range becomes empty instead of running
    // backwards.
    const std::int64_t b = std::clamp<std::int64_t>(to, a, n);
    float peak = 0.0f;
    for (std::int64_t i = a; i < b; ++i)
        peak = std::max(peak, std::fabs(take[static_cast<std::size_t>(i)]));
    return peak;
}

std::int64_t onsetDelay(const std::vector<float>& take, std::int64_t takeStart,
                        const std::vector<TimedPhone>& phones, double sampleRate)
{
    const std::int64_t w10 = msWindow(sampleRate, 10);
    const std::int64_t w50 = msWindow(sampleRate, 50);
    const std::int64_t w20 = msWindow(sampleRate, 20);
    const auto n = static_cast<std::int64_t>(take.size());

    std::vector<std::int64_t> delays;
    for (const TimedPhone& phone : phones) {
        if (!phone.vowel)
            continue;
        const std::int64_t v = phone.start - takeStart;
        // Both windows must lie wholly inside the take, so the scan below needs no bounds check.
        if (v - w10 < 0 || v + w50 > n)
            continue;
        const auto vi = static_cast<std::int32_t>(v);
        const float peak = peakAbs(take, vi, static_cast<std::int32_t>(v + w50));
        if (!(peak > 0.0f))
            continue;
        // The vowel must start out of quiet, or the engine's own onset is
        // hidden under the consonant before it.
        const double threshold = 0.1 * peak;
        if (peakAbs(take, static_cast<std::int32_t>(v - w10), vi) > threshold)
            continue;
        // The peak of this same window is ten times the threshold, so the scan stops before the
        // window's end.
        std::int64_t j = v;
        while (j < v + w50 && std::fabs(take[static_cast<std::size_t>(j)]) < threshold)
            ++j;
        delays.push_back(j - v);
    }
    if (delays.size() < 2)
        return 0;
    std::sort(delays.begin(), delays.end());
    // With four delays of 100, 200, 300 and 400 samples, index 2 picks 300. The cap at 48 kHz is
    // 960 samples.
    return std::min(w20, delays[delays.size() / 2]);
}

std::vector<SampleSpan> sungSegments(const std::vector<TimedPhone>& phones, std::int64_t takeStart,
                                     std::int32_t takeLength, double sampleRate)
{
    const std::int64_t pad = msWindow(sampleRate, 15);
    const std::int64_t gap = msWindow(sampleRate, 10);
    const std::int64_t n = std::max<std::int64_t>(takeLength, 0);

    // Merging looks only at the last segment, which is enough only when starts rise; the caller's
    // list stays untouched.
    std::vector<TimedPhone> sorted = phones;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TimedPhone& a, const TimedPhone& b) { return a.start < b.start; });

    std::vector<SampleSpan> segments;
    for (const TimedPhone& phone : sorted) {
        // At 48 kHz the pad is 720 and the gap 480: phones 1000–2000 and 3500–4000 become 280–2720
        // and 2780–4720, which lie 60 apart and merge into 280–4720. A phone wholly outside the
        // take collapses to an empty span at its edge.
        const std::int64_t s = std::clamp<std::int64_t>(phone.start - pad - takeStart, 0, n);
        const std::int64_t e = std::clamp<std::int64_t>(phone.end - takeStart + pad, s, n);
        if (!segments.empty() && s <= segments.back().second + gap)
            segments.back().second = std::max(segments.back().second, e);
        else
            segments.emplace_back(s, e);
    }
    return segments;
}

std::vector<SampleSpan> syllableSpans(const std::vector<TimedPhone>& phones, bool last)
{
    std::vector<SampleSpan> spans;
    std::vector<std::int32_t> owners; // syllable index of each span
    for (const TimedPhone& phone : phones) {
        if (!(last ? phone.lastSyllable : phone.firstSyllable))
            continue;
        const auto it = std::find(owners.begin(), owners.end(), phone.syllable);
        if (it == owners.end()) {
            owners.push_back(phone.syllable);
            spans.emplace_back(phone.start, phone.end);
        } else {
            // The latest phone listed sets the end, so a syllable's phones must come in time
            // order.
            spans[static_cast<std::size_t>(it - owners.begin())].second = phone.end;
        }
    }
    return spans;
}

void applyStutters(std::vector<float>& take, std::int64_t takeStart, const std::vector<TimedPhone>& phones,
                   const std::vector<std::pair<std::int32_t, std::int32_t>>& stutters, double bpm,
                   double sampleRate)
{
    const auto n = static_cast<std::int64_t>(take.size());
    // Below 500 Hz there is no whole-sample 2 ms fade; one sample keeps the
    // ramp arithmetic finite.
    const std::int32_t fade = std::max(static_cast<std::int32_t>(sampleRate) / 500, 1);
    const float fadeF = static_cast<float>(fade);

    for (const auto& [syllable, count] : stutters) {
        // Counts come from a saved song: anything but a positive count
        // repeats nothing.
        if (count <= 0)
            continue;
        const auto first = std::find_if(phones.begin(), phones.end(),
                                         [s = syllable](const TimedPhone& p) { return p.syllable == s; });
        if (first == phones.end())
            continue;
        const std::int64_t p = first->start - takeStart;
        if (p < 0)
            continue;
        // At 120 bpm and 48 kHz a count of 2 repeats 6000 samples, a count of 3 repeats 3000.
        const double beats = count < 3 ? 0.25 : 0.125;
        const double lengthD = beats * 60.0 / bpm * sampleRate;
        // A tempo of zero or a non-number makes no repeat rather than an
        // undefined conversion; a repeat as long as the take cannot fit.
        if (!(lengthD >= 1.0) || !(lengthD < static_cast<double>(n)))
            continue;
        const auto len = static_cast<std::int64_t>(static_cast<std::int32_t>(lengthD));
        // 64-bit: a count from a saved song may be as large as int32 allows.
        if (!(static_cast<std::int64_t>(count) * len + p < n))
            continue;

        // Copied first, because the first repeat already overwrites the source with its faded
        // version. The check above also keeps this copy inside the take, as the count is at least
        // 1.
        const std::vector<float> chunk(take.begin() + p, take.begin() + p + len);
        for (std::int64_t r = 0; r < count; ++r) {
            float* out = take.data() + p + r * len;
            for (std::int64_t i = 0; i < len; ++i) {
                const float fi = static_cast<float>(i);
                // At 48 kHz the fade is 96 samples: gain is 0 at i = 0, 0.5 at i = 48, and 1/96 on
                // the last sample, so neighbouring repeats meet near silence.
                const float gain = std::min({1.0f, fi / fadeF, static_cast<float>(len - i) / fadeF});
                out[i] = chunk[static_cast<std::size_t>(i)] * gain;
            }
        }
    }
}

} // namespace qo::renderer
