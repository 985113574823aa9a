/*
 * Draws faint unlit segments with the lit text over them, and small captions. The setters store
 * their value and ask for a repaint; paint() then works out the lit and unlit strings afresh.
 * Since the stored text is never cut, a larger cell count brings back characters that a smaller
 * one hid.
 */
#include "editor/SegmentDisplay.h"

#include "editor/PanelLook.h"
#include "editor/logic/PanelText.h"

#include <algorithm>

SegmentDisplay::SegmentDisplay(int displayMode, int cellCount, float fontHeight)
    : mode(displayMode), chars(cellCount), height(fontHeight)
{
    setInterceptsMouseClicks(false, false);
}

void SegmentDisplay::setText(const juce::String& newText)
{
    if (text == newText)
        return;
    text = newText;
    repaint();
}

void SegmentDisplay::setChars(int newChars)
{
    chars = newChars;
    repaint();
}

void SegmentDisplay::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    drawPanelFrame(g, { 0.0f, 0.0f, w, h }, mode != digits ? PanelColours::cyanGround : PanelColours::redGround);

    juce::String shown, ghost;
    juce::Rectangle<float> area;
    juce::Justification justification = juce::Justification::centredLeft;
    juce::Colour ghostColour, textColour;
    if (mode != digits) {
        g.setFont(letterFont(height));
        shown = filterForDisplay(text, chars);
        // One "~" per cell stands for the unlit segments. The clamp turns a negative cell count
        // into an empty string.
        ghost = juce::String::repeatedString("~", std::max(chars, 0));
        // A 10 px inset at both sides: a width of 100 leaves 80 for the cells, and a width under
        // 20 leaves 0 instead of a negative size.
        area = { 10.0f, 0.0f, std::max(w - 20.0f, 0.0f), h };
        ghostColour = PanelColours::cyanGhost;
        textColour = PanelColours::cyanSegment;
    } else {
        g.setFont(digitFont(height));
        const auto cells = panel::digitDisplayText(text.toStdString(), chars);
        shown = cells.shown;
        ghost = cells.ghost;
        area = { 8.0f, 0.0f, std::max(w - 16.0f, 0.0f), h };
        justification = juce::Justification::centredRight;
        ghostColour = PanelColours::redGhost;
        textColour = PanelColours::redSegment;
    }
    // The unlit cells go first so that the lit text covers them. Both strings share font, area and
    // justification, which keeps their cells on top of each other.
    g.setColour(ghostColour);
    g.drawText(ghost, area, justification, false);
    g.setColour(textColour);
    g.drawText(shown, area, justification, false);
}

Legend::Legend(const juce::String& captionText, juce::Justification just)
    : colour(PanelColours::legend), text(captionText), justification(just)
{
    setInterceptsMouseClicks(false, false);
}

void Legend::setText(const juce::String& newText)
{
    if (text == newText)
        return;
    text = newText;
    repaint();
}

void Legend::paint(juce::Graphics& g)
{
    g.setFont(condensedFont(11.0f, 1, 0.12f));
    g.setColour(colour);
    g.drawText(text, getLocalBounds().toFloat(), justification, true);
}
