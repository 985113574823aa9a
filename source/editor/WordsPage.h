#pragma once
// The WORDS page: the lyrics editor and the list of keys that play them.

#include "editor/Page.h"

#include <functional>
#include <vector>

/// One row per lyric line: its key, its text and how it was placed. A click
/// on a row reports its line. The list is 26 px a row.
class KeyList : public juce::Component, public juce::SettableTooltipClient
{
public:
    struct Row {
        juce::String key;
        juce::String text;
        juce::String info;
    };

    static constexpr int rowHeight = 26;

    void setRows(std::vector<Row>&& newRows);
    void setSelectedLine(int lineIndex);
    void setPlayingLine(int lineIndex);

    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    std::function<void(int line)> onLineClicked;
    std::vector<Row> rows;
    int selectedLine = -1;
    int playingLine = -1;
};

/// The lyrics box: a multi-line text editor that stops at the song's bound
/// of lyric lines as a text box with a maximum length stops at its length.
/// Typing or pasting keeps the longest start of the new text that leaves
/// the lyrics within the bound; when none of it fits (a line break that
/// would split a line of a full song), nothing happens at all.
class LyricsEditor : public juce::TextEditor
{
public:
    void insertTextAtCaret(const juce::String& text) override;
};

/// The song's lyrics in a text editor (every keystroke writes "lyrics") and
/// the key list beside it. Moving the caret into a line, or clicking a row,
/// reports the line through `onLineClicked`. Built once by the panel with
/// the processor whose song it edits; the panel's timer calls pollCaret().
class WordsPage : public Page, private juce::TextEditor::Listener
{
public:
    WordsPage(PluginProcessor& processor, std::function<void(int line)> onLineClicked);
    ~WordsPage() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void refresh() override;

    /// What a keystroke does once the editor has changed: writes the whole
    /// text to "lyrics" and follows the caret. The editor calls it through
    /// its listener.
    void lyricsEdited();

    /// Reports the lyric line the caret is on when it changed.
    void followCaret();
    /// Highlights the edited line's row and scrolls the list so it is seen.
    void showLine(int line);
    /// Follows a caret moved by keys or mouse while the editor has the focus.
    void pollCaret();

    std::function<void(int line)> onLineClicked;
    LyricsEditor editor;
    juce::Viewport viewport;
    KeyList keyList;
    int lastCaretLine = -1;
    int lastCaret = -1;

private:
    /// The lyrics open at their top once the editor has its size: text set
    /// before that scrolls by the caret's height, hiding the first line.
    bool openedAtTop = false;

    void textEditorTextChanged(juce::TextEditor&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WordsPage)
};
