#pragma once
// The song tree as a saved state holds it, both ways. In: the state
// reader's walk over the text builds a tree of text properties, taken
// exactly as written. Out: a tree is written as the framework's XML writer
// writes it into its state wrapper, byte for byte, but in one pass over its
// text into a blob of the exact size, so that saving a song costs about
// what loading it does. The same walk, without writing, tells what a tree
// would save to, so a load can make sure the song it accepts saves to a
// state it accepts again.

#include "plugin/StateText.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace qo::state {

/// The song tree of a state blob, read by the state reader straight into a
/// tree (no XML element tree in between), or an invalid tree for a blob the
/// reader refuses or whose root element is not "Quorvane" exactly. Every
/// attribute becomes a text property of the same name and value; one whose
/// name starts with "base64:" stays such a text, where the framework's own
/// conversion would decode it into a block of the size its text claims,
/// whatever that is, and write it back longer.
juce::ValueTree readStateTree(const void* data, int sizeInBytes);

/// What a tree saves to: its blob's size, and the figures the state reader
/// measures on its text.
struct SavedShape {
    std::size_t bytes = 0;
    XmlShape text;
};

/// What `writeState` would write for the tree, found without writing it.
SavedShape measureState(const juce::ValueTree& tree);

/// Whether a state of that shape is one the state reader takes.
bool readableState(const SavedShape& saved) noexcept;

/// How many bytes `writeState` gives for an attribute's value of this text,
/// between its quotes.
std::size_t writtenLength(const juce::String& value);

/// Replaces the content of `blob` with the tree's state: the magic "VC2!",
/// the text's length, the text and a zero byte, the text being the tree's
/// XML on one line after the standard declaration, exactly as the
/// framework's `copyXmlToBinary` writes `tree.createXml()`. An invalid tree
/// leaves `blob` as it was.
void writeState(const juce::ValueTree& tree, juce::MemoryBlock& blob);

} // namespace qo::state
