#pragma once
// How the pages write the song: on the message thread, through setProperty
// on the tree (no undo manager), under the processor's song lock, so a host
// that saves or loads the state from another thread never sees a write half
// done. Writing the value already stored changes nothing and starts no
// render.

#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"

#include <mutex>

inline void writeSongProperty(PluginProcessor& processor, const juce::Identifier& property, const juce::var& value)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const std::lock_guard<std::recursive_mutex> lock(processor.getSongLock());
    processor.getSong().setProperty(property, value, nullptr);
}

inline void writeSongLine(PluginProcessor& processor, int line, const qo::SongLine& record)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const std::lock_guard<std::recursive_mutex> lock(processor.getSongLock());
    qo::song::writeLine(processor.getSong(), line, record);
}
