/*
 * Answers small questions for the pages from plain values and keeps no state between calls. Lyric
 * lines are numbered without the blank ones, and that number is what gets added to the base key to
 * find the key that plays a line.
 */
#include "editor/logic/PageRules.h"

#include "editor/logic/PanelText.h"
#include "phones/Text.h"
#include "render/score/Score.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace panel {

std::optional<int> caretLyricLine(std::string_view text, int caret)
{
    // The caret counts code points, not bytes, so the text is decoded before line feeds are
    // counted; a caret outside the text is pulled to its nearer end.
    const std::u32string points = qo::utf8ToCodePoints(text);
    const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(std::max(caret, 0)), points.size());
    // Only line feeds end a line, as for the lyric lines themselves: a lone
    // CR counted as a line end would put the caret on the line after it.
    int lineEnds = 0;
    for (std::size_t i = 0; i < end; ++i)
        if (points[i] == U'\n')
            ++lineEnds;
    const std::vector<std::string> raw = qo::splitLines(text);
    if (lineEnds >= static_cast<int>(raw.size()) || qo::isBlank(raw[static_cast<std::size_t>(lineEnds)]))
        return std::nullopt;
    // With "a", a blank line and "b", a caret on "b" has two line feeds before it but one
    // non-blank line, so the result is 1.
    int index = 0;
    for (int i = 0; i < lineEnds; ++i)
        if (!qo::isBlank(raw[static_cast<std::size_t>(i)]))
            ++index;
    return index;
}

std::optional<int> keyOfLine(int baseKey, int line)
{
    const long key = static_cast<long>(baseKey) + line;
    if (line < 0 || line >= static_cast<int>(qo::kMaxScoreLines) || key < 0 || key > 127)
        return std::nullopt;
    return static_cast<int>(key);
}

std::string keyCaption(int baseKey, int line)
{
    const auto key = keyOfLine(baseKey, line);
    return key ? "KEY " + noteName(*key) : "NO KEY";
}

int scrollToShowRow(int viewTop, int viewHeight, int rowTop, int rowHeight)
{
    if (rowTop < viewTop)
        return rowTop;
    if (rowTop + rowHeight > viewTop + viewHeight)
        return std::max(rowTop + rowHeight - viewHeight, 0);
    return viewTop;
}

std::string rowInfo(const RowPlacement& p)
{
    std::string info;
    // Parts are put in front one after another, so the last one added reads first: flow name,
    // MOVED, pickup, bars.
    if (p.bars) {
        info = std::to_string(*p.bars) + (*p.bars == 1 ? " BAR" : " BARS");
        if (p.pickupSteps > 0)
            info = "PICKUP " + std::to_string(p.pickupSteps) + "  " + info;
    }
    if (p.moved)
        info = "MOVED  " + info;
    if (!p.flowName.empty())
        info = p.flowName + "  " + info;
    if (p.endOfBlock)
        info += "  END";
    return info;
}

int nearestSizeWidth(int width)
{
    static constexpr std::array<int, 8> widths { 750, 900, 1000, 1100, 1250, 1500, 1750, 2000 };
    // The strict comparison keeps the earlier candidate on a tie, and 1000 counts as the earliest:
    // 825 gives 750, but 950 stays at 1000.
    int best = 1000;
    for (const int candidate : widths)
        if (std::abs(candidate - width) < std::abs(best - width))
            best = candidate;
    return best;
}

int percentItem(double share)
{
    // One unit of the rounded value is 5 %: 0.17 becomes 3.4, rounds to 3 and gives 15.
    return static_cast<int>(std::lround(share * 20.0)) * 5;
}

} // namespace panel
