#pragma once
// The tests' view of a processor's audio-thread parts, which the processor
// keeps private: hand-made scores go straight into its store, and the live
// player's voices and transport can be looked at after a block, and so can
// the last render request.

#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"

struct PluginProcessorProbe {
    static qo::ScoreStore& scores(PluginProcessor& p) { return p.scores; }
    static qo::LinePlayer& livePlayer(PluginProcessor& p) { return p.livePlayer; }
    static qo::PreviewSequencer& preview(PluginProcessor& p) { return p.preview; }
    static int baseKey(const PluginProcessor& p) { return p.baseKey.load(); }
    static const std::shared_ptr<const qo::Lyrics>& lyrics(const PluginProcessor& p) { return p.lyrics; }
    /// Makes the processor take its host for one that labels blocks at
    /// their output, as it does when Ardour loads it; prepare after this.
    static void labelAtOutput(PluginProcessor& p) { p.positionsAtOutput = true; }
    /// Builds and keeps the render request as a load does on a prepared
    /// processor, without handing it to the worker (so nothing renders).
    static void buildRequest(PluginProcessor& p)
    {
        auto request = qo::song::makeScoreRequest(p.newestSong(), p.hostTempo.load(), 48000.0);
        const std::lock_guard<std::mutex> guard(p.requestLock);
        p.lastRequest = request;
    }
    /// A copy of the request last sent to the render worker, if any.
    static std::optional<qo::ScoreRequest> lastRequest(PluginProcessor& p)
    {
        const std::lock_guard<std::mutex> guard(p.requestLock);
        return p.lastRequest;
    }
};
