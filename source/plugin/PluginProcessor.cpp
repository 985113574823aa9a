#include "plugin/PluginProcessor.h"

#include "BinaryData.h"
#include "phones/Lexicon.h"
#include "phones/Lyrics.h"
#include "plugin/SongTree.h"
#include "dsp/Meter.h"
#include "render/plan/Flows.h"
#include "voices/EspeakEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

namespace ids = qo::song::ids;

bool usableTempo(double bpm) { return std::isfinite(bpm) && bpm > 0.0; }

// The eSpeak NG data folder: "Resources/espeak-ng-data", two levels above
// the file this code was loaded from (the plug-in binary, not the host).
juce::File espeakDataFolder()
{
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    return self.getParentDirectory().getParentDirectory().getChildFile("Resources").getChildFile("espeak-ng-data");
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
        juce::ParameterID { "level", 1 }, "Level", range, 0.0f,
        juce::AudioParameterFloatAttributes().withLabel("dB")));
    return layout;
}

PluginProcessor::PluginProcessor()
    : AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "Parameters", createParameterLayout()),
      lyrics(sharedLyrics()),
      song(qo::song::create()),
      worker(lyrics, &scores),
      drumPattern(&qo::drumPatterns().front())
{
    qo::EspeakEngine::setDataPath(espeakDataFolder().getFullPathName().toStdString());
    level = parameters.getRawParameterValue("level");
    keyEvents.reserve(kKeyEventCapacity);
    previewKeyEvents.reserve(kPreviewEventCapacity);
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
    previewPlayer.prepare(newSampleRate, latency);
    drums.prepare(newSampleRate);
    sampleRate.store(newSampleRate);
}

void PluginProcessor::releaseResources() {}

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
    return new juce::GenericAudioProcessorEditor(*this);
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

void PluginProcessor::timerCallback()
{
    scores.prune(std::min(previewPlayer.inUseSerial.load(), livePlayer.inUseSerial.load()));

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
    drumPattern.store(&qo::findDrumPattern(flow.family));
    drumSwing.store(flow.swing);

    if (dirty.load() && now - lastChangeMs.load() >= 250.0)
        requestRender();
}

void PluginProcessor::requestRender()
{
    dirty.store(false);
    ++renderRequests;
    baseKey.store(qo::song::baseKeyOf(song));
    auto request = qo::song::makeScoreRequest(song, hostTempo.load(), sampleRate.load());
    {
        std::lock_guard<std::mutex> guard(requestLock);
        lastRequest = request;
    }
    worker.submit(std::move(request));
}

//==============================================================================
// State save and load

std::vector<qo::MemoryNote> PluginProcessor::readMemory() const
{
    std::vector<qo::MemoryNote> copy;
    copy.reserve(kMemorySize);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto s = memorySeq.load(std::memory_order_acquire);
        if (s & 1u) {
            std::this_thread::yield();
            continue;
        }
        copy.clear();
        const int count = std::clamp(memoryCount.load(std::memory_order_relaxed), 0, kMemorySize);
        for (int i = 0; i < count; ++i) {
            const auto& n = memorySnapshot[static_cast<size_t>(i)];
            copy.push_back({ n.key.load(std::memory_order_relaxed), n.start.load(std::memory_order_relaxed),
                             n.end.load(std::memory_order_relaxed) });
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (memorySeq.load(std::memory_order_relaxed) == s)
            return copy;
    }
    return {};
}

void PluginProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::ValueTree copy;
    {
        std::lock_guard<std::recursive_mutex> guard(songLock);
        copy = song.createCopy();
    }
    auto memory = copy.getChildWithName(ids::Memory);
    if (memory.isValid()) {
        memory.removeAllChildren(nullptr);
        for (const auto& note : readMemory()) {
            juce::ValueTree n(ids::Note);
            n.setProperty(ids::key, note.key, nullptr);
            n.setProperty(ids::start, note.start, nullptr);
            n.setProperty(ids::end, note.end, nullptr);
            memory.appendChild(n, nullptr);
        }
    }
    copy.appendChild(parameters.copyState(), nullptr);
    if (auto xml = copy.createXml())
        copyXmlToBinary(*xml, destData);
}

void PluginProcessor::handOverMemory(std::vector<qo::MemoryNote> notes)
{
    // The audio thread holds the flag for one hand-over at most, so a short
    // spin, then a yielding one, always gets it.
    int expected = 0;
    for (int attempt = 0; !pendingLock.compare_exchange_strong(expected, 1); ++attempt) {
        expected = 0;
        if (attempt >= 20)
            std::this_thread::yield();
    }
    pendingNotes = std::move(notes);
    pendingReady.store(true);
    pendingLock.store(0);
}

void PluginProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return;
    auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(ids::Quorvane.toString()))
        return;

    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return;

    auto params = tree.getChildWithName(parameters.state.getType());
    if (params.isValid()) {
        parameters.replaceState(params.createCopy());
        tree.removeChild(params, nullptr);
    }
    qo::song::addDefaults(tree);

    std::vector<qo::MemoryNote> notes;
    auto memory = tree.getChildWithName(ids::Memory);
    for (int i = 0; i < memory.getNumChildren(); ++i) {
        const auto n = memory.getChild(i);
        notes.push_back({ static_cast<int>(n[ids::key]), static_cast<double>(n[ids::start]),
                          static_cast<double>(n[ids::end]) });
    }
    // The player keeps only the newest notes of its ring; trimming here keeps
    // the audio thread's hand-over short.
    if (notes.size() > static_cast<size_t>(kMemorySize))
        notes.erase(notes.begin(), notes.end() - kMemorySize);
    handOverMemory(std::move(notes));
    memory.removeAllChildren(nullptr);

    std::lock_guard<std::recursive_mutex> guard(songLock);
    song.copyPropertiesAndChildrenFrom(tree, nullptr);
    baseKey.store(qo::song::baseKeyOf(song));
    // A loaded song is always rendered anew, even when its root properties
    // match the current ones, so its per-line settings are heard.
    lastChangeMs.store(juce::Time::getMillisecondCounterHiRes());
    dirty.store(true);
}

//==============================================================================
// Audio callback

void PluginProcessor::takePendingMemory() noexcept
{
    if (!pendingReady.load())
        return;
    int expected = 0;
    if (!pendingLock.compare_exchange_strong(expected, 1))
        return;
    livePlayer.memoryCount = 0;
    livePlayer.memoryWrite = 0;
    ++livePlayer.memoryChanges;
    for (const auto& note : pendingNotes)
        livePlayer.remember(note);
    pendingReady.store(false);
    pendingLock.store(0);
}

qo::HostPosition PluginProcessor::readHostPosition()
{
    qo::HostPosition position;
    if (auto* head = getPlayHead()) {
        if (const auto info = head->getPosition()) {
            position.playing = info->getIsPlaying();
            if (const auto ppq = info->getPpqPosition())
                position.ppq = *ppq;
            if (const auto bpm = info->getBpm(); bpm && usableTempo(*bpm))
                position.bpm = *bpm;
            if (const auto bar = info->getPpqPositionOfLastBarStart()) {
                position.barStartPpq = *bar;
                position.hasBarStart = true;
            }
            if (const auto sig = info->getTimeSignature(); sig && sig->denominator > 0 && sig->numerator > 0)
                position.beatsPerBar = sig->numerator * 4.0 / sig->denominator;
            if (info->getIsLooping()) {
                if (const auto loop = info->getLoopPoints()) {
                    position.loopStart = loop->ppqStart;
                    position.looping = true;
                    position.loopEnd = loop->ppqEnd;
                    position.hasLoop = true;
                }
            }
        }
    }
    return position;
}

void PluginProcessor::collectKeyEvents(const juce::MidiBuffer& midi)
{
    keyEvents.clear();
    const auto capacity = keyEvents.capacity();
    // The bytes are read in place: no message object, so no copy of a long
    // system-exclusive message on the audio thread.
    for (const auto metadata : midi) {
        if (metadata.numBytes < 1)
            continue;
        const auto* bytes = metadata.data;
        const int status = bytes[0] & 0xf0;
        const int offset = metadata.samplePosition;
        if (status == 0x90 && metadata.numBytes >= 3 && bytes[2] > 0) {
            keyEvents.push_back({ offset, bytes[1], true });
        } else if ((status == 0x80 || status == 0x90) && metadata.numBytes >= 3) {
            keyEvents.push_back({ offset, bytes[1], false });
        } else if (status == 0xb0 && metadata.numBytes >= 3 && (bytes[1] == 123 || bytes[1] == 120)) {
            for (int key = 0; key < 128 && keyEvents.size() < capacity; ++key)
                keyEvents.push_back({ offset, key, false });
        }
        if (keyEvents.size() >= capacity)
            break;
    }
}

void PluginProcessor::waitForOfflineScore(double bpm)
{
    const double rate = sampleRate.load();
    // Read through the live player's reader, so the score cannot be dropped
    // while it is looked at; the block acquires again after the wait.
    const auto* current = liveReader.acquire();
    const bool stale = current == nullptr || std::abs(current->bpm - bpm) > 1e-6
                       || std::abs(current->sampleRate - rate) > 1e-6;
    if (!stale && !worker.jobPending.load() && !worker.busy.load())
        return;

    if (std::abs(worker.lastBpm.load() - bpm) > 1e-6 || std::abs(worker.lastSampleRate.load() - rate) > 1e-6) {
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
        }
    }

    const auto t0 = juce::Time::getMillisecondCounter();
    while (worker.jobPending.load() || worker.busy.load()) {
        if (juce::Time::getMillisecondCounter() - t0 > 60000u)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void PluginProcessor::publishMemory() noexcept
{
    if (livePlayer.memoryChanges == lastPublishedTotal)
        return;
    lastPublishedTotal = livePlayer.memoryChanges;
    memorySeq.fetch_add(1);
    const int count = std::clamp(livePlayer.memoryCount, 0, kMemorySize);
    for (int i = 0; i < count; ++i) {
        const auto& from = livePlayer.memory[static_cast<size_t>(i)];
        auto& to = memorySnapshot[static_cast<size_t>(i)];
        to.key.store(from.key, std::memory_order_relaxed);
        to.start.store(from.start, std::memory_order_relaxed);
        to.end.store(from.end, std::memory_order_relaxed);
    }
    memoryCount.store(count, std::memory_order_relaxed);
    memorySeq.fetch_add(1);
}

void PluginProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    takePendingMemory();

    const auto position = readHostPosition();
    hostTempo.store(position.bpm);
    hostPosition.store(position.ppq);
    hostPlaying.store(position.playing);

    if (isNonRealtime())
        waitForOfflineScore(position.bpm);

    collectKeyEvents(midi);
    midi.clear();

    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    livePlayer.baseKey = baseKey.load();
    const auto* score = liveReader.acquire();
    livePlayer.process(score, position, keyEvents.data(), static_cast<int>(keyEvents.size()),
                       buffer.getArrayOfWritePointers(), channels, samples);
    liveReader.release(livePlayer.inUseSerial.load());

    if (position.playing)
        previewOn.store(false);

    const float dB = level != nullptr ? level->load() : 0.0f;
    const float gain = dB > -60.0f ? std::pow(10.0f, 0.05f * dB) : 0.0f;
    buffer.applyGain(gain);

    previewBlock(buffer, position.bpm);
    publishMemory();
}

void PluginProcessor::previewBlock(juce::AudioBuffer<float>& buffer, double bpm)
{
    const auto* score = previewReader.acquire();
    const bool active = previewOn.load() && score != nullptr && !score->keySpans.empty()
                        && score->loopStart < score->loopEnd;
    if (active && !previewRunning)
        previewBeat = score->loopStart - 1.0;
    previewRunning = active;

    previewKeyEvents.clear();
    qo::HostPosition position;
    position.bpm = bpm;

    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    const double rate = sampleRate.load() > 0.0 ? sampleRate.load() : 48000.0;
    const double samplesPerBeat = rate * 60.0 / (usableTempo(bpm) ? bpm : 120.0);
    drums.process(*drumPattern.load(), previewRunning, previewBeat - getLatencySamples() / samplesPerBeat,
                  samplesPerBeat, drumSwing.load(), 0.5f, buffer.getArrayOfWritePointers(), channels, samples);

    if (previewRunning) {
        const double b0 = previewBeat;
        const double b1 = b0 + samples / samplesPerBeat;
        const double loopLength = score->loopEnd - score->loopStart;
        const double c = std::floor((b0 - score->loopStart) / loopLength);
        const auto capacity = previewKeyEvents.capacity();
        auto add = [&](double t, int key, bool on) {
            if (t >= b0 && t < b1 && previewKeyEvents.size() < capacity)
                previewKeyEvents.push_back({ static_cast<int>((t - b0) * samplesPerBeat), key, on });
        };
        for (const auto& span : score->keySpans) {
            if (span.start >= score->loopStart) {
                for (double k = std::max(c - 1.0, 0.0); k <= c + 1.0; k += 1.0) {
                    add(k * loopLength + span.start, span.key, true);
                    add(k * loopLength + span.end, span.key, false);
                }
            } else {
                add(span.start, span.key, true);
                add(span.end, span.key, false);
            }
        }
        // Insertion sort: in place, no allocation, and the lists are short.
        // At equal offsets a key-off goes first, so a repeated key restarts.
        auto before = [](const qo::KeyEvent& a, const qo::KeyEvent& b) {
            return a.sampleOffset < b.sampleOffset || (a.sampleOffset == b.sampleOffset && !a.on && b.on);
        };
        for (size_t i = 1; i < previewKeyEvents.size(); ++i)
            for (size_t j = i; j > 0 && before(previewKeyEvents[j], previewKeyEvents[j - 1]); --j)
                std::swap(previewKeyEvents[j], previewKeyEvents[j - 1]);

        position.playing = true;
        position.ppq = b0;
        position.barStartPpq = std::floor(b0 / qo::kBeatsPerBar) * qo::kBeatsPerBar;
        position.hasBarStart = true;
        previewBeat = b1;
    }

    previewPlayer.baseKey = 0;
    previewPlayer.process(score, position, previewKeyEvents.data(), static_cast<int>(previewKeyEvents.size()),
                          buffer.getArrayOfWritePointers(), channels, samples);
    previewReader.release(previewPlayer.inUseSerial.load());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor();
}
