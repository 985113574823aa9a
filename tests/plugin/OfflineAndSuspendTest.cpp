// Offline bounces play the song as it is, a save right after a load keeps
// the loaded key memory, a suspended or idle processor keeps no old scores, and
// out-of-range numbers from the song or the host still render.
#include "ProcessorFixture.h"

#include "dsp/Meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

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

// Ardour reports a ramp's start tempo all through it while its position
// follows the ramp. The bounce renders at the tempo the host reports and
// plays the held key on through the ramp, instead of asking for a render
// at every block's measured rate and waiting for each.
TEST(OfflineBounce, ARampReportedByItsStartTempoPlaysOnAtTheReportedTempo)
{
    Host host;
    host.p.setNonRealtime(true);
    auto tempoAt = [](double beat) { return beat < 2.0 ? 120.0 : std::max(100.0, 120.0 - 2.5 * (beat - 2.0)); };
    float latePeak = 0.0f;
    for (int b = 0; host.ppq < 7.5; ++b) {
        host.head.set(true, std::round(host.ppq * 1920.0) / 1920.0, 120.0, std::floor(host.ppq / 4.0) * 4.0);
        juce::MidiBuffer midi;
        if (b == 4)
            midi.addEvent(juce::MidiMessage::noteOn(1, 36, 0.8f), 0);
        host.p.processBlock(host.buffer, midi);
        if (host.ppq > 6.0)
            latePeak = std::max(latePeak, host.buffer.getMagnitude(0, 0, kBlock));
        host.ppq += kBlock * tempoAt(host.ppq) / (60.0 * kRate);
    }
    const auto* score = PluginProcessorProbe::scores(host.p).current.load();
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->bpm, 120.0) << "the bounce plays lines rendered at the tempo the host reports";
    EXPECT_EQ(host.p.getHostTempo(), 120.0);
    EXPECT_GT(latePeak, 0.01f) << "the line keyed before the ramp plays on through it";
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
// alive (8 edits: 9 scores): when the host released the processor's
// resources, when it prepared it again, and when it simply stopped calling
// the audio callback while the processor stayed prepared (an idle or frozen
// track, a paused engine). A player whose voice still sounds keeps that one
// score as well.
struct SpellCase {
    enum Before { Nothing, Release, Prepare };
    const char* name;
    Before before;      ///< what the host did after the last block
    size_t keptAfter;   ///< scores still kept once the timer has pruned
};

void PrintTo(const SpellCase& c, std::ostream* os) { *os << c.name; }

class IdleSpell : public testing::TestWithParam<SpellCase> {};

TEST_P(IdleSpell, EditsKeepOnlyTheCurrentScoreAndWhatAVoiceHolds)
{
    Host host;
    ASSERT_TRUE(pumpUntil([&] { return host.p.getLatestScore() != nullptr; }));
    for (int b = 0; b < 4; ++b)
        host.play(36);
    if (GetParam().before == SpellCase::Release)
        host.p.releaseResources();
    if (GetParam().before == SpellCase::Prepare)
        host.p.prepareToPlay(kRate, kBlock);

    auto& store = PluginProcessorProbe::scores(host.p);
    for (int edit = 0; edit < 8; ++edit) {
        const auto before = store.serial.load();
        host.p.getSong().setProperty(ids::lyrics, juce::String("Edit number ") + juce::String(edit), nullptr);
        ASSERT_TRUE(pumpUntil([&] { return store.serial.load() > before; })) << edit;
    }
    auto keptCount = [&] {
        std::lock_guard<std::mutex> guard(store.mutex);
        return store.kept.size();
    };
    pumpUntil([&] { return keptCount() <= GetParam().keptAfter; }, 5000);
    EXPECT_EQ(keptCount(), GetParam().keptAfter);
}

INSTANTIATE_TEST_SUITE_P(Suspend, IdleSpell,
                         testing::Values(SpellCase { "ResourcesReleased", SpellCase::Release, 1 },
                                         SpellCase { "PreparedAgain", SpellCase::Prepare, 1 },
                                         SpellCase { "PreparedWithASoundingVoice", SpellCase::Nothing, 2 }),
                         [](const auto& info) { return std::string(info.param.name); });

// The same spell with 300 renders, and what the host hears when it calls
// again: the voice that was sounding plays on from its score, and a new key
// plays the newest one.
TEST(Idle, ThreeHundredRendersWithoutAudioLeaveTheCurrentAndTheSoundingScore)
{
    Host host;
    ASSERT_TRUE(pumpUntil([&] { return host.p.getLatestScore() != nullptr; }));
    auto& store = PluginProcessorProbe::scores(host.p);
    auto keptCount = [&] {
        std::lock_guard<std::mutex> guard(store.mutex);
        return store.kept.size();
    };
    auto voiceOf = [&](int line) -> const qo::PlayerVoice* {
        for (const auto& v : PluginProcessorProbe::livePlayer(host.p).voices)
            if (v.active && v.line == line)
                return &v;
        return nullptr;
    };
    // While the host stands still a key sounds at once.
    auto block = [&](int key, int offset) {
        host.head.set(false, 0.0, 120.0);
        juce::MidiBuffer midi;
        if (key >= 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, key, 0.8f), offset);
        host.p.processBlock(host.buffer, midi);
    };

    auto first = handMadeScore(2);
    const qo::LineScore* sounding = first.get();
    const std::weak_ptr<qo::LineScore> watchSounding = first;
    store.publish(std::move(first));
    block(36, 0);
    EXPECT_FLOAT_EQ(host.buffer.getSample(0, 0), 0.25f);

    for (int render = 1; render <= 300; ++render) {
        store.publish(handMadeScore(2));
        if (render % 50 == 0)
            pump(60);
    }
    pumpUntil([&] { return keptCount() <= 2; }, 5000);
    EXPECT_EQ(keptCount(), 2u);
    ASSERT_FALSE(watchSounding.expired());

    block(-1, 0);
    ASSERT_NE(voiceOf(0), nullptr);
    EXPECT_EQ(voiceOf(0)->score, sounding);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_FLOAT_EQ(host.buffer.getSample(0, i), 0.25f) << i;

    // Line 1 cuts line 0, whose fade ends inside this block, and plays alone.
    block(37, 256);
    ASSERT_NE(voiceOf(1), nullptr);
    EXPECT_EQ(voiceOf(1)->score, store.current.load());
    EXPECT_EQ(voiceOf(0), nullptr);
    EXPECT_FLOAT_EQ(host.buffer.getSample(0, kBlock - 1), 0.25f);

    pumpUntil([&] { return watchSounding.expired(); }, 5000);
    EXPECT_TRUE(watchSounding.expired());
    EXPECT_EQ(keptCount(), 1u);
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
