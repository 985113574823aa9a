/*
 * Turns the flow presets into selector rows ordered by tempo, and one flow into its help sentence.
 * Rows are sorted by lowest plus highest tempo, the same sum the band edges compare, so rows of
 * one band come out next to each other.
 */
#include "editor/logic/FlowMenu.h"

#include "render/plan/Flows.h"

#include <algorithm>

namespace panel {

std::string flowTempoBand(int lowestBpm, int highestBpm)
{
    // Twice the midpoint, so the band edges compare in integers.
    const long twiceMid = static_cast<long>(lowestBpm) + highestBpm;
    // The edges are doubled to match the sum: 90 to 109 BPM gives 199 and stays under 100, while
    // 90 to 110 gives 200 and opens the next band.
    if (twiceMid < 200) return "UNDER 100 BPM";
    if (twiceMid < 240) return "100-120 BPM";
    if (twiceMid < 290) return "120-145 BPM";
    return "145+ BPM";
}

std::vector<FlowMenuRow> flowMenuRows(bool withSongFlowRow)
{
    std::vector<const qo::FlowPreset*> sorted;
    for (const auto& preset : qo::flowPresets())
        sorted.push_back(&preset);
    std::stable_sort(sorted.begin(), sorted.end(), [](const qo::FlowPreset* a, const qo::FlowPreset* b) {
        return static_cast<long>(a->minBpm) + a->maxBpm < static_cast<long>(b->minBpm) + b->maxBpm;
    });

    std::vector<FlowMenuRow> rows;
    rows.reserve(sorted.size() + 1);
    if (withSongFlowRow)
        rows.push_back({ "", "SONG FLOW", "" });
    for (const auto* preset : sorted)
        rows.push_back({ preset->id, preset->name, flowTempoBand(preset->minBpm, preset->maxBpm) });
    return rows;
}

std::string flowTooltip(const std::string& flowId)
{
    const auto& preset = qo::findFlowPreset(flowId);
    return "The flow: how the syllables go in the bar. " + preset.name + " suits " + std::to_string(preset.minBpm)
         + " to " + std::to_string(preset.maxBpm) + " BPM, in the style of " + preset.reference + ".";
}

} // namespace panel
