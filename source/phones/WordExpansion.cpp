#include "phones/WordExpansion.h"

#include "phones/Lexicon.h"
#include "phones/NumberWords.h"
#include "phones/Text.h"

#include <array>
#include <cstdint>

namespace qo {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool hasDigit(std::string_view s)
{
    for (const char c : s)
        if (isDigit(c))
            return true;
    return false;
}

struct Currency {
    std::string_view prefix;
    std::string_view one;
    std::string_view many;
};

// Tried in this order; the test of "one" uses the integer value only, so
// "$1.50" is read "one point five zero dollar".
constexpr std::array<Currency, 3> kCurrencies = { {
    { "$", " dollar", " dollars" },
    { "\xC2\xA3", " pound", " pounds" },
    { "\xE2\x82\xAC", " euro", " euros" },
} };

constexpr std::array<std::string_view, 6> kNumberSuffixes = { "st", "nd", "rd", "th", "s", "%" };

bool isOrdinalSuffix(std::string_view s)
{
    return s == "st" || s == "nd" || s == "rd" || s == "th";
}

/// Decimal value of one to twelve digit bytes.
std::int64_t decimalValue(std::string_view digits)
{
    std::int64_t value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

/// "h o'clock", "h oh m" or "h m" for a piece of the form d:dd or dd:dd.
std::optional<std::string> clockTime(std::string_view w)
{
    const std::size_t p = w.find(':');
    if (p != 1 && p != 2)
        return std::nullopt;
    if (w.size() != p + 3 || !isDigit(w[0]) || !isDigit(w[p - 1]) || !isDigit(w[p + 1]) || !isDigit(w[p + 2]))
        return std::nullopt;
    const std::int64_t h = decimalValue(w.substr(0, p));
    const std::int64_t m = 10 * (w[p + 1] - '0') + (w[p + 2] - '0');
    std::string out = numberWords(h);
    if (m == 0) {
        out += " o'clock";
    } else {
        out += m < 10 ? " oh " : " ";
        out += numberWords(m);
    }
    return out;
}

/// Appends one token per non-empty blank-separated word of `words`.
void appendWords(std::vector<WordToken>& out, const std::string& words, const std::string& written)
{
    for (auto& word : split(words, ' '))
        if (!word.empty())
            out.push_back({ std::move(word), written, std::nullopt });
}

/// One token per byte kept by `keep`: text lower-cased, written as is.
template <typename Keep>
void appendBytes(std::vector<WordToken>& out, std::string_view piece, Keep keep)
{
    for (const char c : piece)
        if (keep(c))
            out.push_back({ toLower(std::string_view(&c, 1)), std::string(1, c), std::nullopt });
}

/// A number's reading. A long run of digits read one by one (13 or more)
/// is remembered so that each of its words can be written as its own digit:
/// giving every one of thousands of words the whole piece as its written form
/// would make a pasted digit string cost memory in the square of its length.
struct Reading {
    std::string words;
    std::string spelledDigits;   ///< the digits read one by one, when 13 or more
    std::size_t firstSpelled = 0; ///< index of the word of the first of them
};

constexpr std::size_t kLongestQuantity = 12;

std::size_t wordCount(std::string_view words)
{
    std::size_t n = 1;
    for (const char c : words)
        n += c == ' ' ? 1 : 0;
    return n;
}

std::optional<Reading> readNumber(std::string_view w)
{
    if (auto clock = clockTime(w))
        return Reading{ std::move(*clock), {}, 0 };

    const Currency* currency = nullptr;
    for (const auto& c : kCurrencies) {
        if (w.substr(0, c.prefix.size()) == c.prefix) {
            currency = &c;
            break;
        }
    }
    std::size_t pos = currency ? currency->prefix.size() : 0;

    if (pos >= w.size() || !isDigit(w[pos]))
        return std::nullopt;
    const std::size_t intStart = pos;
    while (pos < w.size() && (isDigit(w[pos]) || w[pos] == ','))
        ++pos;
    const std::string_view integerPart = w.substr(intStart, pos - intStart);

    std::string_view fraction;
    if (pos + 2 <= w.size() && w[pos] == '.' && isDigit(w[pos + 1])) {
        const std::size_t fracStart = pos + 1;
        pos = fracStart;
        while (pos < w.size() && isDigit(w[pos]))
            ++pos;
        fraction = w.substr(fracStart, pos - fracStart);
    }

    const std::string_view suffix = w.substr(pos);
    if (!suffix.empty()) {
        bool accepted = false;
        for (const auto s : kNumberSuffixes)
            accepted = accepted || suffix == s;
        if (!accepted)
            return std::nullopt;
    }

    std::string digits;
    for (const char c : integerPart)
        if (c != ',')
            digits += c;
    // Beyond twelve digits a number is no longer sung as a quantity: it is
    // read digit by digit, and nothing else of it is read.
    if (digits.size() > kLongestQuantity)
        return Reading{ digitWords(digits), digits, 0 };

    const std::int64_t value = decimalValue(digits);
    Reading reading;
    std::string& words = reading.words;
    if (isOrdinalSuffix(suffix)) {
        words = ordinalWords(value);
    } else if (!fraction.empty()) {
        words = numberWords(value) + " point ";
        if (fraction.size() > kLongestQuantity) {
            reading.firstSpelled = wordCount(words) - 1;
            reading.spelledDigits = fraction;
        }
        words += digitWords(fraction);
    } else if (!currency && digits.size() == 4 && integerPart.find(',') == std::string_view::npos
        && value >= 1100 && value <= 2099) {
        words = yearWords(static_cast<std::int32_t>(value));
    } else if (!currency && digits.size() == 3 && digits[1] == '0' && digits[0] != '0' && digits[2] != '0') {
        words = std::string(onesWord(digits[0] - '0')) + " oh " + std::string(onesWord(digits[2] - '0'));
    } else {
        words = numberWords(value);
    }

    if (suffix == "s")
        words = pluralWords(words);
    else if (suffix == "%")
        words += " percent";

    if (currency)
        words += value == 1 ? currency->one : currency->many;
    return reading;
}

} // namespace

const std::map<std::string, std::string>& symbolWords()
{
    static const std::map<std::string, std::string> words = {
        { "&", "and" },
        { "+", "plus" },
        { "@", "at" },
        { "#", "number" },
        { "%", "percent" },
        { "\xC2\xB0", "degrees" },
        { "=", "equals" },
    };
    return words;
}

bool inLexicon(const Lexicon& lexicon, std::string_view word)
{
    return lexicon.lookup(word).has_value();
}

bool shouldSpell(const Lexicon& lexicon, std::string_view piece)
{
    if (piece.size() < 2 || piece.size() > 5)
        return false;
    bool hasVowelLetter = false;
    for (const char c : piece) {
        if (c < 'A' || c > 'Z')
            return false;
        if (std::string_view("AEIOUY").find(c) != std::string_view::npos)
            hasVowelLetter = true;
    }
    return !hasVowelLetter || !inLexicon(lexicon, piece);
}

std::optional<std::string> expandNumber(std::string_view piece)
{
    if (auto reading = readNumber(piece))
        return std::move(reading->words);
    return std::nullopt;
}

std::vector<WordToken> normalizeWord(const Lexicon& lexicon, const std::string& piece)
{
    std::vector<WordToken> out;

    const auto& symbols = symbolWords();
    if (const auto it = symbols.find(piece); it != symbols.end()) {
        appendWords(out, it->second, piece);
        return out;
    }

    if (hasDigit(piece)) {
        if (const auto reading = readNumber(piece)) {
            const std::size_t spelledEnd = reading->firstSpelled + reading->spelledDigits.size();
            for (auto& word : split(reading->words, ' ')) {
                const std::size_t k = out.size();
                std::string written = k >= reading->firstSpelled && k < spelledEnd
                    ? std::string(1, reading->spelledDigits[k - reading->firstSpelled])
                    : piece;
                out.push_back({ std::move(word), std::move(written), std::nullopt });
            }
        } else {
            // The lexicon holds no digits, so each digit is pronounced by the
            // guessing path of the line pronouncer.
            appendBytes(out, piece, [](char c) { return isDigit(c) || isAsciiLetter(c); });
        }
        return out;
    }

    const bool spell = shouldSpell(lexicon, piece);
    if (!spell && inLexicon(lexicon, piece)) {
        out.push_back({ toLower(piece), piece, std::nullopt });
        return out;
    }

    if (piece.find('-') != std::string::npos) {
        for (const auto& part : split(piece, '-')) {
            if (isBlank(part))
                continue;
            auto words = normalizeWord(lexicon, part);
            for (auto& w : words)
                out.push_back(std::move(w));
        }
        return out;
    }

    if (!spell)
        out.push_back({ toLower(piece), piece, std::nullopt });
    else
        appendBytes(out, piece, [](char) { return true; });
    return out;
}

} // namespace qo
