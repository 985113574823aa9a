// The lyrics box stops at the song's bound of lyric lines as a text box with
// a maximum length stops at its length: typed and pasted on the open window,
// through its peer, as a user types and pastes.
#include "WindowOnDesktop.h"

#include "phones/Text.h"
#include "plugin/SongTree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ids = qo::song::ids;
using editortest::WindowOnDesktop;

constexpr int kBound = qo::song::kMaxSongLines;

/// Lines "0", "1", … `count` of them, with no final line feed.
juce::String numberedLines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? "\n" : "") + std::to_string(i);
    return juce::String(text);
}

struct LyricsBox : WindowOnDesktop {
    void SetUp() override
    {
        WindowOnDesktop::SetUp();
        click(lyrics());
        ASSERT_TRUE(lyrics().hasKeyboardFocus(true)) << "the window could not take the keyboard";
    }

    /// A song of `count` numbered lines, shown in the box.
    void writeLines(int count)
    {
        processor.getSong().setProperty(ids::lyrics, numberedLines(count), nullptr);
        ASSERT_EQ(lyrics().getText(), lyrics_());
    }

    juce::String lyrics_() { return processor.getSong()[ids::lyrics].toString(); }
    std::size_t lyricLines() { return qo::song::lyricLines(processor.getSong()).size(); }

    void type(char character) { press(juce::KeyPress(character, juce::ModifierKeys(), static_cast<juce::juce_wchar>(character))); }
    void pressReturn() { press(juce::KeyPress(juce::KeyPress::returnKey)); }
    void pasteText(const juce::String& text)
    {
        juce::SystemClipboard::copyTextToClipboard(text);
        press(juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0));
    }
};

TEST_F(LyricsBox, AtTheBoundALineBreakInsideALineDoesNothing)
{
    writeLines(kBound);
    const juce::String full = lyrics_();
    // Inside line "123": its "1" and "23" would become two lines.
    const int inside = full.indexOf("\n123\n") + 2;
    lyrics().setCaretPosition(inside);
    pressReturn();
    EXPECT_TRUE(lyrics_() == full);
    EXPECT_TRUE(lyrics().getText() == full);
    EXPECT_EQ(lyrics().getCaretPosition(), inside);

    // Over a selection inside the line too: the selection stays as it was.
    lyrics().setHighlightedRegion({ inside, inside + 1 });
    pressReturn();
    EXPECT_TRUE(lyrics().getText() == full);
    EXPECT_EQ(lyrics().getHighlightedRegion(), juce::Range<int>(inside, inside + 1));

    // A letter lengthens the line and adds none.
    lyrics().setCaretPosition(inside);
    type('x');
    EXPECT_TRUE(lyrics_() == full.replaceSection(inside, 0, "x"));
    EXPECT_EQ(lyricLines(), static_cast<std::size_t>(kBound));
}

TEST_F(LyricsBox, AtTheBoundABlankLineOpensButNoWordGoesOnIt)
{
    writeLines(kBound);
    const juce::String full = lyrics_();
    lyrics().setCaretPosition(full.length());
    pressReturn();
    EXPECT_TRUE(lyrics_() == full + "\n") << "a blank line is no lyric line";
    type('x');
    type(' ');
    EXPECT_TRUE(lyrics_() == full + "\n ");
    EXPECT_EQ(lyricLines(), static_cast<std::size_t>(kBound));
}

TEST_F(LyricsBox, APasteIsCutAtTheBound)
{
    writeLines(kBound - 5);
    const juce::String before = lyrics_();
    lyrics().setCaretPosition(before.length());
    juce::String pasted;
    for (int i = 0; i < 10; ++i)
        pasted << "\r\nnew " << i;
    pasteText(pasted);
    EXPECT_TRUE(lyrics_() == before + "\nnew 0\nnew 1\nnew 2\nnew 3\nnew 4\n");
    EXPECT_EQ(lyricLines(), static_cast<std::size_t>(kBound));

    // Nothing more fits, and a paste of which nothing fits does nothing.
    const juce::String full = lyrics_();
    pasteText("more");
    EXPECT_TRUE(lyrics_() == full);
}

TEST_F(LyricsBox, APasteAtTheTopIsCutWhereItsLastLineJoinsTheText)
{
    writeLines(kBound - 2);
    const juce::String before = lyrics_();
    lyrics().setCaretPosition(0);
    pasteText("a\nb\nc\nd\n");
    EXPECT_TRUE(lyrics_() == "a\nb\nc" + before);
    EXPECT_EQ(qo::song::lyricLines(processor.getSong())[2], "c0");
    EXPECT_EQ(lyricLines(), static_cast<std::size_t>(kBound));
}

// The box also holds at most so many characters, line feeds included, so
// that whatever fills it saves to a state the plug-in loads back: a paste
// is cut at that length and typing stops there, in few lines as in many.
TEST_F(LyricsBox, APasteIsCutAtTheMostCharactersAndTypingStops)
{
    constexpr int kMost = qo::song::kMaxLyricsCharacters;
    const juce::String start = juce::String::repeatedString("la ", (kMost - 10) / 3);
    processor.getSong().setProperty(ids::lyrics, start, nullptr);
    ASSERT_TRUE(lyrics().getText() == start);
    lyrics().setCaretPosition(start.length());
    pasteText(juce::String::repeatedString(juce::String::charToString(0x10FFFF), 40));
    EXPECT_EQ(lyrics_().length(), kMost);
    EXPECT_TRUE(lyrics_().endsWith(juce::String::repeatedString(juce::String::charToString(0x10FFFF),
                                                                 kMost - start.length())));
    type('x');
    pressReturn();
    EXPECT_EQ(lyrics_().length(), kMost);
}

TEST_F(LyricsBox, BelowTheBoundTypingAndPastingAreAsEver)
{
    writeLines(3);
    lyrics().setCaretPosition(lyrics().getText().length());
    pressReturn();
    type('x');
    pasteText("\ny\nz");
    EXPECT_TRUE(lyrics_() == "0\n1\n2\nx\ny\nz");
}

} // namespace
