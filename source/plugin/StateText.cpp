#include "plugin/StateText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace qo::state {

namespace {

// The four blanks of XML. The framework's reader skips these and a few more
// (vertical tab, form feed) wherever it skips blanks; the writer writes only
// the space.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// XML names in ASCII, which is all the writer's names are: a letter, '_' or
// ':' first (the framework asserts on any other name), then also digits, '-'
// and '.'. A name is followed here only by a blank, '=', '/' or '>'.
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c) || c == '-' || c == '.'; }

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The length of the UTF-8 sequence at `p`, whose lead byte is beyond ASCII,
// when it is well formed as the standard has it (complete, not overlong, no
// surrogate, nothing past U+10FFFF); otherwise 0. The writer writes nothing
// beyond ASCII, but a state edited by hand may hold plain UTF-8.
std::size_t sequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned lead = *p;
    std::size_t more = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        code = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        code = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        code = lead & 0x07u;
        least = 0x10000;
    } else {
        return 0; // a continuation byte without a lead, 0xC0, 0xC1 or 0xF5 and up
    }
    if (static_cast<std::size_t>(end - p) <= more)
        return 0;
    for (std::size_t i = 1; i <= more; ++i) {
        const unsigned next = p[i];
        if ((next & 0xC0u) != 0x80u)
            return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return more + 1;
}

// A character as a juce::String stores it, and so as the framework's reader
// stored a reference to it: UTF-8 by the length of the value alone, so a
// surrogate keeps a three-byte form and a character past U+10FFFF a
// four-byte form whose lead byte holds its top four bits.
void appendCharacter(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Every character a juce::String can hold, and so every one the framework's
// writer can spell as a reference: a String is UTF-8 in which a lone
// surrogate (a Windows text box takes each UTF-16 unit of an emoji as a
// character of its own) keeps its three-byte form, and a four-byte form
// keeps four bits in its lead byte, so that two low surrogates decoded as a
// pair give a character past U+10FFFF (up to 0x20FFFF) and raw bytes handed
// over as UTF-8 up to 0x3FFFFF. Zero ends a String and is never written.
bool isWritableCharacter(std::uint64_t code) { return code >= 1 && code <= kMaxReferencedCharacter; }

class Walker {
public:
    // Without a sink the walk only measures: nothing is decoded and no limit
    // but the shape's own (depth, names) stops it.
    Walker(std::string_view source, XmlSink* told) : text(source), sink(told) {}

    XmlShape walk()
    {
        skipSpace();
        if (!declaration())
            return {};
        skipSpace();
        if (peek() != '<' || !element())
            return {};
        // Nothing but blanks after the root: the plug-in writes nothing there.
        // The framework's text ends at the first zero byte, and so does this.
        skipSpace();
        if (peek() != '\0')
            return {};
        shape.plain = true;
        return shape;
    }

private:
    static constexpr std::uint16_t kUnnamed = 0xFFFF;

    std::string_view text;
    std::size_t at = 0;
    XmlSink* sink;
    XmlShape shape;
    // The distinct names so far, in an open-addressed table twice the size
    // of the most a state may have, each with its index in order of
    // appearance.
    std::array<std::string_view, 2 * kMaxStateNames> seen {};
    std::array<std::uint16_t, 2 * kMaxStateNames> indexOf {};
    // For each name, the last element (by its count) that has an attribute
    // of that name, so that a second one on the same element is refused.
    std::array<std::size_t, kMaxStateNames> lastElementWith {};
    // The names of the open elements, so that each closing tag is checked
    // against its own; a text nested deeper than any state is refused at
    // once.
    std::array<std::string_view, kMaxStateDepth> open {};
    // The value being read, decoded (only when there is a sink to tell). It
    // grows geometrically and is kept from value to value, so it is
    // allocated again only a few times in a whole state.
    std::string value;

    char peek(std::size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : '\0'; }
    bool startsWith(std::string_view s) const { return text.substr(at, s.size()) == s; }
    // Skips blanks, telling whether there were any.
    bool skipSpace()
    {
        const auto start = at;
        while (isSpace(peek()))
            ++at;
        return at != start;
    }

    // A reading walk stops at once when the tree grows past the limits, so
    // no more than they allow is built.
    bool pastLimits() const
    {
        return sink != nullptr
               && (shape.elements > kMaxStateElements || shape.attributes > kMaxStateAttributes
                   || shape.mostAttributes > kMaxElementAttributes);
    }

    // An optional declaration at the start, and then only the one the
    // writer writes. No other declaration, processing instruction, comment
    // or document type is part of a state.
    bool declaration()
    {
        static constexpr std::string_view written = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
        if (startsWith(written)) {
            at += written.size();
            return true;
        }
        return !startsWith("<?");
    }

    bool name(std::string_view& read, std::uint16_t& index)
    {
        const auto start = at;
        if (!isNameStart(peek()))
            return false;
        while (isNameChar(peek()))
            ++at;
        read = text.substr(start, at - start);
        return count(read, index);
    }

    // Finds the name among those seen, or adds it; false once there are
    // more names than a state may have.
    bool count(std::string_view name, std::uint16_t& index)
    {
        std::uint32_t hash = 2166136261u;
        for (const char c : name)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        for (std::size_t slot = hash % seen.size();; slot = (slot + 1) % seen.size()) {
            if (seen[slot] == name) {
                index = indexOf[slot];
                return true;
            }
            if (seen[slot].empty()) {
                if (shape.names == kMaxStateNames)
                    return false;
                seen[slot] = name;
                index = indexOf[slot] = static_cast<std::uint16_t>(shape.names++);
                if (sink != nullptr)
                    sink->name(index, name);
                return true;
            }
        }
    }

    // A character reference as the framework reads it: the five named ones
    // in the writer's lower case, or up to 12 decimal or 8 hexadecimal digits
    // naming a character a String can hold (the writer spells every
    // character outside plain ASCII this way, control characters and lone
    // surrogates among them). Anything else the framework reads its own way
    // (past the next ';', or into a character no String holds), so it is
    // refused rather than guessed at. The digits are counted before they are
    // added, so the value stays far below what its 64 bits hold.
    bool reference()
    {
        ++at; // '&'
        static constexpr std::pair<std::string_view, char> named[] = {
            { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
        };
        for (const auto& [spelt, character] : named) {
            if (startsWith(spelt)) {
                at += spelt.size();
                if (sink != nullptr)
                    value += character;
                return true;
            }
        }
        if (peek() != '#')
            return false;
        ++at;
        const bool hex = peek() == 'x' || peek() == 'X';
        if (hex)
            ++at;
        const std::size_t most = hex ? 8 : 12;
        std::size_t digits = 0;
        std::uint64_t code = 0;
        for (;;) {
            const int digit = hex ? hexValue(peek()) : (isDigit(peek()) ? peek() - '0' : -1);
            if (digit < 0 || digits == most)
                break;
            code = code * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
            ++digits;
            ++at;
        }
        if (digits == 0 || peek() != ';' || !isWritableCharacter(code))
            return false;
        ++at;
        if (sink != nullptr)
            appendCharacter(value, static_cast<std::uint32_t>(code));
        return true;
    }

    // A quoted value, taken in runs between references. The end of the text
    // or a '<' (which the writer never puts in a value) refuses it, and so
    // does a byte beyond ASCII that does not start well-formed UTF-8.
    bool quotedValue()
    {
        const char quote = peek();
        if (quote != '"' && quote != '\'')
            return false;
        ++at;
        if (sink != nullptr)
            value.clear();
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = bytes + text.size();
        for (;;) {
            const auto start = at;
            for (;;) {
                const unsigned c = at < text.size() ? bytes[at] : 0u;
                if (c == static_cast<unsigned char>(quote) || c == '&' || c == '<' || c == 0)
                    break;
                if (c < 0x80) {
                    ++at;
                    continue;
                }
                const auto length = sequenceLength(bytes + at, end);
                if (length == 0)
                    return false;
                at += length;
            }
            if (sink != nullptr)
                value.append(text.data() + start, at - start);
            const char c = peek();
            if (c == quote) {
                ++at;
                return true;
            }
            if (c != '&' || !reference())
                return false;
        }
    }

    // One element with everything inside it, from its '<': start tags with
    // quoted attributes, blanks between elements, and closing tags that name
    // their own element. No text, comment, CDATA section or instruction
    // inside. Nesting is kept in a counter, not on the stack.
    bool element()
    {
        int depth = 0;
        for (;;) {
            // At the '<' of a start tag.
            ++at;
            if (depth == kMaxStateDepth)
                return false;
            std::uint16_t elementName = kUnnamed;
            if (!name(open[static_cast<std::size_t>(depth)], elementName))
                return false;
            shape.depth = std::max(shape.depth, ++depth);
            const auto element = ++shape.elements;
            if (pastLimits())
                return false;
            if (sink != nullptr)
                sink->startElement(elementName);

            bool empty = false;
            std::size_t attributes = 0;
            for (;;) {
                const bool blank = skipSpace();
                if (startsWith("/>")) {
                    at += 2;
                    empty = true;
                    break;
                }
                if (peek() == '>') {
                    ++at;
                    break;
                }
                // The writer puts a blank before every attribute.
                std::string_view attribute;
                std::uint16_t attributeName = kUnnamed;
                if (!blank || !name(attribute, attributeName))
                    return false;
                if (lastElementWith[attributeName] == element)
                    return false; // a second attribute of the same name
                lastElementWith[attributeName] = element;
                skipSpace();
                if (peek() != '=')
                    return false;
                ++at;
                skipSpace();
                if (!quotedValue())
                    return false;
                ++shape.attributes;
                shape.mostAttributes = std::max(shape.mostAttributes, ++attributes);
                if (pastLimits())
                    return false;
                if (sink != nullptr)
                    sink->attribute(attributeName, value);
            }
            if (empty) {
                if (sink != nullptr)
                    sink->endElement();
                if (--depth == 0)
                    return true;
            }

            // Between elements: blanks, then a child's start tag or a
            // closing tag.
            for (;;) {
                skipSpace();
                if (peek() != '<')
                    return false;
                if (peek(1) != '/')
                    break; // a child's start tag, or a refused '<'
                at += 2;
                std::string_view closing;
                std::uint16_t closingName = kUnnamed;
                if (!name(closing, closingName) || closing != open[static_cast<std::size_t>(depth - 1)])
                    return false;
                skipSpace();
                if (peek() != '>')
                    return false;
                ++at;
                if (sink != nullptr)
                    sink->endElement();
                if (--depth == 0)
                    return true;
            }
        }
    }
};

} // namespace

XmlShape inspectXml(std::string_view text) noexcept
{
    return Walker(text, nullptr).walk();
}

XmlShape readXml(std::string_view text, XmlSink& sink)
{
    if (text.size() > kMaxStateBytes)
        return {};
    return Walker(text, &sink).walk();
}

bool withinLimits(const XmlShape& shape) noexcept
{
    return shape.plain && shape.depth <= kMaxStateDepth && shape.elements <= kMaxStateElements
           && shape.attributes <= kMaxStateAttributes && shape.mostAttributes <= kMaxElementAttributes
           && shape.names <= kMaxStateNames;
}

} // namespace qo::state
