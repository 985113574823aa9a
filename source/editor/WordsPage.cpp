/*
 * Pairs a lyrics box with a scrolling list that shows one row per lyric line. An edit is written
 * to the song first, and then the list follows the caret; refresh() goes the other way and
 * rebuilds the rows from the song's text, its line records and the latest score. A line can be
 * selected by a row click or by the caret, and both paths mark the row and report the index to the
 * owner. Text loaded by the page itself sends no change message, so the two directions don't feed
 * each other.
 */
#include "editor/WordsPage.h"

#include "editor/PanelLook.h"
#include "editor/SongWrites.h"
#include "editor/logic/PageRules.h"
#include "phones/Text.h"
#include "render/plan/Flows.h"

#include <cmath>

// The list sets its own height from the row count, and the viewport scrolls over that height. An
// empty list keeps the height of one row.
void KeyList::setRows(std::vector<Row>&& newRows)
{
    rows = std::move(newRows);
    setBounds(getX(), getY(), getWidth(), std::max<int>(1, static_cast<int>(rows.size())) * rowHeight);
    repaint();
}

void KeyList::setSelectedLine(int lineIndex)
{
    if (selectedLine != lineIndex) {
        selectedLine = lineIndex;
        repaint();
    }
}

void KeyList::setPlayingLine(int lineIndex)
{
    if (playingLine != lineIndex) {
        playingLine = lineIndex;
        repaint();
    }
}

void KeyList::mouseUp(const juce::MouseEvent& event)
{
    // An empty list is still one row high, so the row is checked against the real count before it
    // is reported.
    const int row = static_cast<int>(event.position.y / rowHeight);
    if (row >= 0 && row < static_cast<int>(rows.size()) && onLineClicked)
        onLineClicked(row);
}

void KeyList::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const juce::Font keyFont = condensedFont(13.0f, 2, 0.06f);
    const juce::Font infoFont = condensedFont(11.0f, 1, 0.1f);
    const juce::Font textFont = mediumFont(14.5f);
    // Only the rows in the clip region are drawn, so a long song scrolls and
    // repaints at the cost of what is seen.
    const juce::Rectangle<int> clip = g.getClipBounds();
    const int first = std::max(0, clip.getY() / rowHeight);
    // `last` is one past the final row drawn; the + 1 takes in a row that the lower edge cuts
    // through.
    const int last = std::min(static_cast<int>(rows.size()), clip.getBottom() / rowHeight + 1);
    for (int i = first; i < last; ++i) {
        const Row& row = rows[static_cast<std::size_t>(i)];
        const int y = i * rowHeight;
        if (i == selectedLine) {
            g.setColour(PanelColours::menu);
            g.fillRect(0, y, w, rowHeight);
        }
        drawLed(g, { 6.0f, y + 13.0f }, 6.0f, i == playingLine, PanelColours::ledOn, PanelColours::ledOff);

        const int kw = std::min(w - 16, 40);
        g.setColour(PanelColours::text);
        g.setFont(keyFont);
        g.drawText(row.key, 16, y, kw, rowHeight, juce::Justification::centredLeft, false);

        const int rest = w - 16 - kw;
        // The info text is measured first and the lyric gets what remains. For w = 300 and an info
        // text of 60, iw is 66 and starts at 234, and the lyric runs from 60 to 230.
        const int iw = std::min(rest, juce::roundToInt(infoFont.getStringWidthFloat(row.info)) + 6);
        g.setColour(PanelColours::legend);
        g.setFont(infoFont);
        g.drawText(row.info, 16 + kw + rest - iw, y, iw, rowHeight, juce::Justification::centredRight, false);

        g.setColour(PanelColours::text);
        g.setFont(textFont);
        g.drawText(row.text, 16 + kw + 4, y, std::max(0, rest - iw - 8), rowHeight, juce::Justification::centredLeft,
                   true);

        // The cast picks the overload that takes alpha from 0 to 255, so 128 is about half; a
        // float would be read on a scale from 0 to 1.
        g.setColour(PanelColours::line.withAlpha(static_cast<juce::uint8>(128)));
        g.fillRect(0, y + 25, w, 1);
    }
}

// Typed and pasted text comes through here and is cut where the lyrics would exceed the allowed
// number of lines.
void LyricsEditor::insertTextAtCaret(const juce::String& text)
{
    // The box stores line breaks as line feeds, so the lines are counted as
    // they will stand.
    const juce::String input = text.replace("\r\n", "\n");
    const juce::String all = getText();
    // The highlighted text is about to be replaced, so it is left out of both `before` and `after`
    // and its lines don't count against the limit.
    const juce::Range<int> replaced = getHighlightedRegion();
    const std::string before = all.substring(0, replaced.getStart()).toStdString();
    const std::string after = all.substring(replaced.getEnd()).toStdString();
    const std::string inserted = input.toStdString();
    // The result counts bytes of the UTF-8 text, not characters, which is why it is compared with
    // inserted.size() and used as a byte length below. If it is 0 the base class isn't called, and
    // a highlighted passage stays in place.
    const std::size_t fits = qo::fittingLyricsPrefix(before, inserted, after,
                                                     static_cast<std::size_t>(qo::song::kMaxSongLines));
    if (fits == inserted.size())
        juce::TextEditor::insertTextAtCaret(input);
    else if (fits > 0)
        juce::TextEditor::insertTextAtCaret(juce::String::fromUTF8(inserted.data(), static_cast<int>(fits)));
}

WordsPage::WordsPage(PluginProcessor& p, std::function<void(int line)> lineClicked)
    : Page(p), onLineClicked(std::move(lineClicked))
{
    editor.setMultiLine(true, true);
    editor.setInputRestrictions(qo::song::kMaxLyricsCharacters);
    editor.setReturnKeyStartsNewLine(true);
    editor.setScrollbarsShown(true);
    editor.setFont(mediumFont(17.0f));
    editor.setIndents(12, 10);
    editor.setTooltip("The lyrics: one line per line. A blank line ends a block; a held note goes on to the next "
                      "line of its block.");
    editor.addListener(this);
    addAndMakeVisible(editor);

    // The row is marked here at once, without waiting for the owner to answer.
    keyList.onLineClicked = [this](int lineIndex) {
        keyList.setSelectedLine(lineIndex);
        if (onLineClicked)
            onLineClicked(lineIndex);
    };
    keyList.setTooltip("The key that plays each line. Click a line to see its steps.");

    // The list is a member of the page, so the viewport is told not to delete it.
    viewport.setViewedComponent(&keyList, false);
    viewport.setScrollBarsShown(true, false, false, false);
    // The list scrolls with the mouse; the keyboard stays with the lyrics and the host.
    viewport.setWantsKeyboardFocus(false);
    addAndMakeVisible(viewport);

    // Loaded without a change message, so opening the page doesn't write the lyrics back to the
    // song.
    editor.setText(processor.getSong()[qo::song::ids::lyrics].toString(), false);
    refresh();
}

WordsPage::~WordsPage()
{
    editor.removeListener(this);
}

void WordsPage::textEditorTextChanged(juce::TextEditor&)
{
    lyricsEdited();
}

// The song gets the text before the caret is followed, so an owner that hears of a new line finds
// it in the song already.
void WordsPage::lyricsEdited()
{
    writeSongProperty(processor, qo::song::ids::lyrics, editor.getText());
    followCaret();
}

// Reports a line when the caret enters it, not on moves within it. If the caret stands on no lyric
// line, the last selection stays.
void WordsPage::followCaret()
{
    const std::string text = editor.getText().toStdString();
    const auto index = panel::caretLyricLine(text, editor.getCaretPosition());
    if (!index || *index == lastCaretLine)
        return;
    // Stored before the callback, so a call that leads back here finds the line unchanged and
    // stops.
    lastCaretLine = *index;
    showLine(*index);
    if (onLineClicked)
        onLineClicked(*index);
}

// Marks the row and scrolls just as far as needed to show it. A negative line clears the mark and
// leaves the scroll position alone, and before the first layout, with no view height, there is
// nothing to scroll.
void WordsPage::showLine(int line)
{
    keyList.setSelectedLine(line);
    const int viewHeight = viewport.getViewHeight();
    if (line < 0 || viewHeight <= 0)
        return;
    const int top = viewport.getViewPositionY();
    const int wanted = panel::scrollToShowRow(top, viewHeight, line * KeyList::rowHeight, KeyList::rowHeight);
    if (wanted != top)
        viewport.setViewPosition(viewport.getViewPositionX(), wanted);
}

// The text editor's listener has no message for a caret that moves without an edit, so the owner
// has to call this repeatedly to catch arrow keys and clicks. Without the focus nothing is
// followed, so a row clicked in the list isn't overruled by a caret that rests elsewhere.
void WordsPage::pollCaret()
{
    if (!editor.hasKeyboardFocus(true))
        return;
    const int caret = editor.getCaretPosition();
    if (caret != lastCaret) {
        lastCaret = caret;
        followCaret();
    }
}

void WordsPage::refresh()
{
    namespace ids = qo::song::ids;
    const juce::ValueTree& song = processor.getSong();
    const juce::String lyrics = song[ids::lyrics].toString();
    // Only text that was changed elsewhere is loaded, which leaves the caret alone while the user
    // types. No change message is sent, or the text would be written straight back to the song.
    if (lyrics != editor.getText())
        editor.setText(lyrics, false);

    const int baseKey = song[ids::baseKey];
    const auto score = processor.getLatestScore();
    const qo::LyricLines lines = qo::splitLyricsLines(lyrics.toStdString());
    std::vector<KeyList::Row> rows;
    rows.reserve(lines.lines.size());
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
        const std::string& text = lines.lines[i];
        panel::RowPlacement placement;
        if (score != nullptr && i < score->lines.size() && score->lines[i].text == text &&
            score->lines[i].take != nullptr) {
            placement.bars = score->lines[i].take->bars;
            placement.pickupSteps = score->lines[i].take->pickupSteps;
        }
        // The record straight from its node: readLine would split the whole
        // lyrics again for every line.
        const qo::SongLine record = qo::song::lineFromTree(qo::song::lineNode(song, static_cast<int>(i), text), text);
        placement.moved = !record.locks.empty();
        if (record.lineFlow)
            placement.flowName = qo::findFlowPreset(*record.lineFlow).name;
        // A block ends where the next line has another stanza number. The last line has no next
        // one and isn't marked; testing that first also keeps the index within the array.
        placement.endOfBlock = i + 1 < lines.lines.size() && lines.stanza[i + 1] != lines.stanza[i];
        // The result is empty when no key is left for the line; the row then shows "--" and "NO
        // KEY" in place of its info.
        const auto key = panel::keyOfLine(baseKey, static_cast<int>(i));
        const juce::String info = juce::String::fromUTF8(panel::rowInfo(placement).c_str());
        rows.push_back({ key ? noteName(*key) : juce::String("--"),
                         juce::String::fromUTF8(text.data(), static_cast<int>(text.size())),
                         key ? info : juce::String("NO KEY") });
    }
    keyList.setRows(std::move(rows));
    // The new row count may have changed the list's height, and with it the need for a scroll bar,
    // so the list's width is worked out again.
    resized();
}

void WordsPage::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    const int leftW = std::min(W, static_cast<int>(std::nearbyint(static_cast<float>(W) * 0.56f)));
    const int top = std::min(H, 20);
    const int R = H - top;
    // The 24 kept free at the bottom hold the hint line that paint() draws.
    editor.setBounds(0, top, leftW, R - std::min(R, 24));
    const int g = std::min(W - leftW, 24);
    viewport.setBounds(leftW + g, top, W - leftW - g, R);
    // Leaves 10 for the scroll bar when the list is taller than the view, so that the bar doesn't
    // cover the right-aligned info text.
    const int listW = viewport.getWidth() - (keyList.getHeight() > viewport.getHeight() ? 10 : 0);
    // The position is passed back unchanged, as it holds the scroll offset.
    keyList.setBounds(keyList.getX(), keyList.getY(), std::max(0, listW), keyList.getHeight());

    // Done once, when the editor first has a height to scroll in; later resizes leave the caret
    // where the user put it.
    if (!openedAtTop && editor.getHeight() > 0) {
        openedAtTop = true;
        editor.setCaretPosition(0);
        editor.scrollEditorToPositionCaret(0, editor.getTopIndent());
    }
}

void WordsPage::paint(juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    // The same split as in resized(), 56 % of the width and a gap of 24, so the headers stand over
    // their columns. At a width of 800 the lyrics take 448 and the keys start at 472. Both places
    // must change together.
    const int leftW = std::min(W, static_cast<int>(std::nearbyint(static_cast<float>(W) * 0.56f)));
    drawSectionHeader(g, juce::Rectangle<int>(0, 0, leftW, std::min(H, 14)).toFloat(), "LYRICS, ONE LINE PER LINE",
                      {});
    const int h = std::min(H - 14, 18);
    g.setColour(PanelColours::legend);
    g.setFont(mediumFont(13.0f));
    g.drawText("A blank line ends a block. Type a word in brackets to set its syllables and stress: [ro-BOT].",
               juce::Rectangle<int>(0, H - h, leftW, h), juce::Justification::bottomLeft, true);
    const int gap = std::min(W - leftW, 24);
    drawSectionHeader(g, juce::Rectangle<int>(leftW + gap, 0, W - leftW - gap, std::min(H, 14)).toFloat(), "KEYS",
                      {});
}
