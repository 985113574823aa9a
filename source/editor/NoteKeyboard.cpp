/*
 * Draws the keyboard and turns clicks into note numbers. Painting and hit testing both start from
 * firstNote(), which is derived from the song note, so a new song note can shift the whole range.
 * A click only calls onNoteClicked; the pressed key changes when setNotes is called with the new
 * choice.
 */
#include "editor/NoteKeyboard.h"

#include "editor/PanelLook.h"
#include "editor/logic/PanelGeometry.h"

#include <algorithm>

namespace {
juce::Colour faded(juce::Colour colour, float alpha)
{
    // Scales the alpha the colour already has: 255 at 0.45 becomes 115. The cap comes before the
    // narrowing cast, where 256 would wrap to 0.
    return colour.withAlpha(static_cast<juce::uint8>(std::min(juce::roundToInt(colour.getAlpha() * alpha), 255)));
}
} // namespace

NoteKeyboard::NoteKeyboard()
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void NoteKeyboard::setNotes(int newSongNote, int newChosenNote)
{
    if (newSongNote == songNote && newChosenNote == chosenNote)
        return;
    songNote = newSongNote;
    chosenNote = newChosenNote;
    repaint();
}

int NoteKeyboard::firstNote() const
{
    return panel::keyboardFirstNote(songNote);
}

bool NoteKeyboard::isBlackKey(int note)
{
    return panel::isBlackKey(note);
}

juce::Rectangle<float> NoteKeyboard::keyBounds(int note) const
{
    const auto box = panel::keyboardKeyBounds(note, firstNote(), static_cast<float>(getWidth()),
                                              static_cast<float>(getHeight()));
    return { box.x, box.y, box.w, box.h };
}

void NoteKeyboard::mouseUp(const juce::MouseEvent& event)
{
    // Acts on release, and a press that turned into a drag reports nothing.
    if (event.mouseWasDraggedSinceMouseDown() || !onNoteClicked)
        return;
    const auto at = event.getEventRelativeTo(this).position;
    if (const auto note = panel::keyboardHit(firstNote(), static_cast<float>(getWidth()),
                                             static_cast<float>(getHeight()), at.x, at.y))
        onNoteClicked(*note);
}

void NoteKeyboard::paint(juce::Graphics& g)
{
    const float a = isEnabled() ? 1.0f : 0.45f;
    const int first = firstNote();
    // White keys are drawn in the first pass and black keys in the second, because the black ones
    // overlap them.
    for (const bool black : { false, true }) {
        for (int note = first; note < first + panel::kKeyboardNotes; ++note) {
            if (isBlackKey(note) != black)
                continue;
            const auto key = keyBounds(note);
            const auto face = faded(black ? PanelColours::keyFace : PanelColours::stepFaces[3], a);
            const auto lip = faded(black ? PanelColours::keyLip : PanelColours::stepLips[3], a);
            drawKeyCap(g, key, face, lip, note == chosenNote);

            const juce::Point<float> mark { key.getCentreX(), key.getBottom() - (black ? 9.0f : 11.0f) };
            // When both notes are the same, the lit lamp replaces the song note's dot.
            if (note == chosenNote) {
                drawLed(g, mark, 6.0f, true, PanelColours::ledOn, PanelColours::ledOff);
            } else if (note == songNote) {
                g.setColour(faded(black ? PanelColours::legend : PanelColours::ink, 0.55f * a));
                g.fillRect(juce::Rectangle<float>(4.0f, 4.0f).withCentre(mark));
            }
            // The remainder of a negative note is negative in C++, so 12 is added before the
            // second modulo: -3 gives 9. Note 60 passes the test and is labelled 60 / 12 - 2,
            // "C3".
            if (!black && ((note % 12) + 12) % 12 == 0) {
                // The label sits above the mark: on a key 60 units high d is 42 and the text runs
                // from 30 to 42, with the mark centred at 49.
                const float d = std::max(key.getHeight() - 18.0f, 0.0f);
                g.setFont(condensedFont(9.5f, 1, 0.0f));
                g.setColour(faded(PanelColours::ink, 0.7f * a));
                g.drawText("C" + juce::String(note / 12 - 2),
                           juce::Rectangle<float>(key.getX(), d - std::min(d, 12.0f), key.getWidth(), std::min(d, 12.0f)),
                           juce::Justification::centred, false);
            }
        }
    }
}
