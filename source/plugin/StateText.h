#pragma once
// A look at a saved state's XML text before it is parsed. A project file is
// outside input, and the framework's XML reader is made for trusted text: it
// is recursive (one stack frame per nesting level), slow on long attribute
// values (each character reference re-reads the value so far), steps over
// UTF-8 continuation bytes without looking at them, and reads comments,
// instructions and text inside elements in ways of its own. So a state is
// measured first, and only a text in the plain shape the plug-in itself
// writes, well within what a song can need, reaches that reader: on such a
// text the reader walks the same characters the look walked and builds the
// tree the look counted. Plain C++: no parser, no allocation, one pass.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qo::state {

/// What `inspectXml` finds.
struct XmlShape {
    /// The text keeps to the plain XML that states are written in: well-formed
    /// UTF-8; blanks, then an optional "<?xml …?>" declaration, then one root
    /// element, then only blanks. Elements hold quoted attributes and, between
    /// child elements, only blanks; each closing tag names its own element.
    /// References are the five named ones or numeric ones naming a character
    /// that a juce::String can hold (1 to `kMaxReferencedCharacter`,
    /// surrogates included). No comment, processing instruction, CDATA section, text
    /// content or document type (its entities would add elements that no
    /// look at the text can count), and no nesting deeper than
    /// `kMaxStateDepth`. False for anything else, and then the figures below
    /// are not to be trusted.
    bool plain = false;
    /// The deepest nesting of elements: 1 for a lone root.
    int depth = 0;
    std::size_t elements = 0;
    std::size_t attributes = 0;
    /// The most attributes on one element.
    std::size_t mostAttributes = 0;
    /// Distinct element and attribute names, counted up to one past
    /// `kMaxStateNames`. The framework keeps every name it reads in one
    /// process-wide sorted list, so each new name costs a move of the list.
    std::size_t names = 0;
    /// What the attribute values cost the framework's reader: for each value,
    /// its length in bytes times its character references (such as "&#10;"),
    /// at each of which the reader goes over the value read so far.
    std::uint64_t referenceCost = 0;
};

/// Walks the text once, up to its end or its first zero byte, whichever comes
/// first (the framework's text ends there too), without building anything.
XmlShape inspectXml(std::string_view text) noexcept;

// What a state may hold at most, each several times what the largest song
// anyone can make needs: 10,000 lyric lines of 60-odd characters, every line
// with its own flow, bar count and a lock, note, stutter and hold on each of
// 16 syllables, and a full memory of 512 keys. Its state is 6.8 MB of 10,515
// elements three deep, with 71,550 attributes (at most 14 on one element),
// 29 names and a reference cost of 7.2e9; the processor's tests measure it
// again. Past such limits the framework's reader and the song tree take
// quadratic time or overflow the stack: minutes, or a crash, for a few
// megabytes of hostile text.
inline constexpr std::size_t kMaxStateBytes = std::size_t { 32 } << 20;
inline constexpr int kMaxStateDepth = 8;
inline constexpr std::size_t kMaxStateElements = 50000;
inline constexpr std::size_t kMaxStateAttributes = 350000;
inline constexpr std::size_t kMaxElementAttributes = 64;
inline constexpr std::size_t kMaxStateNames = 256;
inline constexpr std::uint64_t kMaxReferenceCost = 32'000'000'000;
/// The largest character a numeric reference may name: the most a
/// juce::String holds in one character (a four-byte UTF-8 form whose lead
/// byte keeps four bits), so every reference the framework's writer can give.
inline constexpr std::uint64_t kMaxReferencedCharacter = 0x3FFFFF;

/// Whether a state of this shape is one that a song can make.
bool withinLimits(const XmlShape& shape) noexcept;

} // namespace qo::state
