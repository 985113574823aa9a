#pragma once
// A two-position switch with a sliding knob, a lamp and a caption.

#include <juce_gui_basics/juce_gui_basics.h>

/// A toggle switch: clicking flips the toggle state and slides the knob
/// over four 16 ms ticks. A second click while it slides reverses the knob
/// from where it stands. The owner reads the toggle state in onClick.
class SlideSwitch : public juce::Button, private juce::Timer
{
public:
    explicit SlideSwitch(const juce::String& text);
    ~SlideSwitch() override;

    /// The width that shows the whole caption, the lamp and the track.
    int getIdealWidth() const;

    /// The knob's place from 0 (off, left) to 1 (on, right).
    float knobPosition() const { return knob; }
    /// Whether the knob is still sliding.
    bool isSliding() const { return isTimerRunning(); }

    /// One step of the knob towards `target`: at most a quarter of the travel.
    static float knobStep(float knob, float target);

protected:
    using juce::Button::clicked;
    void clicked() override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    void timerCallback() override;

    float knob = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SlideSwitch)
};
