#pragma once
// Reading a saved state's XML text. A project file is outside input, so a
// state is read by a small reader of its own that takes only the plain shape
// the plug-in writes, within the limits a song can need, and refuses
// anything else at the first byte it cannot take: no general XML reader sees
// the text. The reader walks the text once, with no recursion (nesting is a
// counter), and tells what it meets (names, elements, attributes with their
// values decoded) to a sink that builds the tree as it goes, so reading
// costs time and memory in proportion to the text. Plain C++: the walk
// itself allocates nothing but the value being decoded.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qo::state {

/// What a walk over a state's text finds.
struct XmlShape {
    /// The text keeps to the plain XML that states are written in: an
    /// optional run of blanks, then optionally the writer's own declaration
    /// ("<?xml version="1.0" encoding="UTF-8"?>" exactly), then one root
    /// element, then only blanks, up to the end of the text or its first
    /// zero byte. Names are XML names in ASCII; elements hold attributes,
    /// each after a blank, with distinct names and quoted values, and,
    /// between child elements, only blanks; each closing tag names its own
    /// element. Values are well-formed UTF-8 without '<', with references
    /// that are the five named ones or numeric ones naming a character that
    /// a juce::String can hold (1 to `kMaxReferencedCharacter`, surrogates
    /// included). No comment, processing instruction, CDATA section, text
    /// content or document type (its entities would add elements that no
    /// look at the text can count), no nesting deeper than `kMaxStateDepth`
    /// and no more than `kMaxStateNames` distinct names. False for anything
    /// else, and then the figures below are not to be trusted.
    bool plain = false;
    /// The deepest nesting of elements: 1 for a lone root.
    int depth = 0;
    std::size_t elements = 0;
    std::size_t attributes = 0;
    /// The most attributes on one element.
    std::size_t mostAttributes = 0;
    /// Distinct element and attribute names. The framework keeps every name
    /// of a tree in one process-wide sorted list, so each new name costs a
    /// move of the list.
    std::size_t names = 0;
};

/// What a reading walk tells, in the order of the text.
class XmlSink {
public:
    virtual ~XmlSink() = default;
    /// A name met for the first time. Later calls give it by `index`: 0 for
    /// the first name of the text, 1 for the next new one, and so on.
    virtual void name(std::size_t index, std::string_view name) = 0;
    /// The start of an element, the child of the last element started and
    /// not yet ended (the root when there is none).
    virtual void startElement(std::size_t name) = 0;
    /// An attribute of the element last started, with its value decoded
    /// into UTF-8 as a juce::String holds it: a reference to a surrogate in
    /// its three-byte form, one past U+10FFFF in a four-byte form.
    virtual void attribute(std::size_t name, std::string_view value) = 0;
    /// The end of the element last started and not yet ended.
    virtual void endElement() = 0;
};

/// Walks the text once without building anything and gives its figures,
/// however far they pass the limits below on elements and attributes (depth
/// and names are bounded by the shape itself).
XmlShape inspectXml(std::string_view text) noexcept;

/// Walks the text as `inspectXml` does, telling `sink` of the tree as it
/// goes, and stops at the first thing that makes it refused: a shape that
/// is not plain, a text longer than `kMaxStateBytes` or a limit passed, so
/// no more than the limits allow is ever built. The result is within the
/// limits exactly when the whole tree has been told; otherwise the sink
/// holds a part to be thrown away.
XmlShape readXml(std::string_view text, XmlSink& sink);

/// The largest character a numeric reference may name: the most a
/// juce::String holds in one character (a four-byte UTF-8 form whose lead
/// byte keeps four bits), so every reference the framework's writer can give.
inline constexpr std::uint64_t kMaxReferencedCharacter = 0x3FFFFF;

// What a state may hold at most: just more than the largest songs the
// plug-in can hold need, so that every song it holds saves to a state it
// loads back, and a hostile state can cost no more than such a song does.
// Those songs have the most lyric lines a song may have (50,000), every line
// with its own flow, bar count and a lock, note, stutter and hold on each of
// 16 syllables, and a full memory of 512 keys. With lines of plain letters
// that fill the lyrics box the state is 29,082,442 bytes; with as many
// characters as the box holds, each written as the longest numeric
// reference, it is 46,182,442. Either has 50,517 elements three deep, with
// 351,552 attributes (14 on the root, 15 once a clip has been dragged) and
// 33 names; the processor's tests save and load both again. Depth, names and
// attributes on one element keep their earlier bounds, well above those
// songs' 3, 33 and 15: they bound small fixed tables and the walk along one
// element's attributes, not how much a state may hold.
inline constexpr std::size_t kMaxStateBytes = std::size_t { 48 } << 20;
inline constexpr int kMaxStateDepth = 8;
inline constexpr std::size_t kMaxStateElements = 51000;
inline constexpr std::size_t kMaxStateAttributes = 360000;
inline constexpr std::size_t kMaxElementAttributes = 64;
inline constexpr std::size_t kMaxStateNames = 256;

/// Whether a state of this shape is one that a song can make.
bool withinLimits(const XmlShape& shape) noexcept;

} // namespace qo::state
