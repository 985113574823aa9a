// Offline bounces play the song as it is, a save right after a load keeps
// the loaded key memory, a suspended processor keeps no old scores, and
// out-of-range numbers from the song or the host still render.
#include "ProcessorFixture.h"

#include "dsp/Meter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct Host {
    PluginProcessor p;
    FakePlayHead head;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    double ppq = 0.0;

    Host()
    {
        p.setPlayHead(&head);
        p.prepareToPlay(kRate, kBlock);
        head.set(false, 0.0, 120.0);
    }
    ~Host() { p.setPlayHead(nullptr); }

    /// One playing block at the running position; returns its peak.
    float play(int key = -1)
    {
        head.set(true, ppq, 120.0, std::floor(ppq / 4.0) * 4.0);
        juce::MidiBuffer midi;
        if (key >= 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, key, 0.8f), 0);
        p.processBlock(buffer, midi);
        ppq += kBlock / (kRate * 0.5);
        return buffer.getMagnitude(0, 0, kBlock);
    }
};

int lineCountOf(PluginProcessor& p)
{
    const auto* score = PluginProcessorProbe::scores(p).current.load();
    return score != nullptr ? static_cast<int>(score->lines.size()) : -1;
}

// A host that bounces before the timer's first tick once got silence.
TEST(OfflineBounce, BeforeTheFirstTickPlaysTheSong)
{
    Host host;
    host.p.setNonRealtime(true);
    float peak = 0.0f;
    for (int b = 0; b < 400; ++b)
        peak = std::max(peak, host.play(b == 4 ? 36 : -1));
    EXPECT_GT(peak, 0.01f);
    EXPECT_EQ(lineCountOf(host.p), 4); // the demo song, rendered by the block itself
}

// Right after an edit, or a state load, the bounce plays the new lyrics,
// not the score of the last timer tick.
TEST(OfflineBounce, RightAfterAnEditOrALoadPlaysTheNewLyrics)
{
    Host host;
    ASSERT_TRUE(pumpUntil([&] { return host.p.getLatestScore() != nullptr; }));
    ASSERT_EQ(lineCountOf(host.p), 4);
    host.p.setNonRealtime(true);

    {
        std::lock_guard<std::recursive_mutex> guard(host.p.getSongLock());
        host.p.getSong().setProperty(ids::lyrics, "Only one line now", nullptr);
    }
    host.play(); // no message loop in between
    EXPECT_EQ(lineCountOf(host.p), 1);

    const auto blob = stateWith({}, "First of two\nSecond of two");
    host.p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    host.play();
    EXPECT_EQ(lineCountOf(host.p), 2);

    // Nothing changed since: the next blocks send nothing.
    const int requests = host.p.getRenderRequestCount();
    for (int b = 0; b < 5; ++b)
        host.play();
    EXPECT_EQ(host.p.getRenderRequestCount(), requests);
}

// A save right after a load, before any audio block, once wrote an empty
// key memory.
TEST(StateSave, RightAfterALoadKeepsTheLoadedKeyMemory)
{
    Host host;
    const std::vector<qo::MemoryNote> notes = { { 36, 0.0, 4.0 }, { 37, 8.0, 12.0 }, { 38, 16.0, -1.0 } };
    const auto blob = stateWith(notes, "a\nb\nc");
    host.p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));

    const auto saved = saveState(host.p);
    PluginProcessor other;
    other.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    const auto memory = other.readMemory();
    ASSERT_EQ(memory.size(), notes.size());
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(memory[i].key, notes[i].key);
        EXPECT_EQ(memory[i].start, notes[i].start);
        EXPECT_EQ(memory[i].end, notes[i].end);
    }
}

// While the host does not process, every edit once kept another whole score
// alive (8 edits: 9 scores).
TEST(Suspend, EditsWhileSuspendedKeepOnlyTheCurrentScore)
{
    Host host;
    ASSERT_TRUE(pumpUntil([&] { return host.p.getLatestScore() != nullptr; }));
    for (int b = 0; b < 4; ++b)
        host.play(36);
    host.p.releaseResources();

    auto& store = PluginProcessorProbe::scores(host.p);
    for (int edit = 0; edit < 8; ++edit) {
        const auto before = store.serial.load();
        host.p.getSong().setProperty(ids::lyrics, juce::String("Edit number ") + juce::String(edit), nullptr);
        ASSERT_TRUE(pumpUntil([&] { return store.serial.load() > before; })) << edit;
    }
    pump(200); // a few timer ticks prune
    std::lock_guard<std::mutex> guard(store.mutex);
    EXPECT_EQ(store.kept.size(), 1u);
}

// A feel of 1e300 and a host at 0.01 bpm render like any song, at the tempo
// the players play.
TEST(RenderRequests, OutOfRangeFeelAndTempoStillRender)
{
    Host host;
    host.p.getSong().setProperty(ids::feel, 1e300, nullptr);
    host.head.set(true, 0.0, 0.01);
    juce::MidiBuffer midi;
    host.p.processBlock(host.buffer, midi);
    ASSERT_TRUE(pumpUntil([&] { return host.p.getLatestScore() != nullptr; }));
    EXPECT_EQ(host.p.getLatestScore()->bpm, qo::playableTempo(0.01));
    EXPECT_EQ(lineCountOf(host.p), 4);
}

} // namespace

namespace {

using namespace qotest;

// A host may play or export right after loading a session; the load's
// render goes out at once instead of after the typing pause.
TEST(StateLoadRender, ALoadRequestsItsRenderWithoutTheDebounce)
{
    PluginProcessor p;
    p.prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([&] { return p.getRenderRequestCount() == 1; }));
    const auto blob = stateWith({}, "Loaded and rendered at once");
    const int before = p.getRenderRequestCount();
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(p.getRenderRequestCount(), before + 1); // no message loop in between
    ASSERT_TRUE(pumpUntil([&] {
        const auto score = p.getLatestScore();
        return score != nullptr && score->lines.size() == 1;
    }));
    pump(400);
    EXPECT_EQ(p.getRenderRequestCount(), before + 1); // and not once more after the pause
}

TEST(HostConvention, OnlyArdourLabelsPositionsAtTheOutput)
{
    using Host = juce::PluginHostType;
    EXPECT_TRUE(qo::host::labelsPositionsAtOutput(Host::Ardour));
    for (auto other : { Host::UnknownHost, Host::AbletonLive11, Host::Reaper, Host::BitwigStudio,
                        Host::TracktionWaveform, Host::JUCEPluginHost })
        EXPECT_FALSE(qo::host::labelsPositionsAtOutput(other)) << static_cast<int>(other);
}

} // namespace
