#pragma once
// The spoken take the effect benchmarks share.

#include "effects/Effect.h"
#include "render/take/NoiseTrack.h"
#include "voices/FormantEngine.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qo::bench {

inline constexpr double sampleRate = 48000.0;
inline constexpr double seconds = 3.0;

/// A spoken take of exactly three seconds with the context the take renderer
/// would give it: every phone of the inventory in turn, three to a syllable,
/// spoken by the formant engine, with the noise track and pitch lookup of
/// those phones.
struct Take {
    std::vector<float> samples;
    qo::FxContext context;
};

inline const Take& spokenTake()
{
    static const Take take = [] {
        const auto length = static_cast<int64_t>(sampleRate * seconds);
        std::vector<qo::TimedPhone> phones;
        int64_t t = 0;
        for (int code = 0; t < length; code = (code + 1) % qo::kPhoneCount) {
            qo::TimedPhone p;
            p.ph = static_cast<qo::Ph>(code);
            p.start = t;
            p.end = std::min(length, t + static_cast<int64_t>(sampleRate * (qo::isVowel(p.ph) ? 0.12 : 0.07)));
            p.accent = (code / 3) % 2 == 0;
            p.f0 = 110.0 + 10.0 * (code % 5);
            p.syllable = code / 3;
            p.word = code / 6;
            p.vowel = qo::isVowel(p.ph);
            phones.push_back(p);
            t = p.end;
        }
        Take out;
        out.samples = qo::FormantEngine().render(phones, "formant/unit1", sampleRate, 7).samples;
        out.samples.resize(static_cast<size_t>(length), 0.0f);
        out.context.sampleRate = sampleRate;
        out.context.bpm = 120.0;
        out.context.startSample = 0;
        out.context.seed = 7;
        out.context.noiseAt = qo::renderer::noiseTrack(phones, sampleRate);
        out.context.pitchAt = qo::renderer::pitchLookup(phones);
        return out;
    }();
    return take;
}

} // namespace qo::bench
