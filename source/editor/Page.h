#pragma once
// The base of the panel's five pages (words, steps, voice, effect, out).

#include <juce_gui_basics/juce_gui_basics.h>

class PluginProcessor;

/// A page of the panel. The panel view holds the five pages as children,
/// shows one at a time and calls refresh() when the song tree changes, so a
/// page re-reads the song into its controls.
///
/// A page builds its controls from the widgets (KeyButton, Selector,
/// SegmentDisplay, …), paints its headers with drawSectionHeader and writes
/// the song only through setProperty on the processor's song tree root, on
/// the message thread and without an undo manager. Widgets report through
/// callbacks and never touch the tree themselves.
class Page : public juce::Component
{
public:
    explicit Page(PluginProcessor& processorToEdit) : processor(processorToEdit) {}

    /// Re-reads the song tree into the page's controls. Must not write the
    /// tree (a write would start a render for nothing).
    virtual void refresh() = 0;

protected:
    PluginProcessor& processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Page)
};
