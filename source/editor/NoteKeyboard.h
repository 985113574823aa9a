#pragma once
// Three octaves of piano keys around the note a line raps on.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/// A piano keyboard of 36 notes from the C at or below songNote - 12. The
/// song note carries a dot; the chosen note is drawn pressed with a lit
/// lamp. A click reports its note; black keys win over the white keys
/// under them. A disabled keyboard is drawn faded and takes no clicks.
class NoteKeyboard : public juce::Component, public juce::SettableTooltipClient
{
public:
    NoteKeyboard();

    /// Stores both notes; repaints only when either changed. -1 chooses none.
    void setNotes(int songNote, int chosenNote);

    int firstNote() const;
    static bool isBlackKey(int note);
    juce::Rectangle<float> keyBounds(int note) const;

    int getSongNote() const { return songNote; }
    int getChosenNote() const { return chosenNote; }

    std::function<void(int note)> onNoteClicked;

    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

private:
    int songNote = 48;
    int chosenNote = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NoteKeyboard)
};
