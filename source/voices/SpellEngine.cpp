/*
 * Chains the stages of a render: reference speech, resampling, span planning, coding and
 * synthesis. The flattened phones go to the reference engine alone; planning uses the original
 * ones, which is how the real pitch reaches the synthesiser. The output keeps the reference's
 * start.
 */
#include "voices/SpellEngine.h"

#include "dsp/Dsp.h"
#include "dsp/RenderCancel.h"
#include "voices/SpellEncoder.h"
#include "voices/SpellPlan.h"
#include "voices/SpellSynth.h"

#include <utility>

namespace qo {

namespace {

constexpr int kChipRate = 8000;
/// The reference speaks on one pitch, so the measured filters carry no
/// melody of their own; the chip's pitch comes from the timed phones.
constexpr double kReferencePitch = 100.0;

} // namespace

SpellEngine::SpellEngine(std::shared_ptr<const VoiceEngine> referenceEngine, std::string voice)
    : reference(std::move(referenceEngine)), referenceVoice(std::move(voice))
{
    voiceList.push_back(Voice{"chip/speller", "SPELLER", "LPC CHIP",
                              "A talking spelling toy of 1978: ten poles at 8 kHz, the chirp, 8 bits", 43});
}

Rendered SpellEngine::render(const std::vector<TimedPhone>& phones, const std::string&, double sampleRate,
                             int seed) const
{
    if (phones.empty())
        return {};
    std::vector<TimedPhone> flat = phones;
    for (auto& p : flat)
        p.f0 = kReferencePitch;
    Rendered ref = reference->render(flat, referenceVoice, sampleRate, seed);
    // An empty or abandoned render still reports the reference's start.
    if (ref.samples.empty() || renderCancelled())
        return {ref.start, {}};

    const auto low = dsp::resample(ref.samples, static_cast<int>(sampleRate), kChipRate);
    const auto n = static_cast<std::int32_t>(ref.samples.size());
    // Spans are measured in output samples from ref.start, not in samples of the 8000 Hz signal;
    // the ratio handed to the encoder converts them.
    const auto spans = planSpellSpans(phones, ref.start, sampleRate, n);
    const SpellCodebook& codebook = spellCodebook();
    const auto frames = encodeSpellFrames(low, kChipRate / sampleRate, spans, codebook);
    // An abandoned encoding comes back as an empty frame list, so this check must precede the
    // synthesis.
    if (renderCancelled())
        return {ref.start, {}};

    SpellSynth synth;
    synth.codebook = &codebook;
    synth.noise = spellNoiseRegister(seed);
    Rendered out;
    out.start = ref.start;
    synthesiseSpellFrames(synth, out.samples, frames, n, sampleRate);
    return out;
}

} // namespace qo
