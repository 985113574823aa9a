#pragma once
// The "retro" voice engine: a Klatt-style cascade/parallel formant
// synthesiser driven by the shared phone-to-frame timeline, with eighteen
// voices that shape the tract, the source and, for some, sing a melodic
// pattern over the line.

#include "voices/RetroTimeline.h"
#include "voices/VoiceEngine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qo::retro {

/// The eighteen retro voices in their fixed order, "desktop" first.
const std::vector<VoicePreset>& retroPresets();

/// The nine amplitudes of a frame, in the order the synthesiser ramps them.
enum class KlattAmp : int { AV, AH, AF, A2, A3, A4, A5, A6, AB };

/// Linear gain of an amplitude in dB: 60 dB is unit gain before the
/// amplitude's own scale, 0 dB or less is exactly silent.
double klattGain(KlattAmp amp, double dB) noexcept;

/// A fresh Klatt synthesiser at rest.
std::unique_ptr<FrameSynth> newKlattSynth(double flutter, double vibratoRate, double vibratoDepth,
                                          double startSeconds, std::uint32_t seed);

/// The factory the retro engine hands the timeline; it holds `seed` and
/// `preset` by reference, so both must outlive the render.
SynthFactory makeKlattSynth(const int& seed, const VoicePreset& preset);

} // namespace qo::retro

namespace qo {

class RetroEngine final : public VoiceEngine {
public:
    RetroEngine();

    std::string id() const override { return "retro"; }
    const std::vector<Voice>& voices() const override { return voiceList; }
    Rendered render(const std::vector<TimedPhone>& phones, const std::string& voiceId, double sampleRate,
                    int seed) const override;

    /// The preset a voice id asks for: the part after the first '/' (or the
    /// whole id) by name, else the first preset.
    static const retro::VoicePreset& presetFor(const std::string& voiceId);

private:
    std::vector<Voice> voiceList;
};

} // namespace qo
