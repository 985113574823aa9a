#pragma once
// One word of timed phones spoken by eSpeak NG and fitted to the phone
// timer's timing: the library reports where each phoneme begins, and each
// syllable is cut at those points, its vowel stretched or shrunk to the
// timed vowel and placed on the vowel's timed start.

#include "voices/VoiceEngine.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qo {

/// One phoneme event of the trace.
struct EspeakEvent {
    /// The mnemonic as the library reported it.
    std::string name;
    /// Start in the resampled audio, in samples at the requested rate.
    std::int32_t position = 0;

    friend bool operator==(const EspeakEvent&, const EspeakEvent&) = default;
};

/// eSpeak NG's mnemonic for every phone, and for the unaccented AH, ER, IY.
const std::map<Ph, std::string>& espeakMnemonics();
const std::map<Ph, std::string>& espeakReducedMnemonics();

/// The phones as mnemonics with a stress mark before each accented vowel:
/// R, OW (accented), B, AH, T give "r'oUb@t".
std::string espeakPhonemes(const std::vector<TimedPhone>& phones);

/// The most phoneme text (between the brackets) one library call is given.
/// eSpeak NG encodes a word given as phonemes into a fixed buffer of 200
/// phoneme codes without checking its length, and a longer word overwrites
/// the library's memory. Every code is read from at least one character of
/// text, so a call of at most 100 characters fills at most half the buffer.
inline constexpr std::size_t kEspeakMaxCallText = 100;

/// The word's phones in the runs that are spoken one library call each: the
/// whole word when its text fits `kEspeakMaxCallText`, otherwise runs of
/// whole syllables, each as long as fits; a syllable too long by itself is
/// cut between phones. The runs keep the phones' order and leave none out.
std::vector<std::vector<TimedPhone>> espeakCalls(const std::vector<TimedPhone>& group);

/// A vowel event: after any leading stress marks, one of "@3aAeEiIoOuUV0".
bool isEspeakVowel(const std::string& name);

/// The trace's events at `scale` output samples per library sample; pauses
/// ("_"), and lines that are not a name and a number, are left out.
std::vector<EspeakEvent> parseEspeakTrace(const std::string& trace, double scale);

/// Cuts the spoken word `audio` (at `sampleRate`, with its `events`) into
/// one piece per syllable fitted to `group`'s timing, or one piece of the
/// whole word when the spoken vowels and the syllables cannot be paired.
std::vector<Rendered> cutEspeakWord(const std::vector<TimedPhone>& group, const std::vector<float>& audio,
                                    const std::vector<EspeakEvent>& events, double sampleRate);

/// Speaks one word with the named voice and fits it to its timing, one
/// library call for each run of `espeakCalls`; each run is cut and placed on
/// its own phones' times, so a long word lands where it would whole. No
/// pieces from a run the library gives no result for.
std::vector<Rendered> renderEspeakGroup(const std::vector<TimedPhone>& group, const std::string& voiceName, int pitch,
                                        double sampleRate);

/// Fades min(size / 4, 96) samples in and out; fewer than 4 samples stay.
std::vector<float> fadeEdges(std::vector<float> samples);

} // namespace qo
