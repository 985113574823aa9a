#pragma once
// The EFFECT page: the three effect stages every take runs through.

#include "editor/Page.h"
#include "editor/Selector.h"

/// Chooses the song's character ("effect"), motion and space presets, with
/// the chosen presets' descriptions under the selectors. Built once by the
/// panel with the processor whose song it edits.
class EffectPage : public Page
{
public:
    explicit EffectPage(PluginProcessor& processor);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void refresh() override;

    Selector effectSelector;
    Selector motionSelector;
    Selector spaceSelector;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EffectPage)
};
