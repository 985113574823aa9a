#pragma once
// Reading a saved state's blob back into XML. A project file is outside
// input: its text is measured before the framework's reader sees it, and
// only a text in the plain shape the plug-in writes, within the limits a song
// can need, is read, so a hostile or damaged one is refused at once (not
// after minutes of parsing, a stack overflow or a read past its end) and the
// song stays as it was.

#include <juce_core/juce_core.h>

#include <memory>

namespace qo::state {

/// The XML of a state blob (the framework's wrapper: "VC2!", the text's
/// length, the text), or null for a blob that no song can have made: one the
/// measure refuses, or whose root element is not "Quorvane" exactly.
std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes);

} // namespace qo::state
