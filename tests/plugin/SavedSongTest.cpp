// Every song the plug-in saves loads back as the same song: text as users
// type and paste it, surrogates and control characters included.
#include "ProcessorFixture.h"
#include "../state/StateFixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

void load(PluginProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

std::string textOf(const juce::MemoryBlock& blob)
{
    return std::string(static_cast<const char*>(blob.getData()) + 8, blob.getSize() - 9);
}

class SurrogateSongs : public ::testing::TestWithParam<SurrogateSong> {};

// The earlier release wrote these and loaded them back; they load again as
// the same text, and save to the same references.
TEST_P(SurrogateSongs, LoadAndSaveBackAsWritten)
{
    const auto words = GetParam().words.toStdString();
    PluginProcessor p;
    load(p, wrapText(songStateWith(GetParam().words)));
    EXPECT_EQ(p.getSong()[ids::title].toString().toStdString(), words);
    EXPECT_EQ(p.getSong()[ids::lyrics].toString().toStdString(), "first line\n" + words);
    EXPECT_EQ(qo::song::readLine(p.getSong(), 1).text, words);
    ASSERT_EQ(qo::song::readLine(p.getSong(), 1).bars, 2);

    const auto saved = saveState(p);
    EXPECT_NE(textOf(saved).find("title=\"" + GetParam().written + "\""), std::string::npos);
    PluginProcessor again;
    load(again, saved);
    EXPECT_EQ(again.getSong()[ids::title].toString().toStdString(), words);
    EXPECT_EQ(saveState(again), saved);
}

INSTANTIATE_TEST_SUITE_P(Blobs, SurrogateSongs, ::testing::ValuesIn(surrogateSongs()),
                         [](const ::testing::TestParamInfo<SurrogateSong>& info) { return std::string(info.param.name); });

/// One character of the kinds a host's text input can hand over, one at a
/// time: lone surrogates of both kinds, controls, the two non-characters at
/// the end of the basic plane, private use, anything up to U+10FFFF, and the
/// characters the writer escapes.
juce::juce_wchar anyCharacter(std::mt19937& random)
{
    const auto in = [&random](std::uint32_t lo, std::uint32_t hi) {
        return static_cast<juce::juce_wchar>(std::uniform_int_distribution<std::uint32_t>(lo, hi)(random));
    };
    switch (random() % 9) {
    case 0: return in(0xD800, 0xDBFF);
    case 1: return in(0xDC00, 0xDFFF);
    case 2: return in(1, 0x1F);
    case 3: return in(0x7F, 0x9F);
    case 4: return in(0xFFFE, 0xFFFF);
    case 5: return random() % 2 == 0 ? in(0xE000, 0xF8FF) : in(0xF0000, 0x10FFFF);
    case 6: return in(1, 0x10FFFF);
    case 7: return static_cast<juce::juce_wchar>("&<>\"' \n\r\t;#"[random() % 12]);
    default: return in(0x20, 0x7E);
    }
}

/// Text built one character at a time, with surrogate pairs put in both
/// ways round beside the single characters.
juce::String anyText(std::mt19937& random, int length)
{
    juce::String text;
    for (int i = 0; i < length; ++i) {
        if (random() % 8 == 0) {
            const auto high = static_cast<juce::juce_wchar>(0xD800 + random() % 0x400);
            const auto low = static_cast<juce::juce_wchar>(0xDC00 + random() % 0x400);
            text += random() % 2 == 0 ? high : low;
            text += random() % 2 == 0 ? low : high;
        } else {
            text += anyCharacter(random);
        }
    }
    return text;
}

// Songs whose lyrics, title and line texts hold any characters a user can
// type or paste: what the processor saves, a fresh processor loads as the
// same song.
TEST(SavedSong, TextOfAnyCharactersLoadsBackAsTheSameSong)
{
    std::mt19937 random(34);
    for (int song = 0; song < 150; ++song) {
        PluginProcessor p;
        const auto title = anyText(random, 1 + static_cast<int>(random() % 24));
        juce::String lyrics;
        const int lines = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < lines; ++i)
            lyrics += (i > 0 ? "\n" : "") + anyText(random, 1 + static_cast<int>(random() % 40));
        p.getSong().setProperty(ids::title, title, nullptr);
        p.getSong().setProperty(ids::lyrics, lyrics, nullptr);
        const int lineCount = p.getSong().getChildWithName(ids::Lines).getNumChildren();
        for (int i = 0; i < lineCount; ++i) {
            auto record = qo::song::readLine(p.getSong(), i);
            record.bars = 1 + i;
            qo::song::writeLine(p.getSong(), i, record);
        }
        const auto saved = saveState(p);

        PluginProcessor loaded;
        load(loaded, saved);
        SCOPED_TRACE("song " + std::to_string(song) + ": " + textOf(saved));
        ASSERT_EQ(loaded.getSong()[ids::title].toString().toStdString(), title.toStdString());
        ASSERT_EQ(loaded.getSong()[ids::lyrics].toString().toStdString(), lyrics.toStdString());
        ASSERT_EQ(loaded.getSong().getChildWithName(ids::Lines).getNumChildren(), lineCount);
        for (int i = 0; i < lineCount; ++i) {
            const auto line = qo::song::readLine(loaded.getSong(), i);
            ASSERT_EQ(line.text, qo::song::readLine(p.getSong(), i).text);
            ASSERT_EQ(line.bars, 1 + i);
        }
        ASSERT_EQ(saveState(loaded), saved);
    }
}

} // namespace
