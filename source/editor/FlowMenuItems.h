#pragma once
// The flow list of the FLOW selectors, as selector items with their groups.

#include "editor/Selector.h"

#include <vector>

/// The flows sorted by the tempo they suit, each with its tempo band as its
/// group, ready for Selector::setItems and Selector::setGroups. With
/// `withSongFlowRow` the list starts with "SONG FLOW" (empty id, no group).
struct FlowMenuItems {
    std::vector<Selector::Item> items;
    std::vector<juce::String> groups;
};
FlowMenuItems flowMenuItems(bool withSongFlowRow);

/// The help text that the FLOW selectors carry for flow `flowId`.
juce::String flowTooltip(const juce::String& flowId);
