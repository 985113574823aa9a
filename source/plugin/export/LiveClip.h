#pragma once
// The song as a Live set of one MIDI track whose one clip slot holds the
// song's clip: dropped into Live, it brings the lines' keys and the loop.

#include "render/score/ClipLayout.h"
#include "render/score/Score.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace qo {

/// The clip element of a Live set: the loop, the notes grouped by key, and
/// the clip's fixed settings.
juce::XmlElement makeMidiClipXml(const ClipLayout& layout, const juce::String& name);

/// The complete Live set: the embedded template with the clip in its clip
/// slot and `name` as the track's name.
juce::String fillClipTemplate(const ClipLayout& layout, const juce::String& name);

/// A text that changes whenever the clip's loop or notes change, so the
/// panel can tell that the clip in the host is out of date.
juce::String clipSignature(const ClipLayout& layout);
juce::String clipSignature(const LineScore& score, std::int32_t baseKey);

/// Writes "<title> <tempo>bpm.alc", gzip-compressed, to the export folder.
/// Returns the file, or an empty file when it cannot be written (the reason
/// in `*failure` when given).
juce::File writeLiveClip(const LineScore& score, std::int32_t baseKey, const juce::String& title,
                         juce::String* failure = nullptr);

} // namespace qo
