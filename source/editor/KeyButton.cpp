/*
 * Paints the panel's keys and their arrow icons. juce::Button handles the press and passes the
 * down flag to paintButton, while setLit changes the lamp alone. Each paint works from the top
 * down: a lamp above takes its strip, the cap fills what is left, and panel::keyFaceLayout places
 * the lamp, icon and label on the cap. No layout is kept between paints, so a public field changed
 * from outside shows at the next repaint.
 */
#include "editor/KeyButton.h"

#include "editor/PanelLook.h"
#include "editor/logic/PanelGeometry.h"

#include <algorithm>

KeyButton::KeyButton(const juce::String& buttonText, int accentKind, int lampKind, int iconKind)
    : juce::Button(buttonText), accent(accentKind), lamp(lampKind), icon(iconKind)
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // A key is pressed with the mouse only: a focused key would take Return
    // and the space bar from the host (its transport) and press itself again.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

void KeyButton::setLit(bool shouldBeLit)
{
    if (lit == shouldBeLit)
        return;
    lit = shouldBeLit;
    repaint();
}

void KeyButton::paintButton(juce::Graphics& g, bool, bool down)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());

    float top = 0.0f;
    // The LED spans y 0.5 to 7.5 and the cap starts at 14. On a key lower than 14 units, top stops
    // at h, so the cap height becomes 0 and not negative.
    if (lamp == lampAbove) {
        drawLed(g, { w / 2.0f, 4.0f }, 7.0f, lit, PanelColours::ledOn, PanelColours::ledOff);
        top = std::min(h, 14.0f);
    }
    const float ch = h - top;

    // isEnabled() is false when the key or any parent is disabled.
    const bool enabled = isEnabled();
    // A disabled accent key takes the plain face and lip as well as the dim label.
    const bool amberKey = accent == 1 && enabled;
    const juce::Colour face = amberKey ? (down ? PanelColours::amberDown : PanelColours::amber)
                                       : (down ? PanelColours::keyFaceDown : PanelColours::keyFace);
    const juce::Colour lip = amberKey ? PanelColours::amberLip : PanelColours::keyLip;
    drawKeyCap(g, { 0.0f, top, w, ch }, face, lip, down);

    const juce::Colour labelColour = !enabled ? PanelColours::dim : (amberKey ? PanelColours::ink : PanelColours::text);
    // The content moves by 2 units between up and down, the same distance drawKeyCap sinks the
    // face.
    const float y0 = down ? top + 1.0f : top - 1.0f;
    const float contentHeight = std::max(ch - 3.0f, 0.0f);

    const auto label = getButtonText();
    juce::Font font = condensedFont(fontHeight, 1, 0.08f);
    const float tw = label.isEmpty() ? 0.0f : font.getStringWidthFloat(label);
    // The label is measured at its natural width first; a squeeze below 1 then narrows the glyphs
    // without lowering them.
    const auto layout = panel::keyFaceLayout(w, tw, lamp == lampInCap, icon != noIcon);
    if (layout.squeeze < 1.0f)
        font = font.withHorizontalScale(layout.squeeze);

    if (lamp == lampInCap)
        drawLed(g, { layout.lampCentreX, y0 + contentHeight / 2.0f }, 7.0f, lit, PanelColours::ledOn,
                PanelColours::ledOff);
    if (icon != noIcon)
        drawKeyIcon(g, icon, { layout.iconX, y0 + contentHeight / 2.0f - 6.0f, 12.0f, 12.0f }, labelColour);
    if (label.isNotEmpty()) {
        g.setFont(font);
        g.setColour(labelColour);
        g.drawText(label, juce::Rectangle<float>(layout.labelX, y0, layout.labelWidth + 2.0f, contentHeight),
                   juce::Justification::centredLeft, false);
    }
}

void drawKeyIcon(juce::Graphics& g, int icon, juce::Rectangle<float> box, juce::Colour colour)
{
    const float x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    juce::Path path;
    if (icon == KeyButton::leftArrow) {
        // In the 12-unit box the left chevron runs from x 8.4 to its tip at 2.4; the right one
        // mirrors it, from 3.6 to 9.6.
        path.startNewSubPath(x + 0.7f * w, y);
        path.lineTo(x + 0.2f * w, y + h / 2.0f);
        path.lineTo(x + 0.7f * w, y + h);
    } else if (icon == KeyButton::rightArrow) {
        path.startNewSubPath(x + 0.3f * w, y);
        path.lineTo(x + 0.8f * w, y + h / 2.0f);
        path.lineTo(x + 0.3f * w, y + h);
    } else {
        return;
    }
    g.setColour(colour);
    g.strokePath(path, juce::PathStrokeType(2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::square));
}
