#include "phones/Text.h"

namespace qo {

namespace {

// Shared by splitLines and split: cuts at every separator, optionally
// dropping one carriage return from the end of each piece.
std::vector<std::string> cutAt(std::string_view text, char separator, bool dropCarriageReturn)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (dropCarriageReturn && !piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);
        pieces.emplace_back(piece);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return pieces;
}

constexpr char32_t kReplacement = 0xFFFD;

constexpr bool isBlankByte(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/// Counts lyric lines (non-blank pieces between line feeds) as a text
/// streams past, one byte at a time.
struct LineTally {
    std::size_t closed = 0; ///< lines ended by a line feed
    bool open = false;      ///< the piece after the last line feed holds a non-blank byte

    /// Takes the next byte; true when it may have changed the count.
    bool take(char c) noexcept
    {
        if (c == '\n') {
            closed += open ? 1 : 0;
            open = false;
            return true;
        }
        if (isBlankByte(c))
            return false;
        open = true;
        return true;
    }

    std::size_t lines() const noexcept { return closed + (open ? 1 : 0); }
};

// Maps the 26 letters starting at `from` onto those starting at `to`; every
// other byte, UTF-8 included, is copied unchanged.
std::string shiftLetters(std::string_view text, char from, char to)
{
    std::string out(text);
    for (char& c : out)
        if (c >= from && c < from + 26)
            c = static_cast<char>(c - from + to);
    return out;
}

} // namespace

LyricLines splitLyricsLines(std::string_view lyrics, std::size_t maxLines)
{
    // Walks the pieces in place: blank ones, however many, cost no copy.
    LyricLines result;
    std::int32_t stanza = 0;
    bool gap = false;
    std::size_t start = 0;
    while (result.lines.size() < maxLines) {
        const std::size_t end = lyrics.find('\n', start);
        std::string_view piece = lyrics.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);
        if (isBlank(piece)) {
            gap = true;
        } else {
            if (gap && !result.lines.empty())
                ++stanza;
            gap = false;
            result.lines.emplace_back(piece);
            result.stanza.push_back(stanza);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return result;
}

std::size_t fittingLyricsPrefix(std::string_view before, std::string_view insert, std::string_view after,
                                std::size_t maxLines) noexcept
{
    // The lines that `before` closes and those that `after` holds past its
    // first line feed stay as they are; the piece open at the insertion
    // point runs on into `after`'s first piece, and each line feed of the
    // insertion closes it. Adding a byte never lowers the count, so the
    // first byte that raises it past the bound is where the insertion ends.
    LineTally text;
    for (const char c : before)
        text.take(c);
    const std::size_t firstFeed = after.find('\n');
    const bool afterHeadIsLine = !isBlank(after.substr(0, firstFeed));
    LineTally afterRest;
    if (firstFeed != std::string_view::npos)
        for (const char c : after.substr(firstFeed + 1))
            afterRest.take(c);

    const auto total = [&] {
        return text.closed + (text.open || afterHeadIsLine ? 1 : 0) + afterRest.lines();
    };
    if (total() > maxLines)
        return 0;
    for (std::size_t k = 0; k < insert.size(); ++k)
        if (text.take(insert[k]) && total() > maxLines)
            return k;
    return insert.size();
}

std::vector<std::string> splitLines(std::string_view text)
{
    return cutAt(text, '\n', true);
}

std::vector<std::string> split(std::string_view text, char separator)
{
    return cutAt(text, separator, false);
}

bool isBlank(std::string_view text) noexcept
{
    for (const char c : text)
        if (!isBlankByte(c))
            return false;
    return true;
}

std::string toLower(std::string_view text)
{
    return shiftLetters(text, 'A', 'a');
}

std::string toUpper(std::string_view text)
{
    return shiftLetters(text, 'a', 'A');
}

std::u32string utf8ToCodePoints(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t more = 0;
        char32_t value = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            more = 1;
            value = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2;
            value = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3;
            value = b & 0x07;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        if (i + more >= n) {
            // A sequence cut off by the end of the text ends the conversion.
            out.push_back(kReplacement);
            break;
        }
        bool ok = true;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            value = value * 64 + (c & 0x3F);
        }
        if (!ok) {
            // The offending byte is read again as a lead byte.
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        out.push_back(value);
        i += more + 1;
    }
    return out;
}

std::string codePointsToUtf8(std::u32string_view codePoints)
{
    std::string out;
    out.reserve(codePoints.size());
    for (const char32_t cp : codePoints) {
        const auto v = static_cast<std::uint32_t>(cp);
        if (v < 0x80) {
            out.push_back(static_cast<char>(v));
        } else if (v < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (v >> 6)));
            out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
        } else if (v < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (v >> 12)));
            out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
        } else {
            out.push_back(static_cast<char>((0xF0 | (v >> 18)) & 0xFF));
            out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
        }
    }
    return out;
}

} // namespace qo
