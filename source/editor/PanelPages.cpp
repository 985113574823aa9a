/*
 * Builds five page objects in a fixed order and hands them all the same processor; a blank page
 * keeps its title and paints it as a header strip 16 pixels high across its width.
 */
#include "editor/PanelPages.h"

#include "editor/PanelLook.h"

BlankPage::BlankPage(PluginProcessor& processorToEdit, const juce::String& pageTitle)
    : Page(processorToEdit), title(pageTitle)
{
}

void BlankPage::paint(juce::Graphics& g)
{
    drawSectionHeader(g, { 0.0f, 0.0f, static_cast<float>(getWidth()), 16.0f }, title, {});
}

std::array<std::unique_ptr<Page>, 5> makePanelPages(PluginProcessor& processor)
{
    return { std::make_unique<BlankPage>(processor, "WORDS"), std::make_unique<BlankPage>(processor, "STEPS"),
             std::make_unique<BlankPage>(processor, "VOICE"), std::make_unique<BlankPage>(processor, "EFFECT"),
             std::make_unique<BlankPage>(processor, "OUT") };
}
