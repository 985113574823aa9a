#pragma once
// The editor's one panel: title and render light, the line, tempo, bar and
// step displays, DRAG MIDI CLIP and PREVIEW, the FLOW and VOICE selectors,
// the step row with FOLLOW, five page keys with their pages, and the hint
// line with the site link. Laid out once at 1000 × 660; the editor window
// scales it as a whole.

#include "editor/EffectPage.h"
#include "editor/KeyButton.h"
#include "editor/OutPage.h"
#include "editor/Page.h"
#include "editor/PanelLook.h"
#include "editor/SegmentDisplay.h"
#include "editor/Selector.h"
#include "editor/SiteLink.h"
#include "editor/SlideSwitch.h"
#include "editor/StepRow.h"
#include "editor/StepsPage.h"
#include "editor/VoicePage.h"
#include "editor/WordsPage.h"

#include "render/score/Score.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class PluginProcessor;

/// Every voice of the registry in registry order, as {voice id, voice name}.
std::vector<Selector::Item> voiceMenuItems();

/// The panel. It wires every control to the song tree, keeps the panel's
/// selection (edited line, chosen step, shown bar) and, every 33 ms, shows
/// what plays: tempo, bar and step, the line on the step row, the render
/// light, the stale-clip notice and the tooltip of the control under the
/// mouse in the hint line.
///
/// Threads: message thread only. It reads the processor through its
/// editor interface (atomics and the score store's published score) and
/// writes the song tree only with setProperty on its root, under the song
/// lock, without an undo manager.
class PanelView : public juce::Component, private juce::Timer, private juce::ValueTree::Listener
{
public:
    explicit PanelView(PluginProcessor& processor);
    ~PanelView() override;

    static constexpr int kPageCount = 5;

    void showPage(int index);
    void selectLine(int line);
    /// The step row's click: a bar cell or a pickup cell of the shown bar.
    void stepRowClicked(int cell, bool inPickup);
    /// Re-reads the song into the selectors and every page.
    void refreshAll();
    /// Rebuilds the step row's cells for bar `bar` of `line`.
    void showStepRow(int line, int bar, bool alternate);
    /// The tooltip of the control under the main mouse, or "" when there is
    /// none or the mouse is over bare panel.
    juce::String hoveredTooltip() const;
    /// The first non-empty tooltip from `component` up through its parents,
    /// stopping at (and not asking) `panel`.
    static juce::String tooltipAbove(juce::Component* component, const juce::Component* panel);
    static juce::String flowTooltip(const juce::String& flowId);
    static int slotsOfLine(const qo::LineScore* score, int line);
    /// Writes the Live clip of the newest score and drags it to the host.
    void dragMidiClip();

    /// Starts the external drag of one file; true when the drag began. The
    /// editor window's drag-and-drop container does it; tests replace it.
    std::function<bool(const juce::File&)> startFileDrag;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // What tests and the window look at.
    SegmentDisplay& getLineDisplay() { return lineDisplay; }
    SegmentDisplay& getTempoDisplay() { return tempoDisplay; }
    SegmentDisplay& getBarDisplay() { return barDisplay; }
    SegmentDisplay& getStepDisplay() { return stepDisplay; }
    Legend& getLineLegend() { return lineLegend; }
    KeyButton& getDragClipKey() { return dragClipKey; }
    KeyButton& getPreviewKey() { return previewKey; }
    Selector& getFlowSelector() { return flowSelector; }
    Selector& getVoiceSelector() { return voiceSelector; }
    StepRow& getStepRow() { return stepRow; }
    SlideSwitch& getFollowSwitch() { return followSwitch; }
    SiteLink& getSiteLink() { return siteLink; }
    KeyButton& getPageKey(int index) { return *pageKeys[static_cast<std::size_t>(index)]; }
    Page& getPage(int index) { return *pages[static_cast<std::size_t>(index)]; }
    WordsPage& getWordsPage() { return wordsPage; }
    StepsPage& getStepsPage() { return stepsPage; }
    int getCurrentPage() const { return currentPage; }
    int getEditedLine() const { return editedLine; }
    int getChosenStep() const { return chosenStep; }
    const juce::String& getHint() const { return hint; }
    bool isBusyShown() const { return busyShown; }
    bool isClipChanged() const { return clipChanged; }
    /// One status tick now, as the 33 ms timer does it.
    void tick() { timerCallback(); }

    static constexpr int kNoStep = std::numeric_limits<int>::min();

private:
    /// Keystrokes belong to the lyrics and, everywhere else, to the host (its
    /// space bar runs the transport): a press anywhere on the panel outside
    /// the lyrics editor takes the keyboard from it.
    struct LyricsKeepTheKeyboard : juce::MouseListener {
        explicit LyricsKeepTheKeyboard(juce::TextEditor& editor) : lyrics(editor) {}
        void mouseDown(const juce::MouseEvent& event) override;
        juce::TextEditor& lyrics;
    };

    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    void timerCallback() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::ValueTree& song();
    void writeSong(const juce::Identifier& property, const juce::var& value);
    void handSelectionToStepsPage();
    void refreshPage(int index);

    PluginProcessor& processor;
    PanelLookAndFeel lookAndFeel;
    SegmentDisplay lineDisplay { SegmentDisplay::letters, 28, 17.0f };
    SegmentDisplay tempoDisplay { SegmentDisplay::digits, 4, 24.0f };
    SegmentDisplay barDisplay { SegmentDisplay::digits, 2, 24.0f };
    SegmentDisplay stepDisplay { SegmentDisplay::digits, 2, 24.0f };
    Legend lineLegend { "LINE", juce::Justification::centredLeft };
    Legend tempoLegend { "BPM", juce::Justification::centredLeft };
    Legend barLegend { "BAR", juce::Justification::centredLeft };
    Legend stepLegend { "STEP", juce::Justification::centredLeft };
    KeyButton dragClipKey { "DRAG MIDI CLIP", 1, KeyButton::noLamp, KeyButton::noIcon };
    KeyButton previewKey { "PREVIEW", 0, KeyButton::lampInCap, KeyButton::noIcon };
    SiteLink siteLink;
    Selector flowSelector;
    Selector voiceSelector;
    StepRow stepRow;
    SlideSwitch followSwitch { "FOLLOW" };
    std::array<std::unique_ptr<KeyButton>, kPageCount> pageKeys;
    WordsPage wordsPage;
    StepsPage stepsPage;
    VoicePage voicePage;
    EffectPage effectPage;
    OutPage outPage;
    /// The pages in key order: WORDS, STEPS, VOICE, EFFECT, OUT.
    std::array<Page*, kPageCount> pages { &wordsPage, &stepsPage, &voicePage, &effectPage, &outPage };
    LyricsKeepTheKeyboard keyboardKeeper { wordsPage.editor };

    int currentPage = 0;
    int editedLine = 0;
    int chosenStep = kNoStep;
    int barOfLine = 0;
    int rowLine = 0;
    int rowBar = 0;
    int rowSlots = 16;
    int shownLine = -2;
    int shownBar = 0;
    bool shownAlternate = false;
    std::shared_ptr<const qo::LineScore> shownScore;
    std::uint64_t keyListSerial = 0;   ///< the score the key list's rows were read from
    bool busyShown = false;
    juce::String hint;
    bool dragStarted = false;
    bool clipChanged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PanelView)
};
