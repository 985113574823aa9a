#pragma once
// The flows as the FLOW selectors offer them: sorted by the tempo they suit
// and grouped in four tempo bands, which the selector's pop-up shows as
// submenus. Free of JUCE; flowMenuItems in FlowMenuItems.h wraps the rows
// for a Selector.

#include <string>
#include <vector>

namespace panel {

/// One entry of a flow list: the id the song stores, the text the display
/// shows and the tempo band it is grouped under.
struct FlowMenuRow {
    std::string id;
    std::string text;
    std::string group;
};

/// The group name of a flow suiting `lowestBpm` to `highestBpm`, by the
/// midpoint of the two.
std::string flowTempoBand(int lowestBpm, int highestBpm);

/// Every flow preset, stably sorted by lowest + highest tempo. With
/// `withSongFlowRow`, a first row with an empty id and group and the text
/// "SONG FLOW" stands for "no flow of the line's own".
std::vector<FlowMenuRow> flowMenuRows(bool withSongFlowRow);

/// The help text of a flow: its name, the tempos it suits and its style.
/// An unknown id describes the first preset, which a song with that id plays.
std::string flowTooltip(const std::string& flowId);

} // namespace panel
