/*
 * Opens the plug-in's editor on a real processor and checks that the window's width and the song's
 * editorWidth property follow each other, in both directions. It also opens, closes and reloads
 * the editor while a second thread processes audio. The height follows the width at 660 to 1000,
 * while the panel keeps its 1000 × 660 bounds and is scaled by a transform. The tests that start
 * threads join them before they call releaseResources, since those threads use the processor.
 */
#include "EditorTestSupport.h"
#include "OpenEditor.h"
#include "ProcessorFixture.h"

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace ids = qo::song::ids;
using qotest::pump;
using qotest::pumpUntil;

namespace {

using editortest::OpenEditor;

struct EditorWindow : ::testing::Test {
    PluginProcessor processor;

    // The deleter of the returned pointer calls back into the processor, so the editor has to go
    // first. A local in a test body does, because the fixture's member is destroyed after the body
    // has ended.
    OpenEditor open() { return OpenEditor(static_cast<PluginEditor*>(processor.createEditorIfNeeded())); }
    void setWidth(const juce::var& width)
    {
        processor.getSong().setProperty(ids::editorWidth, width, nullptr);
    }
};

TEST_F(EditorWindow, NewSongOpensAtTheDesignSize)
{
    auto editor = open();
    EXPECT_EQ(editor->getWidth(), 1000);
    EXPECT_EQ(editor->getHeight(), 660);
    EXPECT_EQ(editor->getPanel().getBounds(), juce::Rectangle<int>(0, 0, 1000, 660));
}

struct StoredWidthCase {
    const char* name;
    juce::var stored;      // void: the property is missing
    int width;
    int height;
};

class StoredWidth : public EditorWindow, public ::testing::WithParamInterface<StoredWidthCase> {};

TEST_P(StoredWidth, OpensAtTheClampedWidthAndKeepsItInTheSong)
{
    // Setting a void value would leave the property present but void, so the missing case has to
    // remove it.
    if (GetParam().stored.isVoid())
        processor.getSong().removeProperty(ids::editorWidth, nullptr);
    else
        setWidth(GetParam().stored);
    auto editor = open();
    EXPECT_EQ(editor->getWidth(), GetParam().width);
    // The height is 0.66 of the width in whole pixels: 1234 × 0.66 = 814.44 gives 814.
    EXPECT_EQ(editor->getHeight(), GetParam().height);
    // Opening writes the width it used back into the song: a stored 5000 reads 2000 afterwards,
    // and a missing property reads 750.
    EXPECT_EQ(static_cast<int>(processor.getSong()[ids::editorWidth]), GetParam().width);
    // The panel is laid out at its design size and scaled as a whole.
    EXPECT_EQ(editor->getPanel().getBounds(), juce::Rectangle<int>(0, 0, 1000, 660));
    EXPECT_FLOAT_EQ(editor->getPanel().getTransform().mat00, static_cast<float>(GetParam().width) * 0.001f);
}

// Stored widths are limited to 750 to 2000. A song without the property opens at the lower limit,
// not at the 1000 of a new song.
INSTANTIATE_TEST_SUITE_P(Widths, StoredWidth,
    ::testing::Values(
        StoredWidthCase { "Missing", juce::var(), 750, 495 },
        StoredWidthCase { "TooWide", juce::var(5000), 2000, 1320 },
        StoredWidthCase { "InBetween", juce::var(1234), 1234, 814 },
        StoredWidthCase { "TooNarrow", juce::var(300), 750, 495 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorWindow, WritingTheWidthResizesTheWindow)
{
    auto editor = open();
    setWidth(1250);
    EXPECT_EQ(editor->getWidth(), 1250);
    EXPECT_EQ(editor->getHeight(), 825);
    // Zero and negative widths are ignored rather than raised to 750, so the window stays at 1250.
    for (const int bad : { 0, -5 }) {
        setWidth(bad);
        EXPECT_EQ(editor->getWidth(), 1250) << bad;
        EXPECT_EQ(editor->getHeight(), 825) << bad;
    }
}

TEST_F(EditorWindow, HostResizeIsStoredInTheSong)
{
    auto editor = open();
    editor->setSize(1500, 990);
    EXPECT_EQ(static_cast<int>(processor.getSong()[ids::editorWidth]), 1500);
    EXPECT_FLOAT_EQ(editor->getPanel().getTransform().mat00, 1.5f);
    EXPECT_EQ(editor->getPanel().getBounds(), juce::Rectangle<int>(0, 0, 1000, 660));
}

TEST_F(EditorWindow, WidthWritesStartNoRender)
{
    processor.prepareToPlay(48000.0, 512);
    // prepareToPlay leads to a render of its own. Waiting until that one is counted and finished
    // keeps it out of the baseline taken next.
    ASSERT_TRUE(pumpUntil([this] { return processor.getRenderRequestCount() > 0 && !processor.isRenderBusy(); }));
    const int before = processor.getRenderRequestCount();
    auto editor = open();
    setWidth(1250);
    editor->setSize(1600, 1056);
    setWidth(0);
    pump(600);     // longer than the render debounce
    EXPECT_EQ(processor.getRenderRequestCount(), before);
    processor.releaseResources();
}

TEST_F(EditorWindow, OpenAndCloseTenTimesWhileTheAudioRuns)
{
    processor.prepareToPlay(48000.0, 256);
    std::atomic<bool> running { true };
    std::thread audio([this, &running] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        int block = 0;
        while (running.load()) {
            midi.clear();
            if (block % 50 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 36, 0.8f), 0);
            processor.processBlock(buffer, midi);
            ++block;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int cycle = 0; cycle < 10; ++cycle) {
        auto editor = open();
        ASSERT_NE(editor, nullptr);
        processor.setPreviewOn(cycle % 2 == 0);
        pump(60);      // a few status ticks
        // Runs CloseEditor, which tells the processor before it deletes the editor. That clears
        // the active editor, so the next cycle starts without one.
        editor.reset();
        EXPECT_EQ(processor.getActiveEditor(), nullptr);
    }
    // The audio thread calls into the processor, so it has to end before the resources are
    // released.
    running = false;
    audio.join();
    processor.releaseResources();
}

/// Counts the framework's assertion reports, from whichever thread makes
/// them: each component call off the message thread makes one.
struct AssertionCount : juce::Logger {
    // Installing a logger does not hand over ownership, so the former one is kept and put back
    // before this object goes.
    AssertionCount() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~AssertionCount() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String& message) override
    {
        if (message.startsWith("JUCE Assertion"))
            ++count;
    }
    juce::Logger* previous;
    std::atomic<int> count { 0 };
};

TEST_F(EditorWindow, LoadsFromAnotherThreadWhileTheEditorIsOpenAndTheAudioRuns)
{
    // Some hosts load a project on a worker thread without holding the
    // message thread: the open editor must never be touched from there.
    std::vector<juce::MemoryBlock> songs;
    // Each song differs in lyrics, width and first key, so a mix of two loads would show. Song i
    // has 4i + 1 lines: song 5 has 21 lines, width 1500 and base key 35.
    for (int i = 0; i < 6; ++i) {
        PluginProcessor other;
        auto& song = other.getSong();
        juce::String lyrics;
        for (int line = 0; line <= i * 4; ++line)
            lyrics << "song " << i << " line " << line << "\n";
        song.setProperty(ids::lyrics, lyrics, nullptr);
        song.setProperty(ids::editorWidth, 750 + 150 * i, nullptr);
        song.setProperty(ids::baseKey, 30 + i, nullptr);
        juce::MemoryBlock blob;
        other.getStateInformation(blob);
        songs.push_back(blob);
    }

    processor.prepareToPlay(48000.0, 256);
    auto editor = open();
    // JUCE checks for the message thread on component calls only when the component has a native
    // window, so without this step a wrong call could go uncounted.
    editor->addToDesktop(0);
    editor->setVisible(true);

    std::atomic<bool> running { true };
    std::thread audio([this, &running] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; running.load(); ++block) {
            midi.clear();
            if (block % 40 == 0)
                for (int key = 30; key < 40; ++key)
                    midi.addEvent(juce::MidiMessage::noteOn(1, key, 0.8f), 0);   // keys held
            processor.processBlock(buffer, midi);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Installed before the loading thread starts, so that its first load is counted too.
    AssertionCount assertions;
    std::atomic<bool> done { false };
    std::thread host([&] {
        for (int i = 0; i < 1200; ++i)
            processor.setStateInformation(songs[static_cast<std::size_t>(i % 6)].getData(),
                                          static_cast<int>(songs[static_cast<std::size_t>(i % 6)].getSize()));
        done = true;
    });
    // The message loop has to keep running while the other thread loads; a bare join would hold up
    // the editor's updates until the loads had ended.
    pumpUntil([&] { return done.load(); }, 300000);
    host.join();

    // 1199 % 6 is 5, so the editor should end with 21 rows and a width of 1500. The closing line
    // feed adds no row.
    const int last = 1199 % 6;   // the song of the last load
    juce::String lyrics;
    for (int line = 0; line <= last * 4; ++line)
        lyrics << "song " << last << " line " << line << "\n";
    auto& panel = editor->getPanel();
    // The loads are done, but the editor catches up on the message thread, so its state is waited
    // for instead of read at once.
    EXPECT_TRUE(pumpUntil([&] {
        return panel.getWordsPage().editor.getText() == lyrics
            && panel.getWordsPage().keyList.rows.size() == static_cast<std::size_t>(last * 4 + 1)
            && editor->getWidth() == 750 + 150 * last;
    })) << "the editor does not show the last song";
    EXPECT_EQ(processor.getSong()[ids::lyrics].toString(), lyrics);
    EXPECT_EQ(assertions.count.load(), 0) << "the editor was touched off the message thread";
    running = false;
    audio.join();
    processor.releaseResources();
}

} // namespace
