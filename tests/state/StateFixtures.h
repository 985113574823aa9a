#pragma once
// State texts for the tests of reading a saved state, and the framework's
// wrapping of a state's text into a blob.

#include <juce_core/juce_core.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qotest {

/// A state blob around any text, the way the framework wraps its XML:
/// "VC2!", the text's length, the text and a closing zero.
inline juce::MemoryBlock wrapText(std::string_view text)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out(blob, false);
    out.writeInt(0x21324356); // "VC2!"
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    out.flush();
    return blob;
}

/// Elements "a" nested `depth` deep.
inline std::string nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// State texts that slipped past a looser measure of the text and broke the
// framework's XML reader behind it: each one hung, overflowed the stack or
// read past the end of the text.
struct DamagedState {
    const char* name;
    std::string text;
};

// Named in test output by its case name, not by its bytes.
inline void PrintTo(const DamagedState& state, std::ostream* out) { *out << state.name; }

inline std::vector<DamagedState> damagedStates()
{
    std::string comment = "<Quorvane v=\"\xC2\"><!--\">";
    for (int i = 0; i < 200000; ++i)
        comment += "<b>";
    comment += "--></Quorvane>";
    return {
        // The reader looped for ever on an instruction followed by text.
        { "InstructionThenText", "<Quorvane><?x?>b</Quorvane>" },
        // A lead byte swallowed the closing quote, so the reader took the
        // comment for 200,000 nested elements.
        { "LeadByteSwallowsTheQuoteBeforeAComment", comment },
        // A lead byte at the very end took the reader past the closing zero.
        { "LeadByteAtTheEnd", "<Quorvane v=\"\xC2\"/>\xF1" },
        // A damaged real state: the reader never returned.
        { "DamagedValueAndStrayBytes",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Quorvane vz=\"1.5\xFD\"/><\x9F\x01\xE2<\xC3" },
    };
}

} // namespace qotest
