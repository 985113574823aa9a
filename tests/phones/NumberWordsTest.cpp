/*
 * Pins the exact English wording that numbers, digit strings and plurals turn into. Three tests
 * run a table of number and expected text through cardinal, ordinal or year wording, and two check
 * digit strings and plurals directly. The tests share the row type but no state, so they can run
 * in any order.
 */
#include "phones/NumberWords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace qo;

namespace {
// The number is 64 bits wide because the cardinal rows go up to 1000000000000.
struct NumberCase {
    std::int64_t n;
    const char* words;
};
} // namespace

TEST(NumberWords, Cardinals)
{
    // A three-digit group of zeros is left out, so 1000001 has no thousands. Billion is the
    // largest scale word used here: 1000000000000 is 1000 billions, and that 1000 is worded in
    // turn as "one thousand".
    const NumberCase cases[] = {
        { 0, "zero" }, { 10, "ten" }, { 19, "nineteen" }, { 20, "twenty" }, { 21, "twenty one" }, { 90, "ninety" },
        { 100, "one hundred" }, { 101, "one hundred one" }, { 110, "one hundred ten" },
        { 999, "nine hundred ninety nine" }, { 1000, "one thousand" }, { 1001, "one thousand one" },
        { 100000, "one hundred thousand" }, { 1000001, "one million one" }, { 2000000000, "two billion" },
        { 999999999999, "nine hundred ninety nine billion nine hundred ninety nine million nine hundred ninety "
                        "nine thousand nine hundred ninety nine" },
        { 1000000000000, "one thousand billion" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberWords(c.n), c.words) << c.n;
}

TEST(NumberWords, Ordinals)
{
    // The last word alone takes the ordinal form: 42 keeps "forty" and turns "two" into "second".
    const NumberCase cases[] = {
        { 0, "zeroth" }, { 1, "first" }, { 2, "second" }, { 3, "third" }, { 4, "fourth" }, { 5, "fifth" },
        { 8, "eighth" }, { 9, "ninth" }, { 11, "eleventh" }, { 12, "twelfth" }, { 13, "thirteenth" },
        { 20, "twentieth" }, { 21, "twenty first" }, { 30, "thirtieth" }, { 42, "forty second" },
        { 100, "one hundredth" }, { 102, "one hundred second" }, { 1000, "one thousandth" },
        { 1000000, "one millionth" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ordinalWords(c.n), c.words) << c.n;
}

TEST(NumberWords, Years)
{
    // Years are read as two pairs: 1905 splits into 19 and 05, and the low pair gets "oh". From
    // 2000 to 2009 the cardinal wording applies, and pairs start again at 2010.
    const NumberCase cases[] = {
        { 1100, "eleven hundred" }, { 1900, "nineteen hundred" }, { 1905, "nineteen oh five" },
        { 1999, "nineteen ninety nine" }, { 2000, "two thousand" }, { 2009, "two thousand nine" },
        { 2010, "twenty ten" }, { 2099, "twenty ninety nine" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(yearWords(static_cast<std::int32_t>(c.n)), c.words) << c.n;
}

TEST(NumberWords, Digits)
{
    EXPECT_EQ(digitWords("14"), "one four");
    // The argument is text, so a leading zero is still there to be spoken.
    EXPECT_EQ(digitWords("05"), "zero five");
    EXPECT_EQ(digitWords(""), "");
}

TEST(NumberWords, Plurals)
{
    EXPECT_EQ(pluralWords("nine"), "nines");
    EXPECT_EQ(pluralWords("twenty"), "twenties");
    EXPECT_EQ(pluralWords("one hundred"), "one hundreds");
    EXPECT_EQ(pluralWords("nineteen ninety"), "nineteen nineties");
    EXPECT_EQ(pluralWords("six"), "sixs");
}
