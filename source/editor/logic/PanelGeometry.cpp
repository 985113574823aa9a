/*
 * Computes the boxes of the step row, the note keyboard, the key faces and the selectors, and
 * finds what a point hits. The hit tests ask the same box functions that give the layout, so a
 * change to a box moves its click area with it. Sizes too small for the fixed margins are mostly
 * clamped to empty boxes, and a box without positive width or height contains no point.
 */
#include "editor/logic/PanelGeometry.h"

#include <algorithm>
#include <cmath>

namespace panel {

namespace {
constexpr int kPickupCells = 4;
constexpr float kMargin = 3.0f;
constexpr float kGap = 6.0f;
constexpr float kPickupGap = 18.0f;
constexpr float kHeaderBand = 22.0f;
} // namespace

int StepRowGeometry::cellCount() const
{
    return std::max(barCells, 1) + kPickupCells;
}

float StepRowGeometry::cellWidth() const
{
    const auto cells = static_cast<float>(cellCount());
    // Among n cells there are n - 1 gaps, one of them the wide pickup gap, which leaves n - 2
    // narrow ones. A row 1000 wide with 16 bar cells has 20 cells of (994 - 18 - 108) / 20 = 43.4.
    // A very narrow row gives a negative width, and its cells then hit nothing.
    return (std::max(width - 2.0f * kMargin, 0.0f) - kPickupGap - (cells - 2.0f) * kGap) / cells;
}

float StepRowGeometry::cellTop() const
{
    return std::min(std::max(height, 0.0f), kHeaderBand);
}

Box StepRowGeometry::cell(int index) const
{
    const float cw = cellWidth();
    const float top = cellTop();
    // The regular spacing already puts one narrow gap before the first bar cell, so only the
    // difference of 12 is added from there on.
    const float offset = index < kPickupCells ? kMargin : kMargin + kPickupGap - kGap;
    return { (cw + kGap) * static_cast<float>(index) + offset, top, cw, std::max(height, 0.0f) - top };
}

Box StepRowGeometry::pickupHeader() const
{
    const float cw = cellWidth();
    // The header spans four cells and the three gaps between them. Those gaps add up to 3 × 6 =
    // 18, which happens to equal kPickupGap, so changing either gap constant alone would misplace
    // the header's right end.
    return { kMargin, 0.0f, std::max(4.0f * cw + kPickupGap, 0.0f), std::min(std::max(height, 0.0f), 16.0f) };
}

Box StepRowGeometry::barHeader(float inset) const
{
    const float x0 = cell(kPickupCells).x;
    const float right = cell(cellCount() - 1).right() - inset;
    return { std::min(x0, right), 0.0f, std::max(right - x0, 0.0f), std::min(std::max(height, 0.0f), 16.0f) };
}

int stepGroup(int step, int slots)
{
    // Bars of fewer than four slots use one step per group. The second remainder keeps negative
    // steps in range: step -4 of 16 slots gives -1 and then group 3.
    const int g = std::max(slots / 4, 1);
    return ((step / g) % 4 + 4) % 4;
}

std::optional<StepHit> stepRowHit(float width, float height, int barCells, float x, float y)
{
    const StepRowGeometry row { width, height, barCells };
    // The layout always has one bar cell, but the loop stops after the pickup cells when the bar
    // has none, so that spare cell is not reported.
    const int cells = std::max(barCells, 0) + kPickupCells;
    for (int i = 0; i < cells; ++i) {
        const Box cell = row.cell(i);
        if (cell.contains(x, y))
            return i >= kPickupCells ? StepHit { i - kPickupCells, false }
                                     : StepHit { barCells - kPickupCells + i, true };
    }
    return std::nullopt;
}

int keyboardFirstNote(int songNote)
{
    const int below = songNote - 12;
    // Rounding down, not towards zero, keeps low notes right: note 5 gives -7 and starts at -12,
    // while note 62 gives 50 and starts at 48.
    return static_cast<int>(std::floor(below / 12.0)) * 12;
}

bool isBlackKey(int note)
{
    switch (((note % 12) + 12) % 12) {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

Box keyboardKeyBounds(int note, int firstNote, float width, float height)
{
    const float kw = width / 21.0f;
    int whitesBefore = 0;
    for (int k = firstNote; k < note; ++k)
        if (!isBlackKey(k))
            ++whitesBefore;
    const float m = static_cast<float>(whitesBefore);
    // A black key is centred on the border after the white keys before it; a white key loses one
    // unit at each side, which leaves a visible gap that hits nothing.
    if (isBlackKey(note)) {
        const float bw = 0.62f * kw;
        return { m * kw - bw / 2.0f, 0.0f, bw, 0.6f * height };
    }
    return { m * kw + 1.0f, 0.0f, kw - 2.0f, height };
}

std::optional<int> keyboardHit(int firstNote, float width, float height, float x, float y)
{
    for (const bool black : { true, false })
        for (int note = firstNote; note < firstNote + kKeyboardNotes; ++note)
            if (isBlackKey(note) == black && keyboardKeyBounds(note, firstNote, width, height).contains(x, y))
                return note;
    return std::nullopt;
}

KeyFaceLayout keyFaceLayout(float keyWidth, float labelWidth, bool lampInCap, bool hasIcon)
{
    const float room = std::max(keyWidth - 16.0f, 0.0f);
    const bool hasLabel = labelWidth > 0.0f;
    const float lampW = lampInCap ? 7.0f : 0.0f;
    const float iconW = hasIcon ? 12.0f : 0.0f;
    float fixed = lampW + iconW;
    if (hasIcon && hasLabel)
        fixed += 8.0f;
    if (lampInCap)
        fixed += 8.0f;

    KeyFaceLayout layout;
    layout.labelWidth = labelWidth;
    // Only the label gives way. A key 100 wide with lamp and icon has 84 - 35 = 49 left, so a
    // label of 90 is scaled by 49 / 90. If the fixed parts leave no room, the label keeps its full
    // width.
    if (labelWidth > room - fixed && room - fixed > 0.0f) {
        layout.squeeze = (room - fixed) / labelWidth;
        layout.labelWidth = room - fixed;
    }
    float x = room / 2.0f + 8.0f - (fixed + layout.labelWidth) / 2.0f;
    if (lampInCap) {
        layout.lampCentreX = x + 3.5f;
        x += 15.0f;
    }
    if (hasIcon) {
        layout.iconX = x;
        x += 12.0f + (hasLabel ? 8.0f : 0.0f);
    }
    layout.labelX = x;
    return layout;
}

SelectorLayout selectorLayout(float width, float height)
{
    const float captionBand = std::min(height, 18.0f);
    const float controls = height - captionBand;
    const float lw = std::min(width, 34.0f);
    // The right arrow gets what the left one leaves: at width 50 they are 34 and 16, and the
    // display shrinks to nothing.
    const float rw = std::min(width - lw, 34.0f);
    SelectorLayout layout;
    layout.left = { 0.0f, 0.0f, lw, controls };
    layout.right = { width - rw, 0.0f, rw, controls };
    layout.display = { lw + 6.0f, 0.0f, std::max(width - lw - rw - 12.0f, 0.0f), std::max(controls - 3.0f, 0.0f) };
    const float caption = std::min(height, 16.0f);
    layout.caption = { 0.0f, height - caption, width, caption };
    return layout;
}

int selectorStep(int selected, int count, int delta, bool wrap)
{
    if (count <= 0)
        return selected;
    // The remainder of a negative number is negative, so the count is added before the second one:
    // from 0 back by one among 8 gives 7.
    if (wrap)
        return (((selected + delta) % count) + count) % count;
    return std::clamp(selected + delta, 0, count - 1);
}

} // namespace panel
