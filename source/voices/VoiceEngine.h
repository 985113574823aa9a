#pragma once
// The interface every voice engine sits behind: an engine owns a fixed list of
// voices and turns timed phones into mono audio for one of them.

#include "voices/TimedPhone.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qo {

/// The pitch engines fall back to where a phone's pitch is zero, negative or
/// not finite: MIDI note 0, the lowest note a song can ask for.
inline constexpr double kLowestPitchHz = 8.175798915643707;

/// A pitch an engine can turn into periods: zero, negative and non-finite
/// pitches become the lowest note.
inline double playablePitch(double f0) noexcept { return (std::isfinite(f0) && f0 > 0.0) ? f0 : kLowestPitchHz; }

/// One selectable voice.
struct Voice {
    /// Engine id, "/", the voice's own id: "formant/unit1".
    std::string id;
    /// Display name in capitals.
    std::string name;
    /// Display name of the engine in capitals.
    std::string engine;
    /// One sentence the editor shows with the voice.
    std::string description;
    /// MIDI note the voice is pitched around.
    std::int32_t homeNote = 48;
};

/// An engine's output: mono audio whose first sample sits at `start` on the
/// phones' time axis (before the first phone when the engine renders a lead-in).
struct Rendered {
    std::int64_t start = 0;
    std::vector<float> samples;
};

class VoiceEngine {
public:
    virtual ~VoiceEngine() = default;

    /// Lower-case engine id without a slash ("formant").
    virtual std::string id() const = 0;

    /// The engine's voices in its own order, fixed at construction.
    virtual const std::vector<Voice>& voices() const = 0;

    /// Renders `phones` (ascending `start`, positions at `sampleRate`) with the
    /// voice `voiceId`, which may name no voice of this engine. Const and
    /// stateless between calls: several threads call it at once on one engine.
    /// Noise is seeded from `seed`, so the same input gives the same samples.
    /// No phones give `start` 0 and no samples.
    virtual Rendered render(const std::vector<TimedPhone>& phones, const std::string& voiceId, double sampleRate,
                            int seed) const = 0;
};

} // namespace qo
