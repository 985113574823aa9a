#pragma once
// What the panel shows of the playing song, worked out without JUCE from
// the newest score and the player's status: which line and bar the step row
// shows, its cells and labels, which cell is lit or chosen, the line's
// caption and the tempo text; and the small rules of the panel's clicks,
// the clip drag and the window size.

#include "render/score/Score.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace panel {

/// Bar of a step (floor division): step -1 with 16 slots is bar -1.
int barOfStep(int step, int slots);
/// Position of a step in its bar, 0 … slots - 1, also for negative steps.
int positionInBar(int step, int slots);

/// Slots per bar of a line's primary take; 16 without score, line or take.
int slotsOfLine(const qo::LineScore* score, int line);

/// One step cell of the row.
struct StepCell {
    std::string text;
    bool held = false;
    bool stressed = false;
};

/// The step row of one bar of one take: four pickup cells (the last four
/// steps of the bar before) and one cell per step of the bar.
struct StepRowContent {
    std::vector<StepCell> pickup;
    std::vector<StepCell> bar;
    std::string pickupLabel;
    std::string barLabel;
    int slots = 16;
};

/// The cells and labels of bar `bar` of `line`'s primary or alternate take.
/// Without the line in the score: 16 empty cells, "PICKUP" or "BAR b", and
/// "BAR b+1". A bar cell with no syllable of its own is held while an
/// earlier syllable still sounds for three quarters of its step.
StepRowContent stepRowContent(const qo::LineScore* score, int line, int bar, bool alternate);

/// A cell of the row as the step row marks it: a bar step or a pickup step
/// (numbered in the bar before); step -1 marks none.
struct RowCell {
    int step = -1;
    bool pickup = false;
    bool operator==(const RowCell&) const = default;
};

/// The cell of line step `step` when the row shows bar `bar` with `slots`
/// steps: in the bar, in its pickup section (last four steps of the bar
/// before), or none.
RowCell cellOfStep(int step, int bar, int slots);

/// What the row shows: its line and bar and whether the alternate take.
struct RowChoice {
    int line = 0;
    int bar = 0;
    bool alternate = false;
};

/// While a line plays and FOLLOW is on, the row follows the player (bar
/// never below 0); otherwise it shows the edited line's chosen bar, clamped
/// to the primary take's bars (0 without the line).
RowChoice chooseRow(const qo::LineScore* score, int statusLine, int statusStep, bool statusAlternate, bool follow,
                    int editedLine, int barOfLine);

/// The lit cell of the row (row line and bar) for a playing line and step,
/// with `slots` the playing line's slots per bar.
RowCell playingCell(int playingLine, int playingStep, int slots, int rowLine, int rowBar);

/// "LINE 1   KEY C1", followed by "   PICKUP 2 STEPS" when the primary take
/// starts before its bar line; just "LINE" when the score lacks the line.
std::string lineCaption(const qo::LineScore* score, int line, int baseKey);

/// The tempo with one decimal: 120 gives "120.0".
std::string tempoText(double bpm);

/// The line step a click on the row reports: the row's bar (or the bar
/// before, for a pickup cell) times its slots, plus the cell's step.
int absoluteStep(int rowBar, int rowSlots, int cell, bool inPickup);

/// A press on DRAG MIDI CLIP becomes a drag once it has moved this far
/// (rounded to whole panel units).
constexpr int kClipDragThreshold = 7;
bool clipDragStarts(float dx, float dy);

/// The window's design size and its limits; the height follows the width.
constexpr int kPanelWidth = 1000;
constexpr int kPanelHeight = 660;
int editorHeightFor(int width);

} // namespace panel
