#pragma once
// Segment displays and the small captions under them.

#include <juce_gui_basics/juce_gui_basics.h>

/// A display of segment-font cells with the unlit segments shown faintly.
/// Letter mode (1) shows cyan DSEG14 cells cut and padded to `chars`; digit
/// mode (0) shows red DSEG7 cells right-aligned, padded in front but never
/// cut. Clicks go through to the component behind.
class SegmentDisplay : public juce::Component
{
public:
    enum Mode { digits = 0, letters = 1 };

    SegmentDisplay(int mode, int chars, float height);

    /// Stores the text; repaints only when it differs.
    void setText(const juce::String& newText);
    const juce::String& getText() const { return text; }
    /// Stores the cell count and repaints.
    void setChars(int newChars);
    int getChars() const { return chars; }

    void paint(juce::Graphics& g) override;

private:
    int mode;
    int chars;
    float height;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SegmentDisplay)
};

/// A small caption in condensed caps, ending in an ellipsis when too wide.
/// Clicks go through to the component behind.
class Legend : public juce::Component
{
public:
    Legend(const juce::String& text, juce::Justification justification);

    /// Stores the text; repaints only when it differs.
    void setText(const juce::String& newText);
    const juce::String& getText() const { return text; }

    void paint(juce::Graphics& g) override;

    juce::Colour colour;

private:
    juce::String text;
    juce::Justification justification;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Legend)
};
