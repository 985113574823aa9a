/*
 * Converts the flow menu's rows and tooltips into the JUCE strings that selectors take.
 */
#include "editor/FlowMenuItems.h"

#include "editor/logic/FlowMenu.h"

FlowMenuItems flowMenuItems(bool withSongFlowRow)
{
    FlowMenuItems menu;
    // Each row adds to both lists, so groups[i] belongs to items[i].
    for (const auto& row : panel::flowMenuRows(withSongFlowRow)) {
        menu.items.push_back({ juce::String(row.id), juce::String(row.text) });
        menu.groups.push_back(juce::String(row.group));
    }
    return menu;
}

juce::String flowTooltip(const juce::String& flowId)
{
    return juce::String(panel::flowTooltip(flowId.toStdString()));
}
