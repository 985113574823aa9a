#pragma once
// The OUT page: which key plays the first line, the drag keys that export
// the rack of key names and the WAV loop, and the window's size.

#include "editor/KeyButton.h"
#include "editor/Page.h"
#include "editor/Selector.h"

#include <functional>

/// FIRST KEY ("baseKey"), DRAG KEY NAMES, DRAG AUDIO and SIZE
/// ("editorWidth"), with a paragraph on how keys start and stop lines.
/// Built once by the panel with the processor whose song it edits. A press
/// on a drag key that moves more than 6 px writes its file and drags it to
/// the host, once per press.
class OutPage : public Page
{
public:
    explicit OutPage(PluginProcessor& processor);
    ~OutPage() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void refresh() override;

    /// Writes the export of `key` (one of the two drag keys) and hands the
    /// file to `startDrag`; returns the file, empty when nothing was written.
    juce::File dragExport(const KeyButton& key);

    /// Starts the external drag of a written file. By default a copy-only
    /// file drag to the system; tests put a recorder in its place.
    std::function<void(const juce::File&)> startDrag;

    /// Why the last export wrote no file; empty after a written one.
    juce::String lastFailure;

    Selector firstKeySelector;
    Selector sizeSelector;
    KeyButton keyNamesKey { "DRAG KEY NAMES", 0, KeyButton::noLamp, KeyButton::noIcon };
    KeyButton audioKey { "DRAG AUDIO", 0, KeyButton::noLamp, KeyButton::noIcon };
    bool dragStarted = false;

private:
    juce::String paragraph() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OutPage)
};
