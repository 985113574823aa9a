#pragma once
// The "flite" voice engine: the cmu_us_kal diphone voice of CMU Flite,
// speaking the given phones for exactly the given durations and pitches.
// Flite is asked to plan nothing: the voice's duration and F0 model
// functions are replaced by ones that read the timing handed over.

#include "voices/VoiceEngine.h"

#include <cstdint>
#include <string>
#include <vector>

struct cst_utterance_struct;

namespace qo {

/// One segment handed to Flite.
struct FliteSegment {
    /// Lower-case ARPAbet name ("aa" to "zh"), or "pau" for silence.
    std::string phone;
    float seconds = 0.0f;
    double f0 = 0.0;

    friend bool operator==(const FliteSegment&, const FliteSegment&) = default;
};

/// Builds the voice on first use; the caller holds speechMutex. Gives the
/// voice's sample rate, or -1 when no voice can be built.
int fliteVoice();

/// Speaks `phones` (blank-separated segment names) with one duration in
/// seconds and one pitch in Hz per segment; the caller holds speechMutex.
/// Gives the sample count and a malloc'ed buffer in *samples (freed by the
/// caller) when positive, 0 for no or an empty wave, -1 on failure.
int fliteSynthPhones(const char* phones, const float* durations, const float* pitches, int count,
                     std::int16_t** samples);

/// The replaced model functions: segment ends from the handed-over
/// durations, and a flat pitch pinned 1 ms inside both ends of each segment.
cst_utterance_struct* fliteDurationModel(cst_utterance_struct* utterance);
cst_utterance_struct* fliteF0Model(cst_utterance_struct* utterance);

/// The segments for `phones` (not empty) at `sampleRate`: a tenth of a second
/// of pause either side, a pause for every gap of more than a millisecond,
/// and no phone shorter than 12 ms.
std::vector<FliteSegment> fliteSegments(const std::vector<TimedPhone>& phones, double sampleRate);

class FliteEngine final : public VoiceEngine {
public:
    /// Builds the voice list only; the library is set up on the first render.
    FliteEngine();

    std::string id() const override { return "flite"; }
    const std::vector<Voice>& voices() const override { return voiceList; }
    /// Sample 0 lies a tenth of a second before the first phone: the leading
    /// pause Flite speaks. Ignores the voice id (one voice) and the seed.
    Rendered render(const std::vector<TimedPhone>& phones, const std::string& voiceId, double sampleRate,
                    int seed) const override;

private:
    std::vector<Voice> voiceList;
};

} // namespace qo
