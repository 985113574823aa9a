#pragma once

#include "plugin/playback/HostClock.h"
#include "plugin/playback/KeyMemoryHandOver.h"
#include "plugin/playback/LinePlayer.h"
#include "plugin/playback/PreviewSequencer.h"
#include "render/score/RenderWorker.h"
#include "render/score/ScoreRequest.h"
#include "render/score/ScoreStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qo {
class Lyrics;
}

/// The audio processor the host talks to, and nothing more: it translates
/// the host's calls (prepare, blocks of audio and MIDI, transport, state)
/// into calls on the parts that do the work. It owns the song tree, the
/// score store and the render worker, the live line player, the preview
/// sequencer and the key memory hand-over.
///
/// Threads: the song tree, the timer and the change tracking belong to the
/// message thread. State save and load take the song lock, since hosts may
/// call them from elsewhere; a load on another thread (one that does not
/// hold the message thread still) leaves its song for the timer to copy into
/// the live tree, so the tree, and the editor that shows it, only ever
/// change on the message thread. The audio thread reads only atomics and the
/// score store's current pointer; the render worker runs on its own thread.
///
/// The editor's interface is the block of functions under "For the editor"
/// below: each is safe on the message thread and none blocks the audio
/// thread.
class PluginProcessor : public juce::AudioProcessor,
                        public juce::ValueTree::Listener,
                        public juce::Timer
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    // The host's calls ------------------------------------------------------

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    /// The host's bypass (the VST3 wrapper's own switch): the block runs as
    /// usual, so key-offs and the key memory stay true, and the output fades
    /// to silence.
    void processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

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

    // For the editor --------------------------------------------------------

    /// The song tree (see SongTree.h). Read and write it on the message
    /// thread with `setProperty` and no undo manager; every property change
    /// but "baseKey", "editorWidth", "follow" and "draggedClip" leads to a new
    /// render 250 ms after the last change. Hold `getSongLock()` around each
    /// write (or group of writes) that the host's state calls, which may run
    /// on another thread, must not see half done. A state loaded on another
    /// thread reaches it at the next timer tick (within 50 ms).
    juce::ValueTree& getSong() noexcept { return song; }

    /// Serialises the song tree's users across threads: the host's state
    /// save and load, the timer's render requests, and the editor's writes.
    /// Recursive, so a write may trigger listeners that take it again. Never
    /// taken by the audio thread.
    std::recursive_mutex& getSongLock() noexcept { return songLock; }

    /// The "level" parameter's store, for an attachment.
    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return parameters; }

    /// The newest published score (null before the first render finishes).
    /// Takes the score store's mutex briefly; the copy keeps the score alive
    /// for as long as the caller holds it.
    std::shared_ptr<const qo::LineScore> getLatestScore() const { return scores.latest(); }

    /// True while a render waits or runs (the render light).
    bool isRenderBusy() const noexcept { return worker.jobPending.load() || worker.busy.load(); }

    /// The PREVIEW key: while set and the host stands still, the song's clip
    /// plays in a loop with drums. The audio thread clears it when the host
    /// starts playing.
    bool isPreviewOn() const noexcept { return previewOn.load(); }
    void setPreviewOn(bool on) noexcept { previewOn.store(on); }
    /// Flips the preview flag in one atomic step; returns the new state.
    bool togglePreview() noexcept
    {
        bool current = previewOn.load();
        while (!previewOn.compare_exchange_weak(current, !current)) {
        }
        return !current;
    }

    /// The host's transport as the last block saw it: tempo in bpm (120 when
    /// the host gives none), position in beats and whether it plays.
    double getHostTempo() const noexcept { return hostTempo.load(); }
    double getHostPosition() const noexcept { return hostPosition.load(); }
    bool isHostPlaying() const noexcept { return hostPlaying.load(); }

    /// What is sounding (line, syllable, step, alternate take): the preview
    /// player's status while the preview flag is set, else the live player's.
    qo::PlayerStatus getPlayerStatus() const noexcept;

    /// The live player's key memory as the audio thread last published it
    /// (or as a state load left it, before the audio thread has taken it).
    std::vector<qo::MemoryNote> readMemory() const;

    /// How many render requests have been sent (for tests and diagnostics).
    int getRenderRequestCount() const noexcept { return renderRequests.load(); }

    /// The sample rate of the last prepare; 0 before the first.
    double getSampleRate() const noexcept { return sampleRate.load(); }

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    /// The process-wide pronouncer over the embedded lexicon.
    static std::shared_ptr<const qo::Lyrics> sharedLyrics();

    static constexpr int kMemorySize = qo::LinePlayer::kMemorySize;
    static constexpr int kKeyEventCapacity = 1024;

private:
    /// Tests look at the audio thread's parts through this.
    friend struct PluginProcessorProbe;

    void requestRender();
    void submitRequest(double bpm);
    void waitForOfflineScore(double hostBpm);
    void playBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);

    juce::AudioProcessorValueTreeState parameters;
    std::shared_ptr<const qo::Lyrics> lyrics;
    juce::ValueTree song;
    qo::ScoreStore scores;
    qo::RenderWorker worker;
    qo::LinePlayer livePlayer;
    std::vector<qo::KeyEvent> keyEvents;
    std::atomic<float>* level = nullptr;
    // Audio thread only: the level's gain and the bypass fade (1 playing, 0
    // bypassed), each ramped over a few milliseconds so that automation and
    // the bypass switch never step the output.
    juce::SmoothedValue<float> levelGain { 1.0f };
    juce::SmoothedValue<float> bypassGain { 1.0f };
    qo::PreviewSequencer preview;
    qo::KeyMemoryHandOver memory;
    qo::HostClock hostClock;
    /// The host labels blocks at their output (Ardour); fixed at construction.
    bool positionsAtOutput = false;

    std::atomic<bool> previewOn { false };
    std::atomic<double> hostTempo { 120.0 };
    std::atomic<double> hostPosition { 0.0 };
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> baseKey { 36 };
    std::atomic<int> renderRequests { 0 };

    std::recursive_mutex songLock;
    /// A song a host loaded on another thread, waiting under songLock for the
    /// timer to copy it into the live tree on the message thread.
    juce::ValueTree loadedSong;
    /// The song as the host last gave it: a loaded song still waiting, else
    /// the live tree. The caller holds songLock.
    const juce::ValueTree& newestSong() const { return loadedSong.isValid() ? loadedSong : song; }
    /// Copies a waiting loaded song into the live tree (message thread).
    void takeLoadedSong();

    // Audio-thread readers of the score store: each keeps the scores its
    // player may still touch from being dropped, one held slot per voice.
    static_assert(qo::LinePlayer::kVoices <= qo::ScoreStore::Reader::kHeldSlots);
    qo::ScoreStore::Reader liveReader { scores };
    qo::ScoreStore::Reader previewReader { scores };

    // Change tracking: written by tree listeners, which may fire on the
    // host's thread during a state load, so they are atomics.
    std::atomic<bool> dirty { true };
    std::atomic<double> lastChangeMs { 0.0 };
    double lastSeenTempo = 0.0;     // message thread only

    std::mutex requestLock;
    std::optional<qo::ScoreRequest> lastRequest;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginProcessor)
};
