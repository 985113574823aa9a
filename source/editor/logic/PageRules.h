#pragma once
// The pages' small decisions, free of JUCE so they are tested without a
// window: which lyric line the caret is on, what a key list row says about
// how its line was placed, which SIZE the window's width shows, and how the
// VOICE page's percentages map to stored values.

#include <optional>
#include <string>
#include <string_view>

namespace panel {

/// The lyric line (counting non-blank lines from 0) that holds the caret at
/// code point `caret` of the UTF-8 `text`; nothing on a blank line or past
/// the last line. Lines end at line feeds, as the lyric lines do.
std::optional<int> caretLyricLine(std::string_view text, int caret);

/// The MIDI key that plays lyric line `line`, or nothing when no key can:
/// past MIDI note 127, or past the lines a score renders. Such lines still
/// show in the key list, marked as having no key, so a long paste does not
/// silently lose its tail.
std::optional<int> keyOfLine(int baseKey, int line);

/// How the headers name that key: "KEY C1", or "NO KEY" when no key can
/// play the line, as its key list row says.
std::string keyCaption(int baseKey, int line);

/// Where a list seen from `viewTop`, `viewHeight` high, scrolls to so the
/// row at `rowTop`, `rowHeight` high, is wholly in view: as little as it
/// takes, and not at all when the row is in view already.
int scrollToShowRow(int viewTop, int viewHeight, int rowTop, int rowHeight);

/// What the key list knows of how a line was placed.
struct RowPlacement {
    std::optional<int> bars;            ///< the rendered take's bars, when the score holds this text
    int pickupSteps = 0;                ///< the take's pickup steps (with `bars` only)
    bool moved = false;                 ///< the line has locks
    std::string flowName;               ///< its own flow's display name; empty for the song flow
    bool endOfBlock = false;            ///< the next lyric line starts another block
};

/// The row's info: flow name, "MOVED", the pickup and the bar count, and
/// "END" at the end of a block, each present only when it applies.
std::string rowInfo(const RowPlacement& placement);

/// The SIZE item for a window `width` wide: the nearest of 750 … 2000; a
/// tie keeps the smaller, and 1000 stands when nothing is nearer.
int nearestSizeWidth(int width);

/// A stored share (0.15) as the FEEL or GATE item's percentage (15), on the
/// 5 % grid of the items.
int percentItem(double share);

} // namespace panel
