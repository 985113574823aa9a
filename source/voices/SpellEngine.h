#pragma once
// The "chip" voice engine: a talking toy's LPC speech chip. A reference
// engine speaks the line on a flat pitch; the rendering is brought down to
// 8000 Hz, measured frame by frame as the chip's parameters and played back
// through the chip's lattice at the phones' own pitch.

#include "voices/VoiceEngine.h"

#include <memory>
#include <string>
#include <vector>

namespace qo {

class SpellEngine final : public VoiceEngine {
public:
    /// `reference` speaks the reference rendering with `referenceVoice`;
    /// nothing is called here.
    SpellEngine(std::shared_ptr<const VoiceEngine> reference, std::string referenceVoice);

    std::string id() const override { return "chip"; }
    const std::vector<Voice>& voices() const override { return voiceList; }
    /// The reference rendering's start and length; every voice id renders the
    /// one voice. The seed starts the noise register (its low 12 bits).
    Rendered render(const std::vector<TimedPhone>& phones, const std::string& voiceId, double sampleRate,
                    int seed) const override;

    const VoiceEngine& referenceEngine() const { return *reference; }

private:
    std::shared_ptr<const VoiceEngine> reference;
    std::string referenceVoice;
    std::vector<Voice> voiceList;
};

} // namespace qo
