#pragma once
// The steps of one bar of a line, with the last four steps of the bar
// before it, as coloured key caps with their syllables.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/// One bar of a line as a row of step caps: the pickup (the last four steps
/// of the bar before) left of the bar's own steps. A lamp marks the playing
/// step and an outline the chosen one. The owner fills it and hears clicks
/// through onStepClicked: a bar step i reports (i, false), pickup cell k
/// reports (slots - 4 + k, true), a step of the bar before.
class StepRow : public juce::Component, public juce::SettableTooltipClient
{
public:
    struct Cell {
        juce::String text;      ///< the syllable on the step; empty for none
        bool held = false;      ///< covered by the sound of an earlier syllable
        bool stressed = false;  ///< drawn in the bold face
    };

    StepRow();

    /// Replaces the cells and the two header labels, and repaints.
    void setSteps(std::vector<Cell> pickup, std::vector<Cell> bar, const juce::String& pickupText,
                  const juce::String& barText);
    /// Lights the lamp of a step; repaints only on a change.
    void setPlaying(int step, bool pickup);
    /// Outlines a step; repaints only on a change.
    void setChosen(int step, bool pickup);
    /// Keeps `inset` units free at the right end of the bar header.
    void setHeaderInset(int inset);

    /// Cell `index`: 0 … 3 the pickup cells, 4 … the bar cells.
    juce::Rectangle<float> cellBounds(int index) const;

    int getPlayingStep() const { return playingStep; }
    bool isPlayingPickup() const { return playingPickup; }
    int getChosenStep() const { return chosenStep; }
    bool isChosenPickup() const { return chosenPickup; }
    const std::vector<Cell>& getPickupCells() const { return pickupCells; }
    const std::vector<Cell>& getBarCells() const { return barCells; }
    const juce::String& getPickupLabel() const { return pickupLabel; }
    const juce::String& getBarLabel() const { return barLabel; }

    std::function<void(int step, bool pickup)> onStepClicked;

    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

private:
    void drawCell(juce::Graphics& g, juce::Rectangle<float> bounds, const Cell& cell, int number, int group,
                  bool playing, bool chosen) const;

    std::vector<Cell> pickupCells;
    std::vector<Cell> barCells;
    juce::String pickupLabel { "PICKUP" };
    juce::String barLabel { "BAR 1" };
    int playingStep = -1;
    bool playingPickup = false;
    int chosenStep = -1;
    bool chosenPickup = false;
    int headerInset = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StepRow)
};
