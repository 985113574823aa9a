#pragma once
// The panel's key: a cap with a lip, an optional lamp and an optional arrow.

#include <juce_gui_basics/juce_gui_basics.h>

/// A key of the panel. Clicking is juce::Button's: the owner sets onClick
/// and the tooltip. The fields may be set directly before the key is shown.
class KeyButton : public juce::Button
{
public:
    enum Lamp { noLamp = 0, lampAbove = 1, lampInCap = 2 };
    enum Icon { noIcon = 0, leftArrow = 3, rightArrow = 4 };

    /// `accent` 1 makes the amber accent key, any other value a plain key.
    KeyButton(const juce::String& text, int accent, int lamp, int icon);

    /// Lights or darkens the lamp; repaints only on a change.
    void setLit(bool shouldBeLit);
    bool isLit() const { return lit; }

    int accent = 0;
    int lamp = noLamp;
    int icon = noIcon;
    float fontHeight = 13.5f;

protected:
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    bool lit = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KeyButton)
};

/// An arrow chevron (icon 3 left, 4 right) stroked in `colour` inside `box`;
/// other codes draw nothing.
void drawKeyIcon(juce::Graphics& g, int icon, juce::Rectangle<float> box, juce::Colour colour);
