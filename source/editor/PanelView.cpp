/*
 * Joins the panel's controls to the song tree and shows playback from a repeating timer. Edits go
 * through setProperty under the song lock; the tree listener then re-reads the controls concerned.
 * The timer compares line, bar and score with what it last showed and rebuilds the step row when
 * they differ, so code that changes the selection sets shownLine to -2 to force that rebuild on
 * the next tick. The selection is kept here and copied to the steps page, whose callbacks send new
 * choices back.
 */
#include "editor/PanelView.h"

#include "editor/FlowMenuItems.h"
#include "editor/logic/PanelStatus.h"
#include "editor/logic/PanelText.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"
#include "plugin/export/LiveClip.h"
#include "voices/VoiceRegistry.h"

#include <algorithm>
#include <mutex>

namespace ids = qo::song::ids;

namespace {

// The maker's site, shown and opened by the link at the panel's foot.
const juce::String kMakerDomain = "ostrafen.example";
const juce::URL kMakerSite { "https://ostrafen.example" };

// Milliseconds between ticks: 1000 / 33 gives about 30 ticks a second.
constexpr int kTick = 33;

// Indexed by page number, like kPageTips, pageKeys and pages. The four must keep the same order,
// since showPage uses one index for the key and its page.
const char* const kPageNames[PanelView::kPageCount] = { "WORDS", "STEPS", "VOICE", "EFFECT", "OUT" };
const char* const kPageTips[PanelView::kPageCount] = {
    "The lyrics and the key of every line.",
    "The syllable chosen on the step row and its line: move it, change its note, stutter it.",
    "The voice, the note it raps on, feel and gate.",
    "The robot effect, movement and room.",
    "The first key, its names in Live's piano roll, the song as audio, and how notes start and stop lines.",
};

// Hands the keyboard to no one. A click on bare panel or on a control would
// otherwise give it to the first component inside that wants keys (JUCE's
// default), which is how a click beside the lyrics used to let the next
// keystrokes press a key of the panel.
struct NoFocusHandOut : juce::ComponentTraverser {
    juce::Component* getDefaultComponent(juce::Component*) override { return nullptr; }
    juce::Component* getNextComponent(juce::Component*) override { return nullptr; }
    juce::Component* getPreviousComponent(juce::Component*) override { return nullptr; }
    std::vector<juce::Component*> getAllComponents(juce::Component*) override { return {}; }
};

// Entry i is the engine of voice i, with repeats left in, so it lines up with item i of
// voiceMenuItems, which walks the same registry in the same order.
std::vector<juce::String> voiceGroups()
{
    std::vector<juce::String> groups;
    for (const auto& voice : qo::VoiceRegistry::shared()->voices)
        groups.emplace_back(voice.engine);
    return groups;
}

} // namespace

std::vector<Selector::Item> voiceMenuItems()
{
    std::vector<Selector::Item> items;
    for (const auto& voice : qo::VoiceRegistry::shared()->voices)
        items.push_back({ juce::String(voice.id), juce::String(voice.name) });
    return items;
}

// The callbacks are set first, then the controls are filled, then page 0 is shown. The timer
// starts last, so the first tick finds a finished panel.
PanelView::PanelView(PluginProcessor& processorToShow)
    : processor(processorToShow),
      siteLink(kMakerDomain, kMakerSite),
      flowSelector("FLOW", flowMenuItems(false).items),
      voiceSelector("VOICE", voiceMenuItems()),
      wordsPage(processorToShow, [this](int line) { selectLine(line); }),
      stepsPage(processorToShow),
      voicePage(processorToShow),
      effectPage(processorToShow),
      outPage(processorToShow)
{
    // The keys must exist before the loop below adds them and before the first resized(), which
    // dereferences all five.
    for (int i = 0; i < kPageCount; ++i)
        pageKeys[static_cast<std::size_t>(i)] =
            std::make_unique<KeyButton>(kPageNames[i], 0, KeyButton::lampAbove, KeyButton::noIcon);

    setLookAndFeel(&lookAndFeel);
    // Holds because paint() starts by filling the whole area; a panel that left gaps would show
    // stale pixels there.
    setOpaque(true);
    // Only the lyrics editor takes keystrokes; see LyricsKeepTheKeyboard.
    setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    // The true asks for presses on nested children as well, so a click on a control inside a page
    // also reaches keyboardKeeper.
    addMouseListener(&keyboardKeeper, true);

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &lineDisplay, &tempoDisplay, &barDisplay, &stepDisplay, &lineLegend, &tempoLegend, &barLegend,
             &stepLegend, &dragClipKey, &previewKey, &flowSelector, &voiceSelector, &stepRow, &followSwitch })
        addAndMakeVisible(child);
    for (auto& key : pageKeys)
        addAndMakeVisible(*key);
    addAndMakeVisible(siteLink);
    // Added without being made visible; showPage at the end of the constructor reveals the first
    // page.
    for (auto* page : pages)
        addChildComponent(*page);

    tempoDisplay.setText("120.0");

    siteLink.setTooltip("Quorvane is made by Ostrafen. Opens " + kMakerDomain + " in the browser.");
    dragClipKey.setTooltip("Drag this key into Live: a clip with one note per line. A bar of silence with the first "
                           "pickup, then the song as a loop from the first line's bar line.");
    // Sends the key's own mouse events to this panel's mouseDown and mouseDrag too, which tell
    // them apart by eventComponent.
    dragClipKey.addMouseListener(this, false);
    // dragStarted stays set until the next press, so a click reported at the end of a real drag
    // does not bring up this hint.
    dragClipKey.onClick = [this] {
        if (!dragStarted)
            hint = "Drag the key itself into the arrangement or a clip slot of a MIDI track.";
    };
    previewKey.setTooltip("Plays the song as the MIDI clip would, at Live's tempo and round and round, so a flow can "
                          "be heard at once. While Live stands still.");
    previewKey.onClick = [this] { processor.togglePreview(); };

    flowSelector.setGroups(flowMenuItems(false).groups);
    flowSelector.onChange = [this](const juce::String& id) {
        {
            // Clearing and switching share one lock, so whoever takes the song lock cannot see the
            // new flow with the old bar counts. The tree listener runs inside setProperty, while
            // the lock is still held.
            const std::lock_guard<std::recursive_mutex> lock(processor.getSongLock());
            // A new flow places the words anew: bar counts and locks of the
            // old flow would pin them to its steps.
            qo::song::clearBarsAndLocks(song());
            song().setProperty(ids::flow, id, nullptr);
        }
        flowSelector.setTooltip(flowTooltip(id));
    };
    voiceSelector.setTooltip("The voice that raps the lyrics. A click on the display lists them by bank.");
    voiceSelector.setGroups(voiceGroups());
    voiceSelector.onChange = [this](const juce::String& id) { writeSong(ids::voice, id); };

    for (int i = 0; i < kPageCount; ++i) {
        auto& key = *pageKeys[static_cast<std::size_t>(i)];
        key.setTooltip(kPageTips[i]);
        // The index is captured by value because the loop variable is gone by the time a key is
        // clicked.
        key.onClick = [this, i] { showPage(i); };
    }

    // The choice is stored here and not handed back at once: the next tick redraws the row and
    // then copies the selection to the steps page.
    stepsPage.onStepChosen = [this](int step) {
        chosenStep = step;
        shownLine = -2;
    };
    stepsPage.onLineChosen = [this](int line) { selectLine(line); };
    stepsPage.onBarChosen = [this](int bar) {
        barOfLine = bar;
        shownLine = -2;
    };

    stepRow.setTooltip("Click a syllable to choose it and change it on the STEPS page. With a syllable chosen, a "
                       "click on an empty step moves it there.");
    stepRow.onStepClicked = [this](int cell, bool inPickup) { stepRowClicked(cell, inPickup); };
    followSwitch.setTooltip("FOLLOW: while the song plays, the step row follows the line and bar that play. Off: it "
                            "stays on the line you edit.");
    followSwitch.onClick = [this] { writeSong(ids::follow, followSwitch.getToggleState()); };
    // Set without notification, so that showing the stored value does not count as a click and
    // write it back to the song.
    followSwitch.setToggleState(static_cast<bool>(song()[ids::follow]), juce::dontSendNotification);

    startFileDrag = [this](const juce::File& file) {
        // The false tells the host that it may copy the file but not move it away.
        return juce::DragAndDropContainer::performExternalDragDropOfFiles({ file.getFullPathName() }, false,
                                                                          &dragClipKey);
    };

    song().addListener(this);
    refreshAll();
    // The edited line is the key list's highlighted row from the start.
    wordsPage.showLine(editedLine);
    showPage(0);
    startTimer(kTick);
}

// Takes back what the constructor registered. The song tree belongs to the processor and can
// outlive the panel, so a listener left on it would dangle.
PanelView::~PanelView()
{
    stopTimer();
    song().removeListener(this);
    removeMouseListener(&keyboardKeeper);
    dragClipKey.removeMouseListener(this);
    // lookAndFeel is a member and dies before the Component base does, so the base must let go of
    // it here.
    setLookAndFeel(nullptr);
}

std::unique_ptr<juce::ComponentTraverser> PanelView::createKeyboardFocusTraverser()
{
    return std::make_unique<NoFocusHandOut>();
}

void PanelView::LyricsKeepTheKeyboard::mouseDown(const juce::MouseEvent& event)
{
    const auto* pressed = event.eventComponent;
    // Both tests are needed: isParentOf is false for the editor itself, and a press on the text
    // may land on a component inside the editor.
    if (pressed == &lyrics || lyrics.isParentOf(pressed))
        return;
    lyrics.giveAwayKeyboardFocus();
}

juce::ValueTree& PanelView::song()
{
    return processor.getSong();
}

void PanelView::writeSong(const juce::Identifier& property, const juce::var& value)
{
    // Writing a value equal to the stored one notifies no listener, so picking the current voice
    // again refreshes nothing.
    const std::lock_guard<std::recursive_mutex> lock(processor.getSongLock());
    song().setProperty(property, value, nullptr);
}

juce::String PanelView::flowTooltip(const juce::String& flowId)
{
    // The leading :: picks the free function. Without it the call would find this member again and
    // recurse without end.
    return ::flowTooltip(flowId);
}

int PanelView::slotsOfLine(const qo::LineScore* score, int line)
{
    return panel::slotsOfLine(score, line);
}

// Page and key are set from the same comparison, so they cannot disagree. An index outside 0 to 4
// would hide all pages and light no key.
void PanelView::showPage(int index)
{
    currentPage = index;
    for (int i = 0; i < kPageCount; ++i) {
        pages[static_cast<std::size_t>(i)]->setVisible(i == index);
        pageKeys[static_cast<std::size_t>(i)]->setLit(i == index);
    }
}

void PanelView::selectLine(int line)
{
    if (line != editedLine) {
        chosenStep = kNoStep;
        barOfLine = 0;
        shownLine = -2;
    }
    editedLine = line;
    wordsPage.showLine(line);
    handSelectionToStepsPage();
}

void PanelView::handSelectionToStepsPage()
{
    // The fields are set before refresh() so that it finds the new selection.
    stepsPage.line = editedLine;
    stepsPage.chosenStep = chosenStep;
    stepsPage.barOfLine = barOfLine;
    stepsPage.refresh();
}

void PanelView::refreshPage(int index)
{
    pages[static_cast<std::size_t>(index)]->refresh();
}

void PanelView::stepRowClicked(int cell, bool inPickup)
{
    // With FOLLOW on, the row can show the line that plays instead of the edited one. A click then
    // makes the row's line the edited line first, so that the change lands on the line the user
    // sees.
    if (rowLine != editedLine)
        selectLine(rowLine);
    // rowBar and rowSlots date from the last showStepRow, so the click is resolved against the row
    // as drawn, even if a newer score has arrived since.
    const int step = panel::absoluteStep(rowBar, rowSlots, cell, inPickup);
    // The steps page needs the current line and chosen step before stepClicked, which acts on that
    // page's own copy.
    handSelectionToStepsPage();
    stepsPage.stepClicked(step);
    showPage(1);
}

void PanelView::refreshAll()
{
    const juce::String flow = song()[ids::flow].toString();
    flowSelector.setSelectedId(flow);
    flowSelector.setTooltip(flowTooltip(flow));
    voiceSelector.setSelectedId(song()[ids::voice].toString());
    refreshPage(0);
    handSelectionToStepsPage();
    // Starts at 2 because page 0 was refreshed above and handSelectionToStepsPage has already
    // refreshed page 1.
    for (int i = 2; i < kPageCount; ++i)
        refreshPage(i);
    shownLine = -2;
}

// Runs inside the setProperty call that made the change. Four properties get a narrower refresh; a
// change of flow or voice falls through to the last branch and re-reads the selectors and all
// pages.
void PanelView::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    if (property == ids::editorWidth) {
        refreshPage(4);
    } else if (property == ids::draggedClip) {
        // Only the notice follows it, on the next tick.
    } else if (property == ids::follow) {
        followSwitch.setToggleState(static_cast<bool>(song()[ids::follow]), juce::dontSendNotification);
        shownLine = -2;
    } else if (property == ids::lyrics) {
        refreshPage(0);
        shownLine = -2;
    } else {
        refreshAll();
    }
}

// Reads its cells from shownScore, so timerCallback stores the new score there before calling
// this.
void PanelView::showStepRow(int line, int bar, bool alternate)
{
    auto content = panel::stepRowContent(shownScore.get(), line, bar, alternate);
    const auto cells = [](const std::vector<panel::StepCell>& from) {
        std::vector<StepRow::Cell> to;
        to.reserve(from.size());
        for (const auto& cell : from)
            to.push_back({ juce::String(cell.text), cell.held, cell.stressed });
        return to;
    };
    stepRow.setSteps(cells(content.pickup), cells(content.bar), juce::String(content.pickupLabel),
                     juce::String(content.barLabel));
    // Remembered for stepRowClicked and for the playing light in timerCallback, which both
    // translate between steps and the cells as drawn.
    rowLine = line;
    rowBar = bar;
    rowSlots = content.slots;

    // Stays at its default when nothing is chosen or the row shows another line, so a step number
    // of the edited line is not marked on a foreign one.
    panel::RowCell chosen;
    if (line == editedLine && chosenStep != kNoStep)
        chosen = panel::cellOfStep(chosenStep, bar, content.slots);
    stepRow.setChosen(chosen.step, chosen.pickup);
}

void PanelView::timerCallback()
{
    const bool hostPlaying = processor.isHostPlaying();
    const double tempo = processor.getHostTempo();
    const bool previewOn = processor.isPreviewOn();
    const qo::PlayerStatus status = processor.getPlayerStatus();
    // Status and score are read once at the top, so that the whole tick works from the same pair.
    // The shared pointer keeps this score alive even if a newer one is published meanwhile.
    const std::shared_ptr<const qo::LineScore> score = processor.getLatestScore();

    tempoDisplay.setText(juce::String(panel::tempoText(tempo)));

    previewKey.setEnabled(!hostPlaying);
    previewKey.setLit(previewOn);

    // The notice that the clip in the host no longer matches the lines.
    const juce::String dragged = song()[ids::draggedClip].toString();
    // No score, or an empty draggedClip because no clip was handed over yet, counts as unchanged.
    const bool changed = score != nullptr && dragged.isNotEmpty()
                      && qo::clipSignature(*score, qo::song::baseKeyOf(song())) != dragged;
    if (changed != clipChanged) {
        clipChanged = changed;
        // Covers the light and the text that paint() draws under the key: the text starts 14
        // pixels in and is 286 wide, 300 together.
        repaint(dragClipKey.getX(), dragClipKey.getBottom() + 3, 300, 14);
    }

    const bool busy = processor.isRenderBusy();
    if (busy != busyShown) {
        busyShown = busy;
        // The title band: paint() draws BUSY from 14 down to at most 44.
        repaint(0, 0, getWidth(), std::min(getHeight(), 44));
    }

    // The key list tells how each line was placed (bars, pickup), which only
    // a new score knows: an edit alone leaves it one render behind.
    const std::uint64_t serial = score != nullptr ? score->serial : 0;
    if (serial != keyListSerial) {
        keyListSerial = serial;
        refreshPage(0);
    }

    const auto row = panel::chooseRow(score.get(), status.line, status.step, status.alternate,
                                      followSwitch.getToggleState(), editedLine, barOfLine);
    // Scores are compared by pointer, so a new render redraws the row even when line and bar stay
    // the same. Holding the old score in shownScore also keeps its address from being reused by a
    // new one.
    if (row.line != shownLine || row.bar != shownBar || row.alternate != shownAlternate || score != shownScore) {
        shownLine = row.line;
        shownBar = row.bar;
        shownAlternate = row.alternate;
        shownScore = score;
        showStepRow(row.line, row.bar, row.alternate);
        handSelectionToStepsPage();
        const auto* scoreLine = score != nullptr ? score->line(row.line) : nullptr;
        lineDisplay.setText(scoreLine != nullptr ? juce::String(scoreLine->text) : juce::String());
        lineLegend.setText(juce::String(panel::lineCaption(score.get(), row.line, qo::song::baseKeyOf(song()))));
    }

    // A negative line means that no line is playing, so the lights go out and BAR and STEP are
    // emptied.
    if (status.line < 0) {
        stepRow.setPlaying(-1, false);
        barDisplay.setText({});
        stepDisplay.setText({});
        wordsPage.keyList.setPlayingLine(-1);
    } else {
        const int n = panel::slotsOfLine(score.get(), status.line);
        const int bar = panel::barOfStep(status.step, n);
        const int position = panel::positionInBar(status.step, n);
        // Takes the row's line and bar as well, because the row may show something other than what
        // plays. It runs after the rebuild above, so both values match the cells on screen.
        const auto lit = panel::playingCell(status.line, status.step, n, rowLine, rowBar);
        stepRow.setPlaying(lit.step, lit.pickup);
        // Bars and positions count from 0 inside and from 1 on the displays: bar 0 shows 1,
        // position 3 shows 4. A negative bar leaves BAR empty while STEP still shows its position.
        barDisplay.setText(bar < 0 ? juce::String() : juce::String(bar + 1));
        stepDisplay.setText(juce::String(position + 1));
        wordsPage.keyList.setPlayingLine(status.line);
    }

    // The edited line follows the lyrics editor's caret.
    wordsPage.pollCaret();

    const juce::String tip = hoveredTooltip();
    // Over bare panel the tip is empty and the last hint stays. Comparing with hint avoids a
    // repaint on every tick while the mouse rests on one control.
    if (tip.isNotEmpty() && tip != hint) {
        hint = tip;
        repaint(0, getHeight() - std::min(getHeight(), 36), getWidth(), std::min(getHeight(), 36));
    }
}

juce::String PanelView::tooltipAbove(juce::Component* component, const juce::Component* panel)
{
    // A component outside the panel never meets it on the way up, so the walk then ends at the
    // null parent. A null component gives an empty result at once.
    for (auto* c = component; c != nullptr && c != panel; c = c->getParentComponent())
        if (auto* client = dynamic_cast<juce::TooltipClient*>(c)) {
            const auto tip = client->getTooltip();
            if (tip.isNotEmpty())
                return tip;
        }
    return {};
}

juce::String PanelView::hoveredTooltip() const
{
    auto& desktop = juce::Desktop::getInstance();
    const juce::MouseInputSource* source = nullptr;
    // Prefers a real mouse to touch or pen input and falls back to the first source when there is
    // none.
    for (const auto& candidate : desktop.getMouseSources())
        if (candidate.isMouse()) {
            source = &candidate;
            break;
        }
    if (source == nullptr && desktop.getNumMouseSources() > 0)
        source = desktop.getMouseSource(0);
    if (source == nullptr)
        return {};
    return tooltipAbove(source->getComponentUnderMouse(), this);
}

void PanelView::mouseDown(const juce::MouseEvent& event)
{
    // The panel's own presses arrive here too, so the source is checked before a new press re-arms
    // the drag.
    if (event.eventComponent == &dragClipKey)
        dragStarted = false;
}

void PanelView::mouseDrag(const juce::MouseEvent& event)
{
    if (event.eventComponent != &dragClipKey || dragStarted)
        return;
    const auto moved = event.position - event.mouseDownPosition;
    if (panel::clipDragStarts(moved.x, moved.y)) {
        // Set before the drag starts: later drag events of the same press return at the top, so
        // one press makes at most one attempt, even a failed one.
        dragStarted = true;
        dragMidiClip();
    }
}

void PanelView::dragMidiClip()
{
    // Kept for the whole method, so the file and the stored signature come from the same score
    // even if a new one is published during the drag.
    const auto score = processor.getLatestScore();
    if (score == nullptr || score->lines.empty()) {
        hint = "The lyrics are still being rendered.";
        repaint();
        return;
    }
    const juce::String title = song()[ids::title].toString();
    const int baseKey = qo::song::baseKeyOf(song());
    const juce::File file = qo::writeLiveClip(*score, baseKey, title);
    // An empty File means there is no clip to hand over, so the stored signature stays as it was.
    if (file == juce::File())
        return;
    // The clip counts as dragged only once the host has it in hand: a drag
    // that never starts leaves the out-of-date notice as it was.
    if (startFileDrag && startFileDrag(file))
        writeSong(ids::draggedClip, qo::clipSignature(*score, baseKey));
}

void PanelView::paint(juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    // Margins of 24 on both sides: 1000 wide leaves 952. The clamp keeps a panel narrower than 48
    // from giving negative widths here.
    const int contentWidth = std::max(width - 48, 0);
    g.fillAll(PanelColours::background);

    const int th = std::max(std::min(height, 44) - 14, 0);
    g.setFont(condensedFont(17.0f, 2, 0.12f));
    g.setColour(PanelColours::text);
    g.drawText("QUORVANE", juce::Rectangle<int>(24, 14, contentWidth, th), juce::Justification::centredLeft, false);

    const int busyWidth = std::min(contentWidth, 34);
    // Right-aligned to the content edge: at 1000 wide the box runs from 942 to 976, and its light
    // is centred 8 to the left, at 934.
    const juce::Rectangle<int> busyBox(contentWidth + 24 - busyWidth, 14, busyWidth, th);
    g.setFont(condensedFont(11.0f, 1, 0.12f));
    g.setColour(PanelColours::legend);
    g.drawText("BUSY", busyBox, juce::Justification::centredRight, false);
    drawLed(g, { static_cast<float>(busyBox.getX() - 8), static_cast<float>(th / 2 + 14) }, 7.0f, busyShown,
            PanelColours::ledOn, PanelColours::ledOff);

    if (clipChanged) {
        const auto key = dragClipKey.getBounds();
        drawLed(g, { static_cast<float>(key.getX() + 4), static_cast<float>(key.getBottom() + 3 + 7) }, 7.0f, true,
                PanelColours::ledOn, PanelColours::ledOff);
        g.setFont(condensedFont(11.0f, 1, 0.12f));
        g.setColour(PanelColours::text);
        g.drawText("LINES CHANGED: DRAG THE CLIP AGAIN", juce::Rectangle<int>(key.getX() + 14, key.getBottom() + 3, 286, 14),
                   juce::Justification::centredLeft, false);
    }

    const int strip = std::min(height, 36);
    // At 660 high the rule lies at 624. timerCallback repaints this same 36-pixel strip when the
    // hint changes.
    const int ruleY = height - strip;
    g.setColour(PanelColours::line);
    g.fillRect(24, ruleY, contentWidth, 1);

    g.setFont(mediumFont(13.5f));
    g.setColour(PanelColours::legend);
    // The link's width comes off the hint's, so this relies on resized() having placed the link; a
    // longer hint ends in an ellipsis.
    g.drawText(hint,
               juce::Rectangle<int>(24, ruleY + 4, std::max(contentWidth - siteLink.getWidth() - 24, 0),
                                    std::max(strip - 4, 0)),
               juce::Justification::centredLeft, true);
}

// Cuts bands off the top of the area in reading order, so the order of the cuts is the layout and
// a changed height moves everything below it.
void PanelView::resized()
{
    const int contentWidth = std::max(getWidth() - 48, 0);
    auto area = getLocalBounds().withTrimmedLeft(24).withWidth(contentWidth);
    // Takes no more than is left, so on a short panel the later bands shrink to zero height.
    const auto cut = [&area](int amount) { return area.removeFromTop(std::min(amount, area.getHeight())); };

    cut(50);
    auto displays = cut(44);
    const auto fromRight = [&displays](int amount) { return displays.removeFromRight(std::min(amount, displays.getWidth())); };
    // Placed from the right, so the line display takes what remains: 952 - (64 + 12 + 64 + 12 +
    // 110 + 16) = 674.
    stepDisplay.setBounds(fromRight(64));
    fromRight(12);
    barDisplay.setBounds(fromRight(64));
    fromRight(12);
    tempoDisplay.setBounds(fromRight(110));
    fromRight(16);
    lineDisplay.setBounds(displays);
    const auto legendUnder = [](Legend& legend, const SegmentDisplay& display) {
        legend.setBounds(display.getX(), display.getBottom(), display.getWidth(), 18);
    };
    // Legends copy the bounds of their displays and must come after them. They are 18 high, within
    // the 20 cut next.
    legendUnder(lineLegend, lineDisplay);
    legendUnder(tempoLegend, tempoDisplay);
    legendUnder(barLegend, barDisplay);
    legendUnder(stepLegend, stepDisplay);
    cut(20);
    cut(10);

    // The band is 58 high but the two keys take 40. The remaining 18 hold the notice under the
    // drag key, which needs 3 + 14 = 17.
    auto keys = cut(58);
    auto column = keys.removeFromLeft(std::min(250, keys.getWidth()));
    dragClipKey.setBounds(column.removeFromLeft(std::min(148, column.getWidth())).withHeight(40));
    column.removeFromLeft(std::min(10, column.getWidth()));
    previewKey.setBounds(column.withHeight(40));
    keys.removeFromLeft(std::min(24, keys.getWidth()));
    // At full width 952 - 250 - 24 = 678 remain; FLOW gets (678 - 24) / 2 = 327 and, after the
    // gap, VOICE gets the same.
    const int rest = keys.getWidth();
    flowSelector.setBounds(keys.removeFromLeft(std::min(rest, (rest - 24) / 2)));
    keys.removeFromLeft(std::min(24, keys.getWidth()));
    voiceSelector.setBounds(keys);

    cut(14);
    stepRow.setBounds(cut(100));
    const int switchWidth = followSwitch.getIdealWidth();
    // Lies over the right end of the step row's header, in front because it was added after the
    // row. The inset below keeps the header clear of it, with 10 to spare.
    followSwitch.setBounds(stepRow.getRight() - 3 - switchWidth, stepRow.getY() - 1, switchWidth, 18);
    stepRow.setHeaderInset(switchWidth + 10);

    cut(10);
    auto keyRow = cut(52);
    // Five keys of 130 and four gaps of 12 need 698 of the 952 pixels; on a narrower panel the
    // last keys shrink first.
    for (std::size_t i = 0; i < pageKeys.size(); ++i) {
        pageKeys[i]->setBounds(keyRow.removeFromLeft(std::min(keyRow.getWidth(), 130)));
        keyRow.removeFromLeft(std::min(keyRow.getWidth(), 12));
    }

    cut(16);
    // The bands above use 374 of 660, so 286 remain; taking off 44 gives pages 242 high that end
    // at 616, above the rule at 624.
    const auto pageArea = area.withTrimmedBottom(std::min(44, area.getHeight()));
    // Hidden pages get the same bounds as the visible one, so showPage can switch without a new
    // layout.
    for (auto* page : pages)
        page->setBounds(pageArea);

    // The 17 must match the letter size lineDisplay is made with, or the cell count will not fit
    // its width. This needs the display's bounds from above.
    const float tenCells = letterFont(17.0f).getStringWidthFloat("~~~~~~~~~~");
    lineDisplay.setChars(panel::displayCellCount(static_cast<float>(lineDisplay.getWidth()), tenCells));

    const int strip = std::min(getHeight(), 36);
    const int linkWidth = std::min(contentWidth, siteLink.getIdealWidth());
    siteLink.setBounds(contentWidth - linkWidth + 8, getHeight() - strip + 4, linkWidth, strip - 4);
}
