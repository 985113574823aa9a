#pragma once
// Text rules of the panel's displays and captions, kept free of JUCE so
// they are tested without a window. The JUCE wrappers in PanelLook.h turn
// them into juce::String for painting.

#include <string>

namespace panel {

/// The 51 characters a letter display can show: capitals, digits and 15
/// marks. Everything else is drawn as the blank cell "!".
const std::string& displayCharacters();

/// The text a letter display of `chars` cells shows: upper-cased, every
/// character outside displayCharacters() turned into "!", cut to `chars`
/// characters and padded with "!" to exactly `chars` (none for chars <= 0).
/// The input is UTF-8; a multi-byte character takes one cell.
std::string filterForDisplay(const std::string& text, int chars);

/// "C3" for 60, "C-2" for 0, "G8" for 127: the octave is note / 12 - 2.
std::string noteName(int midiNote);

/// What a digit display draws: the shown text and its ghost of unlit
/// segments. Blanks become "!" (a blank cell as wide as a lit one); "!" is
/// put in front until the cells, not counting "." and ":" (they sit between
/// cells), reach `chars`. A longer text is not cut.
struct DigitText {
    std::string shown;
    std::string ghost;
};
DigitText digitDisplayText(const std::string& text, int chars);

/// Cells that fit a letter display `displayWidth` wide, given the width of
/// ten lit cells in its font; at least one.
int displayCellCount(float displayWidth, float tenCellWidth);

} // namespace panel
