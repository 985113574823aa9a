#pragma once
// Saved states of songs of every size, made as the plug-in makes them: a
// song tree with its lyrics, its line records and its key memory, written
// by the framework's XML writer into its state wrapper. For the processor's
// tests and benchmarks of loading big songs.

#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"
#include "render/plan/Flows.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace qotest {

/// What a song is made of.
struct SongShape {
    int lines = 0;
    /// The text of line i (non-blank).
    std::function<std::string(int)> lineText;
    /// Every line with the longest flow id, 64 bars, and a lock, note,
    /// stutter and hold on each of 16 syllables at the far end of their
    /// ranges.
    bool everyLineSetting = false;
    /// Remembered keys, up to the memory's 512.
    int memoryNotes = 0;
};

/// `unit` written `times` times over.
inline std::string repeatedText(std::string_view unit, int times)
{
    std::string text;
    text.reserve(unit.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

inline juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

/// The song tree of that shape, with its line records.
inline juce::ValueTree songTree(const SongShape& shape)
{
    namespace ids = qo::song::ids;
    auto tree = qo::song::create();
    std::string lyrics;
    for (int i = 0; i < shape.lines; ++i)
        lyrics += (i > 0 ? "\n" : "") + shape.lineText(i);
    tree.setProperty(ids::lyrics, utf8(lyrics), nullptr);
    qo::song::syncLines(tree);

    if (shape.everyLineSetting) {
        std::string longestFlow;
        for (const auto& flow : qo::flowPresets())
            if (flow.id.size() > longestFlow.size())
                longestFlow = flow.id;
        std::map<int, int> locks, notes, stutters, holds;
        for (int s = 0; s < 16; ++s) {
            locks[s] = -1000 - s;
            notes[s] = -127;
            stutters[s] = 16;
            holds[s] = 1000 + s;
        }
        auto records = tree.getChildWithName(ids::Lines);
        for (int i = 0; i < records.getNumChildren(); ++i) {
            auto line = records.getChild(i);
            line.setProperty(ids::lineFlow, juce::String(longestFlow), nullptr);
            line.setProperty(ids::bars, 64, nullptr);
            line.setProperty(ids::locks, qo::song::formatIntMap(locks), nullptr);
            line.setProperty(ids::notes, qo::song::formatIntMap(notes), nullptr);
            line.setProperty(ids::stutters, qo::song::formatIntMap(stutters), nullptr);
            line.setProperty(ids::holds, qo::song::formatIntMap(holds), nullptr);
        }
    }
    auto memory = tree.getChildWithName(ids::Memory);
    for (int i = 0; i < shape.memoryNotes; ++i) {
        juce::ValueTree n(ids::Note);
        n.setProperty(ids::key, 127, nullptr);
        n.setProperty(ids::start, 100000.0 + i / 3.0, nullptr);
        n.setProperty(ids::end, 100000.5 + i / 7.0, nullptr);
        memory.appendChild(n, nullptr);
    }
    return tree;
}

/// A tree's state blob, as the processor writes one.
inline juce::MemoryBlock stateOf(const juce::ValueTree& tree)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), blob);
    return blob;
}

inline juce::MemoryBlock songState(const SongShape& shape) { return stateOf(songTree(shape)); }

/// A long line of a real song: 60-odd characters with apostrophes.
inline std::string sungLine(int i)
{
    return "Don't you stop the machine, I'm singin' every word on the beat " + std::to_string(i);
}

/// Songs of sung lines with every line setting and a full key memory.
inline SongShape fullSong(int lines)
{
    return { lines, sungLine, true, PluginProcessor::kMemorySize };
}

/// The largest song a user can sensibly make: 10,000 such lines (6.8 MB).
inline SongShape largestSensibleSong() { return fullSong(10000); }

/// The most characters a line of a song at the line bound can have, so
/// that its lines and their line feeds fill the lyrics box: 19.
inline constexpr int kCharactersPerLineAtTheBound = qo::song::kMaxLyricsCharacters / qo::song::kMaxSongLines - 1;

/// The largest song the plug-in holds: as many lines as a song may have,
/// each a numbered sung line cut to fill the lyrics box, with every line
/// setting and a full key memory.
inline SongShape songAtTheLineBound()
{
    return { qo::song::kMaxSongLines,
             [](int i) {
                 return (std::to_string(i) + " don't you stop the machine").substr(0, kCharactersPerLineAtTheBound);
             },
             true, PluginProcessor::kMemorySize };
}

/// 128 lines of 1,000 CJK characters (a 2 MB state: every character is
/// written as a numeric reference).
inline SongShape cjkSong()
{
    return { 128,
             [](int i) {
                 std::string line;
                 for (int c = 0; c < 1000; ++c) {
                     const char32_t code = 0x4E00 + static_cast<char32_t>((i * 1000 + c) % 0x5000);
                     line += static_cast<char>(0xE0 | (code >> 12));
                     line += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                     line += static_cast<char>(0x80 | (code & 0x3F));
                 }
                 return line;
             },
             false, 0 };
}

/// The song that writes the largest state the lyrics box can give: as many
/// characters as it holds, each written as the longest numeric reference
/// (U+10FFFF), in as many lines as a song may have, with every line setting
/// and a full key memory.
inline SongShape widestSong()
{
    return { qo::song::kMaxSongLines,
             [](int) {
                 std::string line;
                 for (int c = 0; c < kCharactersPerLineAtTheBound; ++c)
                     line += "\xF4\x8F\xBF\xBF";
                 return line;
             },
             true, PluginProcessor::kMemorySize };
}

} // namespace qotest
