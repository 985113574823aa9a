/*
 * Spells whole numbers as English words. numberWords does the main work by splitting a number at
 * its largest scale and reading both halves the same way. The ordinal and plural forms cut a
 * finished reading at its blanks, change the last word and join it again, while years are read as
 * two pairs of digits. Nothing is kept between calls except constant tables.
 */
#include "phones/NumberWords.h"

#include "phones/Text.h"

#include <array>

namespace qo {

namespace {

// The position is the value, so the order must not change.
constexpr std::array<std::string_view, 20> kOnes = { "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen",
    "eighteen", "nineteen" };

// Entries 0 and 1 are never read: below twenty the ones table answers.
constexpr std::array<std::string_view, 10> kTens = { "", "", "twenty", "thirty", "forty", "fifty", "sixty",
    "seventy", "eighty", "ninety" };

/// The reading of `n` as (n / unit) scale, then the reading of the rest.
std::string scaled(std::int64_t n, std::int64_t unit, std::string_view scale)
{
    // Both halves are smaller than n, so the recursion ends. For 1205 and unit 1000 this gives
    // "one", then " thousand", then the reading of 205, "two hundred five".
    std::string out = numberWords(n / unit);
    out += scale;
    // Without this test 200 would end in "zero".
    if (n % unit != 0) {
        out += ' ';
        out += numberWords(n % unit);
    }
    return out;
}

std::string joinWords(const std::vector<std::string>& words)
{
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            out += ' ';
        out += words[i];
    }
    return out;
}

bool endsInY(const std::string& word)
{
    return !word.empty() && word.back() == 'y';
}

} // namespace

std::string_view onesWord(int value)
{
    // There is no range check; the view points into the constant table and stays valid for the
    // whole run.
    return kOnes[static_cast<std::size_t>(value)];
}

const std::map<std::string, std::string>& ordinalIrregulars()
{
    static const std::map<std::string, std::string> irregulars = {
        { "one", "first" },
        { "two", "second" },
        { "three", "third" },
        { "five", "fifth" },
        { "eight", "eighth" },
        { "nine", "ninth" },
        { "twelve", "twelfth" },
    };
    return irregulars;
}

std::string numberWords(std::int64_t n)
{
    // A negative n would pass this test and index outside the table, so callers must keep to n >=
    // 0.
    if (n < 20)
        return std::string(kOnes[static_cast<std::size_t>(n)]);
    if (n < 100) {
        std::string out(kTens[static_cast<std::size_t>(n / 10)]);
        if (n % 10 != 0) {
            out += ' ';
            out += kOnes[static_cast<std::size_t>(n % 10)];
        }
        return out;
    }
    if (n < 1000)
        return scaled(n, 100, " hundred");
    if (n < 1000000)
        return scaled(n, 1000, " thousand");
    if (n < 1000000000)
        return scaled(n, 1000000, " million");
    // There is no larger scale, so the count of billions may itself run to thousands or more.
    return scaled(n, 1000000000, " billion");
}

std::string ordinalWords(std::int64_t n)
{
    // split returns at least one piece, so back() is valid. Only that last word changes: 21 gives
    // "twenty first", 20 "twentieth" and 100 "one hundredth".
    auto words = split(numberWords(n), ' ');
    std::string& last = words.back();
    const auto& irregulars = ordinalIrregulars();
    if (const auto it = irregulars.find(last); it != irregulars.end()) {
        last = it->second;
    } else if (endsInY(last)) {
        last.pop_back();
        last += "ieth";
    } else {
        last += "th";
    }
    return joinWords(words);
}

std::string yearWords(std::int32_t year)
{
    // Read in pairs, 2005 would come out as "twenty oh five"; from 2010 on the pairs apply.
    if (year >= 2000 && year <= 2009)
        return numberWords(year);
    const std::int32_t hi = year / 100;
    const std::int32_t lo = year % 100;
    std::string out = numberWords(hi);
    // 1900 gives "nineteen hundred", 1905 "nineteen oh five" and 1999 "nineteen ninety nine".
    if (lo == 0) {
        out += " hundred";
    } else if (lo < 10) {
        out += " oh ";
        out += kOnes[static_cast<std::size_t>(lo)];
    } else {
        out += ' ';
        out += numberWords(lo);
    }
    return out;
}

std::string digitWords(std::string_view digits)
{
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0)
            out += ' ';
        // Each character must be a digit, since its distance from '0' is used unchecked as the
        // index. Leading zeros are kept, and an empty string gives an empty result.
        out += kOnes[static_cast<std::size_t>(digits[i] - '0')];
    }
    return out;
}

std::string pluralWords(const std::string& words)
{
    auto parts = split(words, ' ');
    std::string& last = parts.back();
    // "nineteen ninety" becomes "nineteen nineties", and "hundred" becomes "hundreds".
    if (endsInY(last)) {
        last.pop_back();
        last += "ies";
    } else {
        last += 's';
    }
    return joinWords(parts);
}

} // namespace qo
