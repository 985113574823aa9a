// The audio callback's reading of the host transport, the preview's clip
// events, the key-to-line mapping and the key memory hand-over on loading,
// driven with small hand-made scores published straight into the store (the
// message loop is never pumped, so no render replaces them).
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

constexpr double kRate = 48000.0;
constexpr double kSpb = 24000.0; // samples per beat at 120 bpm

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
    ~Instance() { p.setPlayHead(nullptr); }

    void block(juce::MidiBuffer& midi) { p.processBlock(buffer, midi); }
    void block()
    {
        juce::MidiBuffer midi;
        block(midi);
    }
};

/// A score of `lines` short lines, each a 0.1 s take on its bar line.
std::shared_ptr<qo::LineScore> handMadeScore(int lines)
{
    auto score = std::make_shared<qo::LineScore>();
    for (int i = 0; i < lines; ++i) {
        auto take = std::make_shared<qo::LineTake>();
        take->lastPhoneEnd = 4800;
        take->channels.assign(1, std::vector<float>(4800, 0.25f));
        qo::ScoreLine line;
        line.take = take;
        line.alt = take;
        score->lines.push_back(line);
    }
    return score;
}

juce::MemoryBlock stateWithNotes(const std::vector<qo::MemoryNote>& notes)
{
    auto tree = qo::song::create();
    auto memory = tree.getChildWithName(ids::Memory);
    for (const auto& note : notes) {
        juce::ValueTree n(ids::Note);
        n.setProperty(ids::key, note.key, nullptr);
        n.setProperty(ids::start, note.start, nullptr);
        n.setProperty(ids::end, note.end, nullptr);
        memory.appendChild(n, nullptr);
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), blob);
    return blob;
}

TEST(Transport, WithoutAPositionThePlayersSeeTheDefaults)
{
    Instance host;
    host.head.set(true, 9.0, 90.0, 8.0);
    host.block();
    ASSERT_TRUE(host.p.livePlayer.position.playing);

    host.head.info = juce::nullopt; // a play head that gives no position
    host.block();
    auto pos = host.p.livePlayer.position;
    EXPECT_FALSE(pos.playing);
    EXPECT_EQ(pos.ppq, 0.0);
    EXPECT_EQ(pos.bpm, 120.0);
    EXPECT_FALSE(pos.hasBarStart);
    EXPECT_EQ(pos.beatsPerBar, 4.0);
    EXPECT_FALSE(pos.looping || pos.hasLoop);
    EXPECT_EQ(host.p.hostTempo.load(), 120.0);

    host.head.set(true, 9.0, 90.0, 8.0);
    host.block();
    host.p.setPlayHead(nullptr); // no play head at all
    host.block();
    pos = host.p.livePlayer.position;
    EXPECT_FALSE(pos.playing);
    EXPECT_EQ(pos.bpm, 120.0);
    EXPECT_EQ(pos.beatsPerBar, 4.0);
}

TEST(Transport, TimeSignatureAndLoopPoints)
{
    Instance host;
    struct Case {
        int numerator, denominator;
        double beatsPerBar;
    };
    for (const auto& c : { Case { 6, 8, 3.0 }, Case { 7, 8, 3.5 }, Case { 3, 4, 3.0 }, Case { 5, 0, 4.0 } }) {
        host.head.set(true, 1.0, 120.0);
        host.head.info->setTimeSignature(juce::AudioPlayHead::TimeSignature { c.numerator, c.denominator });
        host.block();
        EXPECT_EQ(host.p.livePlayer.position.beatsPerBar, c.beatsPerBar) << c.numerator << "/" << c.denominator;
    }

    // Loop points count only while the host loops.
    host.head.set(true, 1.0, 120.0);
    host.head.info->setLoopPoints(juce::AudioPlayHead::LoopPoints { 4.0, 12.0 });
    host.head.info->setIsLooping(false);
    host.block();
    EXPECT_FALSE(host.p.livePlayer.position.looping || host.p.livePlayer.position.hasLoop);
    host.head.info->setIsLooping(true);
    host.block();
    const auto pos = host.p.livePlayer.position;
    EXPECT_TRUE(pos.looping && pos.hasLoop);
    EXPECT_EQ(pos.loopStart, 4.0);
    EXPECT_EQ(pos.loopEnd, 12.0);
}

TEST(Transport, AKeyPlaysLineKeyMinusBaseKeyFromTheNextBlockOfAChange)
{
    Instance host;
    host.p.scores.publish(handMadeScore(3));

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 38, 0.8f), 10);
    host.block(midi);
    auto playing = [&](int line) {
        for (const auto& v : host.p.livePlayer.voices)
            if (v.active && v.line == line)
                return true;
        return false;
    };
    EXPECT_TRUE(playing(2));

    // A new base key reaches the very next block, without a render.
    host.p.song.setProperty(ids::baseKey, 37, nullptr);
    juce::MidiBuffer again;
    again.addEvent(juce::MidiMessage::noteOn(1, 38, 0.8f), 0);
    host.block(again);
    EXPECT_TRUE(playing(1));
    EXPECT_EQ(host.p.renderRequests.load(), 0);
}

// A clip looping over beats 4 to 12 with a lead-in note at beats 3 to 4:
// the preview counts in from beat 3, plays the lead-in once and repeats the
// looped spans every 8 beats.
TEST(Preview, ClipEventsCountInOnceAndRepeatEveryLoop)
{
    Instance host;
    auto score = handMadeScore(3);
    score->keySpans = { { 0, 3.0, 4.0 }, { 1, 4.0, 6.0 }, { 2, 10.0, 12.0 } };
    score->loopStart = 4.0;
    score->loopEnd = 12.0;
    host.p.scores.publish(score);
    host.p.previewOn.store(true);

    struct Seen {
        double beat;
        int key;
        bool on;
        int order;
    };
    std::vector<Seen> seen;
    const int blocks = static_cast<int>(26.0 * kSpb / 512.0); // beats 3 to 29
    for (int b = 0; b < blocks; ++b) {
        host.block();
        int order = 0;
        for (const auto& e : host.p.previewKeyEvents)
            seen.push_back({ 3.0 + (b * 512.0 + e.sampleOffset) / kSpb, e.note, e.on, order++ });
        if (b == 0) {
            ASSERT_FALSE(host.p.previewKeyEvents.empty());
            EXPECT_EQ(host.p.previewKeyEvents[0].sampleOffset, 0);
            EXPECT_EQ(host.p.previewKeyEvents[0].note, 0);
            EXPECT_TRUE(host.p.previewKeyEvents[0].on);
        }
    }

    const std::vector<std::tuple<double, int, bool>> expected = {
        { 3.0, 0, true },   { 4.0, 0, false },  { 4.0, 1, true },   { 6.0, 1, false },  { 10.0, 2, true },
        { 12.0, 2, false }, { 12.0, 1, true },  { 14.0, 1, false }, { 18.0, 2, true },  { 20.0, 2, false },
        { 20.0, 1, true },  { 22.0, 1, false }, { 26.0, 2, true },  { 28.0, 2, false }, { 28.0, 1, true },
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& [beat, key, on] = expected[i];
        EXPECT_NEAR(seen[i].beat, beat, 1.5 / kSpb) << i;
        EXPECT_EQ(seen[i].key, key) << i;
        EXPECT_EQ(seen[i].on, on) << i; // at one offset the key-off comes first
    }
}

TEST(StateLoad, TheLastOfTwoLoadsReachesThePlayerAndIsPublished)
{
    Instance host;
    auto& level = *host.p.parameters.getParameter("level");
    level.setValueNotifyingHost(0.3f);
    const float before = host.p.parameters.getRawParameterValue("level")->load();

    const auto first = stateWithNotes({ { 40, 1.0, 2.0 }, { 41, 3.0, -1.0 } });
    const std::vector<qo::MemoryNote> notes = { { 36, 0.5, 4.0 }, { 37, 8.0, 9.5 }, { 38, 12.0, -1.0 } };
    const auto second = stateWithNotes(notes);
    host.p.setStateInformation(first.getData(), static_cast<int>(first.getSize()));
    host.p.setStateInformation(second.getData(), static_cast<int>(second.getSize()));
    // Neither state carries "Parameters": the level stays.
    EXPECT_EQ(host.p.parameters.getRawParameterValue("level")->load(), before);

    const int changes = host.p.livePlayer.memoryChanges;
    host.block();
    EXPECT_EQ(host.p.livePlayer.memoryChanges, changes + 4); // one for the clearing, one per note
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
    source.song.setProperty(ids::lyrics, "Longer than it says", nullptr);
    auto blob = saveState(source);
    const auto size = static_cast<juce::uint32>(blob.getSize());
    const auto stated = juce::ByteOrder::swapIfBigEndian(size + 1000u);
    std::memcpy(static_cast<char*>(blob.getData()) + 4, &stated, 4);

    PluginProcessor p;
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(p.song[ids::lyrics].toString(), "Longer than it says");
}

} // namespace

namespace {

TEST(StateLoad, ABareStateClearsThePlayersMemoryAtTheNextBlock)
{
    Instance host;
    host.p.scores.publish(handMadeScore(1));
    host.head.set(true, 0.0, 120.0);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 36, 0.8f), 0);
    host.block(midi);
    ASSERT_EQ(host.p.readMemory().size(), 1u);

    juce::MemoryBlock bare;
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("Quorvane"), bare);
    host.p.setStateInformation(bare.getData(), static_cast<int>(bare.getSize()));
    EXPECT_EQ(host.p.readMemory().size(), 1u); // the audio thread has not taken it yet
    host.head.set(true, 512 / kSpb, 120.0);
    host.block();
    EXPECT_EQ(host.p.livePlayer.memoryCount, 0);
    EXPECT_TRUE(host.p.readMemory().empty());
}

TEST(RenderRequests, AHostTempoChangeRendersOnceItHoldsStill)
{
    Instance host;
    ASSERT_TRUE(pumpUntil([&] { return host.p.scores.serial.load() >= 1; }));
    const int before = host.p.renderRequests.load();
    pump(100);
    ASSERT_EQ(host.p.renderRequests.load(), before);

    host.head.set(false, 0.0, 121.0);
    host.block();
    const double changed = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(pumpUntil([&] { return host.p.renderRequests.load() == before + 1; }, 2000));
    EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - changed, 250.0);
    ASSERT_TRUE(pumpUntil([&] { return host.p.scores.latest()->bpm == 121.0; }));
    pump(400);
    EXPECT_EQ(host.p.renderRequests.load(), before + 1);
}

TEST(RenderRequests, ANewSampleRateRendersAtTheNextTickUnlessAnEditIsFresh)
{
    Instance host;
    ASSERT_TRUE(pumpUntil([&] { return host.p.scores.serial.load() >= 1; }));
    pump(100);
    const int before = host.p.renderRequests.load();

    host.p.prepareToPlay(44100.0, 512);
    const double prepared = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(pumpUntil([&] { return host.p.renderRequests.load() == before + 1; }, 2000));
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - prepared, 250.0); // the next 50 ms tick, no debounce

    host.p.song.setProperty(ids::title, "Fresh edit", nullptr);
    const double edited = juce::Time::getMillisecondCounterHiRes();
    host.p.prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([&] { return host.p.renderRequests.load() == before + 2; }, 2000));
    EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - edited, 250.0);
    ASSERT_TRUE(pumpUntil([&] { return host.p.scores.latest()->sampleRate == 48000.0; }));
}

} // namespace
