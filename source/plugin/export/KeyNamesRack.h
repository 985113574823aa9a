#pragma once
// A MIDI Effect Rack preset for Live with one empty chain per lyric line,
// named by the line's words and answering only that line's key: placed
// before the plug-in, it shows each line's words on its key in the piano
// roll.

#include "phones/Text.h"

#include <juce_core/juce_core.h>

namespace qo {

/// The preset's XML text: a rack named `rackName` with a chain for line i on
/// key baseKey + i, for as long as that key is a MIDI key.
juce::String makeKeyNamesRackXml(const LyricLines& lines, int baseKey, const juce::String& rackName);

/// Writes "<title> key names.adg", gzip-compressed, to the export folder.
/// Returns the file, or an empty file when it cannot be written (the reason
/// in `*failure` when given).
juce::File writeKeyNamesRack(const LyricLines& lines, int baseKey, const juce::String& title,
                             juce::String* failure = nullptr);

} // namespace qo
