/*
 * Shows a caption that opens a web address when clicked. Hover state is not stored: entering and
 * leaving just ask for a repaint, and paint() looks up the mouse itself.
 */
#include "editor/SiteLink.h"

#include "editor/PanelLook.h"

SiteLink::SiteLink(const juce::String& caption, const juce::URL& address) : text(caption), url(address)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

int SiteLink::getIdealWidth() const
{
    return juce::roundToInt(mediumFont(13.0f).getStringWidthFloat(text)) + 4;
}

bool SiteLink::opensOnRelease(juce::Point<int> position, bool dragged) const
{
    // A press that began here also ends here when released outside, hence the bounds test. Right
    // and bottom edges are excluded: at width 80, x from 0 to 79 counts.
    return !dragged && position.x >= 0 && position.x < getWidth() && position.y >= 0 && position.y < getHeight();
}

void SiteLink::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void SiteLink::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void SiteLink::mouseUp(const juce::MouseEvent& event)
{
    if (opensOnRelease(event.getPosition(), event.mouseWasDraggedSinceMouseDown()))
        url.launchInDefaultBrowser();
}

void SiteLink::paint(juce::Graphics& g)
{
    g.setFont(mediumFont(13.0f));
    g.setColour(isMouseOver(false) ? PanelColours::text : PanelColours::legend);
    g.drawText(text, getLocalBounds().toFloat(), juce::Justification::centredRight, false);
}
