#pragma once
// The five pages the panel shows under its page keys, in key order:
// WORDS, STEPS, VOICE, EFFECT, OUT.

#include "editor/Page.h"

#include <array>
#include <memory>

/// The pages in key order. A page that is not built yet stands as a blank
/// page under its header.
std::array<std::unique_ptr<Page>, 5> makePanelPages(PluginProcessor& processor);

/// A page with only its header: the slot of a page still to come.
class BlankPage : public Page
{
public:
    BlankPage(PluginProcessor& processor, const juce::String& title);
    void refresh() override {}
    void paint(juce::Graphics& g) override;

private:
    juce::String title;
};
