/*
 * Exercises a processor from the host's side: the answers it reports, the state blobs it saves and
 * loads, and when song edits lead to a render. The state tests edit the song tree, save it through
 * saveState and load the bytes into the same or another instance. The render tests first call
 * prepareToPlay, then run the message loop with pump or pumpUntil, because the timer that sends
 * requests ticks only there. They wait for the first request before editing, so that a later count
 * of 2 can only come from the edit or load under test.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

// The latency is 0.15 s of samples, rounded to the nearest whole one: 48000 gives exactly 7200,
// 22050 gives 3307.5 and so 3308, and 11025 gives 1653.75 and so 1654.
TEST(Processor, LatencyFollowsTheSampleRateAndIsReportedOnlyOnChange)
{
    PluginProcessor p;
    ChangeCounter counter;
    p.addListener(&counter);
    for (const auto& [rate, latency] : std::vector<std::pair<double, int>> {
             { 44100.0, 6615 }, { 48000.0, 7200 }, { 22050.0, 3308 }, { 11025.0, 1654 } }) {
        p.prepareToPlay(rate, 512);
        EXPECT_EQ(p.getLatencySamples(), latency) << rate;
    }
    const int before = counter.latencyChanges;
    // Same rate, other block size: the latency depends on the rate alone, so the listener must
    // hear nothing new.
    p.prepareToPlay(11025.0, 256);
    EXPECT_EQ(counter.latencyChanges, before);
    p.removeListener(&counter);
}

// These values are a contract with hosts and saved sessions: the parameter is looked up by its id
// "level", and its range decides what a stored normalised value means in dB.
TEST(Processor, HostFacingAnswers)
{
    PluginProcessor p;
    EXPECT_EQ(p.getName(), "Quorvane");
    EXPECT_EQ(p.getTailLengthSeconds(), 4.0);
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getProgramName(3), "Default");

    auto* level = dynamic_cast<juce::AudioParameterFloat*>(p.getParameterState().getParameter("level"));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->range.start, -60.0f);
    EXPECT_EQ(level->range.end, 6.0f);
    EXPECT_EQ(level->get(), 0.0f);
    EXPECT_EQ(level->getLabel(), "dB");
    EXPECT_EQ(level->getName(64), "Level");

    // The layout has no input bus, only one output, first with six channels and then replaced in
    // place by mono.
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add(juce::AudioChannelSet::create5point1());
    EXPECT_FALSE(p.checkBusesLayoutSupported(layout));
    layout.outputBuses.set(0, juce::AudioChannelSet::mono());
    EXPECT_TRUE(p.checkBusesLayoutSupported(layout));
}

// Comparing the raw pointers proves that both instances hold the same lyrics object rather than
// equal copies, while a title set in one tree leaves the other at its default.
TEST(Processor, InstancesShareThePronouncerButNotTheSong)
{
    PluginProcessor a, b;
    EXPECT_EQ(PluginProcessorProbe::lyrics(a).get(), PluginProcessorProbe::lyrics(b).get());
    a.getSong().setProperty(ids::title, "Other", nullptr);
    EXPECT_EQ(b.getSong()[ids::title].toString(), "Quorvane");
}

// Pins the saved format byte for byte where it matters, since sessions already on disk depend on
// it: a four-byte magic, a little-endian text length, the XML, then one zero byte.
TEST(Processor, FreshStateIsTheWrappedSongXml)
{
    PluginProcessor p;
    const auto block = saveState(p);
    ASSERT_GE(block.getSize(), 9u);
    const auto* bytes = static_cast<const char*>(block.getData());
    EXPECT_EQ(std::string(bytes, 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    // The 9 is the 8 header bytes plus the closing zero, which the stored length does not count.
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const std::string xml(bytes + 8, length);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The line breaks of the lyrics appear as character references, which is why the whole
    // document can stay on one line.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Quorvane version=\"1\" title=\"Quorvane\" "
                        "lyrics=\"I am the voice of the machine&#10;Every word right on the beat&#10;Turn the dial, "
                        "push the key&#10;Quorvane, talk to me\" flow=\"",
                        0),
              0u)
        << xml;
    EXPECT_EQ(xml.find('\n'), std::string::npos);
    const auto memory = xml.find("<Memory/>");
    const auto lines = xml.find("<Lines>");
    const auto params = xml.find("<Parameters><PARAM id=\"level\" value=\"0.0\"/></Parameters>");
    ASSERT_NE(memory, std::string::npos);
    ASSERT_NE(lines, std::string::npos);
    ASSERT_NE(params, std::string::npos) << xml;
    EXPECT_LT(memory, lines);
    EXPECT_LT(lines, params);
}

// Covers the three places a setting can live: a root property, a line's own record and a
// parameter. Line index 1 is the second lyric line, so the lyrics must be set before its record is
// written.
TEST(Processor, StateRoundTripsBetweenInstances)
{
    PluginProcessor a;
    a.getSong().setProperty(ids::lyrics, "One line\nTwo line", nullptr);
    auto record = qo::song::readLine(a.getSong(), 1);
    record.bars = 2;
    record.stutters = { { 0, 4 } };
    qo::song::writeLine(a.getSong(), 1, record);
    a.getParameterState().getParameter("level")->setValueNotifyingHost(0.5f);
    const auto block = saveState(a);

    PluginProcessor b;
    b.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(b.getSong()[ids::lyrics].toString(), "One line\nTwo line");
    EXPECT_EQ(qo::song::readLine(b.getSong(), 1), record);
    EXPECT_EQ(b.getParameterState().getRawParameterValue("level")->load(), a.getParameterState().getRawParameterValue("level")->load());
    // Without this the equality above would also hold if neither instance had moved from the
    // default of 0 dB.
    EXPECT_NE(b.getParameterState().getRawParameterValue("level")->load(), 0.0f);
    EXPECT_EQ(saveState(b), block);
}

// Each blob breaks one condition for loading, and the complete saved state must stay the same
// after each, not just the lyrics.
TEST(Processor, BlobsItDoesNotAcceptChangeNothing)
{
    PluginProcessor p;
    const auto before = saveState(p);
    const auto* good = static_cast<const char*>(before.getData());

    auto attempt = [&](juce::MemoryBlock blob) {
        p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        EXPECT_EQ(saveState(p), before);
    };
    // Eight bytes hold the magic and the length but no text at all.
    attempt(juce::MemoryBlock(good, 8));
    juce::MemoryBlock otherMagic(good, before.getSize());
    static_cast<char*>(otherMagic.getData())[0] = 'X';
    attempt(otherMagic);
    juce::MemoryBlock zeroLength(good, before.getSize());
    juce::ByteOrder::littleEndianInt(static_cast<char*>(zeroLength.getData()) + 4);
    std::memset(static_cast<char*>(zeroLength.getData()) + 4, 0, 4);
    attempt(zeroLength);
    juce::MemoryBlock otherTag;
    p.copyXmlToBinary(juce::XmlElement("Song"), otherTag);
    attempt(otherTag);
}

TEST(Processor, TheRootTagMustBeQuorvaneExactly)
{
    PluginProcessor p;
    p.getSong().setProperty(ids::lyrics, "The song before", nullptr);
    // The exact tag comes last on purpose: until then the lyrics must still be the ones set above,
    // so a wrong tag that loaded would show at once.
    for (const char* tag : { "quorvane", "QUORVANE", "QuorVane", "Quorvane" }) {
        juce::XmlElement root(tag);
        root.setAttribute("lyrics", juce::String("Loaded from ") + tag);
        juce::MemoryBlock blob;
        p.copyXmlToBinary(root, blob);
        p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        const bool exact = juce::String(tag) == "Quorvane";
        EXPECT_EQ(p.getSong()[ids::lyrics].toString(), exact ? "Loaded from Quorvane" : "The song before") << tag;
    }
}

// Attributes absent from the blob take the fresh song's defaults instead of keeping the live
// values: the edited lyrics give way to the demo's four lines, with four line records and an empty
// key memory.
TEST(Processor, BareStateLoadsAsAFreshSong)
{
    PluginProcessor p;
    p.getSong().setProperty(ids::lyrics, "Something else", nullptr);
    juce::MemoryBlock blob;
    p.copyXmlToBinary(juce::XmlElement("Quorvane"), blob);
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(p.getSong()[ids::lyrics].toString(), juce::String(qo::song::kDemoLyrics));
    EXPECT_EQ(p.getSong().getChildWithName(ids::Lines).getNumChildren(), 4);
    EXPECT_EQ(p.getSong().getChildWithName(ids::Memory).getNumChildren(), 0);
}

// The seed is fixed, so a failing round can be repeated. The 300 rounds split evenly into three
// kinds of blob, and the same processor takes them all, so each load starts from whatever the last
// one left.
TEST(Processor, StateFuzzNeverCrashesAndOnlyValidBlobsChangeTheSong)
{
    PluginProcessor source;
    source.getSong().setProperty(ids::lyrics, "Fuzz me\nTwice", nullptr);
    const auto real = saveState(source);

    PluginProcessor p;
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        // Taken anew each round because a bit-flipped blob may still parse and rightly change the
        // song.
        const auto before = saveState(p);
        juce::MemoryBlock blob;
        switch (round % 3) {
        case 0: { // random bytes, sometimes with the right magic
            blob.setSize(rng() % 200);
            for (size_t i = 0; i < blob.getSize(); ++i)
                static_cast<char*>(blob.getData())[i] = static_cast<char>(rng());
            if (blob.getSize() >= 8 && (rng() & 1))
                std::memcpy(blob.getData(), "VC2!", 4);
            break;
        }
        case 1: // truncated real state
            blob = juce::MemoryBlock(real.getData(), rng() % real.getSize());
            break;
        default: { // bit-flipped real state
            blob = real;
            for (int flips = 0; flips < 4; ++flips)
                static_cast<char*>(blob.getData())[rng() % blob.getSize()] ^= static_cast<char>(1 << (rng() % 8));
        }
        }
        p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        // Whatever was loaded, the song is a complete song afterwards.
        EXPECT_TRUE(p.getSong().hasProperty(ids::lyrics));
        // One line record per lyric line must hold even when the loaded lyrics and records came
        // from damaged text.
        EXPECT_EQ(p.getSong().getChildWithName(ids::Lines).getNumChildren(),
                  static_cast<int>(qo::song::lyricLines(p.getSong()).size()));
        // Blobs that are not a wrapped "Quorvane" document leave it alone.
        if (round % 3 == 0 && (blob.getSize() < 8 || std::memcmp(blob.getData(), "VC2!", 4) != 0))
            EXPECT_EQ(saveState(p), before);
    }
}

// Each wait of 400 ms outlasts the 250 ms typing pause, so a request that was merely delayed would
// be counted too.
TEST(Processor, NothingRendersBeforePrepare)
{
    PluginProcessor p;
    pump(400);
    p.getSong().setProperty(ids::lyrics, "A new line", nullptr);
    pump(400);
    EXPECT_EQ(p.getRenderRequestCount(), 0);
    EXPECT_EQ(p.getLatestScore(), nullptr);
}

TEST(Processor, FirstTickAfterPrepareRendersTheDemoSong)
{
    PluginProcessor p;
    p.prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([&] { return p.getLatestScore() != nullptr; }));
    const auto score = p.getLatestScore();
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->lines.size(), 4u);
    EXPECT_EQ(score->sampleRate, 48000.0);
    EXPECT_EQ(p.getRenderRequestCount(), 1);
}

// Ten edits come about 100 ms apart. Each restarts the 250 ms pause, so the count stays at 1 for
// the whole second of typing and rises once after the last edit.
TEST(Processor, ABurstOfEditsGivesOneRequestAfterItSettles)
{
    PluginProcessor p;
    p.prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([&] { return p.getRenderRequestCount() == 1; }));

    juce::String text = "Typing";
    double lastKey = 0.0;
    for (int i = 0; i < 10; ++i) {
        text << "x";
        p.getSong().setProperty(ids::lyrics, text, nullptr);
        lastKey = juce::Time::getMillisecondCounterHiRes();
        pump(100);
        EXPECT_EQ(p.getRenderRequestCount(), 1) << "request during the burst, at key " << i;
    }
    ASSERT_TRUE(pumpUntil([&] { return p.getRenderRequestCount() == 2; }, 2000));
    const double after = juce::Time::getMillisecondCounterHiRes() - lastKey;
    EXPECT_GE(after, 250.0);
    EXPECT_LT(after, 400.0); // the 50 ms timer sends it 250 to 300 ms after, plus scheduling slack
    // Waits past another full pause to catch a second request for the same burst.
    pump(400);
    EXPECT_EQ(p.getRenderRequestCount(), 2);
}

TEST(Processor, SettingsThatAreNotTheSongRenderNothing)
{
    PluginProcessor p;
    p.prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([&] { return p.getRenderRequestCount() == 1; }));
    p.getSong().setProperty(ids::baseKey, 48, nullptr);
    p.getSong().setProperty(ids::editorWidth, 1200, nullptr);
    p.getSong().setProperty(ids::follow, false, nullptr);
    p.getSong().setProperty(ids::draggedClip, "clip", nullptr);
    pump(500);
    EXPECT_EQ(p.getRenderRequestCount(), 1);
    // The base key still reaches the processor's own atomic copy, so the edit was taken in
    // although nothing rendered.
    EXPECT_EQ(PluginProcessorProbe::baseKey(p), 48);

    // A line's own setting renders like a song setting.
    auto record = qo::song::readLine(p.getSong(), 0);
    record.notes = { { 0, 2 } };
    qo::song::writeLine(p.getSong(), 0, record);
    ASSERT_TRUE(pumpUntil([&] { return p.getRenderRequestCount() == 2; }, 2000));
}

TEST(Processor, LoadingAStateAlwaysRenders)
{
    PluginProcessor p;
    p.prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([&] { return p.getRenderRequestCount() == 1; }));

    // Same root properties, different per-line settings: still a new render.
    PluginProcessor other;
    auto record = qo::song::readLine(other.getSong(), 2);
    record.bars = 3;
    qo::song::writeLine(other.getSong(), 2, record);
    const auto blob = saveState(other);
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(qo::song::readLine(p.getSong(), 2).bars, 3);
    ASSERT_TRUE(pumpUntil([&] { return p.getRenderRequestCount() == 2; }, 2000));
}

// Zero, negative, NaN and infinite tempos must each leave the 120 bpm fallback in place. The
// message loop runs only after all four blocks, so the score then shows the tempo left by the last
// one.
TEST(Processor, AnUnusableHostTempoNeverReachesARequest)
{
    PluginProcessor p;
    FakePlayHead head;
    p.setPlayHead(&head);
    p.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    for (double bpm : { 0.0, -90.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }) {
        head.set(true, 0.0, bpm);
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        EXPECT_EQ(p.getHostTempo(), 120.0) << bpm;
    }
    ASSERT_TRUE(pumpUntil([&] { return p.getLatestScore() != nullptr; }));
    EXPECT_EQ(p.getLatestScore()->bpm, 120.0);
    // The play head is declared after the processor and so is destroyed before it; detaching it
    // keeps the processor from holding a dangling pointer.
    p.setPlayHead(nullptr);
}

// Fifty loads and saves run on a second thread while this one, the message thread, keeps the timer
// ticking, so both sides reach for the song at the same time.
TEST(Processor, StateCallsFromAnotherThreadWhileTheTimerRuns)
{
    PluginProcessor p;
    p.prepareToPlay(48000.0, 512);
    PluginProcessor other;
    other.getSong().setProperty(ids::lyrics, "From another thread", nullptr);
    const auto blob = saveState(other);

    std::atomic<bool> done { false };
    std::thread host([&] {
        for (int i = 0; i < 50; ++i) {
            p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
            juce::MemoryBlock out;
            p.getStateInformation(out);
        }
        done = true;
    });
    // Pumping here instead of joining straight away is what lets the ticks overlap the calls; a
    // bare join would block the message loop.
    pumpUntil([&] { return done.load(); }, 60000);
    host.join();
    // The live tree takes the song on the message thread, at a timer tick.
    EXPECT_TRUE(pumpUntil([&] { return p.getSong()[ids::lyrics].toString() == "From another thread"; }));
}

} // namespace
