/*
 * Lays phones out as spans in output samples counted from the origin. Each phone adds entries
 * holding a start and an analysis centre; a final pass sets each end to the next entry's start, so
 * entries must be added in time order. Silent entries fill the gaps and close the line. The phone
 * list must not be empty, as the closing entry takes its pitch from the last phone.
 */
#include "voices/SpellPlan.h"

#include "voices/Excitation.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace qo {

std::vector<SpellSpan> planSpellSpans(const std::vector<TimedPhone>& phones, std::int64_t origin, double sampleRate,
                                      std::int32_t sampleCount)
{
    const double stepCap = sampleRate * 25.0 / 1000.0;
    const double shortWindow = sampleRate * 0.02;
    const double longWindow = sampleRate * 0.03;
    const double wordBreak = sampleRate * 10.0 / 1000.0;

    // One accented phone marks its whole word as stressed.
    std::set<std::int32_t> stressedWords;
    for (const auto& p : phones)
        if (p.accent)
            stressedWords.insert(p.word);

    // Entries hold every field but `end`, which the next entry's start gives.
    std::vector<SpellSpan> entries;
    double prevEnd = 0.0;
    // The previous part's excitation: none yet (-1), noise (0), voiced (1).
    int previousVoiced = -1;
    for (std::size_t i = 0; i < phones.size(); ++i) {
        const TimedPhone& phone = phones[i];
        const double s = std::max(prevEnd, static_cast<double>(phone.start - origin));
        double e = static_cast<double>(phone.end - origin);

        // A stressed word ends with a short break before the next word when
        // the excitation would run on unchanged across the boundary.
        if (i + 1 < phones.size()) {
            const TimedPhone& next = phones[i + 1];
            if (next.word != phone.word && stressedWords.count(phone.word) != 0
                && isVoiced(next.ph) == excitation::isVoicedThroughout(phone.ph)) {
                // At 48000 Hz the break is 480 samples. If the next phone follows directly, a
                // phone of 4800 samples loses 480, but one of 800 loses only 320, the 40 % limit.
                const auto gap = static_cast<double>(next.start - phone.end);
                if (gap < wordBreak)
                    e -= std::min(0.4 * (e - s), wordBreak - gap);
            }
        }

        // The first phone gets a silent entry even when it starts at 0; that span has no length
        // and is dropped at the end. Resetting previousVoiced makes sound after silence open with
        // a short frame.
        if (s > prevEnd + 1.0 || entries.empty()) {
            entries.push_back({prevEnd, 0.0, prevEnd, shortWindow, false, phone.f0, true});
            previousVoiced = -1;
        }

        for (const auto& part : excitation::voicedParts(phone.ph, s, e, sampleRate)) {
            const bool voiced = part.level < 1.0;
            const double length = part.end - part.start;
            // A 60 ms part gives 3 steps of 20 ms, each with a 30 ms window, centred at 10, 30 and
            // 50 ms.
            const int n = std::max(1, static_cast<int>(std::ceil(length / stepCap)));
            const double step = length / n;
            const double window = std::clamp(1.5 * step, shortWindow, longWindow);
            // A change of excitation opens with a short frame up to the first
            // step's centre, analysed there.
            if (previousVoiced != static_cast<int>(voiced))
                entries.push_back({part.start, 0.0, part.start + 0.5 * step, window, voiced, phone.f0, false});
            for (int k = 0; k < n; ++k) {
                const double centre = part.start + (k + 0.5) * step;
                entries.push_back({centre, 0.0, centre, window, voiced, phone.f0, false});
            }
            previousVoiced = voiced ? 1 : 0;
        }
        prevEnd = e;
    }
    entries.push_back({prevEnd, 0.0, prevEnd, shortWindow, false, phones.back().f0, true});

    std::vector<SpellSpan> spans;
    spans.reserve(entries.size());
    for (std::size_t j = 0; j < entries.size(); ++j) {
        SpellSpan span = entries[j];
        // The last span lasts at least one sample, even if the phones run past sampleCount.
        span.end = j + 1 < entries.size() ? entries[j + 1].start
                                          : std::max(span.start + 1.0, static_cast<double>(sampleCount));
        if (span.end > span.start)
            spans.push_back(span);
    }
    return spans;
}

} // namespace qo
