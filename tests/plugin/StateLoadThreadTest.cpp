// State loads from a thread that is not the message thread, as some hosts
// make them: the loaded song is what a save gives at once, its render
// follows, and the live song tree (which the editor shows) changes on the
// message thread only.
#include "ProcessorFixture.h"

#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

namespace ids = qo::song::ids;
using qotest::pumpUntil;
using qotest::saveState;
using qotest::stateWith;

/// Remembers whether every change of a tree was heard on the message thread.
struct ThreadWatch : juce::ValueTree::Listener {
    // Keeps a reference, not a copy: JUCE registers a listener on one particular ValueTree object,
    // so removal has to go through that same object, and it must outlive the watch.
    explicit ThreadWatch(juce::ValueTree& t) : tree(t) { tree.addListener(this); }
    ~ThreadWatch() override { tree.removeListener(this); }
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { heard(); }
    void valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&) override { heard(); }
    void valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int) override { heard(); }
    // Tree listeners run synchronously on the thread making the change, so asking for the current
    // thread here tells who changed the tree.
    void heard()
    {
        ++changes;
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offThread;
    }
    juce::ValueTree& tree;
    // Atomic because a change from the wrong thread would count here while the test thread may be
    // counting too.
    std::atomic<int> changes { 0 };
    std::atomic<int> offThread { 0 };
};

// Reads the lyrics through a full save, as a host would, so it can differ from the live tree while
// a load is still on its way there. A blob that yields no XML gives an empty string, which matches
// none of the expected texts.
juce::String lyricsOfState(PluginProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    return xml != nullptr ? xml->getStringAttribute(ids::lyrics.toString()) : juce::String();
}

void loadOn(PluginProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

TEST(LoadFromAnotherThread, SavesTheLoadedSongAtOnceAndChangesTheLiveTreeOnlyOnTheMessageThread)
{
    PluginProcessor p;
    ThreadWatch watch(p.getSong());
    const auto blob = stateWith({ { 40, 4.0, 8.0 } }, "loaded far away\nsecond line");

    juce::String savedRightAfter;
    std::thread host([&] {
        loadOn(p, blob);
        savedRightAfter = lyricsOfState(p);
    });
    // Joins without pumping messages, so the load and the save must both finish while the message
    // thread is blocked; a load that waited for that thread would hang here.
    host.join();
    EXPECT_EQ(savedRightAfter, "loaded far away\nsecond line");

    ASSERT_TRUE(pumpUntil([&] { return p.getSong()[ids::lyrics].toString() == "loaded far away\nsecond line"; }));
    // Without a counted change, the zero below would pass even if the watch had heard nothing.
    EXPECT_GT(watch.changes.load(), 0);
    EXPECT_EQ(watch.offThread.load(), 0) << "the live song changed off the message thread";
    EXPECT_EQ(p.getSong().getChildWithName(ids::Lines).getNumChildren(), 2);
    EXPECT_EQ(p.readMemory().size(), 1u);
}

TEST(LoadFromAnotherThread, AHostHoldingTheMessageThreadStillLoadsAtOnce)
{
    // JUCE's own host locks the message manager around its state calls: the
    // message thread is held still, so the song changes before the call returns.
    PluginProcessor p;
    const auto blob = stateWith({}, "under the message lock");
    std::atomic<bool> done { false };
    juce::String liveRightAfter;
    std::thread host([&] {
        // Taking this lock needs the message thread to give way, so the test pumps until done is
        // set before it joins; joining first would deadlock.
        const juce::MessageManagerLock lock;
        loadOn(p, blob);
        liveRightAfter = p.getSong()[ids::lyrics].toString();
        done = true;
    });
    pumpUntil([&] { return done.load(); });
    host.join();
    EXPECT_EQ(liveRightAfter, "under the message lock");
}

TEST(LoadFromAnotherThread, RendersTheLoadedSongOnce)
{
    PluginProcessor p;
    p.prepareToPlay(48000.0, 512);
    // Lets the first render finish, so that the count taken next has no earlier request still to
    // come.
    ASSERT_TRUE(pumpUntil([&] { return p.getLatestScore() != nullptr && !p.isRenderBusy(); }));
    const int before = p.getRenderRequestCount();

    const auto blob = stateWith({}, "one render for the load");
    std::thread host([&] { loadOn(p, blob); });
    host.join();
    ASSERT_TRUE(pumpUntil([&] {
        const auto score = p.getLatestScore();
        return score != nullptr && !score->lines.empty() && score->lines[0].text == "one render for the load";
    }));
    qotest::pump(600);   // past the render debounce: copying the song in asks for nothing more
    EXPECT_EQ(p.getRenderRequestCount(), before + 1);
}

TEST(LoadFromAnotherThread, LoadsInALoopBesideTheTimerAndTheAudioThread)
{
    PluginProcessor p;
    p.prepareToPlay(48000.0, 256);
    std::vector<juce::MemoryBlock> songs;
    for (int i = 0; i < 4; ++i) {
        PluginProcessor other;
        other.getSong().setProperty(ids::lyrics, "song " + juce::String(i) + "\nline two", nullptr);
        other.getSong().setProperty(ids::baseKey, 36 + i, nullptr);
        songs.push_back(saveState(other));
    }

    std::atomic<bool> running { true };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        // A cycle of 20 blocks: key 36 goes down at block 0, up at block 10, and down again at
        // block 20.
        for (int block = 0; running.load(); ++block) {
            midi.clear();
            if (block % 20 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 36, 0.8f), 0);
            if (block % 20 == 10)
                midi.addEvent(juce::MidiMessage::noteOff(1, 36), 0);
            p.processBlock(buffer, midi);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::atomic<bool> done { false };
    std::atomic<int> wrongSaves { 0 };
    std::thread host([&] {
        for (int i = 0; i < 200; ++i) {
            loadOn(p, songs[static_cast<std::size_t>(i % 4)]);
            // The save must give the song just loaded, even if the live tree still holds an
            // earlier one.
            if (lyricsOfState(p) != "song " + juce::String(i % 4) + "\nline two")
                ++wrongSaves;
        }
        done = true;
    });
    pumpUntil([&] { return done.load(); }, 120000);
    host.join();
    EXPECT_EQ(wrongSaves.load(), 0);
    // An EXPECT rather than an ASSERT, since returning early would destroy the audio thread while
    // joinable and end the process. The last load is i = 199, and 199 % 4 = 3, hence song 3 with
    // base key 36 + 3 = 39.
    EXPECT_TRUE(pumpUntil([&] { return p.getSong()[ids::lyrics].toString() == "song 3\nline two"; }));
    EXPECT_EQ(static_cast<int>(p.getSong()[ids::baseKey]), 39);
    // The audio thread has to leave its loop and be joined before the resources are released, or
    // processBlock could still be running.
    running = false;
    audio.join();
    p.releaseResources();
}

} // namespace
