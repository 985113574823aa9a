#pragma once
// The VOICE page: the song's voice, by engine bank, and how it raps.

#include "editor/KeyButton.h"
#include "editor/Page.h"
#include "editor/Selector.h"

/// One bank key per voice engine, the voice keys of the bank shown, and the
/// NOTE, FEEL and GATE selectors, with the current voice's description.
/// Built once by the panel with the processor whose song it edits.
class VoicePage : public Page
{
public:
    explicit VoicePage(PluginProcessor& processor);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void refresh() override;

    /// Shows the voice keys of the engine `engine` and lights its bank key.
    void showBank(const juce::String& engine);

    juce::OwnedArray<KeyButton> bankKeys;
    juce::StringArray engines;
    juce::OwnedArray<KeyButton> voiceKeys;
    juce::StringArray keyEngine;
    juce::String shownBank;
    juce::String lastVoice;
    Selector noteSelector;
    Selector feelSelector;
    Selector gateSelector;
    juce::String description;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VoicePage)
};
