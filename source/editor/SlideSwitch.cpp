/*
 * Animates a toggle button whose knob slides to its new side. A click flips the state and starts
 * the timer, whose ticks move the knob and stop once it arrives. The toggle state is the truth and
 * the knob's place only follows it.
 */
#include "editor/SlideSwitch.h"

#include "editor/PanelLook.h"

#include <algorithm>
#include <cmath>

namespace {
juce::Font switchFont() { return condensedFont(11.0f, 1, 0.12f); }
} // namespace

SlideSwitch::SlideSwitch(const juce::String& caption) : juce::Button(caption)
{
    setClickingTogglesState(true);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // Flipped with the mouse only, so Return and space stay the host's.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

SlideSwitch::~SlideSwitch()
{
    stopTimer();
}

int SlideSwitch::getIdealWidth() const
{
    // The 50 matches paintButton(): 30 for the track, 6 for the gap and 14 for the lamp and its
    // spacing. A caption 60 wide asks for 69 + 50 = 119.
    return juce::roundToInt(switchFont().getStringWidthFloat(getButtonText()) * 1.15f + 50.0f);
}

float SlideSwitch::knobStep(float knob, float target)
{
    const float moved = knob + std::clamp(target - knob, -0.25f, 0.25f);
    // Snapping to the exact target lets timerCallback() compare with ==. From 0 to 1 the knob
    // passes 0.25, 0.5 and 0.75; reversed at 0.5, it needs two steps back.
    return std::abs(target - moved) < 0.001f ? target : moved;
}

void SlideSwitch::clicked()
{
    // The toggle state has already flipped. A resting knob stands at the old
    // state; a sliding one reverses from where it is.
    if (!isTimerRunning())
        knob = getToggleState() ? 0.0f : 1.0f;
    startTimer(16);
}

void SlideSwitch::timerCallback()
{
    const float target = getToggleState() ? 1.0f : 0.0f;
    knob = knobStep(knob, target);
    if (knob == target)
        stopTimer();
    repaint();
}

void SlideSwitch::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    // At rest the knob is taken from the state, so a state set without a click shows at the next
    // paint, with no slide.
    if (!isTimerRunning())
        knob = getToggleState() ? 1.0f : 0.0f;

    const float tw = std::min(w, 30.0f);
    // The track sits at the right edge: width 100 gives x = 70. Below 30 it is centred and
    // overhangs both sides equally.
    const float x = (tw - 30.0f) / 2.0f + (w - tw);
    const float y = (h - 14.0f) / 2.0f;

    const float lx = (w - tw) - std::min(w - tw, 6.0f);
    drawLed(g, { lx - 3.0f, h / 2.0f }, 6.0f, getToggleState(), PanelColours::ledOn, PanelColours::ledOff);

    g.setFont(switchFont());
    g.setColour(highlighted ? PanelColours::text : PanelColours::legend);
    g.drawText(getButtonText(), juce::Rectangle<float>(0.0f, 0.0f, lx - std::min(lx, 14.0f), h),
               juce::Justification::centredRight, false);

    g.setColour(PanelColours::keyLip);
    g.fillRoundedRectangle({ x, y, 30.0f, 14.0f }, 3.0f);
    g.setColour(PanelColours::line.withAlpha(static_cast<juce::uint8>(153)));
    g.drawRoundedRectangle({ x + 0.5f, y + 0.5f, 29.0f, 13.0f }, 3.0f, 1.0f);

    // The knob is 15 wide and travels 11, so it covers 2 to 17 when off and 13 to 28 when on,
    // leaving 2 px at either end of the track.
    const float kx = x + knob * 11.0f;
    g.setColour(PanelColours::stepFaces[3]);
    g.fillRoundedRectangle({ kx + 2.0f, y + 2.0f, 15.0f, 10.0f }, 2.0f);
    g.setColour(PanelColours::stepLips[3]);
    for (int i = -1; i <= 1; ++i)
        g.fillRect(juce::Rectangle<float>(kx + 9.0f + 3.5f * static_cast<float>(i), y + 2.5f, 1.0f, 5.0f));
}
