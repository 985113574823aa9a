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

/// Whether two trees hold the same elements, names and attributes in the
/// same order, with values equal byte for byte.
inline bool sameTree(const juce::XmlElement& a, const juce::XmlElement& b)
{
    if (a.getTagName() != b.getTagName() || a.getNumAttributes() != b.getNumAttributes()
        || a.getNumChildElements() != b.getNumChildElements())
        return false;
    for (int i = 0; i < a.getNumAttributes(); ++i)
        if (a.getAttributeName(i) != b.getAttributeName(i)
            || std::string_view(a.getAttributeValue(i).toRawUTF8()) != b.getAttributeValue(i).toRawUTF8())
            return false;
    for (auto *x = a.getFirstChildElement(), *y = b.getFirstChildElement(); x != nullptr;
         x = x->getNextElement(), y = y->getNextElement())
        if (!sameTree(*x, *y))
            return false;
    return true;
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

/// A song whose title, lyrics and one lyric line hold text as a user gave
/// it, in the state the plug-in writes: the framework's writer on one line
/// after its declaration.
inline std::string songStateWith(const juce::String& words)
{
    juce::XmlElement root("Quorvane");
    root.setAttribute("version", 1);
    root.setAttribute("title", words);
    root.setAttribute("lyrics", "first line\n" + words);
    root.createNewChildElement("Memory");
    auto* lines = root.createNewChildElement("Lines");
    lines->createNewChildElement("Line")->setAttribute("text", "first line");
    auto* line = lines->createNewChildElement("Line");
    line->setAttribute("text", words);
    line->setAttribute("bars", 2);
    return root.toString(juce::XmlElement::TextFormat().singleLine()).toStdString();
}

/// Text from UTF-16 units as a Windows text box takes them when typed: each
/// unit is a character of its own, so a pair is two lone surrogates.
inline juce::String typedUnits(const std::u16string& units)
{
    juce::String text;
    for (const char16_t unit : units)
        text += static_cast<juce::juce_wchar>(unit);
    return text;
}

/// Text from UTF-16 units as a paste hands them over: decoded as UTF-16, so
/// a surrogate followed by a low one (even a low one) becomes one character.
inline juce::String pastedUnits(const std::u16string& units)
{
    return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(units.c_str())));
}

// Songs that the release before the strict state check wrote and loaded
// back: text with lone or mismatched surrogates, which the framework's
// writer spells as references to them or to characters past U+10FFFF.
struct SurrogateSong {
    const char* name;
    juce::String words;
    /// The references the writer spells the surrogates as.
    std::string written;
};

// Named in test output by its case name, not by its bytes.
inline void PrintTo(const SurrogateSong& song, std::ostream* out) { *out << song.name; }

inline std::vector<SurrogateSong> surrogateSongs()
{
    return {
        { "EmojiTypedAsTwoUnits", typedUnits(u"a\xD83D\xDE00z"), "a&#55357;&#56832;z" },
        { "LoneHighTyped", typedUnits(u"a\xD83Dz"), "a&#55357;z" },
        { "LoneHighPasted", pastedUnits(u"a\xD83Dz"), "a&#55357;z" },
        { "LoneLowTyped", typedUnits(u"a\xDE00z"), "a&#56832;z" },
        { "LoneLowPasted", pastedUnits(u"a\xDE00z"), "a&#56832;z" },
        { "LowLowPairPasted", pastedUnits(u"a\xDFFF\xDFFFz"), "a&#2162687;z" },
        { "HighAtTheEnd", pastedUnits(u"az\xD83D"), "az&#55357;" },
    };
}

} // namespace qotest
