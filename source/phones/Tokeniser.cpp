#include "phones/Tokeniser.h"

#include "phones/Lexicon.h"
#include "phones/Text.h"
#include "phones/WordExpansion.h"

namespace qo {

namespace {

constexpr char32_t kPound = 0x00A3;
constexpr char32_t kEuro = 0x20AC;
constexpr char32_t kDegree = 0x00B0;
constexpr char32_t kEnDash = 0x2013;
constexpr char32_t kEmDash = 0x2014;
constexpr char32_t kRightSingleQuote = 0x2019;

bool isLetter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool isDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

bool isOneOf(char32_t c, std::u32string_view set)
{
    return set.find(c) != std::u32string_view::npos;
}

/// End of the run of letters starting at `i`.
std::size_t letterRunEnd(const std::u32string& line, std::size_t i)
{
    while (i < line.size() && isLetter(line[i]))
        ++i;
    return i;
}

/// The piece rules. `lastClose` is the position of the line's last "]" (npos
/// when there is none): it lets splitPieces decide the bracket rule without
/// searching the rest of the line at every "[", so a line of brackets stays
/// linear.
std::size_t pieceLengthWithHint(const std::u32string& line, std::size_t i, std::size_t lastClose)
{
    const std::size_t n = line.size();
    if (i >= n)
        return 0;
    const char32_t c = line[i];

    if (c == U'[' && lastClose != std::u32string::npos && lastClose > i)
        return line.find(U']', i + 1) - i + 1;

    const std::size_t j = (c == U'$' || c == kPound || c == kEuro) ? i + 1 : i;
    if (j < n && isDigit(line[j])) {
        std::size_t end = j + 1;
        while (end < n && (isDigit(line[end]) || isOneOf(line[end], U",.:")))
            ++end;
        for (const std::u32string_view suffix : { U"st", U"nd", U"rd", U"th", U"s", U"%" }) {
            if (startsWithAt(line, end, suffix)) {
                end += suffix.size();
                break;
            }
        }
        return end - i;
    }

    if (isLetter(c)) {
        std::size_t end = letterRunEnd(line, i);
        // Apostrophe groups first, then hyphen groups; an apostrophe after a
        // hyphen group ends the piece ("rock-n'roll" is "rock-n" and "roll").
        while (end + 1 < n && line[end] == U'\'' && isLetter(line[end + 1]))
            end = letterRunEnd(line, end + 1);
        while (end + 1 < n && line[end] == U'-' && isLetter(line[end + 1]))
            end = letterRunEnd(line, end + 1);
        return end - i;
    }

    if (isOneOf(c, U"#%&+=@") || c == kDegree)
        return 1;
    if (startsWithAt(line, i, U"..."))
        return 3;
    if (isOneOf(c, U"!,.:;?"))
        return 1;
    if (c == kEnDash || c == kEmDash)
        return 1;
    if (startsWithAt(line, i, U" - "))
        return 3;
    return 0;
}

bool lastIsWord(const std::vector<Token>& tokens)
{
    return !tokens.empty() && std::holds_alternative<WordToken>(tokens.back());
}

/// The pause a punctuation piece makes, judged by its first code point.
/// Returns false when the piece is not punctuation.
bool addPunctuation(std::vector<Token>& tokens, const std::u32string& piece)
{
    const char32_t c = piece.front();
    if (isOneOf(c, U",:;") || c == kEnDash || c == kEmDash || piece == U" - ") {
        if (lastIsWord(tokens))
            tokens.emplace_back(std::in_place_type<Pause>, Pause{ 0 });
        return true;
    }
    if (isOneOf(c, U".!?")) {
        addPause(tokens, 1);
        return true;
    }
    return false;
}

void appendWords(std::vector<Token>& tokens, const Lexicon& lexicon, const std::string& piece)
{
    for (auto& word : normalizeWord(lexicon, piece))
        tokens.emplace_back(std::move(word));
}

/// True for a piece that holds a digit, i.e. one the number rule cut.
bool hasDigit(std::u32string_view piece)
{
    for (const char32_t c : piece)
        if (isDigit(c))
            return true;
    return false;
}

/// The typographic apostrophe (U+2019) is the plain one.
void unifyApostrophes(std::u32string& line)
{
    for (char32_t& c : line)
        if (c == kRightSingleQuote)
            c = U'\'';
}

/// Where one piece lies in the line.
struct PieceSpan {
    std::size_t start = 0;
    std::size_t length = 0;
};

/// The pieces of a line whose apostrophes are already unified, in order.
std::vector<PieceSpan> pieceSpans(const std::u32string& line)
{
    const std::size_t lastClose = line.rfind(U']');
    std::vector<PieceSpan> spans;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t len = pieceLengthWithHint(line, pos, lastClose);
        if (len == 0) {
            ++pos;
            continue;
        }
        spans.push_back({ pos, len });
        pos += len;
    }
    return spans;
}

/// A word piece together with an apostrophe at its edge, when the dictionary
/// holds the word in that clipped spelling (singin', ol', 'em, 'cause): the
/// apostrophe then stands for a dropped sound, and the entry says how the word
/// is sung. Any other edge apostrophe is a quotation mark and stays outside
/// the word, as does one that already clipped the word before it.
///
/// A final s' is left alone: it is a plural possessive or a quote closing
/// after a plural, both sung as the plain word, and the dictionary's
/// possessive entries often carry another variant or a wrong reading
/// ("characters'" with CH).
std::u32string withClippingApostrophe(const Lexicon& lexicon, const std::u32string& line, PieceSpan span,
                                      std::size_t& claimedApostrophe)
{
    std::u32string piece = line.substr(span.start, span.length);
    if (!isLetter(piece.front()))
        return piece;

    const std::size_t after = span.start + span.length;
    const char32_t last = piece.back();
    if (after < line.size() && line[after] == U'\'' && last != U's' && last != U'S') {
        std::u32string clipped = piece + U'\'';
        if (inLexicon(lexicon, codePointsToUtf8(clipped))) {
            claimedApostrophe = after;
            return clipped;
        }
    }
    if (span.start > 0 && line[span.start - 1] == U'\'' && claimedApostrophe != span.start - 1) {
        std::u32string clipped = U'\'' + piece;
        if (inLexicon(lexicon, codePointsToUtf8(clipped)))
            return clipped;
    }
    return piece;
}

} // namespace

std::size_t pieceLength(const std::u32string& line, std::size_t position)
{
    return pieceLengthWithHint(line, position, line.rfind(U']'));
}

std::vector<std::u32string> splitPieces(std::u32string line)
{
    unifyApostrophes(line);
    std::vector<std::u32string> pieces;
    for (const PieceSpan span : pieceSpans(line))
        pieces.push_back(line.substr(span.start, span.length));
    return pieces;
}

std::optional<WordToken> parseBracket(const std::u32string& piece)
{
    const std::string inner = trim(codePointsToUtf8(piece), "[]");
    std::vector<std::string> parts;
    std::string current;
    auto endPart = [&] {
        bool keep = false;
        for (const char32_t c : utf8ToCodePoints(current))
            keep = keep || isLetter(c) || c >= 0x00C0;
        if (keep)
            parts.push_back(std::move(current));
        current.clear();
    };
    for (const char c : inner) {
        if (c == '-' || c == '.' || c == ' ')
            endPart();
        else
            current += c;
    }
    endPart();
    if (parts.empty())
        return std::nullopt;

    WordToken word;
    for (const auto& part : parts) {
        word.text += toLower(part);
        word.written += part;
    }
    word.parts = std::move(parts);
    return word;
}

void addPause(std::vector<Token>& tokens, std::uint32_t kind)
{
    if (tokens.empty())
        return;
    if (lastIsWord(tokens)) {
        tokens.emplace_back(std::in_place_type<Pause>, Pause{ kind });
        return;
    }
    if (kind == 1)
        std::get<Pause>(tokens.back()).kind = 1;
}

std::string trim(std::string_view s, std::string_view chars)
{
    const std::size_t first = s.find_first_not_of(chars);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = s.find_last_not_of(chars);
    return std::string(s.substr(first, last - first + 1));
}

bool startsWithAt(const std::u32string& s, std::size_t position, std::u32string_view what)
{
    return position <= s.size() && s.size() - position >= what.size()
        && std::u32string_view(s).substr(position, what.size()) == what;
}

std::vector<Token> tokenizeLine(const Lexicon& lexicon, std::string_view line)
{
    std::u32string text = utf8ToCodePoints(line);
    unifyApostrophes(text);
    std::vector<Token> tokens;
    std::size_t claimedApostrophe = std::u32string::npos;
    for (const PieceSpan span : pieceSpans(text)) {
        const std::u32string piece = withClippingApostrophe(lexicon, text, span, claimedApostrophe);
        if (piece.front() == U'[') {
            if (auto word = parseBracket(piece))
                tokens.emplace_back(std::move(*word));
            continue;
        }
        if (addPunctuation(tokens, piece))
            continue;

        // The number rule takes a trailing comma, full stop or colon into the
        // number piece ("1999.", "7:30,", "$5,"), where it would either make
        // the number unreadable or be read as part of it, and the pause would
        // be lost. The number is read without it, and the punctuation then
        // makes its pause as it does after a word.
        if (hasDigit(piece) && isOneOf(piece.back(), U",.:")) {
            std::size_t keep = piece.size();
            while (keep > 0 && isOneOf(piece[keep - 1], U",.:"))
                --keep;
            appendWords(tokens, lexicon, codePointsToUtf8(std::u32string_view(piece).substr(0, keep)));
            for (std::size_t k = keep; k < piece.size(); ++k)
                addPunctuation(tokens, piece.substr(k, 1));
            continue;
        }
        appendWords(tokens, lexicon, codePointsToUtf8(piece));
    }
    while (!tokens.empty() && std::holds_alternative<Pause>(tokens.back()))
        tokens.pop_back();
    return tokens;
}

} // namespace qo
