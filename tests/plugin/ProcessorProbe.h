#pragma once
// The tests' view of a processor's audio-thread parts, which the processor
// keeps private: hand-made scores go straight into its store, and the live
// player's voices and transport can be looked at after a block.

#include "plugin/PluginProcessor.h"

struct PluginProcessorProbe {
    static qo::ScoreStore& scores(PluginProcessor& p) { return p.scores; }
    static qo::LinePlayer& livePlayer(PluginProcessor& p) { return p.livePlayer; }
    static qo::PreviewSequencer& preview(PluginProcessor& p) { return p.preview; }
    static int baseKey(const PluginProcessor& p) { return p.baseKey.load(); }
    static const std::shared_ptr<const qo::Lyrics>& lyrics(const PluginProcessor& p) { return p.lyrics; }
};
