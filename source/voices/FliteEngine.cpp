/*
 * Speaks timed phones through Flite's diphone voice and returns the audio at the caller's rate.
 * Rendering turns the phones into named segments padded with pauses, then passes parallel arrays
 * of durations and pitches to the synthesis wrapper. The wrapper parks those arrays in one
 * process-wide struct, because Flite calls the two model functions back with nothing but the
 * utterance. The duration model has to run before the F0 model, which reads the segment ends the
 * first one stored. speechMutex is held around the library calls, while segments are built and
 * audio is resampled outside it.
 */
#include "voices/FliteEngine.h"

#include "dsp/Dsp.h"
#include "phones/Text.h"
#include "dsp/RenderCancel.h"
#include "voices/SpeechLock.h"

#include <flite/flite.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Exported by libflite_cmu_us_kal, declared in no installed header.
extern "C" cst_voice* register_cmu_us_kal(const char* voxdir);

namespace qo {

namespace {

// Flite's process-wide glue state; read and written only under speechMutex.
struct FliteGlue {
    // Stays null until a registration succeeds, then is kept and reused by later renders.
    cst_voice* voice = nullptr;
    // The timing of the synthesis in progress, for the two model functions.
    const float* durations = nullptr;
    const float* pitches = nullptr;
    // Bounds both arrays. It is 0 outside a synthesis, so the model functions then fall back to
    // the extra-segment values instead of reading through null pointers.
    int count = 0;
};

FliteGlue& glue()
{
    static FliteGlue state;
    return state;
}

// A segment Flite adds beyond those handed over keeps a short, neutral shape.
constexpr float kExtraSegmentSeconds = 0.05f;
constexpr float kExtraSegmentPitch = 100.0f;
// Targets sit this far inside a segment's ends, so each segment holds its own
// flat pitch without gliding into its neighbours.
constexpr float kTargetInset = 0.001f;

int voiceSampleRate(const cst_voice* voice) { return get_param_int(voice->features, "sample_rate", 8000); }

} // namespace

// A failed registration leaves the voice null, so the next call tries again from flite_init.
int fliteVoice()
{
    auto& g = glue();
    if (g.voice == nullptr) {
        flite_init();
        g.voice = register_cmu_us_kal(nullptr);
        if (g.voice == nullptr)
            return -1;
        // These features make Flite call the two functions below in place of its own models. They
        // are set once on the voice, before its first synthesis.
        feat_set(g.voice->features, "duration_model_func", uttfunc_val(&fliteDurationModel));
        feat_set(g.voice->features, "f0_model_func", uttfunc_val(&fliteF0Model));
    }
    return voiceSampleRate(g.voice);
}

int fliteSynthPhones(const char* phones, const float* durations, const float* pitches, int count,
                     std::int16_t** samples)
{
    if (fliteVoice() < 0)
        return -1;
    auto& g = glue();
    if (voiceSampleRate(g.voice) < 0)
        return -1;

    // The arrays are only borrowed for the call below and cleared straight after it, so the glue
    // never points into vectors the caller has since freed.
    g.durations = durations;
    g.pitches = pitches;
    g.count = count;
    cst_utterance* utterance = flite_synth_phones(phones, g.voice);
    g.count = 0;
    g.durations = nullptr;
    g.pitches = nullptr;
    if (utterance == nullptr)
        return -1;

    const cst_wave* wave = utt_wave(utterance);
    // A missing wave or a negative count becomes 0, and *samples is then left untouched.
    const int n = wave != nullptr && wave->samples != nullptr ? std::max(wave->num_samples, 0) : 0;
    if (n > 0) {
        // The wave belongs to the utterance deleted below, so its samples must be copied out
        // first.
        auto* copy = static_cast<std::int16_t*>(std::malloc(static_cast<std::size_t>(n) * sizeof(std::int16_t)));
        if (copy == nullptr) {
            delete_utterance(utterance);
            return -1;
        }
        std::memcpy(copy, wave->samples, static_cast<std::size_t>(n) * sizeof(std::int16_t));
        *samples = copy;
    }
    delete_utterance(utterance);
    return n;
}

// Flite wants end times rather than lengths, so the durations are summed: 0.1, 0.08 and 0.1 s give
// ends of 0.1, 0.18 and 0.28.
cst_utterance* fliteDurationModel(cst_utterance* utterance)
{
    const auto& g = glue();
    float t = 0.0f;
    int i = 0;
    for (cst_item* s = relation_head(utt_relation(utterance, "Segment")); s != nullptr; s = item_next(s), ++i) {
        t += i < g.count ? g.durations[i] : kExtraSegmentSeconds;
        item_set_float(s, "end", t);
    }
    return utterance;
}

cst_utterance* fliteF0Model(cst_utterance* utterance)
{
    const auto& g = glue();
    cst_relation* targets = utt_relation_create(utterance, "Target");
    float previousEnd = 0.0f;
    int i = 0;
    // A segment from 0.1 to 0.18 s at 120 Hz gets targets at 0.101 and 0.179, both 120 Hz.
    for (cst_item* s = relation_head(utt_relation(utterance, "Segment")); s != nullptr; s = item_next(s), ++i) {
        const float end = item_feat_float(s, "end");
        const float f0 = i < g.count ? g.pitches[i] : kExtraSegmentPitch;
        cst_item* first = relation_append(targets, nullptr);
        item_set_float(first, "pos", previousEnd + kTargetInset);
        item_set_float(first, "f0", f0);
        cst_item* second = relation_append(targets, nullptr);
        item_set_float(second, "pos", end - kTargetInset);
        item_set_float(second, "f0", f0);
        previousEnd = end;
    }
    return utterance;
}

// The cursor marks where the speech laid out so far ends, so rounding up one phone does not shift
// the ones after it for good.
std::vector<FliteSegment> fliteSegments(const std::vector<TimedPhone>& phones, double sampleRate)
{
    const auto rate = static_cast<std::int64_t>(sampleRate);
    const std::int64_t lead = rate / 10;
    const std::int64_t gapThreshold = rate / 1000;
    const auto minimumLength = static_cast<std::int64_t>(sampleRate * 0.012);
    auto seconds = [sampleRate](std::int64_t samples) {
        return static_cast<float>(static_cast<double>(samples) / sampleRate);
    };

    std::vector<FliteSegment> segments;
    segments.reserve(phones.size() * 2 + 2);
    segments.push_back({"pau", seconds(lead), phones.front().f0});
    std::int64_t cursor = phones.front().start;
    for (const auto& p : phones) {
        if (p.start > cursor + gapThreshold) {
            segments.push_back({"pau", seconds(p.start - cursor), p.f0});
            cursor = p.start;
        }
        // Measured from the cursor, not from the phone's start: a gap too small for a pause joins
        // the phone, and an overrun is taken from the next one. At 48 kHz the minimum is 576
        // samples, so a phone at 0 to 300 fills 576, and the next, ending at 5000, gets 4424.
        const std::int64_t length = std::max(p.end - cursor, minimumLength);
        segments.push_back({toLower(phoneName(p.ph)), seconds(length), p.f0});
        cursor += length;
    }
    segments.push_back({"pau", seconds(lead), phones.back().f0});
    return segments;
}

FliteEngine::FliteEngine()
{
    voiceList.push_back(Voice{"flite/kal", "KAL", "FLITE", "The diphone voice of 1990s speech software, 8 kHz", 46});
}

Rendered FliteEngine::render(const std::vector<TimedPhone>& phones, const std::string&, double sampleRate, int) const
{
    if (phones.empty())
        return {};
    int fliteRate = 0;
    {
        std::lock_guard<std::mutex> lock(speechMutex);
        fliteRate = std::max(fliteVoice(), 0);
    }
    Rendered out;
    // Set before the early returns below, so a cancelled or failed render still reports its place,
    // with no samples. The offset must match the leading pause made by fliteSegments.
    out.start = phones.front().start - static_cast<std::int64_t>(sampleRate) / 10;
    if (fliteRate == 0 || renderCancelled())
        return out;

    const auto segments = fliteSegments(phones, sampleRate);
    std::string names;
    std::vector<float> durations;
    std::vector<float> pitches;
    durations.reserve(segments.size());
    pitches.reserve(segments.size());
    // Name, duration and pitch are appended together, since the model functions match them to
    // Flite's segments by index alone.
    for (const auto& s : segments) {
        if (!names.empty())
            names += ' ';
        names += s.phone;
        durations.push_back(s.seconds);
        // Flite gives up on the whole process for a pitch of zero or below.
        pitches.push_back(static_cast<float>(playablePitch(s.f0)));
    }

    std::int16_t* buffer = nullptr;
    int n = 0;
    {
        // Held for the whole synthesis because the glue is shared. fliteSynthPhones calls
        // fliteVoice itself, so neither may take this lock.
        std::lock_guard<std::mutex> lock(speechMutex);
        n = fliteSynthPhones(names.c_str(), durations.data(), pitches.data(), static_cast<int>(segments.size()),
                             &buffer);
    }
    if (n <= 0 || buffer == nullptr)
        return out;
    const auto floats = pcm16ToFloat(buffer, n);
    std::free(buffer);
    out.samples = dsp::resample(floats, fliteRate, static_cast<int>(sampleRate));
    return out;
}

} // namespace qo
