#pragma once
// The maker's web address at the foot of the panel.

#include <juce_gui_basics/juce_gui_basics.h>

/// A text link that opens `url` in the default browser on a click that
/// stays inside it without dragging.
class SiteLink : public juce::Component, public juce::SettableTooltipClient
{
public:
    SiteLink(const juce::String& text, const juce::URL& url);

    /// The caption's width in Barlow Medium 13, rounded, plus 4.
    int getIdealWidth() const;

    /// Whether a release at `position` (after a drag or not) opens the link.
    bool opensOnRelease(juce::Point<int> position, bool dragged) const;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics& g) override;

private:
    juce::String text;
    juce::URL url;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SiteLink)
};
