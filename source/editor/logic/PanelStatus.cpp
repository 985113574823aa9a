/*
 * Works out what the step row shows from a score and the player's status. chooseRow picks line,
 * bar and take, stepRowContent fills the cells for that choice, playingCell finds the lit one, and
 * absoluteStep turns a clicked cell back into a step of the line. Steps count from the line's
 * first bar line, so pickup steps are negative, and barOfStep and positionInBar must round down
 * for all of this to agree.
 */
#include "editor/logic/PanelStatus.h"

#include "editor/logic/PageRules.h"
#include "editor/logic/PanelText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace panel {

namespace {
constexpr int kPickupCells = 4;

// Falls back to the primary take when the line has no alternate, and gives null when the score or
// line is absent, so callers need one check. The pointer owns nothing and must not outlive the
// take in the score.
const qo::LineTake* takeOf(const qo::LineScore* score, int line, bool alternate)
{
    if (score == nullptr)
        return nullptr;
    const auto* scoreLine = score->line(line);
    if (scoreLine == nullptr)
        return nullptr;
    const auto& take = alternate && scoreLine->alt ? scoreLine->alt : scoreLine->take;
    return take.get();
}
} // namespace

int barOfStep(int step, int slots)
{
    const int n = std::max(slots, 1);
    // Division truncates towards zero, so negative steps are rounded away from it by hand: with 16
    // slots, -1 and -16 give bar -1 and -17 gives bar -2.
    return step >= 0 ? step / n : -((-step + n - 1) / n);
}

int positionInBar(int step, int slots)
{
    const int n = std::max(slots, 1);
    return step - n * barOfStep(step, n);
}

int slotsOfLine(const qo::LineScore* score, int line)
{
    const auto* take = takeOf(score, line, false);
    return take != nullptr && take->slotsPerBar > 0 ? take->slotsPerBar : 16;
}

StepRowContent stepRowContent(const qo::LineScore* score, int line, int bar, bool alternate)
{
    StepRowContent row;
    row.pickupLabel = bar == 0 ? "PICKUP" : "BAR " + std::to_string(bar);
    row.barLabel = "BAR " + std::to_string(bar + 1);
    const auto* take = takeOf(score, line, alternate);
    const int n = take != nullptr && take->slotsPerBar > 0 ? take->slotsPerBar : 16;
    row.slots = n;
    // The empty cells are made before the take is checked, so a row without a take still has its
    // full shape.
    row.bar.assign(static_cast<std::size_t>(n), {});
    row.pickup.assign(kPickupCells, {});
    if (take == nullptr)
        return row;

    row.barLabel += " OF " + std::to_string(take->bars);
    for (const auto& syllable : take->syllables) {
        const int b = barOfStep(syllable.step, n);
        const int k = positionInBar(syllable.step, n);
        StepCell* cell = nullptr;
        // With 16 slots and bar 0, step -2 lies in bar -1 at position 14 and lands in pickup cell
        // 2. If two syllables share a step, the later one in the list shows.
        if (b == bar)
            cell = &row.bar[static_cast<std::size_t>(k)];
        else if (b == bar - 1 && k >= n - kPickupCells)
            cell = &row.pickup[static_cast<std::size_t>(k - (n - kPickupCells))];
        if (cell != nullptr) {
            cell->text = syllable.text;
            cell->stressed = syllable.stressed;
        }
    }

    // A step without a syllable of its own is held while an earlier one
    // still sounds for at least three quarters of it.
    const double stepLength = 240.0 / score->bpm * score->sampleRate / n;
    for (int i = 0; i < n; ++i) {
        auto& cell = row.bar[static_cast<std::size_t>(i)];
        if (!cell.text.empty())
            continue;
        // The step is counted from the line's start, not the bar's, so a syllable begun in an
        // earlier bar can hold cells of this one. Pickup cells are not marked as held.
        const long long step = static_cast<long long>(bar) * n + i;
        for (const auto& syllable : take->syllables)
            if (syllable.step < step
                && static_cast<double>(syllable.end) - static_cast<double>(step) * stepLength >= 0.75 * stepLength) {
                cell.held = true;
                break;
            }
    }
    return row;
}

RowCell cellOfStep(int step, int bar, int slots)
{
    const int c = barOfStep(step, slots);
    const int k = positionInBar(step, slots);
    if (c == bar)
        return { k, false };
    if (c == bar - 1 && k >= slots - kPickupCells)
        return { k, true };
    return {};
}

RowChoice chooseRow(const qo::LineScore* score, int statusLine, int statusStep, bool statusAlternate, bool follow,
                    int editedLine, int barOfLine)
{
    // A playing pickup step is in bar -1; raising that to 0 shows the first bar, whose pickup
    // cells hold the step.
    if (statusLine >= 0 && follow)
        return { statusLine, std::max(0, barOfStep(statusStep, slotsOfLine(score, statusLine))), statusAlternate };
    RowChoice row { editedLine, 0, false };
    if (const auto* take = takeOf(score, editedLine, false))
        row.bar = std::clamp(barOfLine, 0, std::max(take->bars - 1, 0));
    return row;
}

RowCell playingCell(int playingLine, int playingStep, int slots, int rowLine, int rowBar)
{
    if (playingLine < 0 || playingLine != rowLine)
        return {};
    return cellOfStep(playingStep, rowBar, slots);
}

std::string lineCaption(const qo::LineScore* score, int line, int baseKey)
{
    const auto* take = takeOf(score, line, false);
    if (take == nullptr)
        return "LINE";
    std::string caption = "LINE " + std::to_string(line + 1) + "   " + keyCaption(baseKey, line);
    if (take->pickupSteps > 0)
        caption += "   PICKUP " + std::to_string(take->pickupSteps) + (take->pickupSteps == 1 ? " STEP" : " STEPS");
    return caption;
}

std::string tempoText(double bpm)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", bpm);
    return text;
}

int absoluteStep(int rowBar, int rowSlots, int cell, bool inPickup)
{
    // A pickup cell carries its position in the bar before, so cell 14 in the pickup of bar 0 with
    // 16 slots gives step -2, the reverse of cellOfStep.
    return (inPickup ? rowBar - 1 : rowBar) * rowSlots + cell;
}

bool clipDragStarts(float dx, float dy)
{
    // Because the distance is rounded first, a drag begins at 6.5 units.
    return std::lround(std::hypot(dx, dy)) >= kClipDragThreshold;
}

int editorHeightFor(int width)
{
    // Multiplying first matters in integers, as 660 / 1000 alone would be 0; a width of 750 gives
    // 495.
    return width * kPanelHeight / kPanelWidth;
}

} // namespace panel
