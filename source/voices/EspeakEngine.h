#pragma once
// The "espeak" voice engine: eSpeak NG voice variants on the US English
// voice. eSpeak NG cannot be told how long each phone lasts, so each word is
// spoken at the library's own pace and then cut syllable by syllable, every
// vowel fitted to its timed phone and placed on its timed start.

#include "voices/VoiceEngine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qo {

struct EspeakPreset {
    /// The eSpeak NG variant name; also the voice's own id.
    std::string id;
    std::string name;
    std::string description;
    std::int32_t homeNote = 45;
};

/// The 19 variants in their fixed order, "robosoft" first.
const std::vector<EspeakPreset>& espeakPresets();

/// One successful synthesis.
struct EspeakSynthesis {
    /// The speech at the library's sample rate.
    std::vector<float> samples;
    /// One line per phoneme event: mnemonic, blank, sample position at the
    /// library's rate, line feed.
    std::string trace;
};

class EspeakEngine final : public VoiceEngine {
public:
    /// Builds the voice list only; the library starts at the first synthesis.
    EspeakEngine();

    /// Stores the data folder for the library's one-time start, unless the
    /// library has started already. The folder's existence is not checked.
    static void setDataPath(const std::string& path);

    /// The stored data folder (empty when none was given).
    static std::string dataPath();

    /// Starts the library once per process, with the stored data folder; no
    /// folder then means no start. Gives the library's sample rate, or 0 when
    /// it did not start.
    static int ensureInitialised();

    /// Speaks `text` (phoneme input) with the named voice; nothing when the
    /// library is not started, the voice is not found, the text is refused or
    /// no sound came out.
    static std::optional<EspeakSynthesis> synthesise(const std::string& voiceName, const std::string& text, int rate,
                                                     int pitch, int range);

    /// eSpeak's pitch parameter for a line whose first phone sings at `f0`
    /// on a voice that sits on `homeNote`: 50 on the home note, 4 a semitone,
    /// held within 0 to 99.
    static int pitchFor(double f0, int homeNote);

    std::string id() const override { return "espeak"; }
    const std::vector<Voice>& voices() const override { return voiceList; }
    /// One synthesis per word; the pieces mix on the phones' time axis.
    /// Ignores the seed: eSpeak NG keeps its own generator.
    Rendered render(const std::vector<TimedPhone>& phones, const std::string& voiceId, double sampleRate,
                    int seed) const override;

    /// The phones grouped by word, groups in order of first appearance.
    static std::vector<std::vector<TimedPhone>> wordGroups(const std::vector<TimedPhone>& phones);

    /// Adds the pieces up on one time axis; nothing for no pieces.
    static Rendered mix(const std::vector<Rendered>& pieces);

private:
    const EspeakPreset& presetFor(const std::string& voiceId) const;

    std::vector<EspeakPreset> presets;
    std::vector<Voice> voiceList;
};

} // namespace qo
