#include "phones/Lexicon.h"

#include "phones/LexiconFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qo;

namespace {

std::vector<std::uint8_t> readResource(const char* name)
{
    std::ifstream in(std::string(QO_RESOURCES_DIR) + "/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

const Lexicon& shared()
{
    return *test::sharedLexicon();
}

void putU32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> shift));
}

/// A small file from raw parts; the offsets are written as given, so a test
/// can break the invariants that the header checks do not cover.
std::vector<std::uint8_t> makeFile(std::uint32_t n, const std::vector<std::uint32_t>& keyOff,
    const std::vector<std::uint32_t>& valOff, const std::string& keys, const std::vector<std::uint8_t>& values)
{
    std::vector<std::uint8_t> b = { 'Q', 'O', 'L', 'X', 1 };
    putU32(b, n);
    for (auto o : keyOff)
        putU32(b, o);
    for (auto o : valOff)
        putU32(b, o);
    b.insert(b.end(), keys.begin(), keys.end());
    b.insert(b.end(), values.begin(), values.end());
    return b;
}

std::string errorOf(std::vector<std::uint8_t> bytes)
{
    try {
        Lexicon lexicon(std::move(bytes));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "accepted";
}

} // namespace

TEST(Lexicon, EmbeddedFileHasItsFigures)
{
    const auto bytes = readResource("cmudict.bin");
    EXPECT_EQ(bytes.size(), 2751526u);
    EXPECT_EQ(shared().size(), 126046u);
    // The two blob lengths are the last entries of their offset tables.
    auto u32 = [&](std::size_t pos) {
        return (std::uint32_t(bytes[pos]) << 24) | (std::uint32_t(bytes[pos + 1]) << 16)
            | (std::uint32_t(bytes[pos + 2]) << 8) | std::uint32_t(bytes[pos + 3]);
    };
    const std::size_t n = shared().size();
    EXPECT_EQ(u32(9 + 4 * n), 943987u);
    EXPECT_EQ(u32(13 + 8 * n), 799154u);
    EXPECT_EQ(shared().entry(0), test::phonesOf("B AW1 T"));
}

TEST(Lexicon, FirstAndLastKeys)
{
    EXPECT_EQ(shared().lookup("'bout"), test::phonesOf("B AW1 T"));
    EXPECT_EQ(shared().lookup("zywicki"),
        test::phonesOf("Z IH0 W IH1 K IY0"));
    EXPECT_EQ(shared().entry(static_cast<std::int32_t>(shared().size()) - 1), *shared().lookup("zywicki"));
}

TEST(Lexicon, LookupIgnoresAsciiCase)
{
    const auto hello = shared().lookup("hello");
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(shared().lookup("Hello"), hello);
    EXPECT_EQ(shared().lookup("HELLO"), hello);
}

TEST(Lexicon, MissingWords)
{
    EXPECT_FALSE(shared().lookup("").has_value());
    EXPECT_FALSE(shared().lookup("caf\xC3\xA9").has_value()); // keys are ASCII only
    EXPECT_FALSE(shared().lookup("qxzvbn").has_value());
    EXPECT_FALSE(shared().lookup("zzzzzzzzzz").has_value()); // past the last key
    EXPECT_FALSE(shared().lookup("\x01").has_value());       // before the first key
}

TEST(Lexicon, PrefixMatchesOnlyItsOwnKey)
{
    const auto abandon = shared().lookup("abandon");
    const auto abandoned = shared().lookup("abandoned");
    ASSERT_TRUE(abandon && abandoned);
    EXPECT_EQ(abandon->size() + 1, abandoned->size());
    EXPECT_FALSE(shared().lookup("abando").has_value());
}

TEST(Lexicon, KeepsThePronunciationWithFewestVowels)
{
    // "a" is listed as AH0 and EY1: one vowel each, so the first stays.
    EXPECT_EQ(shared().lookup("a"), test::phonesOf("AH0"));
    // "actual" is listed as AE1 K CH AH0 W AH0 L, then AE1 K SH AH0 L.
    EXPECT_EQ(shared().lookup("actual"),
        test::phonesOf("AE1 K SH AH0 L"));
}

TEST(Lexicon, EmbeddedFileKeepsItsInvariants)
{
    // Read the file independently of the class: keys strictly ascending and
    // made of a-z ' - . only; values non-empty, valid phones, stress fields
    // on vowels and on no consonant.
    const auto b = readResource("cmudict.bin");
    auto u32 = [&](std::size_t pos) {
        return (std::uint32_t(b[pos]) << 24) | (std::uint32_t(b[pos + 1]) << 16) | (std::uint32_t(b[pos + 2]) << 8)
            | std::uint32_t(b[pos + 3]);
    };
    const std::size_t n = u32(5);
    const std::size_t keyBlob = 17 + 8 * n;
    const std::size_t valueBlob = keyBlob + u32(9 + 4 * n);
    ASSERT_EQ(valueBlob + u32(13 + 8 * n), b.size());
    std::string previous;
    std::size_t longestKey = 0;
    std::size_t longestValue = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string key(b.begin() + keyBlob + u32(9 + 4 * i), b.begin() + keyBlob + u32(13 + 4 * i));
        ASSERT_TRUE(i == 0 || previous < key) << key;
        for (const char c : key)
            ASSERT_TRUE((c >= 'a' && c <= 'z') || c == '\'' || c == '-' || c == '.') << key;
        const std::size_t v0 = valueBlob + u32(13 + 4 * n + 4 * i);
        const std::size_t v1 = valueBlob + u32(17 + 4 * n + 4 * i);
        ASSERT_LT(v0, v1) << key;
        for (std::size_t k = v0; k < v1; ++k) {
            const int code = b[k] & 63;
            ASSERT_LT(code, kPhoneCount) << key;
            ASSERT_EQ(isVowel(static_cast<Ph>(code)), (b[k] >> 6) != 0) << key;
        }
        longestKey = std::max(longestKey, key.size());
        longestValue = std::max(longestValue, v1 - v0);
        previous = key;
    }
    EXPECT_EQ(longestKey, 28u);
    EXPECT_EQ(longestValue, 28u);
}

TEST(Lexicon, HeaderFailures)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        { {}, "Not a Quorvane lexicon" },
        { { 'Q', 'O', 'L', 'X', 1, 0, 0, 0, 0 }, "Not a Quorvane lexicon" }, // 9 bytes, right magic
        { { 'Q', 'O', 'L', 'Y', 1, 0, 0, 0, 0, 0 }, "Not a Quorvane lexicon" },
        { { 'Q', 'O', 'L', 'X', 2, 0, 0, 0, 0, 0 }, "Unknown lexicon version" },
        { { 'Q', 'O', 'L', 'X', 1, 0, 0, 0, 0, 0 }, "Truncated lexicon" },
        { { 'Q', 'O', 'L', 'X', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, "Truncated lexicon" }, // 16 bytes
        { { 'Q', 'O', 'L', 'X', 1, 0x80, 0, 0, 0, 0, 0, 0, 0 }, "Truncated lexicon" },         // N = 2^31
        { { 'Q', 'O', 'L', 'X', 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0 }, "Truncated lexicon" },
        { makeFile(1, { 0, 5 }, { 0, 1 }, "abc", {}), "Truncated lexicon" }, // value blob past the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.bytes), c.message);
}

TEST(Lexicon, EmptyLexiconIsAcceptedAndFindsNothing)
{
    Lexicon lex(makeFile(0, { 0 }, { 0 }, "", {}));
    EXPECT_EQ(lex.size(), 0u);
    EXPECT_FALSE(lex.lookup("a").has_value());
    EXPECT_FALSE(lex.lookup("").has_value());
    EXPECT_TRUE(lex.entry(0).empty());
}

TEST(Lexicon, StressFieldDecoding)
{
    // AA with fields 0..3, then B with every field: consonants never carry stress.
    const std::vector<std::uint8_t> values = { 0x00, 0x40, 0x80, 0xC0, 0x06, 0x46, 0x86, 0xC6 };
    Lexicon lex(makeFile(1, { 0, 1 }, { 0, 8 }, "x", values));
    EXPECT_EQ(lex.lookup("X"),
        test::phonesOf("AA0 AA0 AA1 AA2 B B B B"));
}

TEST(Lexicon, MalformedEntriesStayInsideTheFile)
{
    // Entry 0 has a key offset far past the key blob, entry 1 a value offset
    // past the file and entry 2 phone codes 39 and 63.
    const std::vector<std::uint8_t> values = { 0x06, 39, 63 | 0x80, 0x41 };
    const auto file = makeFile(3, { 0x7FFFFFF0u, 1, 2, 3 }, { 0, 1, 0xFFFFFF00u, 4 }, "abc", values);
    Lexicon lex(file);
    EXPECT_FALSE(lex.lookup("a").has_value());
    for (std::int32_t i : { -1, 0, 1, 2, 3, 1000 }) {
        for (const auto& p : lex.entry(i))
            EXPECT_LT(static_cast<int>(p.ph), kPhoneCount);
    }
    EXPECT_TRUE(lex.entry(1).empty());
    EXPECT_TRUE(lex.entry(2).empty());

    // Offsets that run backwards give an empty value, not a huge read.
    Lexicon backwards(makeFile(1, { 0, 1 }, { 3, 1 }, "a", { 0x06, 0x06, 0x06 }));
    EXPECT_EQ(backwards.lookup("a"), std::vector<Phone>{});

    // Bad phone codes are dropped; the good ones around them remain.
    Lexicon badCodes(makeFile(1, { 0, 1 }, { 0, 4 }, "a", { 0x06, 39, 63 | 0x80, 0x41 }));
    EXPECT_EQ(badCodes.lookup("a"), test::phonesOf("B AE0"));
}
