// The audio callback's reading of the host transport, the key-to-line
// mapping and the key memory hand-over on loading, driven with small
// hand-made scores published straight into the store (the message loop is
// never pumped, so no render replaces them).
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

constexpr double kRate = 48000.0;
// At 48000 samples a second and two beats a second, 48000 * 60 / 120 = 24000; a block of 512
// samples is therefore about 0.0213 beats.
constexpr double kSpb = 24000.0; // samples per beat at 120 bpm

// A prepared processor with a stopped 120 bpm play head attached, driven block by block from the
// test's own thread. Since nothing here pumps the message loop, a test decides for itself whether
// timer work can run between its blocks.
struct Instance {
    PluginProcessor p;
    FakePlayHead head;
    juce::AudioBuffer<float> buffer { 2, 512 };

    Instance()
    {
        p.setPlayHead(&head);
        p.prepareToPlay(kRate, 512);
        head.set(false, 0.0, 120.0);
    }
    // Members are destroyed in reverse order, so the play head goes before the processor;
    // detaching it first keeps the processor from holding a dangling pointer while it is torn
    // down.
    ~Instance() { p.setPlayHead(nullptr); }

    void block(juce::MidiBuffer& midi) { p.processBlock(buffer, midi); }
    void block()
    {
        juce::MidiBuffer midi;
        block(midi);
    }
};

TEST(Transport, WithoutAPositionThePlayersSeeTheDefaults)
{
    Instance host;
    // Playing state, beat, tempo and bar start all differ from the defaults checked below, so a
    // position left over from this block could not pass for them.
    host.head.set(true, 9.0, 90.0, 8.0);
    host.block();
    ASSERT_TRUE(PluginProcessorProbe::livePlayer(host.p).position.playing);
    ASSERT_EQ(host.p.getHostTempo(), 90.0);

    host.head.info = juce::nullopt; // a play head that gives no position
    host.block();
    auto pos = PluginProcessorProbe::livePlayer(host.p).position;
    EXPECT_FALSE(pos.playing);
    EXPECT_EQ(pos.ppq, 0.0);
    EXPECT_EQ(pos.bpm, 120.0);
    EXPECT_FALSE(pos.hasBarStart);
    EXPECT_EQ(pos.beatsPerBar, 4.0);
    EXPECT_FALSE(pos.looping || pos.hasLoop);
    // The tempo falls back to 120 as well; the 90 bpm of the last known position is not held.
    EXPECT_EQ(host.p.getHostTempo(), 120.0);

    // Back to a position unlike the defaults, so that the second fallback is not satisfied by what
    // the first one left behind.
    host.head.set(true, 9.0, 90.0, 8.0);
    host.block();
    host.p.setPlayHead(nullptr); // no play head at all
    host.block();
    pos = PluginProcessorProbe::livePlayer(host.p).position;
    EXPECT_FALSE(pos.playing);
    EXPECT_EQ(pos.bpm, 120.0);
    EXPECT_EQ(pos.beatsPerBar, 4.0);
    EXPECT_FALSE(host.p.isHostPlaying());
}

TEST(Transport, TimeSignatureAndLoopPoints)
{
    FakePlayHead head;
    struct Case {
        int numerator, denominator;
        double beatsPerBar;
    };
    // A bar is counted in quarter notes, numerator * 4 / denominator: 6/8 gives 6 * 4 / 8 = 3 and
    // 7/8 gives 3.5. A denominator of 0 cannot be divided by and yields the default of 4.
    for (const auto& c : { Case { 6, 8, 3.0 }, Case { 7, 8, 3.5 }, Case { 3, 4, 3.0 }, Case { 5, 0, 4.0 } }) {
        head.set(true, 1.0, 120.0);
        head.info->setTimeSignature(juce::AudioPlayHead::TimeSignature { c.numerator, c.denominator });
        EXPECT_EQ(qo::host::readPosition(&head).beatsPerBar, c.beatsPerBar) << c.numerator << "/" << c.denominator;
    }

    // Loop points count only while the host loops.
    head.set(true, 1.0, 120.0);
    head.info->setLoopPoints(juce::AudioPlayHead::LoopPoints { 4.0, 12.0 });
    head.info->setIsLooping(false);
    auto pos = qo::host::readPosition(&head);
    EXPECT_FALSE(pos.looping || pos.hasLoop);
    head.info->setIsLooping(true);
    pos = qo::host::readPosition(&head);
    EXPECT_TRUE(pos.looping && pos.hasLoop);
    EXPECT_EQ(pos.loopStart, 4.0);
    EXPECT_EQ(pos.loopEnd, 12.0);
}

TEST(Transport, AKeyPlaysLineKeyMinusBaseKeyFromTheNextBlockOfAChange)
{
    Instance host;
    PluginProcessorProbe::scores(host.p).publish(handMadeScore(3));

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 38, 0.8f), 10);
    host.block(midi);
    // Matches on the line as well as on activity, because a voice from an earlier key may still be
    // sounding when the next one is checked.
    auto playing = [&](int line) {
        for (const auto& v : PluginProcessorProbe::livePlayer(host.p).voices)
            if (v.active && v.line == line)
                return true;
        return false;
    };
    EXPECT_TRUE(playing(2));

    // A new base key reaches the very next block, without a render.
    host.p.getSong().setProperty(ids::baseKey, 37, nullptr);
    juce::MidiBuffer again;
    again.addEvent(juce::MidiMessage::noteOn(1, 38, 0.8f), 0);
    host.block(again);
    EXPECT_TRUE(playing(1));
    EXPECT_EQ(host.p.getRenderRequestCount(), 0);
}

TEST(StateLoad, TheLastOfTwoLoadsReachesThePlayerAndIsPublished)
{
    Instance host;
    auto& level = *host.p.getParameterState().getParameter("level");
    level.setValueNotifyingHost(0.3f);
    // The parameter is set with a normalised 0.3, while the raw value is in the parameter's own
    // range, so the comparison value is read back instead of being written as 0.3.
    const float before = host.p.getParameterState().getRawParameterValue("level")->load();

    const auto first = stateWith({ { 40, 1.0, 2.0 }, { 41, 3.0, -1.0 } });
    // The negative end of the last note has to come through the load unchanged, like the ordinary
    // ends.
    const std::vector<qo::MemoryNote> notes = { { 36, 0.5, 4.0 }, { 37, 8.0, 9.5 }, { 38, 12.0, -1.0 } };
    const auto second = stateWith(notes);
    host.p.setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    host.p.setStateInformation(second.getData(), static_cast<int>(second.getSize()));
    // Neither state carries "Parameters": the level stays.
    EXPECT_EQ(host.p.getParameterState().getRawParameterValue("level")->load(), before);

    // Taken after both loads and before the block, so the difference counts just what the block
    // hands to the player: 1 clearing + 3 notes = 4. Had the first state been handed over too, its
    // clearing and two notes would add 3 more.
    const int changes = PluginProcessorProbe::livePlayer(host.p).memoryChanges;
    host.block();
    EXPECT_EQ(PluginProcessorProbe::livePlayer(host.p).memoryChanges, changes + 4); // one for the clearing, one per note
    const auto published = host.p.readMemory();
    ASSERT_EQ(published.size(), notes.size());
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(published[i].key, notes[i].key);
        EXPECT_EQ(published[i].start, notes[i].start);
        EXPECT_EQ(published[i].end, notes[i].end);
    }
}

TEST(StateLoad, ALengthFieldBeyondTheDataReadsToTheEnd)
{
    PluginProcessor source;
    source.getSong().setProperty(ids::lyrics, "Longer than it says", nullptr);
    auto blob = saveState(source);
    const auto size = static_cast<juce::uint32>(blob.getSize());
    // The length field is stored little-endian. The blob's size already counts the header and the
    // closing zero, so adding 1000 puts the stated end well past the data.
    const auto stated = juce::ByteOrder::swapIfBigEndian(size + 1000u);
    std::memcpy(static_cast<char*>(blob.getData()) + 4, &stated, 4);

    PluginProcessor p;
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(p.getSong()[ids::lyrics].toString(), "Longer than it says");
}

} // namespace

namespace {

TEST(StateLoad, ABareStateClearsThePlayersMemoryAtTheNextBlock)
{
    Instance host;
    PluginProcessorProbe::scores(host.p).publish(handMadeScore(1));
    host.head.set(true, 0.0, 120.0);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 36, 0.8f), 0);
    host.block(midi);
    // There must be a remembered note first, or the empty memory checked below would prove
    // nothing.
    ASSERT_EQ(host.p.readMemory().size(), 1u);

    // A root element without attributes or children, and so without any key memory to restore.
    juce::MemoryBlock bare;
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("Quorvane"), bare);
    host.p.setStateInformation(bare.getData(), static_cast<int>(bare.getSize()));
    EXPECT_TRUE(host.p.readMemory().empty()); // the loaded memory, before the audio thread takes it
    // One block further on, 512 / 24000 of a beat, so the transport runs on without a jump.
    host.head.set(true, 512 / kSpb, 120.0);
    host.block();
    EXPECT_EQ(PluginProcessorProbe::livePlayer(host.p).memoryCount, 0);
    EXPECT_TRUE(host.p.readMemory().empty());
}

TEST(RenderRequests, AHostTempoChangeRendersOnceItHoldsStill)
{
    Instance host;
    ASSERT_TRUE(pumpUntil([&] { return host.p.getLatestScore() != nullptr; }));
    const int before = host.p.getRenderRequestCount();
    // Gives a request still pending from start-up time to show itself, so that the count is a
    // steady baseline.
    pump(100);
    ASSERT_EQ(host.p.getRenderRequestCount(), before);

    host.head.set(false, 0.0, 121.0);
    host.block();
    // Read before the message loop is pumped again, so the measured time covers the whole wait for
    // the request.
    const double changed = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(pumpUntil([&] { return host.p.getRenderRequestCount() == before + 1; }, 2000));
    EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - changed, 250.0);
    // The request count rises before the render is done, so the finished score needs a wait of its
    // own.
    ASSERT_TRUE(pumpUntil([&] { return host.p.getLatestScore()->bpm == 121.0; }));
    // Longer than the 250 ms wait, so a second request for the same change would have appeared by
    // now.
    pump(400);
    EXPECT_EQ(host.p.getRenderRequestCount(), before + 1);
}

TEST(RenderRequests, ANewSampleRateRendersAtTheNextTickUnlessAnEditIsFresh)
{
    Instance host;
    ASSERT_TRUE(pumpUntil([&] { return host.p.getLatestScore() != nullptr; }));
    pump(100);
    const int before = host.p.getRenderRequestCount();

    host.p.prepareToPlay(44100.0, 512);
    const double prepared = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(pumpUntil([&] { return host.p.getRenderRequestCount() == before + 1; }, 2000));
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - prepared, 250.0); // the next 50 ms tick, no debounce

    // No pumping happens between this edit and the new sample rate, so the timer meets both at
    // once. The edit's wait then holds the rate change back too, and a single request, before + 2,
    // serves both.
    host.p.getSong().setProperty(ids::title, "Fresh edit", nullptr);
    const double edited = juce::Time::getMillisecondCounterHiRes();
    host.p.prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([&] { return host.p.getRenderRequestCount() == before + 2; }, 2000));
    EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - edited, 250.0);
    ASSERT_TRUE(pumpUntil([&] { return host.p.getLatestScore()->sampleRate == 48000.0; }));
}

} // namespace
