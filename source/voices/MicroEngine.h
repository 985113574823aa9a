#pragma once
// The "micro" voice engine, after the speech software of early home
// computers: three tones at the first three formants, restarted at every
// pitch pulse, held in steps and quantised to 4 or 8 bits, with one-bit
// noise for the hiss. It shares the phone-to-frame timeline of the retro
// voices; only the sound made from each frame differs.

#include "voices/RetroTimeline.h"
#include "voices/VoiceEngine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qo {

struct MicroPreset {
    /// The voice's own id, after "micro/".
    std::string id;
    std::string name;
    std::string description;
    std::int32_t homeNote = 48;
    /// Factor on the first formant.
    double f1Scale = 1.0;
    /// Factor on the higher formants, the first three bandwidths and the nasal pair.
    double formantScale = 1.0;
    /// Bit depth of levels and output: 4 or 8.
    std::int32_t bits = 4;
    /// Held steps per second; a pitch period holds about stepRate / f0 of them.
    double stepRate = 7350.0;
};

/// The five micro voices in their fixed order, "home" first.
const std::vector<MicroPreset>& microPresets();

class MicroEngine final : public VoiceEngine {
public:
    MicroEngine();

    std::string id() const override { return "micro"; }
    const std::vector<Voice>& voices() const override { return voiceList; }
    Rendered render(const std::vector<TimedPhone>& phones, const std::string& voiceId, double sampleRate,
                    int seed) const override;

    /// The preset a voice id asks for: the part after the first '/' (or the
    /// whole id) by name, else the first preset.
    const MicroPreset& presetFor(const std::string& voiceId) const;

    /// The timeline's preset for a micro voice: its formant scaling, and
    /// nothing else of the retro voices' shaping.
    static retro::VoicePreset timelinePreset(const MicroPreset& preset);

private:
    std::vector<MicroPreset> presets;
    std::vector<Voice> voiceList;
};

} // namespace qo

namespace qo::retro {

/// Held steps in one pitch period: stepRate / pitch rounded, at least 2. A
/// pitch that is not finite, or below the lowest note, counts as the lowest
/// note, so the count is always defined.
std::int32_t microStepsPerPeriod(double stepRate, double pitch) noexcept;

/// The pitch a period actually runs at: `pitch`, or the lowest note where
/// `pitch` is not finite or lies below it.
double microPeriodPitch(double pitch) noexcept;

/// A fresh micro synthesiser at rest; bits is 4 or 8.
std::unique_ptr<FrameSynth> newMicroSynth(std::uint32_t seed, std::uint32_t bits, double stepRate);

} // namespace qo::retro
