// The five pages on a processor: their layout at the panel's design size
// (each page is 952 × 242 there), what their controls write into the song
// tree, and what they read back from it.
#include "EditorTestSupport.h"

#include "editor/EffectPage.h"
#include "editor/OutPage.h"
#include "editor/StepsPage.h"
#include "editor/VoicePage.h"
#include "editor/WordsPage.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"
#include "editor/logic/StepEdit.h"
#include "plugin/export/ExportFiles.h"
#include "voices/VoiceRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

namespace ids = qo::song::ids;

constexpr int kPageW = 952;
constexpr int kPageH = 242;

// Runs the message loop of the calling thread for a while, so that timers and posted callbacks get
// their turn.
void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// Asks the condition before it first pumps, so one that already holds returns at once. After that
// it is asked between slices of 5 ms, on the calling thread. A timeout returns false and reports
// nothing itself, so the caller has to check the result.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    while (!done()) {
        if (juce::Time::getMillisecondCounterHiRes() - t0 > timeoutMs)
            return false;
        pump(5);
    }
    return true;
}

/// Counts the song tree's property changes: a write of the stored value
/// makes none.
struct ChangeCount : juce::ValueTree::Listener {
    // JUCE keeps listeners per ValueTree object, not per shared tree. Holding a reference lets the
    // destructor remove the listener from the very object it was added to, which has to outlive
    // this counter. Changes in child trees are counted as well.
    explicit ChangeCount(juce::ValueTree& t) : tree(t) { tree.addListener(this); }
    ~ChangeCount() override { tree.removeListener(this); }
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    juce::ValueTree& tree;
    int changes = 0;
};

// Gives each test a processor of its own. The song refers to the processor's tree, so the
// processor has to stay declared before it. A page is created in the test body and so is destroyed
// before both.
struct PageFixture : testing::Test {
    PluginProcessor processor;
    juce::ValueTree& song = processor.getSong();

    // Needed only by tests that read a score or count renders. Without this call there is no
    // score, which other tests rely on.
    void prepareAndRender()
    {
        processor.prepareToPlay(48000.0, 512);
        ASSERT_TRUE(pumpUntil([&] { return processor.getLatestScore() != nullptr; })) << "no score";
    }

    template <typename PageType>
    void layOut(PageType& page)
    {
        page.setBounds(0, 0, kPageW, kPageH);
    }
};

using Bounds = juce::Rectangle<int>;

TEST_F(PageFixture, AWriteWaitsForTheSongLockThatAStateCallHolds)
{
    // A host's state save or load holds the song lock on its own thread; a
    // page's write must not slip in while it does.
    EffectPage page(processor);
    std::atomic<bool> holding { false };
    std::atomic<bool> released { false };
    std::thread host([&] {
        const std::lock_guard<std::recursive_mutex> lock(processor.getSongLock());
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Set while the lock is still held, so a write that waited for the lock is sure to find it
        // true. A write that did not wait would return well within the 100 ms and find it false.
        released = true;
    });
    // Without this wait the write could take the lock before the thread does, and the test would
    // prove nothing.
    while (!holding)
        std::this_thread::yield();
    // Calls the selector's callback directly, as the other tests of the pages do. Taking an id
    // from the selector's own items keeps the choice valid whatever the list holds.
    page.spaceSelector.onChange(page.spaceSelector.getItems().back().id);
    EXPECT_TRUE(released) << "the write went in while the lock was held";
    host.join();
}

// --- Voice -----------------------------------------------------------------

TEST_F(PageFixture, VoicePageLayoutAtDesignSize)
{
    VoicePage page(processor);
    layOut(page);
    ASSERT_EQ(page.bankKeys.size(), page.engines.size());
    // The keys fill the page with gaps of 8 pixels between them. For six keys that is (952 - 48 +
    // 8) / 6 = 152.
    for (auto* key : page.bankKeys)
        EXPECT_EQ(key->getWidth(), (kPageW - 8 * page.bankKeys.size() + 8) / page.bankKeys.size());
    if (page.bankKeys.size() == 6)
        EXPECT_EQ(page.bankKeys[0]->getWidth(), 152);
    // Only the keys of the shown bank are visible, so the hidden ones are left out of the size
    // check.
    for (auto* key : page.voiceKeys)
        if (key->isVisible())
            EXPECT_EQ(key->getBounds().withPosition(0, 0), Bounds(0, 0, 88, 36));
    // Three columns of 301 pixels with gaps of 24: 0 to 301, 325 to 626 and 650 to 951, one pixel
    // short of the page's width.
    EXPECT_EQ(page.noteSelector.getBounds(), Bounds(0, 176, 301, 58));
    EXPECT_EQ(page.feelSelector.getBounds(), Bounds(325, 176, 301, 58));
    EXPECT_EQ(page.gateSelector.getBounds(), Bounds(650, 176, 301, 58));
}

TEST_F(PageFixture, VoicePageSelectorsWriteAndShowTheStoredValues)
{
    VoicePage page(processor);
    // Item ids are text. FEEL and GATE ids are hundredths of the stored value, so "15" is stored
    // as 0.15. The id "-1" is an exception and is stored as -1, not as -0.01.
    page.feelSelector.onChange("15");
    EXPECT_EQ(static_cast<double>(song[ids::feel]), 0.15);
    page.gateSelector.onChange("-1");
    EXPECT_EQ(static_cast<double>(song[ids::gate]), -1.0);
    page.noteSelector.onChange("60");
    EXPECT_EQ(static_cast<int>(song[ids::note]), 60);
    page.noteSelector.onChange("-1");
    EXPECT_EQ(static_cast<int>(song[ids::note]), -1);

    song.setProperty(ids::feel, 0.15, nullptr);
    song.setProperty(ids::gate, 0.85, nullptr);
    song.setProperty(ids::note, 60, nullptr);
    // Values written straight into the tree are shown after refresh, which the tests call by hand.
    // Here the way is reversed: 0.85 is shown as the item "85".
    page.refresh();
    EXPECT_EQ(page.feelSelector.selectedId(), "15");
    EXPECT_EQ(page.gateSelector.selectedId(), "85");
    // Compares the item's text, not its id: note 60 is named C3, which matches the key list, where
    // 36 is C1.
    EXPECT_EQ(page.noteSelector.getItems()[static_cast<size_t>(page.noteSelector.selectedIndex())].text, "C3");

    song.setProperty(ids::gate, -1.0, nullptr);
    song.setProperty(ids::feel, 0.5, nullptr); // no such item: FEEL keeps its item
    page.refresh();
    EXPECT_EQ(page.gateSelector.selectedId(), "-1");
    EXPECT_EQ(page.feelSelector.selectedId(), "15");
}

TEST_F(PageFixture, VoiceKeysChooseTheVoiceAndBanksFollowIt)
{
    VoicePage page(processor);
    ASSERT_GE(page.engines.size(), 2);
    const auto registry = qo::VoiceRegistry::shared();
    // Looks for a voice outside the first engine's bank, so that choosing it has to change the
    // shown bank.
    int other = -1;
    for (int i = 0; i < page.voiceKeys.size(); ++i)
        if (page.keyEngine[i] != page.engines[0]) {
            other = i;
            break;
        }
    ASSERT_GE(other, 0);

    ChangeCount count(song);
    page.voiceKeys[other]->onClick();
    // The voice keys stand in the order of the registry, so a key's index is also the index of its
    // voice.
    EXPECT_EQ(song[ids::voice].toString(), juce::String(registry->voices[static_cast<size_t>(other)].id));
    EXPECT_EQ(count.changes, 1);
    page.voiceKeys[other]->onClick();
    EXPECT_EQ(count.changes, 1) << "the stored voice again changes nothing";

    page.refresh();
    // The refresh after a new voice turns to the bank of that voice.
    EXPECT_EQ(page.shownBank, page.keyEngine[other]);
    EXPECT_TRUE(page.voiceKeys[other]->isLit());
    EXPECT_TRUE(page.voiceKeys[other]->isVisible());

    // Browsing another bank keeps it shown through other changes.
    page.bankKeys[0]->onClick();
    EXPECT_EQ(page.shownBank, page.engines[0]);
    EXPECT_TRUE(page.bankKeys[0]->isLit());
    // FEEL has nothing to do with the voice, so the refresh leaves the browsed bank alone. The key
    // of the stored voice stays lit although it is hidden with its bank.
    song.setProperty(ids::feel, 0.2, nullptr);
    page.refresh();
    EXPECT_EQ(page.shownBank, page.engines[0]);
    EXPECT_TRUE(page.voiceKeys[other]->isLit());
    EXPECT_FALSE(page.voiceKeys[other]->isVisible());
}

// --- Effect ----------------------------------------------------------------

TEST_F(PageFixture, EffectPageLayoutAndWrites)
{
    EffectPage page(processor);
    layOut(page);
    EXPECT_EQ(page.effectSelector.getBounds(), Bounds(0, 22, 301, 58));
    EXPECT_EQ(page.motionSelector.getBounds(), Bounds(325, 22, 301, 58));
    EXPECT_EQ(page.spaceSelector.getBounds(), Bounds(650, 22, 301, 58));

    const auto& motions = page.motionSelector.getItems();
    ASSERT_GE(motions.size(), 2u);
    ChangeCount count(song);
    page.motionSelector.onChange(motions[1].id);
    EXPECT_EQ(song[ids::motion].toString(), motions[1].id);
    // The same id again finds its value already stored, so the count stays at one change.
    page.motionSelector.onChange(motions[1].id);
    EXPECT_EQ(count.changes, 1);

    // An unknown id falls back to the first item here, unlike FEEL on the voice page, which keeps
    // the item it showed.
    song.setProperty(ids::effect, "no such robot", nullptr);
    page.refresh();
    EXPECT_EQ(page.effectSelector.selectedIndex(), 0);
}

// --- Out -------------------------------------------------------------------

TEST_F(PageFixture, OutPageLayoutAtDesignSize)
{
    OutPage page(processor);
    layOut(page);
    EXPECT_EQ(page.firstKeySelector.getBounds(), Bounds(0, 22, 220, 58));
    EXPECT_EQ(page.keyNamesKey.getBounds(), Bounds(236, 22, 220, 40));
    EXPECT_EQ(page.audioKey.getBounds(), Bounds(488, 22, 220, 40));
    EXPECT_EQ(page.sizeSelector.getBounds(), Bounds(740, 22, 212, 58));
}

TEST_F(PageFixture, FirstKeyWritesTheBaseKeyWithoutARender)
{
    prepareAndRender();
    OutPage page(processor);
    const int before = processor.getRenderRequestCount();
    page.firstKeySelector.onChange("48");
    EXPECT_EQ(static_cast<int>(song[ids::baseKey]), 48);
    // Gives a delayed render request time to turn up before the count is compared.
    pump(600);
    EXPECT_EQ(processor.getRenderRequestCount(), before);
    page.refresh();
    EXPECT_EQ(page.firstKeySelector.selectedId(), "48");

    // 50 lies between the grid keys 48 and 60 and has no item, so the selector goes on showing 48.
    song.setProperty(ids::baseKey, 50, nullptr); // off the 12-key grid
    page.refresh();
    EXPECT_EQ(page.firstKeySelector.selectedId(), "48");
}

TEST_F(PageFixture, SizeWritesTheWidthAndShowsTheNearest)
{
    OutPage page(processor);
    page.sizeSelector.onChange("1500");
    EXPECT_EQ(static_cast<int>(song[ids::editorWidth]), 1500);
    // 1050 is as far from 1000 as from 1100 and shows the smaller size, while 1060 is nearer to
    // 1100. The stored width itself may be any value; only the selector is tied to its items.
    for (const auto& [stored, shown] : std::vector<std::pair<int, const char*>> {
             { 1050, "1000" }, { 820, "750" }, { 1060, "1100" }, { 1500, "1500" } }) {
        song.setProperty(ids::editorWidth, stored, nullptr);
        page.refresh();
        EXPECT_EQ(page.sizeSelector.selectedId(), shown) << stored;
    }
}

// Makes an event as seen by the component `on`, with both points in its coordinates. The component
// is also what tells the page which control was pressed. The event counts as dragged when the two
// points differ, and press and event share one time.
juce::MouseEvent mouseEvent(juce::Component& on, juce::Point<float> down, juce::Point<float> now)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto t = juce::Time::getCurrentTime();
    return juce::MouseEvent(source, now, juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &on, &on, t, down, t, 1,
                            now != down);
}

/// The export folder inside a fresh temporary folder for one test; the
/// caller's TMPDIR comes back afterwards.
struct ExportFolder {
    // Declare it ahead of the page in a test, so that the changed variable holds for the page's
    // whole life.
    ExportFolder()
    {
        // The value is copied because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TMPDIR"))
            previous = old;
        // JUCE only picks an unused name here and creates nothing, so the folder has to be made
        // separately.
        folder = juce::File::createTempFile("pages");
        folder.createDirectory();
        ::setenv("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ExportFolder()
    {
        // An empty string means that there was no value to keep, so the variable is removed
        // instead of being set to an empty one.
        if (previous.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", previous.c_str(), 1);
        folder.deleteRecursively(false);
    }
    juce::File folder;
    std::string previous;
};

TEST_F(PageFixture, ADragOfMoreThanSixPixelsExportsOncePerPress)
{
    ExportFolder exports;
    OutPage page(processor);
    layOut(page);
    juce::Array<juce::File> dragged;
    // Records the file instead of starting a real drag, which would need the windowing system.
    page.startDrag = [&](const juce::File& f) { dragged.add(f); };
    song.setProperty(ids::title, "Song", nullptr);

    auto& key = page.keyNamesKey;
    const juce::Point<float> down { 10.0f, 10.0f };
    page.mouseDown(mouseEvent(key, down, down));
    // A move of 5 pixels is still within the limit and exports nothing. The move to 10 passes it
    // and exports, and the move to 30 belongs to the same press and adds no second file.
    page.mouseDrag(mouseEvent(key, down, down + juce::Point<float>(5.0f, 0.0f)));
    EXPECT_TRUE(dragged.isEmpty());
    page.mouseDrag(mouseEvent(key, down, down + juce::Point<float>(10.0f, 0.0f)));
    page.mouseDrag(mouseEvent(key, down, down + juce::Point<float>(30.0f, 0.0f)));
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(dragged[0].getFileName(), "Song key names.adg");
    EXPECT_TRUE(dragged[0].existsAsFile());

    // A drag on another component is not the page's.
    page.mouseDown(mouseEvent(page.firstKeySelector, down, down));
    page.mouseDrag(mouseEvent(page.firstKeySelector, down, down + juce::Point<float>(30.0f, 0.0f)));
    EXPECT_EQ(dragged.size(), 1);
}

TEST_F(PageFixture, DragAudioWithoutAScoreWritesNothing)
{
    ExportFolder exports;
    OutPage page(processor);
    juce::Array<juce::File> dragged;
    page.startDrag = [&](const juce::File& f) { dragged.add(f); };
    // Calls the export without a press. With no score it returns an empty File before it creates
    // even the export folder, which the fresh TMPDIR makes certain was not left by another test.
    EXPECT_EQ(page.dragExport(page.audioKey), juce::File());
    EXPECT_TRUE(dragged.isEmpty());
    EXPECT_FALSE(qo::exportFolder().exists());
}

TEST_F(PageFixture, DragAudioWritesTheLoopOfTheLatestScore)
{
    ExportFolder exports;
    prepareAndRender();
    OutPage page(processor);
    juce::Array<juce::File> dragged;
    page.startDrag = [&](const juce::File& f) { dragged.add(f); };
    // The title is read at export time and becomes the first part of the file name.
    song.setProperty(ids::title, "Demo", nullptr);
    const juce::File file = page.dragExport(page.audioKey);
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(file, dragged[0]);
    EXPECT_EQ(file.getFileName(), "Demo 120bpm.wav");
    EXPECT_GT(file.getSize(), 44);
}

// --- Words -----------------------------------------------------------------

TEST_F(PageFixture, WordsPageLayoutAtDesignSize)
{
    // The second argument is the callback for a newly selected line; this test passes an empty
    // one.
    WordsPage page(processor, {});
    layOut(page);
    EXPECT_EQ(page.editor.getBounds(), Bounds(0, 20, 533, 198));
    EXPECT_EQ(page.viewport.getBounds(), Bounds(557, 20, 395, 222));
}

TEST_F(PageFixture, TypingWritesTheWholeTextOnceAndRefreshKeepsTheEditor)
{
    WordsPage page(processor, {});
    layOut(page);
    // The false suppresses the change message, so this text is only the starting point and the
    // edit below is what gets written.
    page.editor.setText("one\ntwo", false);
    ChangeCount count(song);
    // Position 7 is the end of "one\ntwo", three letters, a line feed and three letters. The
    // inserted letter moves the caret on to 8.
    page.editor.setCaretPosition(7);
    page.editor.insertTextAtCaret("s");
    pump(50); // the editor tells its listeners through the message loop
    EXPECT_EQ(song[ids::lyrics].toString(), "one\ntwos");
    EXPECT_EQ(count.changes, 1);
    page.refresh();
    EXPECT_EQ(page.editor.getCaretPosition(), 8) << "refresh left the caret alone";
}

TEST_F(PageFixture, KeyListNumbersLyricLinesAndEndsBlocks)
{
    WordsPage page(processor, {});
    song.setProperty(ids::baseKey, 36, nullptr);
    song.setProperty(ids::lyrics, "one\ntwo\n\n\nthree", nullptr);
    page.refresh();
    const auto& rows = page.keyList.rows;
    // The two blank lines take neither a row nor a key, so "three" gets the third key, 36 + 2 =
    // 38, which is D1. They do end a block, so "two" before them is marked END. The last line of
    // the song gets no mark.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].key, "C1");
    EXPECT_EQ(rows[1].key, "C#1");
    EXPECT_EQ(rows[2].key, "D1");
    EXPECT_EQ(rows[2].text, "three");
    EXPECT_TRUE(rows[1].info.endsWith("  END"));
    EXPECT_FALSE(rows[0].info.contains("END"));
    EXPECT_FALSE(rows[2].info.contains("END"));
    EXPECT_EQ(page.keyList.getHeight(), 3 * KeyList::rowHeight);
}

TEST_F(PageFixture, LinesNoKeyCanPlayStayListedAsHavingNoKey)
{
    WordsPage page(processor, {});
    song.setProperty(ids::baseKey, 126, nullptr);
    song.setProperty(ids::lyrics, "one\ntwo\nthree", nullptr);
    page.refresh();
    const auto& rows = page.keyList.rows;
    ASSERT_EQ(rows.size(), 3u);
    // The lines ask for keys 126, 127 and 128. MIDI notes end at 127, which is G8 here, so the
    // third line has no key but keeps its row and its text.
    EXPECT_EQ(rows[1].key, "G8");
    EXPECT_EQ(rows[2].key, "--");
    EXPECT_EQ(rows[2].text, "three");
    EXPECT_EQ(rows[2].info, "NO KEY");
}

TEST_F(PageFixture, CaretAndClicksSelectLines)
{
    std::vector<int> reported;
    WordsPage page(processor, [&](int line) { reported.push_back(line); });
    layOut(page);
    page.editor.setText("one\n\ntwo\nthree", false);
    page.editor.setCaretPosition(0);
    page.followCaret();
    // "one" and its line feed take positions 0 to 3, so 4 is on the blank line. That is no lyric
    // line, and nothing is reported.
    page.editor.setCaretPosition(4); // the blank line
    page.followCaret();
    page.editor.setCaretPosition(6);
    page.followCaret();
    // The caret is still on the same line, so this second call reports nothing.
    page.followCaret();
    EXPECT_EQ(reported, (std::vector<int> { 0, 1 }));
    EXPECT_EQ(page.keyList.selectedLine, 1);

    page.refresh();
    editortest::releaseAt(page.keyList, { 20.0f, 2.5f * KeyList::rowHeight });
    editortest::releaseAt(page.keyList, { 20.0f, 2.5f * KeyList::rowHeight });
    EXPECT_EQ(reported, (std::vector<int> { 0, 1, 2, 2 }));
    EXPECT_EQ(page.keyList.selectedLine, 2);
    editortest::releaseAt(page.keyList, { 20.0f, 9.5f * KeyList::rowHeight });
    EXPECT_EQ(reported.size(), 4u) << "below the last row nothing happens";
}

TEST_F(PageFixture, ALongSongOpensWithItsFirstLineInView)
{
    juce::String lyrics;
    for (int i = 0; i < 25; ++i)
        lyrics << "line " << i << "\n";
    song.setProperty(ids::lyrics, lyrics, nullptr);
    WordsPage page(processor, {});
    layOut(page);
    juce::Viewport* view = nullptr;
    // A JUCE TextEditor scrolls its text inside a Viewport child that it does not offer through a
    // method, so the test looks for it among the children. If there is none, the last failed cast
    // leaves the pointer null.
    for (auto* child : page.editor.getChildren())
        if ((view = dynamic_cast<juce::Viewport*>(child)) != nullptr)
            break;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getViewPositionY(), 0);
    EXPECT_EQ(page.editor.getCaretPosition(), 0);
}

TEST_F(PageFixture, ATallKeyListLeavesRoomForItsScrollBar)
{
    WordsPage page(processor, {});
    juce::String lyrics;
    for (int i = 0; i < 30; ++i)
        lyrics << "line " << i << "\n";
    song.setProperty(ids::lyrics, lyrics, nullptr);
    page.refresh();
    layOut(page);
    // The viewport is 395 pixels wide. With 30 rows the list is too tall for its 222 pixels, and
    // 10 pixels of width go to the scroll bar.
    EXPECT_EQ(page.keyList.getWidth(), 395 - 10);
}

// --- Steps -----------------------------------------------------------------

TEST_F(PageFixture, StepsPageLayoutAtDesignSize)
{
    StepsPage page(processor);
    layOut(page);
    EXPECT_EQ(page.earlierKey.getBounds(), Bounds(0, 22, 107, 40));
    EXPECT_EQ(page.laterKey.getBounds(), Bounds(117, 22, 107, 40));
    EXPECT_EQ(page.shorterKey.getBounds(), Bounds(234, 22, 107, 40));
    EXPECT_EQ(page.longerKey.getBounds(), Bounds(351, 22, 107, 40));
    // Two groups of four keys, each key 107 wide with gaps of 10. The first group ends at 351 +
    // 107 = 458 and the bar keys start at 492.
    const int barX[] = { 492, 609, 726, 843 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(page.barKeys[i]->getBounds(), Bounds(barX[i], 22, 107, 40));
    // As wide as two keys and the gap between them: 107 + 10 + 107 = 224.
    EXPECT_EQ(page.stutterKey.getBounds(), Bounds(0, 72, 224, 40));
    EXPECT_EQ(page.baseNoteKey.getBounds(), Bounds(234, 72, 224, 40));
    EXPECT_EQ(page.keyboard.getBounds(), Bounds(0, 126, 460, 78));
    EXPECT_EQ(page.reflowKey.getBounds(), Bounds(845, 72, 107, 40));
    EXPECT_EQ(page.lineFlowSelector.getBounds(), Bounds(492, 72, 337, 58));
    EXPECT_EQ(page.lineSelector.getBounds(), Bounds(492, 140, 222, 58));
    EXPECT_EQ(page.barSelector.getBounds(), Bounds(730, 140, 222, 58));
}

TEST_F(PageFixture, StepsPageBeforeTheFirstRender)
{
    StepsPage page(processor);
    // Nothing has been rendered, so there is no take to edit. The line selector still holds one
    // item, and the key that moves a syllable is disabled.
    EXPECT_EQ(page.lineSelector.getItems().size(), 1u);
    EXPECT_EQ(page.lineSelector.getItems()[0].text, "1 OF 1");
    EXPECT_FALSE(page.earlierKey.isEnabled());
    EXPECT_FALSE(page.keyboard.isEnabled());
    EXPECT_TRUE(page.reflowKey.isEnabled());
    for (auto* key : page.barKeys)
        EXPECT_FALSE(key->isLit());
    EXPECT_TRUE(page.syllableText.isEmpty());

    // The key at index 1 stands for two bars. Its choice goes into the song even though there is
    // no take yet.
    page.barKeys[1]->onClick();
    EXPECT_EQ(qo::song::readLine(song, 0).bars, 2);
    page.refresh();
    for (auto* key : page.barKeys)
        EXPECT_FALSE(key->isLit()) << "without a take the line's bars are not known yet";
}

TEST_F(PageFixture, StepsHeaderNamesNoKeyWhereTheKeyListHasNone)
{
    song.setProperty(ids::baseKey, 126, nullptr);
    song.setProperty(ids::lyrics, "one\ntwo\nthree", nullptr);
    StepsPage page(processor);
    page.line = 1;
    page.refresh();
    EXPECT_EQ(page.lineText, "LINE 2   KEY G8");
    page.line = 2;
    page.refresh();
    EXPECT_EQ(page.lineText, "LINE 3   NO KEY");
}

TEST(CountItems, NumberTheItemsOfTheWhole)
{
    const auto three = stepEdit::countItems(3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].id, "0");
    EXPECT_EQ(three[0].text, "1 OF 3");
    EXPECT_EQ(three[2].id, "2");
    EXPECT_EQ(three[2].text, "3 OF 3");
    // A count of zero still gives one item, so a selector filled from this is never empty.
    const auto none = stepEdit::countItems(0);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].text, "1 OF 1");
}

TEST_F(PageFixture, EveryPagePaintsAtDesignSize)
{
    prepareAndRender();
    editortest::Board board;
    board.setBounds(0, 0, kPageW, kPageH);
    WordsPage words(processor, {});
    StepsPage steps(processor);
    VoicePage voice(processor);
    EffectPage effect(processor);
    OutPage out(processor);
    // Choosing the first syllable's step before the refresh paints the steps page with a chosen
    // syllable instead of an empty selection.
    steps.chosenStep = processor.getLatestScore()->lines[0].take->syllables[0].step;
    const std::pair<Page*, const char*> pages[] = {
        { &words, "page-words" }, { &steps, "page-steps" }, { &voice, "page-voice" }, { &effect, "page-effect" },
        { &out, "page-out" }
    };
    for (const auto& [page, name] : pages) {
        // The board does not own the pages, which are locals of the test.
        board.addAndMakeVisible(page);
        page->setBounds(board.getLocalBounds());
        page->refresh();
        const juce::Image image = editortest::snapshot(board);
        EXPECT_EQ(image.getWidth(), kPageW);
        editortest::saveForReview(image, name);
        // Taken off again so that the next picture shows its own page alone.
        board.removeChildComponent(page);
    }
}

TEST_F(PageFixture, StepsPageChoosesMovesAndReflowsASyllable)
{
    prepareAndRender();
    StepsPage page(processor);
    std::vector<int> chosen;
    page.onStepChosen = [&](int step) { chosen.push_back(step); };
    page.refresh();
    const auto score = processor.getLatestScore();
    const qo::LineTake& take = *score->lines[0].take;
    ASSERT_GE(take.syllables.size(), 2u);
    const int first = take.syllables[0].step;

    // Counts changes in the line's own subtree as well, so a lock written there by a mere choice
    // would show.
    ChangeCount count(song);
    page.stepClicked(first);
    EXPECT_EQ(chosen, std::vector<int> { first });
    EXPECT_EQ(count.changes, 0) << "choosing writes nothing";
    EXPECT_TRUE(page.earlierKey.isEnabled());
    EXPECT_TRUE(page.syllableText.isNotEmpty());

    page.earlierKey.onClick();
    const qo::SongLine moved = qo::song::readLine(song, 0);
    // A syllable already on the first pickup step cannot move earlier, and then there is nothing
    // to check.
    if (first - 1 >= -stepEdit::pickupSteps) {
        EXPECT_EQ(chosen.back(), first - 1);
        // Moving one syllable locks each syllable of the take, not just the moved one, and stores
        // the take's bar count with them. The locks are keyed by the syllable's own number, not by
        // its place in the list.
        EXPECT_EQ(moved.locks.size(), take.syllables.size());
        EXPECT_EQ(moved.locks.at(take.syllables[0].syllable), first - 1);
        EXPECT_EQ(moved.bars, take.bars);
        page.refresh();
        EXPECT_TRUE(page.reflowKey.isLit());
    }

    // Reflow removes the locks and the bar count together, which leaves the line without a layout
    // of its own and turns the lamp off.
    page.reflowKey.onClick();
    page.refresh();
    EXPECT_TRUE(qo::song::readLine(song, 0).locks.empty());
    EXPECT_FALSE(qo::song::readLine(song, 0).bars.has_value());
    EXPECT_FALSE(page.reflowKey.isLit());
}

TEST_F(PageFixture, StutterCyclesAndTheKeyboardSetsTheNote)
{
    prepareAndRender();
    StepsPage page(processor);
    page.refresh();
    const qo::LineTake& take = *processor.getLatestScore()->lines[0].take;
    const int syllable = take.syllables[0].syllable;
    page.stepClicked(take.syllables[0].step);

    std::vector<juce::String> labels;
    // Three presses go through X2, X4 and X8, and the fourth returns to no stutter, so the label
    // is plain again.
    for (int press = 0; press < 4; ++press) {
        page.stutterKey.onClick();
        page.refresh();
        labels.push_back(page.stutterKey.getButtonText());
    }
    EXPECT_EQ(labels, (std::vector<juce::String> { "STUTTER X2", "STUTTER X4", "STUTTER X8", "STUTTER" }));

    const int songNote = page.keyboard.getSongNote();
    // The stored note is the distance from the song's note, limited here to 24: a click 30
    // semitones above is stored as 24.
    page.keyboard.onNoteClicked(songNote + 30);
    EXPECT_EQ(qo::song::readLine(song, 0).notes.at(syllable), 24);
    // A distance of 0 removes the syllable's entry instead of storing a zero.
    page.keyboard.onNoteClicked(songNote);
    EXPECT_EQ(qo::song::readLine(song, 0).notes.count(syllable), 0u);
}

TEST(StepLabel, NamesPickupBarAndStep)
{
    // Steps before 0 are the pickup and are numbered as the end of a bar: 16 - 4 + 1 = 13.
    EXPECT_EQ(stepEdit::stepLabel(-4, 16), "PICKUP STEP 13");
    EXPECT_EQ(stepEdit::stepLabel(-1, 16), "PICKUP STEP 16");
    EXPECT_EQ(stepEdit::stepLabel(0, 16), "STEP 1");
    // 20 is one full bar of 16 and 4 steps more, so bar 2, step 5. Step 0 above shows that the
    // first bar is not named.
    EXPECT_EQ(stepEdit::stepLabel(20, 16), "BAR 2 STEP 5");
    // The bar length matters: with 12 steps to a bar, 13 is one bar and 1 step more, so bar 2,
    // step 2.
    EXPECT_EQ(stepEdit::stepLabel(13, 12), "BAR 2 STEP 2");
}

} // namespace
