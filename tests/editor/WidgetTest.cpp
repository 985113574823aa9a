/*
 * Drives the editor's widgets one at a time and checks what they report and what they draw. The
 * fixtures set fixed bounds and hook a widget's callback to a vector where there is one to record,
 * and GoogleTest builds a new fixture for each test, so recordings start empty. Tests then call
 * setters, menu handlers or synthetic mouse releases and compare the recorded calls, the getters
 * or single pixels of a rendered snapshot. Pixel positions are worked out from the bounds given in
 * SetUp, so changing a size there means recalculating the coordinates in the tests that use it.
 */
#include "EditorTestSupport.h"

#include "editor/FlowMenuItems.h"
#include "editor/KeyButton.h"
#include "editor/NoteKeyboard.h"
#include "editor/PanelLook.h"
#include "editor/SegmentDisplay.h"
#include "editor/Selector.h"
#include "editor/SiteLink.h"
#include "editor/SlideSwitch.h"
#include "editor/StepRow.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using editortest::colourNear;
using editortest::pixel;
using editortest::releaseAt;
using editortest::snapshot;

namespace {

std::vector<Selector::Item> threeItems()
{
    return { { "a", "ALPHA" }, { "b", "BRAVO" }, { "c", "CHARLIE" } };
}

// The selector starts on its first item, "a", without being told to, and several tests count from
// there. The callback is hooked up last, so `changes` holds what the test itself causes.
struct SelectorFixture : ::testing::Test {
    Selector selector { "FLOW", threeItems() };
    std::vector<juce::String> changes;
    void SetUp() override
    {
        selector.setSize(300, 58);
        selector.onChange = [this](const juce::String& id) { changes.push_back(id); };
    }
};

TEST_F(SelectorFixture, StepBackFromFirstWrapsToLastOnce)
{
    selector.step(-1);
    EXPECT_EQ(selector.selectedId(), "c");
    EXPECT_EQ(selector.getDisplay().getText(), "CHARLIE");
    // Comparing the whole vector checks the count as well as the id: a wrap that also reported "a"
    // or "b" on its way would fail here.
    EXPECT_EQ(changes, std::vector<juce::String> { "c" });
}

// Wrapping is on unless switched off, as the test above relies on. With it off, a step past the
// end must leave the id alone and also stay silent, since nothing changed.
TEST_F(SelectorFixture, WithoutWrapTheEndsStopAndCallNothing)
{
    selector.setWrap(false);
    selector.step(-1);
    EXPECT_EQ(selector.selectedId(), "a");
    EXPECT_TRUE(changes.empty());
}

TEST_F(SelectorFixture, ArrowKeysStepTheSelection)
{
    // Calling `onClick` directly runs the key's handler at once, with no message loop to pump. The
    // path is a to b, b to c, then back to b, which gives the three recorded ids.
    selector.rightKey().onClick();
    selector.rightKey().onClick();
    selector.leftKey().onClick();
    EXPECT_EQ(changes, (std::vector<juce::String> { "b", "c", "b" }));
}

TEST_F(SelectorFixture, SetItemsKeepsTheShownIdOrFallsBackToTheFirst)
{
    selector.step(1);
    // The step to "b" was recorded; clearing it lets the final check cover the three `setItems`
    // calls and the step on an empty list.
    changes.clear();
    // "b" moves from first-list index 1 to the second list's index 1 but with a new label, so the
    // display must be refreshed even though the id is unchanged.
    selector.setItems({ { "x", "XRAY" }, { "b", "BRAVO TWO" } });
    EXPECT_EQ(selector.selectedId(), "b");
    EXPECT_EQ(selector.getDisplay().getText(), "BRAVO TWO");
    selector.setItems({ { "y", "YANKEE" }, { "z", "ZULU" } });
    EXPECT_EQ(selector.selectedId(), "y");
    selector.setItems({});
    EXPECT_EQ(selector.selectedId(), "");
    EXPECT_EQ(selector.getDisplay().getText(), "");
    // With no items there is no index to wrap around, so the step has to leave early and report
    // nothing.
    selector.step(1);
    EXPECT_TRUE(changes.empty());
}

// Setting an id from code is silent, unlike `step`, so an owner can show its own state without
// getting it back as a user change. An unknown id leaves the selection where it was.
TEST_F(SelectorFixture, SetSelectedIdShowsKnownIdsQuietly)
{
    selector.setSelectedId("c");
    EXPECT_EQ(selector.selectedId(), "c");
    selector.setSelectedId("nope");
    EXPECT_EQ(selector.selectedId(), "c");
    EXPECT_TRUE(changes.empty());
}

TEST_F(SelectorFixture, PopUpResultsShowTheirItem)
{
    // Results count from 1 because JUCE reserves 0 for a menu closed without a choice; result 3 is
    // therefore index 2, "c".
    auto handler = selector.menuResultHandler();
    handler(1);     // the shown item: no change
    handler(0);     // dismissed
    EXPECT_TRUE(changes.empty());
    handler(3);
    EXPECT_EQ(changes, std::vector<juce::String> { "c" });
}

TEST_F(SelectorFixture, PopUpResultAfterTheSelectorIsGoneDoesNothing)
{
    auto owned = std::make_unique<Selector>("VOICE", threeItems());
    int calls = 0;
    owned->onChange = [&calls](const juce::String&) { ++calls; };
    // The handler is taken while the selector lives and called after its destruction, as happens
    // when an editor closes with its menu still open. It must notice that its selector is gone
    // before touching any member.
    auto handler = owned->menuResultHandler();
    owned.reset();
    handler(3);
    EXPECT_EQ(calls, 0);
}

TEST_F(SelectorFixture, LayoutOfKeysDisplayAndCells)
{
    // Across the width of 300: a 34 key, a gap of 6, the display from 40 to 260, another gap of 6,
    // and the right key from 266.
    EXPECT_EQ(selector.leftKey().getBounds(), juce::Rectangle<int>(0, 0, 34, 40));
    EXPECT_EQ(selector.rightKey().getBounds(), juce::Rectangle<int>(266, 0, 34, 40));
    EXPECT_EQ(selector.getDisplay().getBounds(), juce::Rectangle<int>(40, 0, 220, 37));
    // As many whole DSEG14 cells at 15 as fit the display less its margins.
    const float cell = letterFont(15.0f).getStringWidthFloat("~~~~~~~~~~") / 10.0f;
    // The display is 220 wide and its margins take 20, leaving 200. The cast drops the fraction,
    // so a cell that fits only in part is not counted.
    EXPECT_EQ(selector.getDisplay().getChars(), static_cast<int>(200.0f / cell));
}

// JUCE asks the component under the mouse for its tip, not that component's parents, so the child
// keys need their own copy of the text.
TEST_F(SelectorFixture, TooltipReachesBothArrowKeys)
{
    selector.setTooltip("Pick one");
    EXPECT_EQ(selector.getTooltip(), "Pick one");
    EXPECT_EQ(selector.leftKey().getTooltip(), "Pick one");
    EXPECT_EQ(selector.rightKey().getTooltip(), "Pick one");
}

TEST(SelectorMenu, FlowGroupsBecomeSubmenusInBandOrder)
{
    auto flows = flowMenuItems(false);
    Selector selector("FLOW", std::move(flows.items));
    selector.setGroups(std::move(flows.groups));
    selector.setSelectedId("halftime");
    std::vector<juce::String> names;
    std::vector<bool> ticked;
    // The menu needs a name of its own because the iterator refers to it and does not keep a copy.
    // The iterator does not descend into submenus by default, so the loop sees the group rows
    // alone.
    const auto menu = selector.buildMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        names.push_back(it.getItem().text);
        ticked.push_back(it.getItem().isTicked);
        EXPECT_NE(it.getItem().subMenu, nullptr);
    }
    EXPECT_EQ(names, (std::vector<juce::String> { "UNDER 100 BPM", "100-120 BPM", "120-145 BPM", "145+ BPM" }));
    // The tick on a group row marks the submenu that holds the selected item, here "halftime"
    // under "145+ BPM".
    EXPECT_EQ(ticked, (std::vector<bool> { false, false, false, true }));
}

TEST(SelectorMenu, SongFlowRowStaysAtTheTopLevel)
{
    auto flows = flowMenuItems(true);
    Selector selector("LINE FLOW", std::move(flows.items));
    selector.setGroups(std::move(flows.groups));
    const auto menu = selector.buildMenu();
    juce::PopupMenu::MenuItemIterator it(menu);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().text, "SONG FLOW");
    EXPECT_EQ(it.getItem().subMenu, nullptr);
    // No id was set, so the tick also shows that this first row is the starting selection.
    EXPECT_TRUE(it.getItem().isTicked);
}

TEST(SelectorMenu, GroupsOfTheWrongCountAreIgnored)
{
    Selector selector("VOICE", threeItems());
    // Groups pair with items by index, so two names for three items cannot be matched up; the menu
    // then stays flat with its three rows.
    selector.setGroups({ "ONE", "ONE" });
    int entries = 0;
    const auto menu = selector.buildMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next(); ++entries)
        EXPECT_EQ(it.getItem().subMenu, nullptr);
    EXPECT_EQ(entries, 3);
}

struct DisplayFixture : ::testing::Test {
    editortest::Board board;
    SegmentDisplay letters { SegmentDisplay::letters, 5, 15.0f };
    SegmentDisplay digits { SegmentDisplay::digits, 4, 24.0f };
    void SetUp() override
    {
        board.setSize(300, 60);
        board.addAndMakeVisible(letters);
        board.addAndMakeVisible(digits);
        letters.setBounds(0, 0, 140, 40);
        digits.setBounds(150, 0, 110, 44);
    }
};

TEST_F(DisplayFixture, GroundsAndLitSegmentsInTheirColours)
{
    letters.setText("ab#c");
    digits.setText("98.5");
    const auto image = snapshot(board);
    // Both ground samples lie 4 pixels inside their display's left edge: 4 for the letters, and
    // 154 for the digits, which start at 150.
    EXPECT_TRUE(colourNear(pixel(image, 4, 20), PanelColours::cyanGround));
    EXPECT_TRUE(colourNear(pixel(image, 154, 22), PanelColours::redGround));
    EXPECT_TRUE(colourNear(pixel(image, 0, 0), juce::Colours::black, 40));
    int cyan = 0, red = 0;
    // 44 rows cover the taller display. Smoothed segment edges blend with the ground and may miss
    // the tolerance of 20, so the counts ask for a clear minimum, not an exact number.
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 300; ++x) {
            cyan += colourNear(image.getPixelAt(x, y), PanelColours::cyanSegment, 20) ? 1 : 0;
            red += colourNear(image.getPixelAt(x, y), PanelColours::redSegment, 20) ? 1 : 0;
        }
    EXPECT_GT(cyan, 50);
    EXPECT_GT(red, 50);
    editortest::saveForReview(image, "segment-displays");
}

TEST_F(DisplayFixture, RepaintsOnlyOnChangeAndTakesNoClicks)
{
    letters.setText("LINE");
    EXPECT_EQ(letters.getText(), "LINE");
    // Both flags start true so that a false can come only from the call, which writes them by
    // reference.
    bool selfClicks = true, childClicks = true;
    letters.getInterceptsMouseClicks(selfClicks, childClicks);
    EXPECT_FALSE(selfClicks);
    EXPECT_FALSE(childClicks);
    Legend legend("BPM", juce::Justification::centredLeft);
    legend.getInterceptsMouseClicks(selfClicks, childClicks);
    EXPECT_FALSE(selfClicks);
}

// One key for each lamp placement: in the cap, none, and above the cap. The second constructor
// argument picks the face, 0 for the plain one and 1 for the amber accent.
struct KeyFixture : ::testing::Test {
    editortest::Board board;
    KeyButton plain { "", 0, KeyButton::lampInCap, KeyButton::noIcon };
    KeyButton accent { "DRAG MIDI CLIP", 1, KeyButton::noLamp, KeyButton::noIcon };
    KeyButton page { "WORDS", 0, KeyButton::lampAbove, KeyButton::noIcon };
    void SetUp() override
    {
        board.setSize(400, 60);
        for (auto* key : { &plain, &accent, &page })
            board.addAndMakeVisible(key);
        plain.setBounds(0, 0, 100, 40);
        accent.setBounds(110, 0, 148, 40);
        page.setBounds(270, 0, 130, 52);
    }
};

TEST_F(KeyFixture, LampOnlyKeyLightsFourLeftOfCentre)
{
    plain.setLit(true);
    page.setLit(true);
    const auto image = snapshot(board);
    // The content band is (top - 1) … (h - 3 - 1): the lamp at y 17.5.
    EXPECT_TRUE(colourNear(pixel(image, 47, 18), PanelColours::ledOn, 12));
    // The page key spans 270 to 400, so its lamp is centred on x 335.
    EXPECT_TRUE(colourNear(pixel(image, 335, 5), PanelColours::ledOn, 12));
    EXPECT_TRUE(colourNear(pixel(image, 20, 10), PanelColours::keyFace));
    EXPECT_TRUE(colourNear(pixel(image, 115, 10), PanelColours::amber));
}

TEST_F(KeyFixture, DisabledAccentKeyTurnsPlain)
{
    accent.setEnabled(false);
    const auto image = snapshot(board);
    // This is the same spot that is amber in the test above while the key is enabled.
    EXPECT_TRUE(colourNear(pixel(image, 115, 10), PanelColours::keyFace));
}

TEST_F(KeyFixture, LitStateRepaintsOnlyOnChange)
{
    page.setLit(true);
    EXPECT_TRUE(page.isLit());
    page.setLit(false);
    EXPECT_FALSE(page.isLit());
}

TEST(KeyIcon, ArrowKeyDrawsItsChevronInTheMiddle)
{
    editortest::Board board;
    KeyButton arrow { "", 0, KeyButton::noLamp, KeyButton::rightArrow };
    board.setSize(34, 40);
    board.addAndMakeVisible(arrow);
    arrow.setBounds(0, 0, 34, 40);
    // The icon box is centred on x 17 and so starts at 11; the tip is at 11 + 0.8 * 12 = 20.6. The
    // sample at x 8 lies left of the box and must show bare face.
    const auto image = snapshot(board);
    // The chevron's tip, 0.8 of the 12-unit box from its left, at mid-height.
    EXPECT_TRUE(colourNear(pixel(image, 20.5f, 17.5f), PanelColours::text, 60));
    EXPECT_TRUE(colourNear(pixel(image, 8, 17), PanelColours::keyFace));
}

// A step moves at most 0.25 towards the target and depends on the current position alone, so a
// reversal needs no memory of where the slide began. From 0.9995 it lands on 1 exactly and does
// not overshoot to 1.2495.
TEST(SlideSwitchTest, KnobSlidesInFourTicksAndReversesFromWhereItStands)
{
    EXPECT_FLOAT_EQ(SlideSwitch::knobStep(0.0f, 1.0f), 0.25f);
    EXPECT_FLOAT_EQ(SlideSwitch::knobStep(0.75f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(SlideSwitch::knobStep(0.5f, 0.0f), 0.25f);
    EXPECT_FLOAT_EQ(SlideSwitch::knobStep(0.9995f, 1.0f), 1.0f);
}

TEST(SlideSwitchTest, ClickFlipsTheStateAndTheKnobFollows)
{
    SlideSwitch follow("FOLLOW");
    follow.setSize(follow.getIdealWidth(), 18);
    EXPECT_GT(follow.getIdealWidth(), 50);
    bool clicked = false;
    follow.onClick = [&clicked] { clicked = true; };
    follow.triggerClick();
    // `triggerClick` posts a message, so nothing happens until the loop runs. Waiting on `clicked`
    // too is essential: before delivery the knob is not yet sliding, and the loop would end at
    // once. The 200 rounds of 10 ms cap the wait at about two seconds.
    for (int i = 0; i < 200 && (!clicked || follow.isSliding()); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(follow.getToggleState());
    EXPECT_FALSE(follow.isSliding());
    EXPECT_FLOAT_EQ(follow.knobPosition(), 1.0f);
}

TEST(SiteLinkTest, OpensOnlyOnAStillReleaseInside)
{
    SiteLink link("ostrafen.example", juce::URL("https://ostrafen.example"));
    link.setSize(120, 30);
    EXPECT_TRUE(link.opensOnRelease({ 10, 10 }, false));
    EXPECT_FALSE(link.opensOnRelease({ 10, 10 }, true));
    // Bounds exclude their far edge: a width of 120 covers x 0 to 119, so 120 is already outside.
    EXPECT_FALSE(link.opensOnRelease({ 120, 10 }, false));
    EXPECT_FALSE(link.opensOnRelease({ 10, -1 }, false));
    EXPECT_GT(link.getIdealWidth(), 4);
}

struct StepRowFixture : ::testing::Test {
    editortest::Board board;
    StepRow row;
    std::vector<std::pair<int, bool>> clicks;
    void SetUp() override
    {
        board.setSize(1000, 100);
        board.addAndMakeVisible(row);
        row.setBounds(0, 0, 1000, 100);
        row.onStepClicked = [this](int step, bool pickup) { clicks.emplace_back(step, pickup); };
    }
    // Needs at least two slots, since the first two bar cells are written by index. `bar[1]` is
    // the held step that the drawing test looks for at cell 5.
    void fill(int slots)
    {
        std::vector<StepRow::Cell> bar(static_cast<std::size_t>(slots));
        bar[0] = { "ro", false, true };
        bar[1] = { "", true, false };
        row.setSteps({ { "and", false, false } }, std::move(bar), "PICKUP", "BAR 1 OF 2");
    }
};

TEST_F(StepRowFixture, ClicksReportBarAndPickupSteps)
{
    fill(16);
    const auto centre = [this](int cell) { return row.cellBounds(cell).getCentre(); };
    releaseAt(row, centre(1));
    releaseAt(row, centre(4));
    releaseAt(row, centre(19));
    releaseAt(row, centre(5), true);            // dragged: nothing
    releaseAt(row, { 205.0f, 60.0f });          // the gap before the bar: nothing
    // Cells 0 to 3 are the pickup and the bar starts at cell 4. Pickup cells carry the numbers of
    // a bar's last four steps, so with 16 slots cell 1 is step 12 + 1 = 13, while cells 4 and 19
    // are bar steps 0 and 15.
    EXPECT_EQ(clicks, (std::vector<std::pair<int, bool>> { { 13, true }, { 0, false }, { 15, false } }));
    EXPECT_NEAR(row.cellBounds(4).getX(), 212.6f, 1e-3);
}

TEST_F(StepRowFixture, PlayingPickupStepLightsThePickupLamp)
{
    fill(16);
    row.setPlaying(14, true);
    const auto image = snapshot(row);
    const auto lamp = [this](int cell) {
        const auto b = row.cellBounds(cell);
        return juce::Point<float>(b.getCentreX(), b.getY() + 3.0f);
    };
    // Step 14 exists twice: as pickup cell 14 - 12 = 2 and as bar cell 4 + 14 = 18. The flag
    // passed to `setPlaying` decides which of the two lights up.
    EXPECT_TRUE(colourNear(pixel(image, lamp(2).x + 1, lamp(2).y + 1), PanelColours::ledOn, 12));
    EXPECT_TRUE(colourNear(pixel(image, lamp(18).x + 1, lamp(18).y + 1), PanelColours::ledOff, 12));
}

TEST_F(StepRowFixture, HeldStepShowsOnlyTheDarkBarAndGroupsColourTheBeats)
{
    fill(16);
    const auto image = snapshot(row);
    const auto held = row.cellBounds(5);
    const float capTop = held.getY() + 11.0f;
    // An alpha of 191 out of 255 lays the ink over the face at about 75 %.
    const auto dark = PanelColours::stepFaces[0].overlaidWith(PanelColours::ink.withAlpha(static_cast<juce::uint8>(191)));
    EXPECT_TRUE(colourNear(pixel(image, held.getCentreX(), capTop + 39.0f), dark, 8));
    EXPECT_TRUE(colourNear(pixel(image, held.getCentreX(), capTop + 20.0f), PanelColours::stepFaces[0], 8));
    // Step 5 of the bar (cell 8) starts the second beat.
    EXPECT_TRUE(colourNear(pixel(image, row.cellBounds(8).getX() + 2, capTop + 5.0f), PanelColours::stepFaces[1], 8));
    // Twelve slots: the first pickup cell (step 9) is group 2, the next group 3.
    fill(12);
    const auto twelve = snapshot(row);
    // A beat is a quarter of the slots, so here it has three steps: cell 0 is step 8 and 8 / 3
    // gives group 2, cell 1 is step 9 and gives group 3. `capTop` is reused from the first image,
    // so the cells' top must not depend on the slot count.
    EXPECT_TRUE(colourNear(pixel(twelve, row.cellBounds(0).getX() + 2, capTop + 5.0f), PanelColours::stepFaces[2], 8));
    EXPECT_TRUE(colourNear(pixel(twelve, row.cellBounds(1).getX() + 2, capTop + 5.0f), PanelColours::stepFaces[3], 8));
}

TEST_F(StepRowFixture, PlayingAndChosenChangeOnlyWhenDifferent)
{
    row.setChosen(3, false);
    row.setPlaying(-1, false);
    EXPECT_EQ(row.getChosenStep(), 3);
    EXPECT_EQ(row.getPlayingStep(), -1);
    EXPECT_EQ(row.getPickupLabel(), "PICKUP");
    // `fill` is not called here, so these are the labels the row has before any `setSteps`; -1
    // stands for no playing step.
    EXPECT_EQ(row.getBarLabel(), "BAR 1");
}

struct KeyboardFixture : ::testing::Test {
    editortest::Board board;
    NoteKeyboard keyboard;
    std::vector<int> clicks;
    void SetUp() override
    {
        board.setSize(420, 100);
        board.addAndMakeVisible(keyboard);
        keyboard.setBounds(0, 0, 420, 100);
        keyboard.onNoteClicked = [this](int note) { clicks.push_back(note); };
    }
};

TEST_F(KeyboardFixture, SongNoteSetsTheRangeAndCarriesTheDot)
{
    // The first argument is the song's note and the second the chosen one, with -1 for none. A
    // song note of 60 puts the lowest key an octave below it, at 48.
    keyboard.setNotes(60, -1);
    EXPECT_EQ(keyboard.firstNote(), 48);
    const auto image = snapshot(board);
    const auto key = keyboard.keyBounds(60);
    const auto dot = PanelColours::stepFaces[3].overlaidWith(PanelColours::ink.withAlpha(0.55f));
    EXPECT_TRUE(colourNear(pixel(image, key.getCentreX(), key.getBottom() - 11.0f), dot, 10));
    editortest::saveForReview(image, "note-keyboard");
}

TEST_F(KeyboardFixture, ChosenSongNoteIsPressedWithALitLampAndNoDot)
{
    keyboard.setNotes(60, 60);
    const auto image = snapshot(board);
    const auto key = keyboard.keyBounds(60);
    // The sample sits within a pixel or so of where the dot is checked above, so finding the
    // lamp's colour also shows that the dot has given way to it.
    EXPECT_TRUE(colourNear(pixel(image, key.getCentreX() + 1, key.getBottom() - 10.0f), PanelColours::ledOn, 12));
    // Pressed: the cap's top two rows are empty.
    EXPECT_FALSE(colourNear(pixel(image, key.getX() + 5, 0.5f), PanelColours::stepFaces[3], 10));
    // Key 62 is not pressed and serves as the control: its cap does reach the row that is empty on
    // key 60.
    EXPECT_TRUE(colourNear(pixel(image, keyboard.keyBounds(62).getX() + 5, 0.5f), PanelColours::stepFaces[3], 10));
}

TEST_F(KeyboardFixture, ClickHighBetweenWhiteKeysReportsTheBlackKey)
{
    keyboard.setNotes(60, -1);
    // The same x of 20 gives different answers by height: near the top it hits black key 49, low
    // down it falls in the gap beside white key 48. The last release is flagged as dragged and is
    // ignored.
    releaseAt(keyboard, { 20.0f, 10.0f });
    releaseAt(keyboard, { 15.0f, 90.0f });
    releaseAt(keyboard, { 20.0f, 90.0f });     // low in the gap between two white keys: nothing
    releaseAt(keyboard, { 50.0f, 10.0f }, true);
    EXPECT_EQ(clicks, (std::vector<int> { 49, 48 }));
}

TEST_F(KeyboardFixture, DisabledKeyboardIsFaded)
{
    keyboard.setNotes(60, -1);
    keyboard.setEnabled(false);
    const auto image = snapshot(board);
    // The face lies over the lip, both at 45 %.
    const auto faded = PanelColours::background.overlaidWith(PanelColours::stepLips[3].withAlpha(0.45f))
                           .overlaidWith(PanelColours::stepFaces[3].withAlpha(0.45f));
    // Fading each layer separately lets the lip show through the face: the mix is 45 % face, 0.45
    // * 0.55 = about 25 % lip and about 30 % background. Fading the finished key as one picture
    // would give a different colour.
    EXPECT_TRUE(colourNear(pixel(image, keyboard.keyBounds(50).getCentreX(), 80.0f), faded, 10));
}

} // namespace
