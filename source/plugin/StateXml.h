#pragma once
// Reading a saved state's blob back into XML. A project file is outside
// input: its text is read by the state reader of StateText.h, which takes
// only the plain shape the plug-in writes, within the limits a song can
// need, and builds the tree in the same single pass. A hostile or damaged
// state is refused at once (not after minutes of parsing, gigabytes of
// memory, a stack overflow or a read past its end) and the song stays as it
// was.

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string_view>

namespace qo::state {

/// The XML text inside a state blob (the framework's wrapper: "VC2!", the
/// text's length, the text), or nothing for a blob too short, too long for
/// any state, of another magic or with a length below 1. A length past the
/// blob's end gives the text up to the end.
std::optional<std::string_view> stateText(const void* data, int sizeInBytes);

/// The root element's name in every state the plug-in writes, compared
/// exactly: the framework's tag test ignores case, and a "quorvane" root is
/// some other program's state.
inline constexpr std::string_view kStateRoot = "Quorvane";

/// The tree of a state's XML text, whatever its root, or null for a text
/// that the state reader refuses.
std::unique_ptr<juce::XmlElement> readXmlText(std::string_view text);

/// The XML of a state blob (the framework's wrapper: "VC2!", the text's
/// length, the text), or null for a blob that no song can have made: one the
/// reader refuses, or whose root element is not "Quorvane" exactly.
std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes);

} // namespace qo::state
