/*
 * Speaks timed phones through the process's one eSpeak NG instance and lays the results on a
 * single time axis. The render method groups the phones by word, passes each group to
 * renderEspeakGroup, and lets mix add up the returned pieces. Speech goes through synthesise,
 * which starts the library when needed and then holds speechMutex while espeakSynth runs and the
 * callback fills the shared buffers. Each synthesis overwrites those buffers, so audio and trace
 * are copied out before the lock is released. The data folder has to be set before the first start
 * attempt.
 */
#include "voices/EspeakEngine.h"

#include "voices/EspeakGlue.h"
#include "voices/EspeakTrace.h"
#include "dsp/RenderCancel.h"
#include "voices/SpeechLock.h"

#include <espeak-ng/espeak_ng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qo {

namespace {

// Process-wide eSpeak NG state; read and written only under speechMutex.
struct EspeakState {
    std::string dataPath;
    bool started = false;
    /// The library's sample rate after the one start, or 0.
    int engineRate = 0;
    /// The last value espeak_Initialize gave.
    int glueRate = 0;
    // The capture buffers of the synthesis in progress; the sample buffer
    // grows and lives for the process.
    std::int16_t* samples = nullptr;
    // Both capacity and count are in samples, not bytes. The callback grows the buffer before it
    // copies, so count stays within capacity.
    int capacity = 0;
    int count = 0;
    char trace[kEspeakTraceCapacity] = {};
    int traceLength = 0;
};

EspeakState& espeakState()
{
    static EspeakState state;
    return state;
}

// Phoneme events and staying alive when the data is incomplete.
constexpr int kInitOptions = espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_DONT_EXIT;
// UTF-8 text holding phoneme mnemonics between [[ and ]].
constexpr unsigned int kSynthFlags = espeakCHARS_UTF8 | espeakPHONEMES;

} // namespace

int espeakInit(const char* dataPath)
{
    auto& s = espeakState();
    // Only a positive rate counts as started. After a failure glueRate is 0 or below and another
    // call would try the library again; ensureInitialised prevents that with its own started flag.
    if (s.glueRate > 0)
        return s.glueRate;
    s.glueRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, dataPath, kInitOptions);
    if (s.glueRate <= 0)
        return s.glueRate;
    espeak_SetSynthCallback(&espeakSynthCallback);
    return s.glueRate;
}

int espeakSynth(const char* voiceName, const char* text, int rate, int pitch, int range, std::int16_t** samples,
                const char** trace)
{
    auto& s = espeakState();
    if (s.glueRate < 1)
        return -1;
    if (espeak_SetVoiceByName(voiceName) != EE_OK)
        return -2;
    // The final 0 makes each value absolute instead of an offset from the current one. A range of
    // 0 speaks in monotone.
    espeak_SetParameter(espeakRATE, rate, 0);
    espeak_SetParameter(espeakPITCH, pitch, 0);
    espeak_SetParameter(espeakRANGE, range, 0);
    espeak_SetParameter(espeakVOLUME, 100, 0);
    // Has to come before espeak_Synth: in synchronous mode the callback runs inside that call and
    // appends to whatever the capture holds.
    espeakResetCapture();
#ifdef QO_HAVE_ESPEAK_RAND_SEED
    // Same input, same audio, where the library lets its generator be seeded.
    // Without it the generator is left alone: seeding the C library's own
    // would change the host's random state.
    espeak_ng_SetRandSeed(1);
#endif
    if (espeak_Synth(text, std::strlen(text) + 1, 0, POS_CHARACTER, 0, kSynthFlags, nullptr, nullptr) != EE_OK)
        return -3;
    espeak_Synchronize();
    *samples = s.samples;
    *trace = s.trace;
    return s.count;
}

int espeakSynthCallback(short* wav, int numSamples, espeak_EVENT* events)
{
    auto& s = espeakState();
    if (wav != nullptr && numSamples >= 1) {
        // Growing to twice the needed size keeps reallocations rare. With 1000 samples held, 500
        // arriving and room for 1200, the new capacity is 3000.
        if (s.count + numSamples > s.capacity) {
            const int capacity = 2 * (s.count + numSamples);
            auto* grown = static_cast<std::int16_t*>(
                std::realloc(s.samples, static_cast<std::size_t>(capacity) * sizeof(std::int16_t)));
            // A failed realloc leaves the old block valid, and s.samples still points to it.
            if (grown == nullptr)
                return 1;
            s.samples = grown;
            s.capacity = capacity;
        }
        std::memcpy(s.samples + s.count, wav, static_cast<std::size_t>(numSamples) * sizeof(std::int16_t));
        s.count += numSamples;
    }
    if (events != nullptr) {
        for (const espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
            if (e->type != espeakEVENT_PHONEME || s.traceLength >= kEspeakTraceStop)
                continue;
            // The library's name field is 8 bytes and may fill them all without a terminator; the
            // ninth, zeroed byte supplies it.
            char name[9] = {};
            std::memcpy(name, e->id.string, 8);
            const int written = std::snprintf(s.trace + s.traceLength,
                                              static_cast<std::size_t>(kEspeakTraceCapacity - s.traceLength),
                                              "%s %d\n", name, e->sample);
            // snprintf returns the length it wanted to write, which can exceed the room left. The
            // cap keeps traceLength on the terminator at most.
            if (written > 0)
                s.traceLength = std::min(s.traceLength + written, kEspeakTraceCapacity - 1);
        }
    }
    return 0;
}

void espeakResetCapture()
{
    auto& s = espeakState();
    s.count = 0;
    s.traceLength = 0;
    s.trace[0] = '\0';
}

// Hands out pointers into the shared state, not copies, so they hold only until the next synthesis
// changes the buffers.
EspeakCapture espeakCapture()
{
    const auto& s = espeakState();
    return {s.samples, s.count, s.trace, s.traceLength};
}

bool espeakStartAttempted()
{
    std::lock_guard<std::mutex> lock(speechMutex);
    return espeakState().started;
}

EspeakEngine::EspeakEngine()
    : presets(espeakPresets())
{
    voiceList.reserve(presets.size());
    for (const auto& p : presets)
        voiceList.push_back(Voice{"espeak/" + p.id, p.name, "ESPEAK NG", p.description, p.homeNote});
}

void EspeakEngine::setDataPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(speechMutex);
    auto& s = espeakState();
    // A folder given after the start attempt is ignored, even if that attempt found no folder and
    // never called the library.
    if (!s.started)
        s.dataPath = path;
}

std::string EspeakEngine::dataPath()
{
    std::lock_guard<std::mutex> lock(speechMutex);
    return espeakState().dataPath;
}

int EspeakEngine::ensureInitialised()
{
    std::lock_guard<std::mutex> lock(speechMutex);
    auto& s = espeakState();
    if (!s.started) {
        // One attempt per process, whether or not it succeeds.
        s.started = true;
        if (!s.dataPath.empty())
            s.engineRate = std::max(espeakInit(s.dataPath.c_str()), 0);
    }
    return s.engineRate;
}

std::optional<EspeakSynthesis> EspeakEngine::synthesise(const std::string& voiceName, const std::string& text,
                                                        int rate, int pitch, int range)
{
    // Must run before the lock below is taken: ensureInitialised locks speechMutex itself, and a
    // std::mutex cannot be locked twice by one thread.
    if (ensureInitialised() <= 0)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(speechMutex);
    std::int16_t* samples = nullptr;
    const char* trace = nullptr;
    const int n = espeakSynth(voiceName.c_str(), text.c_str(), rate, pitch, range, &samples, &trace);
    // Covers the negative error codes of espeakSynth as well as a synthesis that gave no samples.
    if (n <= 0 || samples == nullptr)
        return std::nullopt;
    // Copied before the lock goes: the next synthesis reuses the buffers.
    return EspeakSynthesis{pcm16ToFloat(samples, n), trace != nullptr ? std::string(trace) : std::string()};
}

int EspeakEngine::pitchFor(double f0, int homeNote)
{
    // Rounds to the nearest whole semitone before scaling. On a home note of 45, 130.81 Hz is note
    // 48 and gives 50 + 4 * 3 = 62; thirteen semitones above home would give 102 and is held at
    // 99.
    const double note = std::floor(12.0 * std::log(playablePitch(f0) / 440.0) / std::log(2.0) + 69.0 + 0.5);
    return static_cast<int>(std::clamp(50.0 + 4.0 * (note - homeNote), 0.0, 99.0));
}

const EspeakPreset& EspeakEngine::presetFor(const std::string& voiceId) const
{
    for (const auto& p : presets)
        if (voiceId == id() + "/" + p.id)
            return p;
    // An unknown voice id falls back to the first preset, so the preset list must not be empty.
    return presets.front();
}

std::vector<std::vector<TimedPhone>> EspeakEngine::wordGroups(const std::vector<TimedPhone>& phones)
{
    std::vector<std::vector<TimedPhone>> groups;
    std::vector<std::int32_t> words;
    for (const auto& p : phones) {
        // words and groups grow in step, so an index into one serves the other. Phones of one word
        // are gathered even when another word's phones lie between them.
        const auto it = std::find(words.begin(), words.end(), p.word);
        if (it == words.end()) {
            words.push_back(p.word);
            groups.push_back({p});
        } else {
            groups[static_cast<std::size_t>(it - words.begin())].push_back(p);
        }
    }
    return groups;
}

Rendered EspeakEngine::mix(const std::vector<Rendered>& pieces)
{
    if (pieces.empty())
        return {};
    std::int64_t start = pieces.front().start;
    std::int64_t end = start;
    for (const auto& p : pieces) {
        start = std::min(start, p.start);
        end = std::max(end, p.start + static_cast<std::int64_t>(p.samples.size()));
    }
    Rendered out;
    out.start = start;
    out.samples.assign(static_cast<std::size_t>(end - start), 0.0f);
    for (const auto& p : pieces) {
        // Overlapping pieces are summed without scaling. Pieces at 100 (50 samples) and 120 (60
        // samples) give 80 samples from 100, with the second added from index 20.
        float* dst = out.samples.data() + (p.start - start);
        for (std::size_t i = 0; i < p.samples.size(); ++i)
            dst[i] += p.samples[i];
    }
    return out;
}

Rendered EspeakEngine::render(const std::vector<TimedPhone>& phones, const std::string& voiceId, double sampleRate,
                              int) const
{
    if (phones.empty())
        return {};
    const EspeakPreset& preset = presetFor(voiceId);
    // The first phone's pitch serves the whole list; pitch changes on later phones are not
    // followed.
    const int pitch = pitchFor(phones.front().f0, preset.homeNote);
    const std::string voiceName = "en-us+" + preset.id;

    std::vector<Rendered> pieces;
    for (const auto& group : wordGroups(phones)) {
        if (renderCancelled())
            return {phones.front().start, {}};
        auto own = renderEspeakGroup(group, voiceName, pitch, sampleRate);
        for (auto& piece : own)
            pieces.push_back(std::move(piece));
    }
    if (pieces.empty())
        return {phones.front().start, {}};
    return mix(pieces);
}

} // namespace qo
