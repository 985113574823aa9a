/*
 * Draws four pickup cells followed by the cells of a bar, and reports clicks on them. Painting,
 * cellBounds() and hit testing all work from the current size and bar length, so there is no
 * stored layout to keep in step. A step is named by its number plus a pickup flag, because the
 * pickup repeats the numbers of the bar's last steps. A click marks nothing by itself; the chosen
 * mark moves when setChosen() is called.
 */
#include "editor/StepRow.h"

#include "editor/PanelLook.h"
#include "editor/logic/PanelGeometry.h"

#include <algorithm>

namespace {
// Also the offset of the bar: cells 0 to 3 are the pickup, and bar step 0 is cell 4.
constexpr int kPickupCells = 4;

juce::Rectangle<float> toRect(const panel::Box& box)
{
    return { box.x, box.y, box.w, box.h };
}
} // namespace

StepRow::StepRow()
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void StepRow::setSteps(std::vector<Cell> pickup, std::vector<Cell> bar, const juce::String& pickupText,
                       const juce::String& barText)
{
    // The playing and chosen marks are kept, so after a change of bar length they apply to
    // whichever cells now carry those numbers.
    pickupCells = std::move(pickup);
    barCells = std::move(bar);
    pickupLabel = pickupText;
    barLabel = barText;
    repaint();
}

void StepRow::setPlaying(int step, bool pickup)
{
    // Both values must match to skip the repaint, since the same step number can move between
    // pickup and bar.
    if (step == playingStep && pickup == playingPickup)
        return;
    playingStep = step;
    playingPickup = pickup;
    repaint();
}

void StepRow::setChosen(int step, bool pickup)
{
    if (step == chosenStep && pickup == chosenPickup)
        return;
    chosenStep = step;
    chosenPickup = pickup;
    repaint();
}

void StepRow::setHeaderInset(int inset)
{
    headerInset = inset;
    repaint();
}

// The index runs over the whole row, pickup first, so bar step i is at index i + 4.
juce::Rectangle<float> StepRow::cellBounds(int index) const
{
    const panel::StepRowGeometry row { static_cast<float>(getWidth()), static_cast<float>(getHeight()),
                                       static_cast<int>(barCells.size()) };
    return toRect(row.cell(index));
}

void StepRow::mouseUp(const juce::MouseEvent& event)
{
    if (event.mouseWasDraggedSinceMouseDown() || !onStepClicked)
        return;
    const auto at = event.getEventRelativeTo(this).position;
    // A point that hits no cell gives an empty result and no call. The bar length passed must be
    // the one used for painting, or clicks would land on the wrong step.
    if (const auto hit = panel::stepRowHit(static_cast<float>(getWidth()), static_cast<float>(getHeight()),
                                           static_cast<int>(barCells.size()), at.x, at.y))
        onStepClicked(hit->step, hit->pickup);
}

void StepRow::paint(juce::Graphics& g)
{
    const int n = static_cast<int>(barCells.size());
    const panel::StepRowGeometry row { static_cast<float>(getWidth()), static_cast<float>(getHeight()), n };
    drawSectionHeader(g, toRect(row.pickupHeader()), pickupLabel, {});
    drawSectionHeader(g, toRect(row.barHeader(static_cast<float>(headerInset))), barLabel, {});

    // Keeps the slot count given to stepGroup() at 1 or more when the bar is empty.
    const int slots = std::max(n, 1);
    for (int k = 0; k < kPickupCells; ++k) {
        // A pickup list shorter than four is filled up with default cells.
        const Cell cell = k < static_cast<int>(pickupCells.size()) ? pickupCells[static_cast<std::size_t>(k)] : Cell {};
        // The pickup counts as the end of a bar: with 16 steps its cells are steps 12 to 15,
        // labelled 13 to 16. setPlaying(12, true) lights the first of them and leaves bar step 12
        // dark.
        const int s = n - kPickupCells + k;
        drawCell(g, toRect(row.cell(k)), cell, s + 1, panel::stepGroup(s, slots), playingPickup && playingStep == s,
                 chosenPickup && chosenStep == s);
    }
    for (int i = 0; i < n; ++i)
        drawCell(g, toRect(row.cell(kPickupCells + i)), barCells[static_cast<std::size_t>(i)], i + 1,
                 panel::stepGroup(i, slots), !playingPickup && playingStep == i, !chosenPickup && chosenStep == i);
}

void StepRow::drawCell(juce::Graphics& g, juce::Rectangle<float> bounds, const Cell& cell, int number, int group,
                       bool playing, bool chosen) const
{
    const float x = bounds.getX(), w = bounds.getWidth();
    drawLed(g, { x + w / 2.0f, bounds.getY() + 3.0f }, 6.0f, playing, PanelColours::ledOn, PanelColours::ledOff);
    const float capTop = bounds.getY() + 11.0f;

    if (chosen) {
        g.setColour(PanelColours::text);
        // The outline stands 2.5 px outside the cap on all sides, hence 48 + 5 = 53 high.
        g.drawRoundedRectangle({ x - 2.5f, capTop - 2.5f, std::max(w + 5.0f, 0.0f), 53.0f }, 5.0f, 1.5f);
    }
    // Indexes both colour tables without a check, so the group has to be a valid entry in each.
    const auto g4 = static_cast<std::size_t>(group);
    drawKeyCap(g, { x, capTop, w, 48.0f }, PanelColours::stepFaces[g4], PanelColours::stepLips[g4], false);

    // Drawn after the cap, which would otherwise cover the bar.
    if (cell.held) {
        g.setColour(PanelColours::ink.withAlpha(static_cast<juce::uint8>(191)));
        g.fillRect(juce::Rectangle<float>(x, capTop + 38.0f, w, 3.0f));
    }
    if (cell.text.isNotEmpty()) {
        const auto upper = cell.text.toUpperCase();
        auto font = condensedFont(14.0f, cell.stressed ? 2 : 0, 0.02f);
        const float room = w - 6.0f;
        const float textWidth = font.getStringWidthFloat(upper);
        // Text that is too wide shrinks in proportion: 56 px in a room of 40 takes the height from
        // 14 to 10. The floor of 8 also catches a cell narrower than 6, where the room is
        // negative.
        if (textWidth > room)
            font = font.withHeight(std::max(room * 14.0f / textWidth, 8.0f));
        g.setFont(font);
        g.setColour(PanelColours::ink);
        g.drawText(upper, juce::Rectangle<float>(x + 3.0f, capTop, std::max(room, 0.0f), 43.0f),
                   juce::Justification::centred, false);
    }
    g.setFont(condensedFont(10.0f, 0, 0.0f));
    // Numbers 1, 5, 9 and so on take the legend colour, marking the start of each run of four.
    g.setColour(number % 4 == 1 ? PanelColours::legend : PanelColours::dim);
    g.drawText(juce::String(number), juce::Rectangle<float>(x, capTop + 51.0f, w, 12.0f),
               juce::Justification::centredTop, false);
}
