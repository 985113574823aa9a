#pragma once
// A look at a saved state's XML text before it is parsed. A project file is
// outside input, and the framework's XML reader is recursive (one stack frame
// per nesting level, so a deeply nested text overflows the stack) and slow on
// long attribute values (each character reference re-reads the value so
// far), so a state is measured first and refused when it is not one that the
// plug-in could have written. Plain C++: no parser, no allocation, one pass.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qo::state {

/// What `inspectXml` finds.
struct XmlShape {
    /// The text keeps to the plain XML that states are written in: an
    /// optional declaration, comments and processing instructions, then one
    /// root element whose tags, quoted attribute values, character references,
    /// comments and CDATA sections are all complete and well formed. No
    /// document type declaration (its entities would add elements that no
    /// look at the text can count). False for anything else, and then the
    /// figures below are not to be trusted.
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

/// Walks the text once, up to its end, its first zero byte or the end of its
/// root element, whichever comes first, the way the framework's reader would,
/// without building anything.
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

/// Whether a state of this shape is one that a song can make.
bool withinLimits(const XmlShape& shape) noexcept;

} // namespace qo::state
