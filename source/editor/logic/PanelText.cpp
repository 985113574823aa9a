/*
 * Prepares strings for segment-style displays, where "!" fills the blank cells. Letter text is
 * reduced to a fixed character set and a fixed width, while digit text is padded and paired with a
 * ghost string of the same length. A separate calculation turns a display's width into the cell
 * count such strings are built for. The constant character set is the sole shared state.
 */
#include "editor/logic/PanelText.h"

#include <algorithm>
#include <cmath>

namespace panel {

const std::string& displayCharacters()
{
    static const std::string chars = std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'-?/&+*()<>=%$") + '"';
    return chars;
}

namespace {

// Length in bytes of the UTF-8 sequence that starts with `lead`; a stray
// continuation byte counts as one so the walk always moves on.
std::size_t utf8Length(unsigned char lead)
{
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

} // namespace

std::string filterForDisplay(const std::string& text, int chars)
{
    // A negative count must become 0 before the cast, or it would turn into a huge unsigned size.
    const auto cells = static_cast<std::size_t>(std::max(chars, 0));
    const auto& allowed = displayCharacters();
    std::string result;
    result.reserve(cells);
    for (std::size_t i = 0; i < text.size() && result.size() < cells;) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8Length(c);
        if (length == 1) {
            const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
            result += allowed.find(upper) != std::string::npos ? upper : '!';
        } else {
            // No accented or foreign letter has segments of its own.
            result += '!';
        }
        // A sequence cut off at the end of the text can carry i past the size; the loop then ends,
        // with one blank written for it.
        i += length;
    }
    result.append(cells - result.size(), '!');
    return result;
}

std::string noteName(int midiNote)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int q = midiNote / 12;    // truncates toward zero
    const int pitchClass = ((midiNote - 12 * q) % 12 + 12) % 12;
    return std::string(names[pitchClass]) + std::to_string(q - 2);
}

DigitText digitDisplayText(const std::string& text, int chars)
{
    std::string shown = text;
    std::replace(shown.begin(), shown.end(), ' ', '!');
    const auto cells = std::count_if(shown.begin(), shown.end(), [](char c) { return c != '.' && c != ':'; });
    if (cells < chars)
        shown.insert(0, static_cast<std::size_t>(chars - cells), '!');
    // Copied after the padding, so both strings line up cell for cell: "12.5" in 4 cells gives
    // "!12.5" and "888.8".
    std::string ghost = shown;
    for (auto& c : ghost)
        if (c != '.' && c != ':')
            c = '8';
    return { shown, ghost };
}

int displayCellCount(float displayWidth, float tenCellWidth)
{
    // Written as a negation so that NaN is caught along with zero and negative widths.
    if (!(tenCellWidth > 0.0f))
        return 1;
    const double cells = std::floor((static_cast<double>(displayWidth) - 20.0) * 10.0 / tenCellWidth);
    return std::max(static_cast<int>(std::clamp(cells, -1.0, 100000.0)), 1);
}

} // namespace panel
