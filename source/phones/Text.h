#pragma once
// Small text helpers shared by the whole system: cutting lyrics into lyric
// lines with stanza numbers, cutting text into lines and fields, blank tests,
// ASCII case mapping and UTF-8 <-> code point conversion.
//
// Case mapping is ASCII only on purpose: the lexicon holds ASCII keys, and a
// byte-for-byte mapping never changes the length of a UTF-8 string.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace qo {

/// The lyrics' non-blank lines, each with the number of its stanza (from 0).
/// Both vectors always have the same length. Every place that keys data by
/// lyric line (song records, score lines, the editor's line list) must use
/// splitLyricsLines so that indices agree.
struct LyricLines {
    std::vector<std::string> lines;
    std::vector<std::int32_t> stanza;
};

/// Only the first `maxLines` lyric lines are cut out (with the stanza
/// numbers they have in the whole text), so a reader that needs a few lines
/// of a long song pays for no more than those.
LyricLines splitLyricsLines(std::string_view lyrics,
                            std::size_t maxLines = std::numeric_limits<std::size_t>::max());

/// How many bytes of `insert`, put between `before` and `after`, leave a
/// text of at most `maxLines` lyric lines as splitLyricsLines counts them:
/// the longest start of `insert` that fits, as a text box with a maximum
/// length keeps of a paste. Blank lines count for nothing, so the cut comes
/// right before the byte that would begin one line too many (a line feed
/// that splits a line, or the first non-blank byte of a new one), never
/// inside a UTF-8 sequence. 0 when `before` and `after` alone hold more.
std::size_t fittingLyricsPrefix(std::string_view before, std::string_view insert, std::string_view after,
                                std::size_t maxLines) noexcept;

/// Cuts at each line feed; one carriage return is dropped from the end of each
/// piece. An empty text gives one empty piece.
std::vector<std::string> splitLines(std::string_view text);

/// n separators always give n + 1 pieces, empty ones included.
std::vector<std::string> split(std::string_view text, char separator);

/// True for the empty text and for text of blanks, tabs, line feeds and
/// carriage returns only.
bool isBlank(std::string_view text) noexcept;

std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

/// Malformed sequences decode to U+FFFD; a sequence cut off by the end of the
/// text ends the conversion.
std::u32string utf8ToCodePoints(std::string_view text);

/// Encodes without validation.
std::string codePointsToUtf8(std::u32string_view codePoints);

} // namespace qo
