#pragma once
// The "formant" voice engine: speaks timed phones with the formant
// synthesiser, one parameter target every 240 samples, gliding between
// targets; some voices then coarsen the take with a sample-and-hold and a
// bit-depth reduction.

#include "voices/FormantSynth.h"
#include "voices/VoiceEngine.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qo {

struct FormantPreset {
    /// The voice's own id, after "formant/".
    std::string id;
    std::string name;
    std::string description;
    FormantSource source = FormantSource::Glottal;
    /// Multiplies every formant frequency (F4 is 3400 Hz times it).
    double formantScale = 1.0;
    /// Longest glide between neighbouring phones at a phone's edge; 0 turns glides off.
    double glideMs = 35.0;
    /// Above 0: a new target only every holdMs (whole frames), held without gliding.
    double holdMs = 0.0;
    /// Above 0: the finished take is sampled and held at this rate in Hz.
    std::int32_t sampleHoldRate = 0;
    /// Above 0: the finished take is quantised to this many bits, relative to its peak.
    std::int32_t bits = 0;
    /// Aspiration noise level during vowels.
    double breath = 0.03;
    std::int32_t homeNote = 48;
};

/// The five formant voices in their fixed order, "unit1" first.
const std::vector<FormantPreset>& formantPresets();

/// Working record of one render call.
struct FormantContext {
    const std::vector<TimedPhone>* phones = nullptr;
    const FormantPreset* preset = nullptr;
    double sampleRate = 0.0;
    double glideSamples = 0.0;
    double formantScale = 1.0;
};

class FormantEngine final : public VoiceEngine {
public:
    /// Samples per parameter target.
    static constexpr int kFrameLength = 240;
    /// Frames rendered between two questions whether the render was abandoned.
    static constexpr std::int64_t kCancelCheckFrames = 32;
    /// Pitch used where a phone's pitch is zero, negative or not finite.
    static constexpr double kLowestPitchHz = qo::kLowestPitchHz;

    FormantEngine();

    std::string id() const override { return "formant"; }
    const std::vector<Voice>& voices() const override { return voiceList; }
    Rendered render(const std::vector<TimedPhone>& phones, const std::string& voiceId, double sampleRate,
                    int seed) const override;

private:
    friend class FormantEngineTestAccess;

    const FormantPreset& presetFor(const std::string& voiceId) const;
    static FormantContext makeContext(const std::vector<TimedPhone>& phones, const FormantPreset& preset,
                                      double sampleRate);
    static int phoneAt(const FormantContext& ctx, std::int64_t position);
    static void targetAt(const FormantContext& ctx, std::int64_t position, FormantFrame& frame);
    static void formantsAt(const FormantContext& ctx, const TimedPhone& phone, const FormantTarget& target,
                           const TimedPhone* prev, const TimedPhone* next, std::int64_t position,
                           FormantFrame& frame);
    static std::array<double, 3> boundaryFormants(const TimedPhone& a, const TimedPhone& b);

    std::vector<FormantPreset> presets;
    std::vector<Voice> voiceList;
};

} // namespace qo
