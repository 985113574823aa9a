#pragma once
// Where the panel's controls put their parts and what a click on them hits.
// Plain arithmetic in the panel's units, free of JUCE, so the hit tests and
// layouts are tested without a window; the components only paint these
// boxes and forward clicks.

#include <optional>

namespace panel {

/// An axis-aligned box; `contains` is half-open, [x, x + w) × [y, y + h).
struct Box {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    float right() const { return x + w; }
    float bottom() const { return y + h; }
};

// --- Step row ---------------------------------------------------------------

/// The step row: four pickup cells (the last four steps of the bar before),
/// an 18-unit gap, then one cell per step of the bar. Margins of 3 at both
/// ends, 6 between cells; the top 22 units hold the two headers.
struct StepRowGeometry {
    float width = 0.0f;
    float height = 0.0f;
    int barCells = 16;              ///< taken as at least 1 for the layout

    int cellCount() const;          ///< pickup and bar cells together
    float cellWidth() const;
    float cellTop() const;
    /// Cell `index`: 0 … 3 the pickup cells, 4 … the bar cells.
    Box cell(int index) const;
    /// The header boxes over the pickup and over the bar, the bar header
    /// keeping `inset` units free at its right end.
    Box pickupHeader() const;
    Box barHeader(float inset) const;
};

/// The colour group (0 … 3, a beat of the bar) of step `step` of a bar of
/// `slots` steps: with 12 slots a group spans three steps.
int stepGroup(int step, int slots);

/// A step as the row reports it: a bar step (i, false) or a pickup step
/// counted in the bar before (slots - 4 + k, true).
struct StepHit {
    int step = 0;
    bool pickup = false;
    bool operator==(const StepHit&) const = default;
};

/// The step a release at (x, y) reports, with `barCells` cells in the bar
/// (the layout takes at least one); nothing outside every cell.
std::optional<StepHit> stepRowHit(float width, float height, int barCells, float x, float y);

// --- Note keyboard ----------------------------------------------------------

/// Three octaves of piano keys from keyboardFirstNote(songNote): 36 notes,
/// 21 white keys across the width, black keys 0.62 of a white key wide and
/// 0.6 of the height.
constexpr int kKeyboardNotes = 36;
int keyboardFirstNote(int songNote);     ///< the C at or below songNote - 12
bool isBlackKey(int note);
Box keyboardKeyBounds(int note, int firstNote, float width, float height);

/// The note a release at (x, y) hits. Black keys are tried first, since
/// they lie on top of the white ones.
std::optional<int> keyboardHit(int firstNote, float width, float height, float x, float y);

// --- Keys and selectors -----------------------------------------------------

/// Where a key's content goes along its width: an optional in-cap lamp, an
/// optional icon and the label, centred together in the cap less 8 units on
/// each side. A label too wide for the room left is squeezed.
struct KeyFaceLayout {
    float lampCentreX = 0.0f;       ///< valid when the key has an in-cap lamp
    float iconX = 0.0f;             ///< left of the 12-unit icon box
    float labelX = 0.0f;
    float labelWidth = 0.0f;        ///< after squeezing
    float squeeze = 1.0f;           ///< horizontal scale of the label font
};
KeyFaceLayout keyFaceLayout(float keyWidth, float labelWidth, bool lampInCap, bool hasIcon);

/// A selector's parts: arrow keys of at most 34 at both ends over a caption
/// band of at most 18, and the display between them with gaps of 6.
struct SelectorLayout {
    Box left;
    Box right;
    Box display;
    Box caption;
};
SelectorLayout selectorLayout(float width, float height);

/// The index a selector of `count` items shows after moving `delta` from
/// `selected`, wrapping around the ends or stopping at them.
int selectorStep(int selected, int count, int delta, bool wrap);

} // namespace panel
