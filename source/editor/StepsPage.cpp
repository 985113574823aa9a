/*
 * Edits one lyric line syllable by syllable. An editing handler reads the line's record from the
 * song, adds the line's take from the held score where steps matter, gets a changed record from a
 * stepEdit function and hands it to write(). refresh() fetches the latest score first, then
 * derives key states, lamps, selectors and caption strings, two of which paint() draws as header
 * text. The choice is stored as a step, and its syllable is looked up anew when needed. Record and
 * take can differ in age, since the record comes straight from the song.
 */
#include "editor/StepsPage.h"

#include "editor/FlowMenuItems.h"
#include "editor/PanelLook.h"
#include "editor/SongWrites.h"
#include "editor/logic/PageRules.h"
#include "editor/logic/StepEdit.h"
#include "voices/VoiceRegistry.h"

#include <cmath>

void drawParagraph(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float height,
                   juce::Colour colour)
{
    juce::AttributedString paragraph;
    paragraph.setJustification(juce::Justification::topLeft);
    paragraph.setWordWrap(juce::AttributedString::byWord);
    paragraph.setLineSpacing(0.3f * height);
    paragraph.append(text, mediumFont(height), colour);
    paragraph.draw(g, area.toFloat());
}

namespace stepEdit {

// Splits the step into a bar and a place within it, counted from 1. With 16 slots, step 20 is bar
// 1 and n = 20 - 16 + 1 = 5, so "BAR 2 STEP 5"; step -4 is bar -1 and n = -4 + 16 + 1 = 13, so
// "PICKUP STEP 13".
juce::String stepLabel(int step, int slotsPerBar)
{
    // A bar of zero slots would divide by zero below.
    const int slots = std::max(slotsPerBar, 1);
    // Integer division rounds toward zero and would put step -4 into bar 0, so the quotient is
    // floored as a double.
    const int bar = static_cast<int>(std::floor(static_cast<double>(step) / slots));
    const int n = step - bar * slots + 1;
    if (bar < 0)
        return "PICKUP STEP " + juce::String(n);
    if (bar == 0)
        return "STEP " + juce::String(n);
    return "BAR " + juce::String(bar + 1) + " STEP " + juce::String(n);
}

// The ids count from 0 and the captions from 1, so an id can be used directly as a line or bar
// index. A count of 0 still gives "1 OF 1", which keeps the selectors from being empty before
// there is a score.
std::vector<Selector::Item> countItems(int n)
{
    const int m = std::max(n, 1);
    std::vector<Selector::Item> items;
    items.reserve(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i)
        items.push_back({ juce::String(i), juce::String(i + 1) + " OF " + juce::String(m) });
    return items;
}

} // namespace stepEdit

// The line and bar selectors start with one placeholder item; refresh() at the end gives them
// their real counts.
StepsPage::StepsPage(PluginProcessor& p)
    : Page(p),
      lineFlowSelector("LINE FLOW", flowMenuItems(true).items),
      lineSelector("LINE", stepEdit::countItems(1)),
      barSelector("BAR OF THE LINE", stepEdit::countItems(1))
{
    lineFlowSelector.setGroups(flowMenuItems(true).groups);
    lineSelector.setWrap(false);
    barSelector.setWrap(false);

    earlierKey.setTooltip(
        "Starts the chosen syllable a step earlier. The other syllables of the line stay where they are.");
    laterKey.setTooltip("Starts the chosen syllable a step later. The other syllables of the line stay where they are.");
    shorterKey.setTooltip(
        "The chosen syllable sounds a step shorter. The bar under the steps after it shows how long it sounds.");
    longerKey.setTooltip("The chosen syllable sounds a step longer, up to the next syllable. For a longer hold, move "
                         "the next syllable later or give the line more bars.");
    stutterKey.setTooltip("Repeats the start of the chosen syllable two, four or eight times: ro-ro-ro-robot.");
    baseNoteKey.setTooltip("Puts the chosen syllable back on the song's note, the key with the dot.");
    keyboard.setTooltip("The note of the chosen syllable: a melody over the song's note, which has the dot.");
    reflowKey.setTooltip("Lets the flow place the line again. Lit while syllables of the line are moved by hand.");
    lineFlowSelector.setTooltip("A flow for this line only. SONG FLOW: the flow on the panel.");
    lineSelector.setTooltip(
        "The line the step row shows while the song stops. Clicking a line on the WORDS page does the same.");
    barSelector.setTooltip(
        "The bar of the line the step row shows while the song stops, for a line of more than one bar.");

    // The handlers look up the chosen step at the moment of the click, so they follow whatever the
    // owner has set since they were connected.
    earlierKey.onClick = [this] { moveChosen(-1); };
    laterKey.onClick = [this] { moveChosen(1); };
    shorterKey.onClick = [this] { changeLength(-1); };
    longerKey.onClick = [this] { changeLength(1); };
    stutterKey.onClick = [this] { cycleStutter(); };
    baseNoteKey.onClick = [this] {
        if (const int s = chosenSyllable(); s >= 0)
            write(stepEdit::withNoteShift(shownSongLine(), s, 0));
    };
    reflowKey.onClick = [this] { write(stepEdit::withReflow(shownSongLine())); };
    keyboard.onNoteClicked = [this](int note) { noteClicked(note); };
    lineFlowSelector.onChange = [this](const juce::String& id) { lineFlowChosen(id); };
    // The choice is passed on as an index and `line` is left alone here; the owner has to set it
    // and refresh the page. The test is needed because calling an empty std::function throws.
    lineSelector.onChange = [this](const juce::String& id) {
        if (onLineChosen)
            onLineChosen(id.getIntValue());
    };
    barSelector.onChange = [this](const juce::String& id) {
        if (onBarChosen)
            onBarChosen(id.getIntValue());
    };

    // resized() places barKeys[0] to barKeys[3] by index, so there must be at least four of these
    // keys, and a fifth would get no bounds. The array owns them.
    for (int n = 1; n <= stepEdit::maxBarKeys; ++n) {
        auto* key = barKeys.add(new KeyButton(n == 1 ? juce::String("1 BAR") : juce::String(n) + " BARS", 0,
                                              KeyButton::lampInCap, KeyButton::noIcon));
        key->setTooltip("The line over " + juce::String(n) + (n == 1 ? " bar" : " bars") +
                        ", placed by the flow. Lit: the bars the line has now.");
        // The count is captured by value, as the loop variable is gone by the time of a click.
        key->onClick = [this, n] { write(stepEdit::withBars(shownSongLine(), n)); };
        addAndMakeVisible(key);
    }
    for (juce::Component* c : std::initializer_list<juce::Component*> { &earlierKey, &laterKey, &shorterKey,
                                                                        &longerKey, &stutterKey, &baseNoteKey,
                                                                        &keyboard, &reflowKey, &lineFlowSelector,
                                                                        &lineSelector, &barSelector })
        addAndMakeVisible(c);
    refresh();
}

// The result points into `score`, so it is valid until refresh() replaces that score. It is null
// without a score, for a line index outside the score and for a line that has no take yet; callers
// have to check it.
const qo::LineTake* StepsPage::shownTake() const
{
    if (score == nullptr || line < 0 || line >= static_cast<int>(score->lines.size()))
        return nullptr;
    return score->lines[static_cast<std::size_t>(line)].take.get();
}

qo::SongLine StepsPage::shownSongLine() const
{
    return qo::song::readLine(processor.getSong(), line);
}

// Gives -1 when there is no take, no chosen step (INT_MIN) or no syllable at that step. Steps of
// the pickup are negative, so -1 could not serve as the mark for "no step".
int StepsPage::chosenSyllable() const
{
    const qo::LineTake* take = shownTake();
    if (take == nullptr || chosenStep == INT_MIN)
        return -1;
    return stepEdit::syllableAtStep(shownSongLine(), *take, chosenStep);
}

// A negative note in the song stands for the voice's own note. 48 is the fallback for a voice id
// that the registry doesn't hold.
int StepsPage::songNote() const
{
    const juce::ValueTree& song = processor.getSong();
    const int note = song[qo::song::ids::note];
    if (note >= 0)
        return note;
    const qo::Voice* voice = qo::VoiceRegistry::shared()->find(song[qo::song::ids::voice].toString().toStdString());
    return voice != nullptr ? voice->homeNote : 48;
}

// Writes to whatever `line` is now, so `line` must not change between reading a record and passing
// it here.
void StepsPage::write(const qo::SongLine& record)
{
    writeSongLine(processor, line, record);
}

// Moves the chosen step along with the syllable, so that repeated clicks keep acting on the same
// syllable.
void StepsPage::moveChosen(int delta)
{
    const qo::LineTake* take = shownTake();
    if (take == nullptr || chosenStep == INT_MIN)
        return;
    // An empty result means that the move was refused; the choice and the song then stay as they
    // are.
    const auto moved = stepEdit::moveSyllable(shownSongLine(), *take, chosenStep, chosenStep + delta);
    if (!moved)
        return;
    // The choice moves before the song is written. Were it the other way round, a refresh during
    // the write would look for the syllable on the step it has just left.
    chosenStep += delta;
    if (onStepChosen)
        onStepChosen(chosenStep);
    write(*moved);
}

// Changes the length by a step within 1 and the distance to the next syllable. If a syllable
// sounds 3 steps and the next starts 4 steps on, LONGER writes 4; another click stays at 4 and
// writes nothing.
void StepsPage::changeLength(int delta)
{
    const qo::LineTake* take = shownTake();
    const int s = chosenSyllable();
    if (take == nullptr || s < 0)
        return;
    const qo::SongLine record = shownSongLine();
    const int current = stepEdit::soundingSteps(record, *take, s);
    // std::clamp needs its upper bound to be no less than the lower one, so stepsToNext() has to
    // return at least 1.
    const int v = std::clamp(current + delta, 1, stepEdit::stepsToNext(record, *take, s));
    if (v != current)
        write(stepEdit::withHold(record, *take, s, v));
}

void StepsPage::cycleStutter()
{
    if (const int s = chosenSyllable(); s >= 0)
        write(stepEdit::withNextStutter(shownSongLine(), s));
}

// Turns the clicked key into an offset from the song's note and passes on the difference from the
// present offset. With the song on 48 and the syllable at +4, a click on 55 gives offset 7 and
// passes 3.
void StepsPage::noteClicked(int note)
{
    const int s = chosenSyllable();
    if (s < 0)
        return;
    const qo::SongLine record = shownSongLine();
    const auto entry = record.notes.find(s);
    const int current = entry == record.notes.end() ? 0 : entry->second;
    const int offset = note - songNote();
    // This return also keeps a difference of 0 from being passed on, because 0 is what the base
    // note key passes to put the syllable back on the song's note.
    if (offset == current)
        return;
    write(stepEdit::withNoteShift(record, s, offset != 0 ? offset - current : 0));
}

// The empty id is the entry for the song's flow and becomes nullopt, so the line holds no flow of
// its own. refresh() maps it back the same way.
void StepsPage::lineFlowChosen(const juce::String& id)
{
    write(stepEdit::withLineFlow(shownSongLine(),
                                 id.isEmpty() ? std::nullopt : std::optional<std::string>(id.toStdString())));
}

// A click has two meanings: on a step with a syllable it chooses that syllable, and on another
// step it moves the chosen syllable there. Without a chosen syllable the second kind does nothing.
void StepsPage::stepClicked(int step)
{
    const qo::LineTake* take = shownTake();
    if (take == nullptr)
        return;
    const qo::SongLine record = shownSongLine();
    if (stepEdit::syllableAtStep(record, *take, step) >= 0) {
        chosenStep = step;
        if (onStepChosen)
            onStepChosen(chosenStep);
        // Choosing writes nothing to the song, so the page has to bring itself up to date.
        refresh();
        return;
    }
    if (chosenSyllable() < 0)
        return;
    const auto moved = stepEdit::moveSyllable(record, *take, chosenStep, step);
    if (!moved)
        return;
    // The same order as in moveChosen(): choice first, then the song.
    chosenStep = step;
    if (onStepChosen)
        onStepChosen(chosenStep);
    write(*moved);
}

void StepsPage::refresh()
{
    namespace ids = qo::song::ids;
    // This has to come first, since shownTake() and chosenSyllable() read from `score`, and a take
    // pointer fetched earlier could dangle once the score is replaced.
    score = processor.getLatestScore();
    const qo::LineTake* take = shownTake();
    const qo::SongLine record = shownSongLine();
    const int syllable = chosenSyllable();
    const bool chosen = syllable >= 0;

    // These controls act on one syllable. The bar keys, REFLOW and the flow selector act on the
    // whole line and stay usable without a choice.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &earlierKey, &laterKey, &shorterKey,
                                                                        &longerKey, &stutterKey, &baseNoteKey,
                                                                        &keyboard })
        c->setEnabled(chosen);

    int offset = 0;
    if (chosen)
        if (const auto entry = record.notes.find(syllable); entry != record.notes.end())
            offset = entry->second;
    const int note = songNote();
    // The second argument is -1 when no syllable is chosen, so there is no note to mark.
    keyboard.setNotes(note, chosen ? note + offset : -1);

    // Left empty, this makes paint() show the prompt to click a syllable.
    syllableText.clear();
    if (chosen && take != nullptr) {
        // The take is searched by syllable index, not by position. The loop runs to the end, so if
        // several entries share the index, the last one gives the text.
        for (const qo::SungSyllable& s : take->syllables) {
            if (s.syllable != syllable)
                continue;
            const int n = stepEdit::soundingSteps(record, *take, syllable);
            syllableText = juce::String::fromUTF8(s.text.c_str()).toUpperCase() + "   " +
                           stepEdit::stepLabel(chosenStep, take->slotsPerBar) + "   SOUNDS " + juce::String(n) +
                           (n == 1 ? " STEP" : " STEPS") + "   " + noteName(note + offset);
        }
    }

    // Without a choice the end iterator stands in, so the one test below covers both "nothing
    // chosen" and "no stutter".
    const auto stutter = chosen ? record.stutters.find(syllable) : record.stutters.end();
    if (stutter != record.stutters.end()) {
        stutterKey.setButtonText("STUTTER X" + juce::String(stutter->second));
        stutterKey.setLit(true);
    } else {
        stutterKey.setButtonText("STUTTER");
        stutterKey.setLit(false);
    }

    // Without a take the count is 0, which lights no bar key, as i + 1 starts at 1, and gives the
    // bar selector its single "1 OF 1" item.
    const int bars = take != nullptr ? stepEdit::barsOf(record, *take) : 0;
    for (int i = 0; i < barKeys.size(); ++i)
        barKeys[i]->setLit(i + 1 == bars);
    reflowKey.setLit(!record.locks.empty());
    lineFlowSelector.setSelectedId(record.lineFlow ? juce::String::fromUTF8(record.lineFlow->c_str()) : juce::String());

    // The items are replaced before the id is set, so that the id is chosen from the new list.
    lineSelector.setItems(stepEdit::countItems(score != nullptr ? static_cast<int>(score->lines.size()) : 1));
    lineSelector.setSelectedId(juce::String(line));
    barSelector.setItems(stepEdit::countItems(bars));
    barSelector.setSelectedId(juce::String(barOfLine));
    lineText = "LINE " + juce::String(line + 1) + "   " +
               juce::String(panel::keyCaption(static_cast<int>(processor.getSong()[ids::baseKey]), line));
    repaint();
}

// The two headers stand over the two columns of resized(), so the 32 gap and the half width must
// change in both places.
void StepsPage::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int hh = std::min(h, 14);
    const int leftW = std::min(w, (w - 32) / 2);
    const int gap = std::min(w - leftW, 32);
    drawSectionHeader(g, juce::Rectangle<int>(0, 0, leftW, hh).toFloat(), "SYLLABLE",
                      syllableText.isEmpty() ? juce::String("CLICK ONE ON THE STEP ROW") : syllableText);
    drawSectionHeader(g, juce::Rectangle<int>(leftW + gap, 0, w - leftW - gap, hh).toFloat(), "LINE", lineText);
}

namespace {

/// Lays `keys` out from `x` across `width`, each at most `keyW` wide and at
/// most 10 apart, taking only what is left.
void keyRow(std::initializer_list<juce::Component*> keys, int x, int y, int width, int height, int keyW)
{
    const int end = x + width;
    for (juce::Component* key : keys) {
        // A key that no longer fits shrinks, down to nothing. For a width of 100 and a keyW of 40,
        // the first two keys get 40 each at 0 and 50, and the third gets 0 at 100.
        const int w = std::max(0, std::min(end - x, keyW));
        key->setBounds(x, y, w, height);
        x += w;
        x += std::max(0, std::min(end - x, 10));
    }
}

} // namespace

// Lays out two columns from the top down. Row heights and gaps are cut to the height still left,
// so on a short page the lower rows shrink first.
void StepsPage::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    const int top = std::min(H, 22);
    const int R = H - top;
    const int half = (W - 32) / 2;
    const int leftW = std::min(W, half);
    const int g = std::min(W - leftW, 32);
    const int rightX = leftW + g;
    const int rightW = W - leftW - g;
    // Four keys and three gaps of 10 fill a column: a width of 832 gives half = 400 and keyW = 92.
    // A wide key spans two of them with their gap, 194, so BASE NOTE starts at 204, right under
    // SHORTER.
    const int keyW = (half - 30) / 4;
    const int wideW = 2 * keyW + 10;

    const int h1 = std::min(R, 40);
    keyRow({ &earlierKey, &laterKey, &shorterKey, &longerKey }, 0, top, leftW, h1, keyW);
    keyRow({ barKeys[0], barKeys[1], barKeys[2], barKeys[3] }, rightX, top, rightW, h1, keyW);

    const int g2 = std::min(R - h1, 10);
    const int y2 = top + h1 + g2;
    const int R2 = R - h1 - g2;
    const int h2 = std::min(R2, 40);
    const int stutterW = std::min(leftW, wideW);
    stutterKey.setBounds(0, y2, stutterW, h2);
    const int baseX = stutterW + std::min(leftW - stutterW, 10);
    baseNoteKey.setBounds(baseX, y2, std::max(0, std::min(leftW - baseX, wideW)), h2);

    const int g3 = std::min(R2 - h2, 14);
    keyboard.setBounds(0, y2 + h2 + g3, leftW, std::min(R2 - h2 - g3, 78));

    // The right column starts again from y2 and R2, so its rows don't depend on the heights of the
    // left one.
    const int sH = std::min(R2, 58);
    const int kw = std::min(rightW, keyW);
    reflowKey.setBounds(rightX + rightW - kw, y2, kw, std::min(sH, 40));
    lineFlowSelector.setBounds(rightX, y2, (rightW - kw) - std::min(rightW - kw, 16), sH);

    const int g4 = std::min(R2 - sH, 10);
    const int y3 = y2 + sH + g4;
    const int h3 = std::min(R2 - sH - g4, 58);
    // Two selectors with 16 between them share the column: at a width of 832 both are 192 wide, at
    // 432 and 640.
    const int lw = std::min(rightW, (half - 16) / 2);
    lineSelector.setBounds(rightX, y3, lw, h3);
    const int barX = rightX + lw + std::min(rightW - lw, 16);
    barSelector.setBounds(barX, y3, std::max(0, rightX + rightW - barX), h3);
}
