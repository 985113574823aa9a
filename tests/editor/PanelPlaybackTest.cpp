// The panel's status tick against a processor that renders the demo song
// and plays it from a host's key, as a host drives it.
#include "EditorTestSupport.h"
#include "ProcessorFixture.h"

#include "editor/PanelView.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"

#include <gtest/gtest.h>

#include <memory>

namespace ids = qo::song::ids;
using qotest::pumpUntil;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct PlayingPanel : ::testing::Test {
    PluginProcessor processor;
    qotest::FakePlayHead head;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    double ppq = 0.0;

    void SetUp() override
    {
        processor.setPlayHead(&head);
        processor.prepareToPlay(kRate, kBlock);
        head.set(false, 0.0, 120.0);
    }
    void TearDown() override
    {
        processor.setPlayHead(nullptr);
        processor.releaseResources();
    }
    // One block of the host playing from `ppq`, with key `key` pressed at its
    // first sample when given.
    void playBlock(int key = -1)
    {
        head.set(true, ppq, 120.0, std::floor(ppq / 4.0) * 4.0);
        juce::MidiBuffer midi;
        if (key >= 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, key, 0.8f), 0);
        processor.processBlock(buffer, midi);
        ppq += kBlock / kRate * 2.0;
    }
};

TEST_F(PlayingPanel, RenderLightFollowsTheWorker)
{
    PanelView panel(processor);
    panel.setSize(1000, 660);
    ASSERT_TRUE(pumpUntil([&] { return processor.isRenderBusy(); }, 20000));
    panel.tick();
    EXPECT_TRUE(panel.isBusyShown());
    ASSERT_TRUE(pumpUntil([&] { return !processor.isRenderBusy() && processor.getLatestScore() != nullptr; }, 60000));
    panel.tick();
    EXPECT_FALSE(panel.isBusyShown());
}

TEST_F(PlayingPanel, PlayingLineLightsItsStepAndDisablesThePreview)
{
    ASSERT_TRUE(pumpUntil([&] { return processor.getLatestScore() != nullptr && !processor.isRenderBusy(); }, 60000));
    PanelView panel(processor);
    panel.setSize(1000, 660);
    processor.getSong().setProperty(ids::follow, true, nullptr);

    playBlock(qo::song::baseKeyOf(processor.getSong()) + 1);   // the second line
    for (int i = 0; i < 120; ++i)
        playBlock();
    const auto status = processor.getPlayerStatus();
    ASSERT_EQ(status.line, 1);
    panel.tick();

    EXPECT_FALSE(panel.getPreviewKey().isEnabled());
    EXPECT_EQ(panel.getWordsPage().keyList.playingLine, 1);
    EXPECT_EQ(panel.getLineLegend().getText().substring(0, 6), "LINE 2");
    // Two and a half beats after the bar line the key landed on.
    ASSERT_GE(status.step, 0);
    EXPECT_EQ(panel.getBarDisplay().getText(), juce::String(status.step / 16 + 1));
    EXPECT_EQ(panel.getStepDisplay().getText(), juce::String(status.step % 16 + 1));
    EXPECT_EQ(panel.getStepRow().getPlayingStep(), status.step % 16);
    EXPECT_FALSE(panel.getStepRow().isPlayingPickup());

    // FOLLOW off: the row goes back to the edited line, line 1's lamp goes out.
    processor.getSong().setProperty(ids::follow, false, nullptr);
    panel.tick();
    EXPECT_EQ(panel.getLineLegend().getText().substring(0, 6), "LINE 1");
    EXPECT_EQ(panel.getStepRow().getPlayingStep(), -1);
    EXPECT_FALSE(panel.getStepDisplay().getText().isEmpty());

    head.set(false, ppq, 120.0);
    juce::MidiBuffer none;
    processor.processBlock(buffer, none);
    panel.tick();
    EXPECT_TRUE(panel.getPreviewKey().isEnabled());
}

} // namespace
