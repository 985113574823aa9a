#include "plugin/PluginProcessor.h"

#include "BinaryData.h"
#include "editor/PluginEditor.h"
#include "phones/Lexicon.h"
#include "phones/Lyrics.h"
#include "plugin/HostInput.h"
#include "plugin/ModulePath.h"
#include "plugin/SongTree.h"
#include "plugin/StateTree.h"
#include "plugin/export/WavLoop.h"
#include "dsp/Meter.h"
#include "render/plan/Flows.h"
#include "voices/EspeakEngine.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

namespace {

namespace ids = qo::song::ids;

// The eSpeak NG data folder: "Resources/espeak-ng-data", two levels above
// the file this code was loaded from (the plug-in binary, not the host).
juce::File loadedBinary()
{
    // The system's own answer, checked: a failed lookup gives no path (the
    // framework's lookup reads the loader's answer regardless).
    const auto name = qo::platform::ownModulePath();
    if (name.empty())
        return {};
    return juce::File::getCurrentWorkingDirectory().getChildFile(
        juce::String::fromUTF8(name.data(), static_cast<int>(name.size())));
}

juce::File espeakDataFolder()
{
    const auto self = loadedBinary();
    return self.getParentDirectory().getParentDirectory().getChildFile("Resources").getChildFile("espeak-ng-data");
}

// Level automation and the bypass switch are ramped over this long: short
// enough to follow a host's automation, long enough not to click.
constexpr double kGainRampSeconds = 0.005;

// The longest text a double is written as in a state: twenty decimal places
// after a sign and "0." ("-0.00001234567890123457"); one in scientific
// form is shorter.
constexpr double kLongestNumber = -1.2345678901234567e-5;

// The element of the parameter store's tree that the level is written
// into: the store ties its parameter to each child whose "id" is "level",
// of whatever type, and keeps the last; with none it appends a "PARAM" of
// its own. Invalid when there is none.
juce::ValueTree levelElement(const juce::ValueTree& parameters)
{
    const juce::Identifier id("id");
    for (int i = parameters.getNumChildren(); --i >= 0;)
        if (parameters.getChild(i)[id].toString() == "level")
            return parameters.getChild(i);
    return {};
}

// Whether a loaded song saves to a state that loads again, not only as it
// is now but after whatever the host does before it saves: a memory of
// played keys as full as it gets, every note of it in its longest text, and
// the level written where the store will write it, once, in the longer of
// its loaded text (kept until the level moves) and its longest text.
// `song` is the song as it will be copied in, its "Memory" empty;
// `parameters` the store's tree as the save will find it. Both are given
// back as they came.
bool savesAgain(juce::ValueTree& song, juce::ValueTree parameters)
{
    auto memory = song.getChildWithName(ids::Memory);
    if (memory.isValid()) {
        for (int i = 0; i < PluginProcessor::kMemorySize; ++i) {
            juce::ValueTree note(ids::Note);
            note.setProperty(ids::key, std::numeric_limits<int>::min(), nullptr);
            note.setProperty(ids::start, kLongestNumber, nullptr);
            note.setProperty(ids::end, kLongestNumber, nullptr);
            memory.appendChild(note, nullptr);
        }
    }
    auto level = levelElement(parameters);
    const bool created = !level.isValid();
    if (created) {
        // The names the parameter store gives the element of a parameter.
        level = juce::ValueTree("PARAM");
        level.setProperty("id", "level", nullptr);
        parameters.appendChild(level, nullptr);
    }
    const juce::Identifier value("value");
    const juce::var loaded = level[value];
    const bool hadValue = level.hasProperty(value);
    const juce::var longest(kLongestNumber);
    if (!hadValue
        || qo::state::writtenLength(loaded.toString()) < qo::state::writtenLength(longest.toString()))
        level.setProperty(value, longest, nullptr);
    song.appendChild(parameters, nullptr);

    const bool fits = qo::state::readableState(qo::state::measureState(song));

    song.removeChild(parameters, nullptr);
    if (created)
        parameters.removeChild(level, nullptr);
    else if (hadValue)
        level.setProperty(value, loaded, nullptr);
    else
        level.removeProperty(value, nullptr);
    if (memory.isValid())
        memory.removeAllChildren(nullptr);
    return fits;
}

// The level a new instance starts at, and the one a loaded level that is
// not a finite number loads as.
constexpr float kDefaultLevel = 0.0f;

// Mends a loaded store whose level reads as no finite number: "nan", "inf",
// "-Infinity" or "1e999" in whatever case and with whatever blanks or sign
// the framework's reading of a number takes, or a number past the largest
// float. The store reads the text as a float and tells the host of it: a
// NaN passes the range unclamped, so the host would read NaN and the output
// stay muted until the level moved, and an infinity goes to an end of the
// range. Such a level loads as the default. The store reads every child
// whose "id" is "level", of whatever type and in order, so each one is
// mended, and the host never hears of a level that is not a number.
void mendLevels(juce::ValueTree& parameters)
{
    const juce::Identifier id("id");
    const juce::Identifier value("value");
    for (auto child : parameters)
        if (child[id].toString() == "level" && !std::isfinite(static_cast<float>(child[value])))
            child.setProperty(value, kDefaultLevel, nullptr);
}

// The largest beat a remembered key keeps. The framework writes a number
// this large in fifteen digits, which past it may round beyond the largest
// double and read back as infinity.
constexpr double kLargestBeat = 1.0e308;

// A note of a loaded key memory, or nothing for one that no played key can
// have left: a key that is not a MIDI key, or a beat that is not a finite
// number the save writes back as one (the framework's number writer casts
// a NaN to an integer). A missing attribute reads as 0. The key is read
// saturated, so that a text past the range of an int, which the
// framework's own reading wraps, is no key rather than some other key.
std::optional<qo::MemoryNote> loadedNote(const juce::ValueTree& note)
{
    const int key = qo::song::readInt(note[ids::key].toString());
    const double start = note[ids::start];
    const double end = note[ids::end];
    const auto isBeat = [](double beat) { return std::isfinite(beat) && std::abs(beat) <= kLargestBeat; };
    if (key < 0 || key >= qo::LinePlayer::kKeys || !isBeat(start) || !isBeat(end))
        return {};
    return qo::MemoryNote { key, start, end };
}

} // namespace

std::shared_ptr<const qo::Lyrics> PluginProcessor::sharedLyrics()
{
    static const std::shared_ptr<const qo::Lyrics> shared = [] {
        const auto* begin = reinterpret_cast<const std::uint8_t*>(QorvaneData::cmudict_bin);
        std::vector<std::uint8_t> bytes(begin, begin + QorvaneData::cmudict_binSize);
        auto lexicon = std::make_shared<const qo::Lexicon>(std::move(bytes));
        return std::shared_ptr<const qo::Lyrics>(std::make_shared<const qo::Lyrics>(std::move(lexicon)));
    }();
    return shared;
}

juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    juce::NormalisableRange<float> range(-60.0f, 6.0f, 0.1f, 2.0f);
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID { "level", 1 }, "Level", range, kDefaultLevel,
        juce::AudioParameterFloatAttributes().withLabel("dB")));
    return layout;
}

PluginProcessor::PluginProcessor()
    : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "Parameters", createParameterLayout()),
      lyrics(sharedLyrics()),
      song(qo::song::create()),
      worker(lyrics, &scores)
{
    positionsAtOutput = qo::host::labelsPositionsAtOutput(juce::PluginHostType().type);
    qo::EspeakEngine::setDataPath(espeakDataFolder().getFullPathName().toStdString());
    level = parameters.getRawParameterValue("level");
    keyEvents.reserve(kKeyEventCapacity);
    baseKey.store(qo::song::baseKeyOf(song));
    song.addListener(this);
    startTimer(50);
}

PluginProcessor::~PluginProcessor()
{
    stopTimer();
    song.removeListener(this);
}

const juce::String PluginProcessor::getName() const { return "Quorvane"; }

void PluginProcessor::prepareToPlay(double newSampleRate, int)
{
    if (!std::isfinite(newSampleRate) || newSampleRate <= 0.0)
        return;
    // Lines start on the bar line after their key, so the host is told of a
    // fixed look-ahead of 0.15 s and the players start that much early.
    const int latency = static_cast<int>(std::lround(0.15 * newSampleRate));
    if (latency != getLatencySamples())
        setLatencySamples(latency);
    livePlayer.prepare(newSampleRate, latency);
    preview.prepare(newSampleRate, latency);
    // The players' voices are gone, so their readers hold nothing either
    // until the first block: a host may prepare and then not call for long.
    liveReader.release();
    previewReader.release();
    hostClock.prepare(newSampleRate, latency, positionsAtOutput);
    levelGain.reset(newSampleRate, kGainRampSeconds);
    levelGain.setCurrentAndTargetValue(qo::levelGain(level != nullptr ? level->load() : 0.0f));
    bypassGain.reset(newSampleRate, kGainRampSeconds);
    sampleRate.store(newSampleRate);
}

void PluginProcessor::releaseResources()
{
    // No block runs until the next prepare: the players let go of their
    // voices and both readers of the store hold nothing, so the timer can
    // drop every score but the current one while the host is suspended.
    livePlayer.silence();
    preview.player().silence();
    liveReader.release();
    previewReader.release();
}

bool PluginProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

double PluginProcessor::getTailLengthSeconds() const { return 4.0; }
bool PluginProcessor::acceptsMidi() const { return true; }
bool PluginProcessor::producesMidi() const { return false; }
bool PluginProcessor::supportsMPE() const { return false; }
bool PluginProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return new PluginEditor(*this);
}

bool PluginProcessor::hasEditor() const { return true; }

int PluginProcessor::getNumPrograms() { return 1; }
int PluginProcessor::getCurrentProgram() { return 0; }
void PluginProcessor::setCurrentProgram(int) {}
const juce::String PluginProcessor::getProgramName(int) { return "Default"; }
void PluginProcessor::changeProgramName(int, const juce::String&) {}

//==============================================================================
// Change tracking and render requests

void PluginProcessor::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == song && property == ids::lyrics)
        qo::song::syncLines(song);
    if (property == ids::baseKey) {
        baseKey.store(qo::song::baseKeyOf(song));
        return;
    }
    if (property == ids::editorWidth || property == ids::follow || property == ids::draggedClip)
        return;
    lastChangeMs.store(juce::Time::getMillisecondCounterHiRes());
    dirty.store(true);
}

void PluginProcessor::takeLoadedSong()
{
    std::lock_guard<std::recursive_mutex> guard(songLock);
    if (!loadedSong.isValid())
        return;
    const auto tree = std::exchange(loadedSong, juce::ValueTree());
    // The load has sent its render already (or left the song due for the
    // first prepare): the same song copied in must not ask for another.
    const bool wasDirty = dirty.load();
    const double changedAt = lastChangeMs.load();
    song.copyPropertiesAndChildrenFrom(tree, nullptr);
    dirty.store(wasDirty);
    lastChangeMs.store(changedAt);
}

void PluginProcessor::timerCallback()
{
    takeLoadedSong();
    // Whether or not the host calls the audio callback: the players' readers
    // mark exactly what they hold, and every other superseded score goes.
    scores.prune();

    const double rate = sampleRate.load();
    if (!(rate > 0.0))
        return;

    std::lock_guard<std::recursive_mutex> guard(songLock);
    const double now = juce::Time::getMillisecondCounterHiRes();
    const double tempo = hostTempo.load();
    if (std::abs(tempo - lastSeenTempo) > 1e-9) {
        lastSeenTempo = tempo;
        lastChangeMs.store(now);
        dirty.store(true);
    }
    if (std::abs(worker.lastSampleRate.load() - rate) > 1e-9)
        dirty.store(true);

    const auto& flow = qo::findFlowPreset(song[ids::flow].toString().toStdString());
    preview.setDrums(qo::findDrumPattern(flow.family), flow.swing);

    if (dirty.load() && now - lastChangeMs.load() >= 250.0)
        requestRender();
}

void PluginProcessor::requestRender()
{
    submitRequest(hostTempo.load());
}

void PluginProcessor::submitRequest(double bpm)
{
    // The caller holds the song lock.
    dirty.store(false);
    ++renderRequests;
    const auto& current = newestSong();
    baseKey.store(qo::song::baseKeyOf(current));
    auto request = qo::song::makeScoreRequest(current, bpm, sampleRate.load());
    {
        std::lock_guard<std::mutex> guard(requestLock);
        lastRequest = request;
    }
    worker.submit(std::move(request));
}

//==============================================================================
// For the editor

qo::PlayerStatus PluginProcessor::getPlayerStatus() const noexcept
{
    return previewOn.load() ? preview.player().status() : livePlayer.status();
}

//==============================================================================
// State save and load

std::vector<qo::MemoryNote> PluginProcessor::readMemory() const
{
    return memory.read();
}

void PluginProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::ValueTree copy;
    {
        std::lock_guard<std::recursive_mutex> guard(songLock);
        copy = newestSong().createCopy();
    }
    auto memoryTree = copy.getChildWithName(ids::Memory);
    if (memoryTree.isValid()) {
        memoryTree.removeAllChildren(nullptr);
        for (const auto& note : readMemory()) {
            juce::ValueTree n(ids::Note);
            n.setProperty(ids::key, note.key, nullptr);
            n.setProperty(ids::start, note.start, nullptr);
            n.setProperty(ids::end, note.end, nullptr);
            memoryTree.appendChild(n, nullptr);
        }
    }
    copy.appendChild(parameters.copyState(), nullptr);
    qo::state::writeState(copy, destData);
}

void PluginProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    auto tree = qo::state::readStateTree(data, sizeInBytes);
    if (!tree.isValid())
        return;

    // The parameter store's tree is the last child of its type: the one the
    // plug-in writes, after any that the song itself may carry. Taking the
    // first would bring back an older level with every save and load.
    juce::ValueTree params;
    for (int i = tree.getNumChildren(); --i >= 0 && !params.isValid();)
        if (tree.getChild(i).hasType(parameters.state.getType()))
            params = tree.getChild(i);
    if (params.isValid()) {
        tree.removeChild(params, nullptr);
        mendLevels(params);
    }
    // A song holds no more lines and characters than the lyrics box lets
    // one type, however the state was made.
    qo::song::boundLyrics(tree);
    qo::song::addDefaults(tree);

    // The key memory keeps the notes a played key can have left; the others
    // are dropped, as nonsense, and the song loads without them.
    std::vector<qo::MemoryNote> notes;
    auto memoryTree = tree.getChildWithName(ids::Memory);
    for (int i = 0; i < memoryTree.getNumChildren(); ++i)
        if (const auto note = loadedNote(memoryTree.getChild(i)))
            notes.push_back(*note);
    memoryTree.removeAllChildren(nullptr);

    // The state's limits hold for what the song saves to, not only for the
    // text it came in: the plug-in adds the root's defaults, a record for
    // each line, the key memory and the parameters, and writes every
    // character beyond plain ASCII as a reference. A song that would save
    // to a state the reader refuses is refused now, with the song left as
    // it was, rather than accepted now and lost at the next load.
    if (!savesAgain(tree, params.isValid() ? params : parameters.copyState()))
        return;

    if (params.isValid())
        parameters.replaceState(params);
    memory.restore(std::move(notes));

    std::lock_guard<std::recursive_mutex> guard(songLock);
    // The live tree is what the editor shows and listens to, and the editor
    // lives on the message thread. A host that loads on another thread
    // without holding the message thread still leaves the song with the
    // timer, which copies it in there; until then a save gives the loaded
    // song and renders are made from it.
    if (juce::MessageManager::existsAndIsLockedByCurrentThread()) {
        loadedSong = {};
        song.copyPropertiesAndChildrenFrom(tree, nullptr);
    } else {
        loadedSong = tree;
    }
    baseKey.store(qo::song::baseKeyOf(tree));
    // A loaded song is always rendered anew, even when its root properties
    // match the current ones, so its per-line settings are heard; and at
    // once, since there is no typing to wait for: a host may start playing
    // (or exporting) right after it loads the session.
    if (sampleRate.load() > 0.0) {
        submitRequest(hostTempo.load());
    } else {
        lastChangeMs.store(0.0);
        dirty.store(true);
    }
}

//==============================================================================
// Audio callback

void PluginProcessor::waitForOfflineScore(double hostBpm)
{
    const double bpm = qo::playableTempo(hostBpm);
    const double rate = sampleRate.load();
    // Read through the live player's reader, so the score cannot be dropped
    // while it is looked at; the block acquires again after the wait.
    const auto* current = liveReader.acquire();
    const bool stale = current == nullptr || std::abs(current->bpm - bpm) > 1e-6
                       || std::abs(current->sampleRate - rate) > 1e-6;
    // An edit or a state load that the timer has not sent yet (it waits for
    // the typing to settle) is rendered now: a bounce plays the song as it is.
    const bool songChanged = dirty.load();
    if (!songChanged && !stale && !worker.jobPending.load() && !worker.busy.load())
        return;

    if (songChanged) {
        std::lock_guard<std::recursive_mutex> guard(songLock);
        submitRequest(bpm);
    } else if (std::abs(worker.lastBpm.load() - bpm) > 1e-6 || std::abs(worker.lastSampleRate.load() - rate) > 1e-6) {
        std::optional<qo::ScoreRequest> copy;
        {
            std::lock_guard<std::mutex> guard(requestLock);
            copy = lastRequest;
        }
        if (copy) {
            copy->song.tempo = bpm;
            copy->bpm = bpm;
            copy->sampleRate = rate;
            worker.submit(std::move(*copy));
        } else {
            std::lock_guard<std::recursive_mutex> guard(songLock);
            submitRequest(bpm);
        }
    }

    const auto t0 = juce::Time::getMillisecondCounter();
    while (worker.jobPending.load() || worker.busy.load()) {
        if (juce::Time::getMillisecondCounter() - t0 > 60000u)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void PluginProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    playBlock(buffer, midi, false);
}

// The framework's own bypassed block clears the output and drops the MIDI, so
// a key let go while bypassed was never seen and its line played on after
// the bypass; and it asserts that the plug-in reports no latency, because a
// bypassed effect must delay its dry input as much as its processing does.
// This instrument has no input to pass through: its bypassed output is its
// own output faded to silence, which keeps the reported latency exactly.
void PluginProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    playBlock(buffer, midi, true);
}

void PluginProcessor::playBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    memory.takePending(livePlayer);

    // Lines are rendered at the tempo the host reports; the clock may play
    // them at the rate its position really moves at (a ramp a host reports
    // by its start tempo), which would otherwise ask for a render every block.
    const auto reported = qo::host::readPosition(getPlayHead());
    const auto position = hostClock.process(reported, buffer.getNumSamples());
    hostTempo.store(reported.bpm);
    hostPosition.store(position.ppq);
    hostPlaying.store(position.playing);

    if (isNonRealtime())
        waitForOfflineScore(reported.bpm);

    qo::host::collectKeyEvents(midi, keyEvents);
    midi.clear();

    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    livePlayer.baseKey = baseKey.load();
    const auto* score = liveReader.acquire();
    livePlayer.process(score, position, keyEvents.data(), static_cast<int>(keyEvents.size()),
                       buffer.getArrayOfWritePointers(), channels, samples);
    liveReader.release(livePlayer.heldSerials());

    if (position.playing)
        previewOn.store(false);

    // The gain moves from the last block's value to this one's over a few
    // milliseconds: a host's automation comes once per block, and a jump at
    // the block's first sample is a click.
    levelGain.setTargetValue(qo::levelGain(level != nullptr ? level->load() : 0.0f));
    levelGain.applyGain(buffer, samples);

    // The preview is mixed after the level, which scales only the live lines.
    const auto* previewScore = previewReader.acquire();
    preview.process(previewScore, previewOn.load(), reported.bpm, buffer.getArrayOfWritePointers(), channels, samples);
    previewReader.release(preview.player().heldSerials());

    bypassGain.setTargetValue(bypassed ? 0.0f : 1.0f);
    if (bypassed && !bypassGain.isSmoothing())
        buffer.clear();
    else
        bypassGain.applyGain(buffer, samples);

    memory.publish(livePlayer);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor();
}
