#pragma once
// The STEPS page: one lyric line, syllable by syllable.

#include "editor/KeyButton.h"
#include "editor/NoteKeyboard.h"
#include "editor/Page.h"
#include "editor/Selector.h"
#include "render/score/Score.h"
#include "render/score/ScoreRequest.h"

#include <climits>
#include <functional>
#include <memory>
#include <vector>

/// Draws `text` in Barlow Medium of `height` and `colour`, left-justified
/// and wrapped at word boundaries, with extra line spacing of 0.3 × height:
/// the paragraphs of the EFFECT and OUT pages.
void drawParagraph(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float height,
                   juce::Colour colour);

namespace stepEdit {
/// "PICKUP STEP 13", "STEP 5" or "BAR 2 STEP 5" for a step of a line.
juce::String stepLabel(int step, int slotsPerBar);
/// Items "1 OF m" … "m OF m" (m = max(n, 1)) with the ids "0" … "m − 1".
std::vector<Selector::Item> countItems(int n);
} // namespace stepEdit

/// Edits the line the panel selected: the step each syllable starts on, how
/// long it sounds, its stutter and note, and the line's own flow and bar
/// count. Built once by the panel with the processor whose song it edits;
/// the panel sets `line`, `chosenStep` and `barOfLine` before it calls
/// refresh(), forwards clicks on the step row to stepClicked(), and hears
/// back through the three callbacks.
class StepsPage : public Page
{
public:
    explicit StepsPage(PluginProcessor& processor);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void refresh() override;

    /// A click on the step row at `step` of the line (negative in the pickup).
    void stepClicked(int step);

    std::function<void(int)> onStepChosen;
    std::function<void(int)> onLineChosen;
    std::function<void(int)> onBarChosen;

    std::shared_ptr<const qo::LineScore> score;
    int line = 0;
    int chosenStep = INT_MIN;
    int barOfLine = 0;

    KeyButton earlierKey { "EARLIER", 0, KeyButton::noLamp, KeyButton::leftArrow };
    KeyButton laterKey { "LATER", 0, KeyButton::noLamp, KeyButton::rightArrow };
    KeyButton shorterKey { "SHORTER", 0, KeyButton::noLamp, KeyButton::noIcon };
    KeyButton longerKey { "LONGER", 0, KeyButton::noLamp, KeyButton::noIcon };
    KeyButton stutterKey { "STUTTER", 0, KeyButton::lampInCap, KeyButton::noIcon };
    KeyButton baseNoteKey { "BASE NOTE", 0, KeyButton::noLamp, KeyButton::noIcon };
    KeyButton reflowKey { "REFLOW", 0, KeyButton::lampInCap, KeyButton::noIcon };
    juce::OwnedArray<KeyButton> barKeys;
    NoteKeyboard keyboard;
    Selector lineFlowSelector;
    Selector lineSelector;
    Selector barSelector;
    juce::String syllableText;
    juce::String lineText;

private:
    const qo::LineTake* shownTake() const;
    qo::SongLine shownSongLine() const;
    int chosenSyllable() const;
    int songNote() const;
    void write(const qo::SongLine& record);
    void moveChosen(int delta);
    void changeLength(int delta);
    void cycleStutter();
    void noteClicked(int note);
    void lineFlowChosen(const juce::String& id);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StepsPage)
};
