#pragma once
// Cuts one lyric line into the words and pauses the line pronouncer sings.
//
// A line is cut into pieces (words, numbers, symbols, punctuation, bracket
// words); punctuation becomes a short pause or a sentence end, bracket words
// keep the parts the writer gave them, and every other piece goes through
// normalizeWord, which reads numbers and symbols aloud.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qo {

class Lexicon;

/// One word to pronounce.
struct WordToken {
    std::string text;    ///< lower case; a bracket word's parts joined
    std::string written; ///< as the lyric shows it
    /// Only for a bracket word: its parts as written, at least one.
    std::optional<std::vector<std::string>> parts;

    friend bool operator==(const WordToken&, const WordToken&) = default;
};

/// kind 0: a short pause (comma, colon, semicolon, dash); 1: a sentence end.
struct Pause {
    std::uint32_t kind = 0;

    friend bool operator==(const Pause&, const Pause&) = default;
};

using Token = std::variant<WordToken, Pause>;

/// The line's tokens in order. The list never begins or ends with a Pause and
/// never holds two Pauses in a row. Any text gives a list, possibly empty.
/// A word keeps an apostrophe at its edge when the lexicon holds it in that
/// clipped spelling (singin', 'em); other edge apostrophes are quotes.
std::vector<Token> tokenizeLine(const Lexicon& lexicon, std::string_view line);

/// The pieces of a decoded line, in order; code points between pieces are
/// dropped. U+2019 counts as an apostrophe.
std::vector<std::u32string> splitPieces(std::u32string line);

/// Length in code points of the piece starting at `position`, 0 when none.
std::size_t pieceLength(const std::u32string& line, std::size_t position);

/// The word written as "[" part "-" part ... "]", or nothing when no part
/// holds a letter.
std::optional<WordToken> parseBracket(const std::u32string& piece);

/// Appends a pause after a word; after a pause, a sentence end wins over a
/// short pause. Nothing happens on an empty list.
void addPause(std::vector<Token>& tokens, std::uint32_t kind);

/// `s` without the leading and trailing bytes that occur in `chars`.
std::string trim(std::string_view s, std::string_view chars);

/// True when `s` holds `what` at `position`, entirely.
bool startsWithAt(const std::u32string& s, std::size_t position, std::u32string_view what);

} // namespace qo
