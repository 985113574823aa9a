#pragma once
// The plug-in's window: the panel, scaled as a whole to the window's width.

#include "editor/PanelView.h"

#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor;

/// The window the host embeds. It holds the one PanelView, laid out at
/// 1000 × 660 and scaled by width × 0.001, between 750 × 495 and
/// 2000 × 1320 at a fixed aspect ratio. Its width is part of the song
/// ("editorWidth"): a resize by the host or the corner stores it, and a
/// write of it (the OUT page, a loaded project) resizes the window.
class PluginEditor : public juce::AudioProcessorEditor,
                     public juce::DragAndDropContainer,
                     private juce::ValueTree::Listener
{
public:
    explicit PluginEditor(PluginProcessor& processor);
    ~PluginEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    PanelView& getPanel() { return panel; }

private:
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    PluginProcessor& processor;
    PanelView panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginEditor)
};
