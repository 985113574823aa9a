#pragma once
// The plug-in's window open on the (virtual) desktop, with clicks and keys
// sent through its peer the way the windowing system delivers them, so
// JUCE's own focus and key handling run as they do in a host.

#include "OpenEditor.h"
#include "ProcessorFixture.h"

#include "editor/PanelView.h"
#include "editor/PluginEditor.h"
#include "editor/WordsPage.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace editortest {

struct WindowOnDesktop : ::testing::Test {
    PluginProcessor processor;
    OpenEditor editor;

    void SetUp() override
    {
        editor.reset(static_cast<PluginEditor*>(processor.createEditorIfNeeded()));
        editor->setSize(1000, 660);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        editor->toFront(true);
        qotest::pump(50);
    }

    PanelView& panel() { return editor->getPanel(); }
    juce::TextEditor& lyrics() { return panel().getWordsPage().editor; }
    juce::ComponentPeer& peer() { return *editor->getPeer(); }

    void clickAt(juce::Point<float> at)
    {
        const auto now = juce::Time::currentTimeMillis();
        peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at,
                                juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                now);
        peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                now + 20);
        qotest::pump(20);
    }

    /// A click at the centre of `target`, wherever it sits in the scaled panel.
    void click(juce::Component& target)
    {
        clickAt(editor->getLocalArea(&target, target.getLocalBounds().toFloat()).getCentre());
    }

    /// A key as the window would deliver it.
    void press(const juce::KeyPress& key)
    {
        peer().handleKeyPress(key);
        qotest::pump(20);
    }

    /// Return and the space bar as the window would deliver them.
    void pressReturnAndSpace()
    {
        peer().handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
        peer().handleKeyPress(juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys(), ' '));
        qotest::pump(20);
    }

    juce::String songText() { return processor.getSong().toXmlString(); }
};

} // namespace editortest
