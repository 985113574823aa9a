#pragma once
// What the export tests share: an export folder of their own, hand-made
// scores, and reading back the gzip files the exports write.

#include "render/score/Score.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace qotest {

/// Points the temporary folder (and with it the export folder) at a fresh
/// folder for one test, and puts everything back afterwards.
class ScopedTempFolder {
public:
    ScopedTempFolder()
    {
        if (const char* old = std::getenv("TMPDIR"))
            previous = old;
        folder = juce::File::createTempFile("exports");
        folder.createDirectory();
        ::setenv("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedTempFolder()
    {
        if (previous.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", previous.c_str(), 1);
        folder.deleteRecursively(false);
    }
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    juce::File folder;

private:
    std::string previous;
};

/// A take of `bars` bars that sounds `left`/`right` from line sample `from`
/// to `to`, with one syllable over that span on `step`.
inline std::shared_ptr<qo::LineTake> makeTake(std::int32_t bars, std::int32_t pickupSteps, std::int32_t step,
                                              std::int64_t from, std::int64_t to, float left, float right)
{
    auto take = std::make_shared<qo::LineTake>();
    take->bars = bars;
    take->slotsPerBar = 16;
    take->pickupSteps = pickupSteps;
    take->start = from;
    take->firstPhoneStart = from;
    take->lastPhoneEnd = to;
    const auto length = static_cast<std::size_t>(to - from);
    take->channels = { std::vector<float>(length, left), std::vector<float>(length, right) };
    qo::SungSyllable syllable;
    syllable.text = "la";
    syllable.step = step;
    syllable.steps = 1;
    syllable.start = from;
    syllable.vowelStart = from;
    syllable.end = to;
    syllable.phraseEnd = true;
    take->syllables = { syllable };
    take->peak = std::max(std::abs(left), std::abs(right));
    return take;
}

/// A score at `bpm` and `rate` whose lines are the given takes, each line
/// its own stanza, the alternate take the primary one unless given.
inline std::shared_ptr<qo::LineScore> makeScore(double bpm, double rate,
                                                const std::vector<std::shared_ptr<qo::LineTake>>& takes,
                                                const std::vector<std::shared_ptr<qo::LineTake>>& alts = {})
{
    auto score = std::make_shared<qo::LineScore>();
    score->bpm = bpm;
    score->sampleRate = rate;
    for (std::size_t i = 0; i < takes.size(); ++i) {
        qo::ScoreLine line;
        line.text = "line " + std::to_string(i);
        line.stanza = static_cast<std::int32_t>(i);
        line.take = takes[i];
        line.alt = i < alts.size() && alts[i] != nullptr ? alts[i] : takes[i];
        score->lines.push_back(line);
    }
    return score;
}

inline juce::MemoryBlock readBytes(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

inline bool hasGzipMagic(const juce::File& file)
{
    const juce::MemoryBlock bytes = readBytes(file);
    return bytes.getSize() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
}

inline juce::String gunzip(const juce::File& file)
{
    juce::FileInputStream raw(file);
    juce::GZIPDecompressorInputStream gzip(&raw, false, juce::GZIPDecompressorInputStream::gzipFormat);
    juce::MemoryOutputStream text;
    text.writeFromInputStream(gzip, -1);
    return text.toUTF8();
}

/// The files in `folder`, hidden ones included.
inline juce::StringArray fileNamesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
        names.add(entry.getFile().getFileName());
    names.sort(false);
    return names;
}

} // namespace qotest
