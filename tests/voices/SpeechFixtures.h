#pragma once
// Hand-made timed phones and measurements of takes, shared by the tests of
// the library voices (Flite, eSpeak NG, the speech chip).

#include "phones/Phones.h"
#include "voices/EspeakEngine.h"
#include "voices/VoiceEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qotest {

struct PhoneSpec {
    qo::Ph ph;
    std::int64_t start;
    std::int64_t end;
    std::int32_t syllable = 0;
    std::int32_t word = 0;
    bool accent = true;
    double f0 = 110.0;
};

inline qo::TimedPhone timed(const PhoneSpec& s)
{
    qo::TimedPhone p;
    p.ph = s.ph;
    p.start = s.start;
    p.end = s.end;
    p.syllable = s.syllable;
    p.word = s.word;
    p.accent = s.accent;
    p.f0 = s.f0;
    p.vowel = qo::isVowel(s.ph);
    return p;
}

inline std::vector<qo::TimedPhone> timedLine(const std::vector<PhoneSpec>& specs)
{
    std::vector<qo::TimedPhone> line;
    for (const auto& s : specs)
        line.push_back(timed(s));
    return line;
}

/// Root mean square of the take over [from, to) on the phones' time axis;
/// positions outside the take count as silence.
inline double rmsBetween(const qo::Rendered& take, std::int64_t from, std::int64_t to)
{
    if (to <= from)
        return 0.0;
    double sum = 0.0;
    for (std::int64_t t = from; t < to; ++t) {
        const std::int64_t i = t - take.start;
        if (i >= 0 && i < static_cast<std::int64_t>(take.samples.size()))
            sum += static_cast<double>(take.samples[static_cast<std::size_t>(i)]) * take.samples[static_cast<std::size_t>(i)];
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

/// The pitch over [from, to) in Hz: the shortest lag between 2.5 and 20 ms
/// whose normalised autocorrelation peaks within 10 % of the best one, so
/// that multiples of the period are not taken for it.
inline double pitchBetween(const qo::Rendered& take, std::int64_t from, std::int64_t to, double sampleRate)
{
    const auto lo = static_cast<std::int64_t>(sampleRate / 400.0);
    const auto hi = static_cast<std::int64_t>(sampleRate / 50.0);
    auto at = [&](std::int64_t t) {
        const std::int64_t i = t - take.start;
        return (i >= 0 && i < static_cast<std::int64_t>(take.samples.size())) ? take.samples[static_cast<std::size_t>(i)]
                                                                                : 0.0f;
    };
    std::vector<double> r;
    for (std::int64_t lag = lo; lag <= hi + 1; ++lag) {
        double num = 0.0, e0 = 0.0, e1 = 0.0;
        for (std::int64_t t = from; t + lag < to; ++t) {
            num += static_cast<double>(at(t)) * at(t + lag);
            e0 += static_cast<double>(at(t)) * at(t);
            e1 += static_cast<double>(at(t + lag)) * at(t + lag);
        }
        r.push_back(num / std::sqrt(e0 * e1 + 1e-30));
    }
    const double best = *std::max_element(r.begin(), r.end());
    for (std::size_t i = 1; i + 1 < r.size(); ++i)
        if (r[i] >= 0.9 * best && r[i] >= r[i - 1] && r[i] >= r[i + 1])
            return sampleRate / static_cast<double>(lo + static_cast<std::int64_t>(i));
    return 0.0;
}

inline bool allFinite(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); });
}

/// eSpeak NG reads the system's data; the first path given before its start wins.
inline void useSystemEspeakData() { qo::EspeakEngine::setDataPath(QO_ESPEAK_DATA); }

} // namespace qotest
