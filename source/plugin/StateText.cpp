#include "plugin/StateText.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace qo::state {

namespace {

// The four blanks of XML. The framework's reader skips these and a few more
// (vertical tab, form feed) wherever it skips blanks; the others are refused
// here, so the two never disagree about where a blank run ends.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Name characters, in ASCII: the framework's reader takes these and also
// letters beyond ASCII, which a state never has; a name is followed here only
// by a blank, '=', '/' or '>', none of which the reader takes into a name.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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

// Every character a juce::String can hold, and so every one the framework's
// writer can spell as a reference: a String is UTF-8 in which a lone
// surrogate (a Windows text box takes each UTF-16 unit of an emoji as a
// character of its own) keeps its three-byte form, and a four-byte form
// keeps four bits in its lead byte, so that two low surrogates decoded as a
// pair give a character past U+10FFFF (up to 0x20FFFF) and raw bytes handed
// over as UTF-8 up to 0x3FFFFF. Zero ends a String and is never written.
bool isWritableCharacter(std::uint64_t code) { return code >= 1 && code <= kMaxReferencedCharacter; }

// Whether the bytes are UTF-8 as the standard has it: every sequence
// complete, no stray continuation byte, no overlong form, no surrogate,
// nothing past U+10FFFF. The framework's reader steps over a lead byte's
// continuation bytes without looking at them (so a lead byte can swallow the
// quote or the zero after it); on well-formed text its steps are the
// characters' own.
bool isWellFormedUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned lead = *p++;
        if (lead < 0x80)
            continue;
        int more = 0;
        unsigned code = 0;
        unsigned least = 0;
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
            return false; // a continuation byte without a lead, 0xC0, 0xC1 or 0xF5 and up
        }
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i) {
            const unsigned next = *p++;
            if ((next & 0xC0u) != 0x80u)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
    }
    return true;
}

class Walker {
public:
    // The framework's text ends at the first zero byte.
    explicit Walker(std::string_view source) : text(source.substr(0, std::min(source.size(), source.find('\0'))))
    {
    }

    XmlShape walk()
    {
        if (!isWellFormedUtf8(text))
            return {};
        skipSpace();
        if (!declaration())
            return {};
        skipSpace();
        if (peek() != '<' || !element())
            return {};
        // Nothing but blanks after the root: the plug-in writes nothing there.
        skipSpace();
        if (at != text.size())
            return {};
        shape.plain = true;
        return shape;
    }

private:
    std::string_view text;
    std::size_t at = 0;
    XmlShape shape;
    // The distinct names so far, in an open-addressed table twice the size
    // of the most that are counted.
    std::array<std::string_view, 2 * kMaxStateNames> seen {};
    // The names of the open elements, so that each closing tag is checked
    // against its own; a text nested deeper than any state is refused at
    // once.
    std::array<std::string_view, kMaxStateDepth> open {};

    char peek(std::size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : '\0'; }
    bool startsWith(std::string_view s) const { return text.substr(at, s.size()) == s; }
    void skipSpace()
    {
        while (isSpace(peek()))
            ++at;
    }

    // An optional "<?xml …?>" at the start, read up to its first "?>" as the
    // framework reads it. No other processing instruction, comment or
    // document type is part of a state.
    bool declaration()
    {
        if (!startsWith("<?xml"))
            return true;
        if (!isSpace(peek(5)) && !(peek(5) == '?' && peek(6) == '>'))
            return false;
        const auto found = text.find("?>", at + 5);
        if (found == std::string_view::npos)
            return false;
        at = found + 2;
        return true;
    }

    bool name(std::string_view& read)
    {
        const auto start = at;
        while (isNameChar(peek()))
            ++at;
        if (at == start)
            return false;
        read = text.substr(start, at - start);
        count(read);
        return true;
    }

    void count(std::string_view name)
    {
        if (shape.names > kMaxStateNames)
            return;
        std::uint32_t hash = 2166136261u;
        for (const char c : name)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        for (std::size_t slot = hash % seen.size();; slot = (slot + 1) % seen.size()) {
            if (seen[slot] == name)
                return;
            if (seen[slot].empty()) {
                seen[slot] = name;
                ++shape.names;
                return;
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
        for (std::string_view named : { "amp;", "lt;", "gt;", "quot;", "apos;" }) {
            if (startsWith(named)) {
                at += named.size();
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
        return true;
    }

    bool quotedValue()
    {
        const char quote = peek();
        if (quote != '"' && quote != '\'')
            return false;
        ++at;
        const auto start = at;
        std::size_t references = 0;
        for (;;) {
            const char c = peek();
            if (c == quote)
                break;
            // The end of the text, or a '<', which the writer never puts in
            // a value.
            if (c == '\0' || c == '<')
                return false;
            if (c == '&') {
                if (!reference())
                    return false;
                ++references;
            } else {
                ++at;
            }
        }
        shape.referenceCost += static_cast<std::uint64_t>(at - start) * references;
        ++at;
        return true;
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
            if (!name(open[static_cast<std::size_t>(depth)]))
                return false;
            shape.depth = std::max(shape.depth, ++depth);
            ++shape.elements;

            bool empty = false;
            std::size_t attributes = 0;
            for (;;) {
                skipSpace();
                if (startsWith("/>")) {
                    at += 2;
                    empty = true;
                    break;
                }
                if (peek() == '>') {
                    ++at;
                    break;
                }
                std::string_view attribute;
                if (!name(attribute))
                    return false;
                skipSpace();
                if (peek() != '=')
                    return false;
                ++at;
                skipSpace();
                if (!quotedValue())
                    return false;
                ++shape.attributes;
                shape.mostAttributes = std::max(shape.mostAttributes, ++attributes);
            }
            if (empty && --depth == 0)
                return true;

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
                if (!name(closing) || closing != open[static_cast<std::size_t>(depth - 1)])
                    return false;
                skipSpace();
                if (peek() != '>')
                    return false;
                ++at;
                if (--depth == 0)
                    return true;
            }
        }
    }
};

} // namespace

XmlShape inspectXml(std::string_view text) noexcept
{
    return Walker(text).walk();
}

bool withinLimits(const XmlShape& shape) noexcept
{
    return shape.plain && shape.depth <= kMaxStateDepth && shape.elements <= kMaxStateElements
           && shape.attributes <= kMaxStateAttributes && shape.mostAttributes <= kMaxElementAttributes
           && shape.names <= kMaxStateNames && shape.referenceCost <= kMaxReferenceCost;
}

} // namespace qo::state
