/*
 * Drives the plug-in's processor the way a host does, block by block with a fake play head, and
 * checks what comes out for the MIDI, transport, level and bypass put in. Host owns the processor
 * and must have a published score before its lines can sound, so tests that listen for sound call
 * waitForScore first. play then moves the transport on, lets a plan add events or choose the
 * bypass for the coming block, and gathers the left channel. Many tests play the same song in two
 * fresh hosts and compare the outputs sample by sample, which works because renders are
 * deterministic. The last two tests cover offline rendering, where a block itself waits for a
 * fitting score.
 */
#include "AllocationCounter.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

// At 120 bpm a beat is 24000 samples, so a bar of four beats is 96000 samples, or 187.5 blocks of
// 512.
constexpr double kRate = 48000.0;

// Members are destroyed in reverse order, so the play head goes before the processor that points
// at it. The destructor therefore detaches it first.
struct Host {
    PluginProcessor p;
    FakePlayHead head;
    juce::AudioBuffer<float> buffer { 2, 512 };

    // The transport starts out stopped at 120 bpm. Tests that find a block in the output by
    // counting in kBlock need the default block size of 512.
    explicit Host(int blockSize = 512) : buffer(2, blockSize)
    {
        p.setPlayHead(&head);
        p.prepareToPlay(kRate, blockSize);
        head.set(false, 0.0, 120.0);
    }
    ~Host() { p.setPlayHead(nullptr); }

    // A failed assertion leaves this function but not the test that called it.
    void waitForScore()
    {
        ASSERT_TRUE(pumpUntil([&] { return p.getLatestScore() != nullptr; })) << "no score was published";
    }

    // The buffer goes in with the last block's output still in it, so a processor that added to it
    // instead of overwriting would fail the checks for silence. The MIDI is passed by reference so
    // that the caller can see it come back empty.
    void block(juce::MidiBuffer& midi)
    {
        p.processBlock(buffer, midi);
    }
    void block()
    {
        juce::MidiBuffer midi;
        block(midi);
    }
};

/// The key events of `midi`, read as the audio callback reads them.
std::vector<qo::KeyEvent> keyEventsOf(const juce::MidiBuffer& midi)
{
    // The room is reserved up front because reading must stop when it is full instead of growing
    // the vector, which would allocate in the audio callback.
    std::vector<qo::KeyEvent> events;
    events.reserve(PluginProcessor::kKeyEventCapacity);
    qo::host::collectKeyEvents(midi, events);
    return events;
}

// Seven events go in and three key events come out: pitch wheel, program change, controller 7 and
// the system exclusive message give none. The three keys come on channels 1, 3 and 2, and all of
// them are read, so the channel makes no difference.
TEST(AudioCallback, MidiBecomesKeyEventsAndNothingPassesThrough)
{
    Host host;
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 38, 0.5f), 10);
    // The cast picks the overload with an integer velocity; a plain 0 would fit the float one just
    // as well and not compile.
    midi.addEvent(juce::MidiMessage::noteOn(3, 40, static_cast<juce::uint8>(0)), 11); // velocity 0: a key-off
    midi.addEvent(juce::MidiMessage::noteOff(2, 38), 12);
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 9000), 13);
    midi.addEvent(juce::MidiMessage::programChange(1, 5), 14);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 15);
    const juce::uint8 sysex[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    midi.addEvent(juce::MidiMessage::createSysExMessage(sysex, sizeof(sysex)), 16);
    const auto events = keyEventsOf(midi);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].sampleOffset, 10);
    EXPECT_EQ(events[0].note, 38);
    EXPECT_TRUE(events[0].on);
    EXPECT_EQ(events[1].note, 40);
    EXPECT_FALSE(events[1].on);
    EXPECT_EQ(events[2].note, 38);
    EXPECT_FALSE(events[2].on);
    // keyEventsOf only read the buffer, so it is still full here, and it is the process call that
    // must empty it.
    host.block(midi);
    EXPECT_TRUE(midi.isEmpty());
}

// No key is down here, and still each of the two controllers becomes 128 key-offs, in key order
// and all at the controller's own sample offset.
TEST(AudioCallback, AllNotesOffAndAllSoundOffReleaseEveryKey)
{
    for (int controller : { 123, 120 }) {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, controller, 0), 5);
        const auto events = keyEventsOf(midi);
        ASSERT_EQ(events.size(), 128u) << controller;
        for (int key = 0; key < 128; ++key) {
            EXPECT_EQ(events[static_cast<size_t>(key)].note, key);
            EXPECT_EQ(events[static_cast<size_t>(key)].sampleOffset, 5);
            EXPECT_FALSE(events[static_cast<size_t>(key)].on);
        }
    }
}

// The 1000 note-ons leave 24 of the 1024 places. The controller at sample 1 asks for 128 key-offs
// and gets the first 24, keys 0 to 23, and the note at sample 2 finds no room. An unchanged
// capacity shows that the vector did not grow.
TEST(AudioCallback, AFullBlockOfEventsDropsTheRest)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 1000; ++i)
        midi.addEvent(juce::MidiMessage::noteOn(1, i % 128, 0.5f), 0);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 120, 0), 1);
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 2);
    const auto events = keyEventsOf(midi);
    ASSERT_EQ(events.size(), 1024u);
    EXPECT_EQ(events.back().note, 23); // the 24th key-off, then reading stops
    EXPECT_FALSE(events.back().on);
    EXPECT_EQ(events.capacity(), 1024u);
}

/// What a test does before block b: add its MIDI and say whether the host
/// has the plug-in bypassed.
using BlockPlan = std::function<bool(int b, juce::MidiBuffer& midi)>;

/// Plays `blocks` blocks from beat 0 at 120 bpm, the host playing; returns
/// the left channel.
std::vector<float> play(Host& host, int blocks, const BlockPlan& plan)
{
    std::vector<float> out;
    double ppq = 0.0;
    // A block of 512 samples at 120 bpm is 512 / 24000, about 0.0213 beats.
    const double beatsPerBlock = host.buffer.getNumSamples() / (kRate * 60.0 / 120.0);
    for (int b = 0; b < blocks; ++b) {
        // The last argument is the beat of the bar line at or before ppq, in bars of four beats:
        // beat 5.3 gives 4.
        host.head.set(true, ppq, 120.0, std::floor(ppq / 4.0) * 4.0);
        juce::MidiBuffer midi;
        // The plan runs after the play head is set and before the block is processed, so a plan
        // may change a parameter for this block or make a process call of its own at the same
        // position.
        if (plan(b, midi))
            host.p.processBlockBypassed(host.buffer, midi);
        else
            host.block(midi);
        EXPECT_TRUE(midi.isEmpty()) << "block " << b;
        for (int i = 0; i < host.buffer.getNumSamples(); ++i)
            out.push_back(host.buffer.getSample(0, i));
        ppq += beatsPerBlock;
    }
    return out;
}

// Plays key 36 (line 0) from the middle of bar one and returns the output.
std::vector<float> playFirstLine(Host& host, int blocks)
{
    // Block 4 starts at sample 2048, about beat 0.09. The key is never let go, so the line is held
    // to the end of the run.
    return play(host, blocks, [](int b, juce::MidiBuffer& midi) {
        if (b == 4)
            midi.addEvent(juce::MidiMessage::noteOn(1, 36, 0.8f), 0);
        return false;
    });
}

// A host may make a process call with events and no audio (VST3 allows it,
// and the framework hands it on as a block of no samples): a key in it
// plays as if it had come on the next block's first sample.
TEST(AudioCallback, AKeyInACallWithoutAudioPlaysFromTheNextBlock)
{
    Host sent;
    sent.waitForScore();
    const auto reference = playFirstLine(sent, 400);
    Host host;
    host.waitForScore();
    juce::AudioBuffer<float> none(2, 0);
    const auto out = play(host, 400, [&](int b, juce::MidiBuffer&) {
        // The call without audio comes just before block 4's own call, which then has no events.
        // The reference gets the same key at sample 0 of block 4, so the two outputs must match
        // exactly.
        if (b == 4) {
            juce::MidiBuffer early;
            early.addEvent(juce::MidiMessage::noteOn(1, 36, 0.8f), 0);
            host.p.processBlock(none, early);
        }
        return false;
    });
    float peak = 0.0f;
    for (float x : reference)
        peak = std::max(peak, std::abs(x));
    // Without this, two silent outputs would be equal and the test would prove nothing.
    ASSERT_GT(peak, 0.01f) << "the line sounds when its key comes with audio";
    EXPECT_EQ(out, reference);
}

/// The largest difference between neighbouring samples in [from, to).
float largestStep(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    // The first step looked at is the one from sample from - 1 into from, so a jump right on a
    // block boundary counts. Starting at 1 or later keeps x[i - 1] inside the vector when from is
    // 0.
    float step = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, x.size()); ++i)
        step = std::max(step, std::abs(x[i] - x[i - 1]));
    return step;
}

// The largest magnitude in [from, to), cut off at the end of x. An empty range gives 0, the same
// as silence.
float peakOf(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float peak = 0.0f;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        peak = std::max(peak, std::abs(x[i]));
    return peak;
}

// The parameter is set by its 0 to 1 value, so the level in dB goes through the parameter's range
// first.
void setLevel(PluginProcessor& p, float dB)
{
    auto& state = p.getParameterState();
    state.getParameter("level")->setValueNotifyingHost(state.getParameterRange("level").convertTo0to1(dB));
}

// A fresh host for each level plays the same take at the same place, so the peaks differ by the
// level alone.
TEST(AudioCallback, LevelScalesTheLiveLines)
{
    auto peakAt = [](float dB) {
        Host host;
        host.waitForScore();
        host.p.getParameterState().getParameter("level")->setValueNotifyingHost(
            host.p.getParameterState().getParameterRange("level").convertTo0to1(dB));
        const auto out = playFirstLine(host, 600);
        float peak = 0.0f;
        for (float s : out)
            peak = std::max(peak, std::abs(s));
        return peak;
    };
    const float unity = peakAt(0.0f);
    ASSERT_GT(unity, 0.01f);
    // 6 dB is a factor of 10^(6/20) = 10^0.3, about 1.995.
    EXPECT_NEAR(peakAt(6.0f) / unity, std::pow(10.0f, 0.3f), 1e-3f);
    // The bottom of the range must be true silence, not the factor of 0.001 that -60 dB works out
    // to.
    EXPECT_EQ(peakAt(-60.0f), 0.0f);
}

// Line 0 starts sounding near block 170 and, with its key held, plays on
// through block 900 with the rest of its stanza; let go at block 250, it is
// silent by block 270. Blocks are 512 samples at 48 kHz, so a fade of a few
// milliseconds ends within the block it starts in.
constexpr int kKeyOn = 4;
// The bypass covers blocks 220 to 319. It begins while the line sounds, takes in the key-off at
// block 250, and ends well after block 270, where the released line is silent.
constexpr int kBypassFrom = 220;
constexpr int kKeyOff = 250;
constexpr int kBypassTo = 320;
// Must equal Host's default block size, as it turns block numbers into positions in what play
// returns.
constexpr std::size_t kBlock = 512;

// One run of 400 blocks with the key-off and the bypass switched on or off separately. With both
// on, the key-off at block 250 reaches the processor through the bypassed call. The key memory is
// read after the last block.
std::vector<float> playKey(bool letGo, bool bypass, std::vector<qo::MemoryNote>* memory = nullptr)
{
    Host host;
    host.waitForScore();
    auto out = play(host, 400, [&](int b, juce::MidiBuffer& midi) {
        if (b == kKeyOn)
            midi.addEvent(juce::MidiMessage::noteOn(1, 36, 0.8f), 0);
        if (letGo && b == kKeyOff)
            midi.addEvent(juce::MidiMessage::noteOff(1, 36), 0);
        return bypass && b >= kBypassFrom && b < kBypassTo;
    });
    if (memory != nullptr)
        *memory = host.p.readMemory();
    return out;
}

// Three runs are compared: the key let go, the same under the bypass, and the key held. The held
// one proves that the line would still sound after the bypass if the key-off had been missed.
TEST(AudioCallback, AKeyLetGoWhileBypassedStopsItsLineAsWithoutTheBypass)
{
    std::vector<qo::MemoryNote> memory, bypassedMemory;
    const auto plain = playKey(true, false, &memory);
    const auto bypassed = playKey(true, true, &bypassedMemory);
    const auto held = playKey(false, false);

    // Sample 321 * 512 = 164352, one block after the bypass ends, which leaves block 320 for the
    // fade back in.
    const std::size_t after = (kBypassTo + 1) * kBlock;
    ASSERT_GT(peakOf(held, after, held.size()), 0.1f) << "the line would not have played on: no test";
    EXPECT_EQ(std::vector<float>(bypassed.begin(), bypassed.begin() + kBypassFrom * kBlock),
              std::vector<float>(plain.begin(), plain.begin() + kBypassFrom * kBlock));
    // Block 220 is left out because the fade-out happens in it.
    EXPECT_EQ(peakOf(bypassed, (kBypassFrom + 1) * kBlock, kBypassTo * kBlock), 0.0f) << "sound while bypassed";
    EXPECT_EQ(std::vector<float>(bypassed.begin() + after, bypassed.end()),
              std::vector<float>(plain.begin() + after, plain.end()));

    // The key memory heard the key-off too.
    ASSERT_EQ(bypassedMemory.size(), 1u);
    ASSERT_EQ(memory.size(), 1u);
    EXPECT_EQ(bypassedMemory[0].key, 36);
    EXPECT_EQ(bypassedMemory[0].start, memory[0].start);
    EXPECT_EQ(bypassedMemory[0].end, memory[0].end);
    EXPECT_GT(bypassedMemory[0].end, bypassedMemory[0].start);
}

TEST(AudioCallback, TheBypassSwitchFadesInsteadOfCutting)
{
    const auto held = playKey(false, false);
    const auto bypassed = playKey(false, true);

    for (const int at : { kBypassFrom, kBypassTo }) {
        // Three blocks around the switch: the one before it, the one it falls in and the one
        // after. For block 220 that is samples 112128 up to 113664.
        const std::size_t from = (at - 1) * kBlock, to = (at + 2) * kBlock;
        ASSERT_GT(peakOf(held, at * kBlock, (at + 1) * kBlock), 0.1f) << "the line is silent at the switch: no test";
        // The fade adds at most a few thousandths to the take's own steps.
        EXPECT_LE(largestStep(bypassed, from, to), largestStep(held, from, to) + 0.01f) << "switch at block " << at;
        // A fade only scales the line down, so no sample may be louder than in the held run. The
        // 1e-6 allows for rounding.
        for (std::size_t i = from; i < to; ++i)
            ASSERT_LE(std::abs(bypassed[i]), std::abs(held[i]) + 1e-6f) << "sample " << i;
    }
    EXPECT_EQ(peakOf(bypassed, (kBypassFrom + 1) * kBlock, kBypassTo * kBlock), 0.0f);
    // The held line comes back where it is by then, as if never bypassed.
    EXPECT_EQ(std::vector<float>(bypassed.begin() + (kBypassTo + 1) * kBlock, bypassed.end()),
              std::vector<float>(held.begin() + (kBypassTo + 1) * kBlock, held.end()));
}

TEST(AudioCallback, LevelAutomationRampsInsteadOfStepping)
{
    // The level jumping between its extremes at every block, against the
    // loudest constant level: no sample step may be larger than that level's
    // own step there, but for the little the ramp itself adds.
    auto playAt = [](const std::function<float(int)>& levelAt) {
        Host host;
        host.waitForScore();
        return play(host, 400, [&](int b, juce::MidiBuffer& midi) {
            // Set before the block is processed, so the new level is the target for this very
            // block.
            setLevel(host.p, levelAt(b));
            if (b == kKeyOn)
                midi.addEvent(juce::MidiMessage::noteOn(1, 36, 0.8f), 0);
            return false;
        });
    };
    const auto loudest = playAt([](int) { return 6.0f; });
    const auto alternating = playAt([](int b) { return b % 2 == 0 ? -60.0f : 6.0f; });
    ASSERT_GT(peakOf(alternating, 0, alternating.size()), 0.1f);
    // Both runs play the same take from the same block, so equal indices are the same moment of
    // the line. A level that stepped would show up as a jump about as large as the sample itself.
    for (std::size_t i = 1; i < alternating.size(); ++i)
        ASSERT_LE(std::abs(alternating[i] - alternating[i - 1]), std::abs(loudest[i] - loudest[i - 1]) + 0.01f)
            << "sample " << i << ", " << (i % kBlock == 0 ? "a block boundary" : "inside a block");
}

TEST(AudioCallback, PreviewPlaysTheSongWhileTheHostStandsStill)
{
    // The play head stays stopped and no key is sent, so what sounds in these 400 blocks, about
    // 4.3 seconds, comes from the preview.
    Host host;
    host.waitForScore();
    host.p.setPreviewOn(true);
    float peak = 0.0f;
    for (int b = 0; b < 400; ++b) {
        host.block();
        peak = std::max(peak, host.buffer.getMagnitude(0, 0, host.buffer.getNumSamples()));
    }
    EXPECT_GT(peak, 0.01f);

    // The host starting to play switches the preview off in that block.
    host.head.set(true, 0.0, 120.0);
    host.block();
    EXPECT_FALSE(host.p.isPreviewOn());
}

// Guards NoAllocationInRealTime, which would pass for nothing if the counter stayed at zero.
TEST(AudioCallback, TheAllocationCounterCounts)
{
    const auto n = allocationsDuring([] {
        // 100 characters do not fit inside the string object, so it has to allocate. The empty asm
        // statement uses its data, which keeps the compiler from dropping the string and its
        // allocation.
        std::string s(100, 'x');
        asm volatile("" : : "r"(s.data()) : "memory");
    });
    EXPECT_GE(n, 1u);
}

TEST(AudioCallback, NoAllocationInRealTime)
{
    for (int blockSize : { 64, 512 }) {
        Host host(blockSize);
        host.waitForScore();
        host.p.setPreviewOn(true);
        double ppq = 0.0;
        // At 64 samples a block, the 2000 playing blocks make 128000 samples or 5.3 beats, enough
        // to pass the bar line at beat 4 where a line can start.
        const double beatsPerBlock = blockSize / (kRate * 60.0 / 120.0);
        std::size_t allocations = 0;
        float livePeak = 0.0f;
        for (int b = 0; b < 3000; ++b) {
            juce::MidiBuffer midi;
            // Keys 36 to 39 take turns, a new one every 40 blocks at a changing offset. Each is
            // let go 30 blocks later: block 40 presses key 37 and block 70 releases it.
            if (b % 40 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 36 + (b / 40) % 4, 0.8f), b % blockSize);
            if (b % 40 == 30)
                midi.addEvent(juce::MidiMessage::noteOff(1, 36 + (b / 40) % 4), 0);
            // Block 2000 also presses key 38, at offset 16 or 464 depending on the block size, so
            // this release at offset 3 comes before the new key.
            if (b == 2000)
                midi.addEvent(juce::MidiMessage::allNotesOff(1), 3);
            // Stand still for a while (preview and drums), then play.
            const bool playing = b >= 1000;
            host.head.set(playing, ppq, 120.0, std::floor(ppq / 4.0) * 4.0);
            // Just the process call is counted; filling the MIDI buffer above may allocate.
            allocations += allocationsDuring([&] { host.block(midi); });
            if (playing) {
                ppq += beatsPerBlock;
                // Measured while the host plays, so the preview heard during the standstill does
                // not count.
                livePeak = std::max(livePeak, host.buffer.getMagnitude(0, 0, blockSize));
            }
        }
        EXPECT_EQ(allocations, 0u) << "block size " << blockSize;
        EXPECT_GT(livePeak, 0.01f) << "the lines never sounded";
    }
}

TEST(AudioCallback, MemoryOfPlayedKeysIsSavedAndRestored)
{
    Host host;
    host.waitForScore();
    // 20 blocks end long before the line sounds, so the memory must hold the key from the moment
    // it is pressed.
    playFirstLine(host, 20);
    const auto memory = host.p.readMemory();
    ASSERT_EQ(memory.size(), 1u);
    EXPECT_EQ(memory[0].key, 36);

    const auto blob = saveState(host.p);
    Host other;
    other.p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    ASSERT_EQ(other.p.readMemory().size(), 1u); // waiting for the next block, and already the memory
    other.block();
    const auto restored = other.p.readMemory();
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].key, 36);
    EXPECT_EQ(restored[0].start, memory[0].start);
}

TEST(AudioCallback, AStateWithTooManyNotesKeepsTheNewest)
{
    juce::ValueTree state = qo::song::create();
    auto memory = state.getChildWithName(ids::Memory);
    for (int i = 0; i < 600; ++i) {
        juce::ValueTree n(ids::Note);
        // The starts rise from 0 to 599, so the newest 512 notes are those from 600 - 512 = 88 on.
        n.setProperty(ids::key, i % 128, nullptr);
        n.setProperty(ids::start, static_cast<double>(i), nullptr);
        n.setProperty(ids::end, static_cast<double>(i) + 0.5, nullptr);
        memory.appendChild(n, nullptr);
    }
    juce::MemoryBlock blob;
    Host host;
    // Wraps the XML in the binary form that setStateInformation reads.
    host.p.copyXmlToBinary(*state.createXml(), blob);
    host.p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    host.block();
    const auto restored = host.p.readMemory();
    ASSERT_EQ(restored.size(), 512u);
    EXPECT_EQ(restored.front().start, 88.0);
    EXPECT_EQ(restored.back().start, 599.0);
}

} // namespace

namespace {

TEST(AudioCallback, OfflineBlocksWaitForAScoreAtTheHostsTempo)
{
    Host host;
    host.waitForScore();
    // The score at hand is for 120 bpm, so one for 90 can only come from the block below.
    ASSERT_EQ(PluginProcessorProbe::scores(host.p).current.load()->bpm, 120.0);
    host.p.setNonRealtime(true);
    host.head.set(true, 0.0, 90.0);
    host.block(); // no message loop in between: the block itself re-renders
    ASSERT_NE(PluginProcessorProbe::scores(host.p).current.load(), nullptr);
    EXPECT_EQ(PluginProcessorProbe::scores(host.p).current.load()->bpm, 90.0);
}

TEST(AudioCallback, OfflineBlocksWaitForAScoreAtTheHostsSampleRate)
{
    Host host;
    host.waitForScore();
    host.p.setNonRealtime(true);
    // The first score was rendered for 48000 Hz, so after this change it no longer fits, and the
    // next offline block has to wait for a new one.
    host.p.prepareToPlay(44100.0, 512);
    host.block();
    ASSERT_NE(PluginProcessorProbe::scores(host.p).current.load(), nullptr);
    EXPECT_EQ(PluginProcessorProbe::scores(host.p).current.load()->sampleRate, 44100.0);
}

} // namespace

