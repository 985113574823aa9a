/*
 * Drives a real PanelView on a real PluginProcessor and reads the state of its controls back. A
 * score goes into the processor's store and reaches the panel at the next tick(), so the tests
 * publish, tick and then look; changes to the song's properties and to the selected line are seen
 * by some controls at once. Clicks are made by calling onClick or the panel's mouse methods
 * directly, and file drags end in a recording callback instead of the system. The last test
 * instead waits for the demo song to be rendered and saves pictures of the whole editor.
 */
#include "EditorTestSupport.h"
#include "ProcessorFixture.h"

#include "editor/PanelView.h"
#include "editor/PluginEditor.h"
#include "editor/logic/PanelStatus.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"
#include "plugin/export/LiveClip.h"
#include "voices/VoiceRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ids = qo::song::ids;
using editortest::releaseAt;

namespace {

// A score of two lines made by hand and published straight into the store.
std::shared_ptr<qo::LineScore> handMadeScore()
{
    // The first line has two bars and two pickup steps, with syllables at steps -2, -1, 0 and 2;
    // negative steps lie before the bar line. The second line keeps the defaults of its take,
    // which the key list shows as "1 BAR". Each call builds new objects, so a test may change one
    // score without touching another.
    auto score = std::make_shared<qo::LineScore>();
    auto take = std::make_shared<qo::LineTake>();
    take->bars = 2;
    take->pickupSteps = 2;
    for (const auto& [text, step] : std::vector<std::pair<const char*, int>> { { "and", -2 }, { "the", -1 },
                                                                                 { "ro", 0 }, { "bots", 2 } }) {
        qo::SungSyllable s;
        s.text = text;
        s.step = step;
        // Each syllable lasts one step of 6000 units: "and" at step -2 ends at -6000 and "bots" at
        // step 2 ends at 18000.
        s.end = (step + 1) * 6000;
        take->syllables.push_back(s);
    }
    // The line holds the same take twice, so a change made through one pointer is seen through the
    // other.
    score->lines.push_back({ "and the robots", 0, 1, take, take });
    auto second = std::make_shared<qo::LineTake>();
    score->lines.push_back({ "rock", 0, -1, second, second });
    // The spans agree with the takes at four beats a bar: two bars run from 0 to 8, the second
    // line's single bar from 8 to 12, where the loop ends.
    score->keySpans = { { 0, 0.0, 8.0 }, { 1, 8.0, 12.0 } };
    score->loopStart = 0.0;
    score->loopEnd = 12.0;
    return score;
}

// The panel refers to the processor, so the processor is declared first and destroyed last.
struct Panel : ::testing::Test {
    PluginProcessor processor;
    std::unique_ptr<PanelView> panel;
    std::vector<juce::File> drags;
    bool dragsStart = true;

    void SetUp() override
    {
        panel = std::make_unique<PanelView>(processor);
        panel->setSize(1000, 660);
        // Records the file before answering, so a refused drag is counted as well. Setting
        // dragsStart to false plays the case where the system does not take the drag.
        panel->startFileDrag = [this](const juce::File& file) {
            drags.push_back(file);
            return dragsStart;
        };
    }
    void publish(std::shared_ptr<qo::LineScore> score)
    {
        // Goes through the probe straight into the score store, with no rendering. The panel shows
        // nothing of it until tick().
        PluginProcessorProbe::scores(processor).publish(std::move(score));
    }
    juce::var songValue(const juce::Identifier& id) { return processor.getSong()[id]; }

    // A press on DRAG MIDI CLIP, then moves by the given offsets, as the key
    // reports them to its mouse listener.
    void pressAndMove(std::initializer_list<juce::Point<float>> moves)
    {
        // The moves are offsets from the press point, not from the previous move, so { 3, 3 }
        // followed by { 4, 4 } ends 4 units away on each axis. Each call is a new press.
        auto& key = panel->getDragClipKey();
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> down { 20.0f, 20.0f };
        const auto event = [&](juce::Point<float> at) {
            // The press position stays fixed at `down` in every event, which gives the distance
            // from the drag's start. The last argument says whether the mouse has moved since the
            // press.
            return juce::MouseEvent(source, at, juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &key, &key, now,
                                    down, now, 1, at != down);
        };
        panel->mouseDown(event(down));
        for (const auto& move : moves)
            panel->mouseDrag(event(down + move));
    }
};

TEST_F(Panel, ControlsSitWhereTheLayoutPutsThem)
{
    // All bounds assume the 1000 by 660 size from SetUp. The display row runs from 24 to 976,
    // leaving 24 on both sides: 24 to 698, 714 to 824, 836 to 900 and 912 to 976.
    EXPECT_EQ(panel->getLineDisplay().getBounds(), juce::Rectangle<int>(24, 50, 674, 44));
    EXPECT_EQ(panel->getTempoDisplay().getBounds(), juce::Rectangle<int>(714, 50, 110, 44));
    EXPECT_EQ(panel->getBarDisplay().getBounds(), juce::Rectangle<int>(836, 50, 64, 44));
    EXPECT_EQ(panel->getStepDisplay().getBounds(), juce::Rectangle<int>(912, 50, 64, 44));
    EXPECT_EQ(panel->getLineLegend().getBounds(), juce::Rectangle<int>(24, 94, 674, 18));
    EXPECT_EQ(panel->getDragClipKey().getBounds(), juce::Rectangle<int>(24, 124, 148, 40));
    EXPECT_EQ(panel->getPreviewKey().getBounds(), juce::Rectangle<int>(182, 124, 92, 40));
    EXPECT_EQ(panel->getFlowSelector().getBounds(), juce::Rectangle<int>(298, 124, 327, 58));
    EXPECT_EQ(panel->getVoiceSelector().getBounds(), juce::Rectangle<int>(649, 124, 327, 58));
    EXPECT_EQ(panel->getStepRow().getBounds(), juce::Rectangle<int>(24, 196, 952, 100));
    // The switch is as wide as its text needs, so its right edge at 973 is what stays fixed and x
    // is worked out from the width.
    const int switchWidth = panel->getFollowSwitch().getIdealWidth();
    EXPECT_EQ(panel->getFollowSwitch().getBounds(), juce::Rectangle<int>(973 - switchWidth, 195, switchWidth, 18));
    // Keys are 130 wide and start 142 apart, which leaves gaps of 12. The pages all share one
    // rectangle, as one is shown at a time.
    const int keyX[] = { 24, 166, 308, 450, 592 };
    for (int i = 0; i < PanelView::kPageCount; ++i) {
        EXPECT_EQ(panel->getPageKey(i).getBounds(), juce::Rectangle<int>(keyX[i], 306, 130, 52)) << "key " << i;
        EXPECT_EQ(panel->getPage(i).getBounds(), juce::Rectangle<int>(24, 374, 952, 242)) << "page " << i;
    }
    const auto link = panel->getSiteLink().getBounds();
    // The link's width is left unchecked; its right edge and height are fixed, and 628 + 32 puts
    // its bottom on the panel's lower edge at 660.
    EXPECT_EQ(link.getRight(), 960);
    EXPECT_EQ(link.getY(), 628);
    EXPECT_EQ(link.getHeight(), 32);
    EXPECT_GT(panel->getLineDisplay().getChars(), 28);
}

TEST_F(Panel, OpensOnTheWordsPageWithTheSongsFlowAndVoice)
{
    EXPECT_EQ(panel->getCurrentPage(), 0);
    EXPECT_TRUE(panel->getPage(0).isVisible());
    EXPECT_FALSE(panel->getPage(1).isVisible());
    EXPECT_TRUE(panel->getPageKey(0).isLit());
    EXPECT_EQ(panel->getWordsPage().keyList.selectedLine, 0);
    // Read without a tick: the selectors have to agree with the song as soon as the panel is
    // built.
    EXPECT_EQ(panel->getFlowSelector().selectedId(), songValue(ids::flow).toString());
    EXPECT_EQ(panel->getVoiceSelector().selectedId(), songValue(ids::voice).toString());
    EXPECT_EQ(panel->getFlowSelector().getTooltip(), PanelView::flowTooltip(songValue(ids::flow).toString()));
}

TEST_F(Panel, ChoosingAFlowClearsBarsAndLocksFirst)
{
    auto lines = processor.getSong().getChildWithName(ids::Lines);
    ASSERT_GT(lines.getNumChildren(), 0);
    // Bars and locks are planted by hand so that there is something for the new flow to clear.
    lines.getChild(0).setProperty(ids::bars, 3, nullptr);
    lines.getChild(0).setProperty(ids::locks, "0:2 1:4", nullptr);
    panel->getFlowSelector().step(1);
    const auto flow = panel->getFlowSelector().selectedId();
    EXPECT_EQ(songValue(ids::flow).toString(), flow);
    // The property may be gone or may hold a new value; what must not survive is the planted 3.
    EXPECT_FALSE(lines.getChild(0).hasProperty(ids::bars) && static_cast<int>(lines.getChild(0)[ids::bars]) == 3);
    EXPECT_TRUE(lines.getChild(0)[ids::locks].toString().isEmpty());
    EXPECT_EQ(panel->getFlowSelector().getTooltip(), PanelView::flowTooltip(flow));
}

TEST_F(Panel, ChoosingAVoiceTouchesNothingElse)
{
    // A ValueTree is a handle to shared data. Without createCopy(), `before` would change along
    // with the song and every comparison below would pass.
    const auto before = processor.getSong().createCopy();
    panel->getVoiceSelector().step(1);
    const auto after = processor.getSong();
    EXPECT_EQ(after[ids::voice].toString(), panel->getVoiceSelector().selectedId());
    for (int i = 0; i < after.getNumProperties(); ++i) {
        const auto name = after.getPropertyName(i);
        if (name != ids::voice)
            EXPECT_EQ(after[name], before[name]) << name.toString();
    }
}

TEST_F(Panel, VoiceListHoldsEveryVoiceGroupedByEngine)
{
    const auto items = voiceMenuItems();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.size(), qo::VoiceRegistry::shared()->voices.size());
    EXPECT_EQ(items.front().id, juce::String(qo::VoiceRegistry::shared()->voices.front().id));
    const auto menu = panel->getVoiceSelector().buildMenu();
    int groups = 0;
    // The iterator walks the top level alone, so each item met there has to be a group with its
    // own submenu and no voice may stand loose beside them.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next(); ++groups)
        EXPECT_NE(it.getItem().subMenu, nullptr) << it.getItem().text;
    EXPECT_GE(groups, 1);
}

TEST_F(Panel, PageKeysOnlySwitchThePage)
{
    panel->selectLine(1);
    panel->getPageKey(1).onClick();
    EXPECT_EQ(panel->getCurrentPage(), 1);
    EXPECT_TRUE(panel->getPage(1).isVisible());
    EXPECT_FALSE(panel->getPage(0).isVisible());
    EXPECT_TRUE(panel->getPageKey(1).isLit());
    EXPECT_FALSE(panel->getPageKey(0).isLit());
    EXPECT_EQ(panel->getEditedLine(), 1);
}

TEST_F(Panel, PreviewKeyFlipsThePreview)
{
    panel->getPreviewKey().onClick();
    EXPECT_TRUE(processor.isPreviewOn());
    // The click changes the processor; the key's lamp is read after the tick that brings that
    // state back to the panel.
    panel->tick();
    EXPECT_TRUE(panel->getPreviewKey().isLit());
    panel->getPreviewKey().onClick();
    EXPECT_FALSE(processor.isPreviewOn());
}

TEST_F(Panel, FollowSwitchWritesAndFollowsTheSong)
{
    processor.getSong().setProperty(ids::follow, true, nullptr);
    // No tick in between: the switch follows the property itself.
    EXPECT_TRUE(panel->getFollowSwitch().getToggleState());
    processor.getSong().setProperty(ids::follow, false, nullptr);
    EXPECT_FALSE(panel->getFollowSwitch().getToggleState());
}

TEST_F(Panel, WithoutAScoreTheRowIsEmpty)
{
    panel->tick();
    EXPECT_EQ(panel->getLineDisplay().getText(), "");
    EXPECT_EQ(panel->getLineLegend().getText(), "LINE");
    // The 16 cells of a bar are there even with no score, so the row keeps its shape and just has
    // no text.
    EXPECT_EQ(panel->getStepRow().getBarCells().size(), 16u);
    EXPECT_EQ(panel->getStepRow().getPickupLabel(), "PICKUP");
    EXPECT_EQ(panel->getStepRow().getBarLabel(), "BAR 1");
    EXPECT_EQ(panel->getTempoDisplay().getText(), "120.0");
    EXPECT_EQ(panel->getBarDisplay().getText(), "");
}

TEST_F(Panel, ScoreFillsTheLineDisplayCaptionAndRow)
{
    processor.getSong().setProperty(ids::baseKey, 36, nullptr);
    publish(handMadeScore());
    panel->tick();
    EXPECT_EQ(panel->getLineDisplay().getText(), "and the robots");
    EXPECT_EQ(panel->getLineLegend().getText(), "LINE 1   KEY C1   PICKUP 2 STEPS");
    EXPECT_EQ(panel->getStepRow().getBarLabel(), "BAR 1 OF 2");
    EXPECT_EQ(panel->getStepRow().getBarCells()[0].text, "ro");
    // "and" sits at step -2 and is cell 2 here, so cell 0 of the pickup stands for step -4. Clicks
    // and the chosen step number the same cell as 14, counted within a bar of 16.
    EXPECT_EQ(panel->getStepRow().getPickupCells()[2].text, "and");
    // An edited line beyond the score: an empty row and a bare caption.
    panel->selectLine(5);
    panel->tick();
    EXPECT_EQ(panel->getLineLegend().getText(), "LINE");
    EXPECT_EQ(panel->getStepRow().getBarLabel(), "BAR 1");
}

TEST_F(Panel, KeyListRowsFollowEachNewScoreOnTheNextTick)
{
    // The lyrics are written before the score exists, as when a line is
    // typed: only the score can tell its bars and pickup.
    processor.getSong().setProperty(ids::lyrics, "and the robots\nrock", nullptr);
    // A reference, so the checks after each tick read the list's current rows and not a copy of
    // the first ones.
    const auto& rows = panel->getWordsPage().keyList.rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].info, "");

    publish(handMadeScore());
    panel->tick();
    EXPECT_EQ(rows[0].info, "PICKUP 2  2 BARS");
    EXPECT_EQ(rows[1].info, "1 BAR");

    // Another flow places the line anew: one bar, no pickup.
    auto next = handMadeScore();
    // The copy keeps its syllables at steps -2 and -1, yet the row must drop the pickup: its text
    // comes from pickupSteps and bars.
    auto take = std::make_shared<qo::LineTake>(*next->lines[0].take);
    take->bars = 1;
    take->pickupSteps = 0;
    // Both pointers are replaced, so the line does not keep the old two-bar take in the other one.
    next->lines[0].take = take;
    next->lines[0].alt = take;
    publish(next);
    panel->tick();
    EXPECT_EQ(rows[0].info, "1 BAR");
}

TEST_F(Panel, LinesNoKeyPlaysSayNoKeyInTheLineCaption)
{
    processor.getSong().setProperty(ids::baseKey, 127, nullptr);
    publish(handMadeScore());
    panel->tick();
    EXPECT_EQ(panel->getLineLegend().getText(), "LINE 1   KEY G8   PICKUP 2 STEPS");
    panel->selectLine(1);
    panel->tick();
    EXPECT_EQ(panel->getLineLegend().getText(), "LINE 2   NO KEY");
}

TEST_F(Panel, TheEditedLineKeepsItsKeyListRowInView)
{
    juce::String lyrics;
    for (int i = 0; i < 40; ++i)
        lyrics << "line " << i << "\n";
    processor.getSong().setProperty(ids::lyrics, lyrics, nullptr);
    auto& page = panel->getWordsPage();
    // A row counts as seen when it is wholly inside the viewport, from its top edge to its bottom
    // edge.
    const auto rowSeen = [&](int line) {
        const int top = page.viewport.getViewPositionY();
        return line * KeyList::rowHeight >= top
            && (line + 1) * KeyList::rowHeight <= top + page.viewport.getViewHeight();
    };
    ASSERT_TRUE(rowSeen(0));
    // Row 25 must start out of view, or the later check would pass without any scrolling.
    ASSERT_FALSE(rowSeen(25));

    // The caret moves to line 26 of the lyrics.
    page.editor.setCaretPosition(page.editor.getText().indexOf("line 25"));
    page.followCaret();
    EXPECT_EQ(panel->getEditedLine(), 25);
    EXPECT_TRUE(rowSeen(25));

    // Back up to the top, and to a line chosen on the STEPS page.
    page.editor.setCaretPosition(0);
    page.followCaret();
    EXPECT_TRUE(rowSeen(0));
    // The line is chosen here through the panel and not by the caret; the list must scroll for
    // that path as well.
    panel->selectLine(39);
    EXPECT_TRUE(rowSeen(39));
}

TEST_F(Panel, PickupClickAtBarZeroChoosesANegativeStepOnTheStepsPage)
{
    publish(handMadeScore());
    panel->tick();
    // Pickup cell 14 of bar 0 is step -2 of the line, where "and" sits.
    panel->stepRowClicked(14, true);
    EXPECT_EQ(panel->getStepsPage().line, 0);
    // 14 - 16 gives -2: a pickup cell belongs to the bar before the one shown, which at bar 0
    // means a negative step.
    EXPECT_EQ(panel->getChosenStep(), -2);
    EXPECT_EQ(panel->getCurrentPage(), 1);
    panel->tick();
    // The row counts in cells, so step -2 comes back as cell 14 with the pickup flag set.
    EXPECT_EQ(panel->getStepRow().getChosenStep(), 14);
    EXPECT_TRUE(panel->getStepRow().isChosenPickup());
}

TEST_F(Panel, SelectingAnotherLineResetsTheChoice)
{
    publish(handMadeScore());
    panel->tick();
    panel->stepRowClicked(0, false);
    // Step 0 is a real choice, so the reset below has something to undo.
    ASSERT_EQ(panel->getChosenStep(), 0);
    panel->selectLine(1);
    // Zero and negative numbers are valid steps, which is why "nothing chosen" has its own
    // constant.
    EXPECT_EQ(panel->getChosenStep(), PanelView::kNoStep);
    EXPECT_EQ(panel->getStepsPage().line, 1);
    EXPECT_EQ(panel->getWordsPage().keyList.selectedLine, 1);
}

TEST_F(Panel, DragWithoutAScoreExplainsAndStartsNothing)
{
    // Ten units is far enough to start a drag, so the absent score is the reason that none starts.
    pressAndMove({ { 10.0f, 0.0f } });
    EXPECT_EQ(panel->getHint(), "The lyrics are still being rendered.");
    EXPECT_TRUE(drags.empty());
}

TEST_F(Panel, DragStartsOnceAtSevenUnitsAndMarksTheClip)
{
    publish(handMadeScore());
    // These moves end about 4.2 and 5.7 units from the press, short of the seven needed. Distances
    // are measured from the press, so they do not add up to a drag.
    pressAndMove({ { 3.0f, 3.0f }, { 4.0f, 4.0f } });
    EXPECT_TRUE(drags.empty());
    // { 5, 5 } is about 7.1 units away and starts the drag; the two longer moves of the same press
    // must not start another.
    pressAndMove({ { 5.0f, 5.0f }, { 20.0f, 0.0f }, { 60.0f, 10.0f } });
    ASSERT_EQ(drags.size(), 1u);
    // The clip has to be on disk by the time the drag is handed over, since the receiver gets a
    // file.
    EXPECT_TRUE(drags.front().existsAsFile());
    const auto score = processor.getLatestScore();
    // The signature covers the score and the base key together, so the expected value is made from
    // both.
    EXPECT_EQ(songValue(ids::draggedClip).toString(),
              qo::clipSignature(*score, qo::song::baseKeyOf(processor.getSong())));
    // The click that ends the press leaves the hint alone after a drag.
    const auto hint = panel->getHint();
    panel->getDragClipKey().onClick();
    EXPECT_EQ(panel->getHint(), hint);
}

TEST_F(Panel, DragThatDoesNotStartLeavesTheClipUndragged)
{
    publish(handMadeScore());
    processor.getSong().setProperty(ids::draggedClip, "an older clip", nullptr);
    dragsStart = false;
    pressAndMove({ { 10.0f, 0.0f } });
    // The drag was attempted and refused, which is what separates this case from one where no drag
    // was tried.
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(songValue(ids::draggedClip).toString(), "an older clip");
    panel->tick();
    // The older signature is still stored and does not match the current score, so the notice is
    // on.
    EXPECT_TRUE(panel->isClipChanged());
}

TEST_F(Panel, ClipNoticeFollowsTheDraggedSignature)
{
    // Kept so that the very same score can be published again at the end.
    auto score = handMadeScore();
    publish(score);
    panel->tick();
    EXPECT_FALSE(panel->isClipChanged());      // nothing dragged yet
    processor.getSong().setProperty(ids::draggedClip, qo::clipSignature(*score, qo::song::baseKeyOf(processor.getSong())),
                                    nullptr);
    panel->tick();
    EXPECT_FALSE(panel->isClipChanged());
    auto edited = handMadeScore();
    // `edited` has takes of its own, so `score` still has two bars and its signature still fits
    // the one stored above.
    edited->lines[0].take->bars = 4;      // a longer first line moves the clip's notes
    publish(edited);
    panel->tick();
    EXPECT_TRUE(panel->isClipChanged());
    publish(score);
    panel->tick();
    // The notice compares signatures and is no latch: going back to the dragged content clears it.
    EXPECT_FALSE(panel->isClipChanged());
}

TEST_F(Panel, ClickOnTheKeyWithoutDragGivesTheDragHint)
{
    // A press without moves, so the click that follows is not the end of a drag and may set the
    // hint.
    pressAndMove({});
    panel->getDragClipKey().onClick();
    EXPECT_EQ(panel->getHint(), "Drag the key itself into the arrangement or a clip slot of a MIDI track.");
}

TEST_F(Panel, TooltipsComeFromTheControlOrItsParents)
{
    auto& flow = panel->getFlowSelector();
    // The arrow key yields the tooltip of the selector around it.
    EXPECT_EQ(PanelView::tooltipAbove(&flow.leftKey(), panel.get()), flow.getTooltip());
    // The display takes no clicks; hovering it asks its selector.
    EXPECT_EQ(PanelView::tooltipAbove(const_cast<SegmentDisplay*>(&flow.getDisplay()), panel.get()), flow.getTooltip());
    // With no tooltip found up to the panel the answer is an empty string, and a null component
    // gives the same.
    EXPECT_EQ(PanelView::tooltipAbove(panel.get(), panel.get()), "");
    EXPECT_EQ(PanelView::tooltipAbove(&panel->getLineDisplay(), panel.get()), "");
    EXPECT_EQ(PanelView::tooltipAbove(nullptr, panel.get()), "");
}

TEST(PanelPicture, DemoSongRendersIntoAReviewPicture)
{
    PluginProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    // The rest needs a score, so the test stops here if rendering has not delivered one in time.
    ASSERT_TRUE(qotest::pumpUntil([&] { return processor.getLatestScore() != nullptr; }, 60000));
    PluginEditor editor(processor);
    // Ticked by hand, so the picture holds the rendered score without waiting for a timer.
    editor.getPanel().tick();
    auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(image.getPixelAt(3, 3).getARGB(), 0xFF131312u);
    // The title's caps in the text colour somewhere in the top band.
    bool titleSeen = false;
    // Letter positions depend on the font, so the band is searched for one pixel near the text
    // colour instead of testing a fixed spot. Both loops end at the first match.
    for (int y = 14; y < 44 && !titleSeen; ++y)
        for (int x = 24; x < 140 && !titleSeen; ++x)
            titleSeen = editortest::colourNear(image.getPixelAt(x, y), PanelColours::text, 30);
    EXPECT_TRUE(titleSeen);
    EXPECT_FALSE(editor.getPanel().getLineDisplay().getText().isEmpty());
    editortest::saveForReview(image, "panel");
    // 1500 by 990 is 1.5 times 1000 by 660, so the second picture shows the same proportions at a
    // larger scale.
    editor.setSize(1500, 990);
    editortest::saveForReview(editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f), "panel-1500");
    processor.releaseResources();
}

} // namespace
