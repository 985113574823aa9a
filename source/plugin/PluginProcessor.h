#pragma once

#include "plugin/playback/DrumMachine.h"
#include "plugin/playback/LinePlayer.h"
#include "render/score/RenderWorker.h"
#include "render/score/ScoreRequest.h"
#include "render/score/ScoreStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qo {
class Lyrics;
}

/// The audio processor the host talks to. It owns the song tree, the score
/// store and the render worker, plays the rendered lines from the host's
/// keys, previews the song with drums while the host stands still, and saves
/// the whole song as its state.
///
/// Threads: the song tree, the timer and the change tracking belong to the
/// message thread (state save and load take `songLock`, since hosts may call
/// them from elsewhere); the audio thread reads only atomics and the score
/// store's current pointer; the render worker runs on its own thread.
class PluginProcessor : public juce::AudioProcessor,
                        public juce::ValueTree::Listener,
                        public juce::Timer
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool supportsMPE() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void timerCallback() override;

    /// A consistent copy of the live player's key memory as the audio thread
    /// last published it; empty when no consistent copy could be taken.
    std::vector<qo::MemoryNote> readMemory() const;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    /// The process-wide pronouncer over the embedded lexicon.
    static std::shared_ptr<const qo::Lyrics> sharedLyrics();

    static constexpr int kMemorySize = qo::LinePlayer::kMemorySize;
    static constexpr int kKeyEventCapacity = 1024;
    static constexpr int kPreviewEventCapacity = 256;

    juce::AudioProcessorValueTreeState parameters;
    std::shared_ptr<const qo::Lyrics> lyrics;
    juce::ValueTree song;
    qo::ScoreStore scores;
    qo::RenderWorker worker;
    qo::LinePlayer livePlayer;
    std::vector<qo::KeyEvent> keyEvents;
    std::atomic<float>* level = nullptr;
    qo::LinePlayer previewPlayer;
    qo::DrumMachine drums;
    std::atomic<const qo::DrumPattern*> drumPattern;
    std::atomic<double> drumSwing { 0.5 };
    std::vector<qo::KeyEvent> previewKeyEvents;
    std::atomic<bool> previewOn { false };
    std::atomic<double> hostTempo { 120.0 };
    std::atomic<double> hostPosition { 0.0 };
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> baseKey { 36 };
    /// How many render requests the timer has sent (for the host's tests and
    /// the editor's status).
    std::atomic<int> renderRequests { 0 };

    /// Serialises every use of the song tree that may come from a thread other
    /// than the message thread (the host's state calls) with the timer.
    std::recursive_mutex songLock;

private:
    void requestRender();
    void previewBlock(juce::AudioBuffer<float>& buffer, double bpm);
    qo::HostPosition readHostPosition();
    void collectKeyEvents(const juce::MidiBuffer& midi);
    void takePendingMemory() noexcept;
    void publishMemory() noexcept;
    void waitForOfflineScore(double bpm);
    void handOverMemory(std::vector<qo::MemoryNote> notes);

    // Audio-thread readers of the score store: each keeps the scores its
    // player may still touch from being dropped.
    qo::ScoreStore::Reader liveReader { scores };
    qo::ScoreStore::Reader previewReader { scores };

    bool previewRunning = false;    // audio thread only
    double previewBeat = 0.0;       // audio thread only

    // Change tracking: written by tree listeners, which may fire on the
    // host's thread during a state load, so they are atomics.
    std::atomic<bool> dirty { true };
    std::atomic<double> lastChangeMs { 0.0 };
    double lastSeenTempo = 0.0;     // message thread only

    std::mutex requestLock;
    std::optional<qo::ScoreRequest> lastRequest;

    // The key memory as the audio thread last published it, under a
    // sequence counter (odd while written). Every field is an atomic so the
    // reader's racing copy is well defined; the counter tells it whether the
    // copy is consistent.
    struct SnapshotNote {
        std::atomic<int> key { -1 };
        std::atomic<double> start { 0.0 };
        std::atomic<double> end { -1.0 };
    };
    std::atomic<std::uint32_t> memorySeq { 0 };
    std::array<SnapshotNote, kMemorySize> memorySnapshot;
    std::atomic<int> memoryCount { 0 };
    int lastPublishedTotal = 0;     // audio thread only

    // Key memory restored by a state load, handed to the audio thread
    // through a spin flag (1 = held).
    std::atomic<int> pendingLock { 0 };
    std::vector<qo::MemoryNote> pendingNotes;
    std::atomic<bool> pendingReady { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginProcessor)
};
