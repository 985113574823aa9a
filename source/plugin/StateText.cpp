#include "plugin/StateText.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace qo::state {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The framework's characters of element and attribute names, in ASCII; a
// state never has other names, and a text with them is refused.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class Walker {
public:
    // The framework's text ends at the first zero byte.
    explicit Walker(std::string_view source) : text(source.substr(0, std::min(source.size(), source.find('\0'))))
    {
    }

    XmlShape walk()
    {
        if (!skipProlog() || peek() != '<' || !element())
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

    char peek(std::size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : '\0'; }
    bool startsWith(std::string_view s) const { return text.substr(at, s.size()) == s; }
    void skipSpace()
    {
        while (isSpace(peek()))
            ++at;
    }

    // Moves past the next `end` after `skip` more bytes; false when there is none.
    bool skipPast(std::size_t skip, std::string_view end)
    {
        const auto found = text.find(end, at + skip);
        if (found == std::string_view::npos)
            return false;
        at = found + end.size();
        return true;
    }

    // Comments and processing instructions (the declaration among them) are
    // skipped wherever the framework skips them, between elements.
    bool skipMiscellany(bool& skipped)
    {
        skipped = true;
        if (startsWith("<!--"))
            return skipPast(4, "-->");
        if (startsWith("<?"))
            return skipPast(2, "?>");
        skipped = false;
        return true;
    }

    bool skipProlog()
    {
        for (;;) {
            skipSpace();
            bool skipped = false;
            if (!skipMiscellany(skipped))
                return false;
            if (!skipped)
                return true;
        }
    }

    bool name()
    {
        const auto start = at;
        while (isNameChar(peek()))
            ++at;
        if (at == start)
            return false;
        count(text.substr(start, at - start));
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

    // A character reference as the framework reads it: the five named ones,
    // up to 12 decimal or 8 hexadecimal digits. Anything else the framework
    // reads on past the next ';' or the value's closing quote, so it is
    // refused rather than guessed at.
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
        while (digits <= most && (hex ? isHexDigit(peek()) : isDigit(peek()))) {
            ++digits;
            ++at;
        }
        if (digits == 0 || digits > most || peek() != ';')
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
            // The end of the text, or a '<', which the framework never writes
            // into a value.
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

    // One element with everything inside it, from its '<'. Nesting is kept
    // in a counter, not on the stack, so no text can exhaust it here.
    bool element()
    {
        int depth = 0;
        for (;;) {
            // At the '<' of a start tag.
            ++at;
            if (!name())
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
                if (!name())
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

            // Content, up to the next start tag or the end of the element.
            for (;;) {
                const char c = peek();
                if (c == '\0')
                    return false;
                if (c == '&') {
                    if (!reference())
                        return false;
                    continue;
                }
                if (c != '<') {
                    ++at;
                    continue;
                }
                bool skipped = false;
                if (!skipMiscellany(skipped))
                    return false;
                if (skipped)
                    continue;
                if (startsWith("<![CDATA[")) {
                    if (!skipPast(9, "]]>"))
                        return false;
                    continue;
                }
                if (startsWith("</")) {
                    at += 2;
                    if (!name())
                        return false;
                    skipSpace();
                    if (peek() != '>')
                        return false;
                    ++at;
                    if (--depth == 0)
                        return true;
                    continue;
                }
                if (isNameChar(peek(1)))
                    break; // a child's start tag
                return false; // "<!DOCTYPE", "<!ENTITY", a stray '<'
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
