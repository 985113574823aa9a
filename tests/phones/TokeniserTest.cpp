/*
 * Checks how a lyric line becomes a list of words and pauses. The line is decoded to code points
 * and cut into pieces, and numbers, symbols and bracketed spellings are then turned into words
 * while punctuation becomes pauses. Some tests look at the pieces alone and others at the finished
 * tokens, both through helpers that give compact text. The last test feeds in random and hostile
 * lines and checks only the shape of the list.
 */
#include "phones/Tokeniser.h"

#include "phones/LexiconFixture.h"
#include "phones/Text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace qo;

namespace {

// Returns a reference into the shared fixture lexicon, so the tests do not each build one.
const Lexicon& lexicon()
{
    return *test::sharedLexicon();
}

/// Tokens in a compact form: words by their text, pauses as "," (short) or
/// "." (sentence end).
std::string show(const std::vector<Token>& tokens)
{
    std::string out;
    for (const auto& t : tokens) {
        if (!out.empty())
            out += ' ';
        if (const auto* w = std::get_if<WordToken>(&t))
            out += w->text;
        else
            out += std::get<Pause>(t).kind == 0 ? "," : ".";
    }
    return out;
}

// Shows the finished tokens of a line, with numbers and symbols already spelled out.
std::string tokens(const std::string& line)
{
    return show(tokenizeLine(lexicon(), line));
}

// Shows the cut before words are made, encoded back to UTF-8 so that it can be compared with plain
// literals.
std::vector<std::string> pieces(const std::string& line)
{
    std::vector<std::string> out;
    for (const auto& p : splitPieces(utf8ToCodePoints(line)))
        out.push_back(codePointsToUtf8(p));
    return out;
}

// The list is either empty or starts and ends with a word, and two pauses never stand side by
// side. The early return is needed because front and back require an element.
void expectWellFormed(const std::vector<Token>& t)
{
    if (t.empty())
        return;
    EXPECT_TRUE(std::holds_alternative<WordToken>(t.front()));
    EXPECT_TRUE(std::holds_alternative<WordToken>(t.back()));
    for (std::size_t i = 1; i < t.size(); ++i)
        EXPECT_FALSE(std::holds_alternative<Pause>(t[i]) && std::holds_alternative<Pause>(t[i - 1]));
}

using Strings = std::vector<std::string>;

} // namespace

TEST(Tokeniser, PausesBetweenWords)
{
    struct Case {
        const char* line;
        const char* tokens;
    };
    // Pauses count only between words, and neighbouring ones merge into the stronger, so "a ,. b"
    // and "a ., b" both give a sentence end. A hyphen makes a pause only with a blank on both
    // sides, while an em dash does so without blanks.
    const Case cases[] = {
        { "", "" },
        { "   \t ", "" },
        { ",.!?;: ... - \xE2\x80\x94", "" },
        { "Hello, world.", "hello , world" },
        { ", hello", "hello" },
        { ". hello", "hello" },
        { "a , , b", "a , b" },
        { "a ,. b", "a . b" },
        { "a ., b", "a . b" },
        { "a... b", "a . b" },
        { "a! b", "a . b" },
        { "a? b", "a . b" },
        { "a!!! b", "a . b" },
        { "a; b: c", "a , b , c" },
        { "a - b", "a , b" },
        { "a -b", "a b" },
        { "a--b", "a b" },
        { "a \xE2\x80\x93 b", "a , b" }, // en dash
        { "a\xE2\x80\x94" "b", "a , b" }, // em dash
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokens(c.line), c.tokens) << c.line;
}

TEST(Tokeniser, Pieces)
{
    EXPECT_EQ(pieces("don\xE2\x80\x99t stop"), (Strings{ "don't", "stop" }));
    EXPECT_EQ(pieces("rock 'n' roll"), (Strings{ "rock", "n", "roll" }));
    EXPECT_EQ(pieces("rock-n'roll"), (Strings{ "rock-n", "roll" }));
    EXPECT_EQ(pieces("don't-stop"), (Strings{ "don't-stop" }));
    // A percent sign belongs to the number only when it follows directly. After a blank it is a
    // piece of its own.
    EXPECT_EQ(pieces("50% 50 %"), (Strings{ "50%", "50", "%" }));
    EXPECT_EQ(pieces("#1"), (Strings{ "#", "1" }));
    // The mark after a number stays in the number's piece at this stage. It becomes a pause later,
    // when the tokens are made.
    EXPECT_EQ(pieces("in 1999. 3: 1st 80s"), (Strings{ "in", "1999.", "3:", "1st", "80s" }));
    // A currency sign is kept only in front of a digit, and otherwise dropped.
    EXPECT_EQ(pieces("$ $x \xC2\xA3" "5 \xE2\x82\xAC" "9"), (Strings{ "x", "\xC2\xA3" "5", "\xE2\x82\xAC" "9" }));
    // Letters outside ASCII end a piece and are left out of it.
    EXPECT_EQ(pieces("caf\xC3\xA9 na\xC3\xAFve"), (Strings{ "caf", "na", "ve" }));
    EXPECT_EQ(pieces("[to-MOR-row"), (Strings{ "to-MOR-row" }));
    EXPECT_EQ(pieces("a [b] c]"), (Strings{ "a", "[b]", "c" }));
    EXPECT_EQ(pieces("x - y"), (Strings{ "x", " - ", "y" }));
    // A length of 0 means that no piece starts at this position, as with an unclosed or a stray
    // bracket.
    EXPECT_EQ(pieceLength(utf8ToCodePoints("[ab"), 0), 0u);
    EXPECT_EQ(pieceLength(utf8ToCodePoints("ab]"), 2), 0u);
}

TEST(Tokeniser, WordsAndSymbols)
{
    EXPECT_EQ(tokens("don\xE2\x80\x99t"), tokens("don't"));
    EXPECT_EQ(tokens("50%"), "fifty percent");
    EXPECT_EQ(tokens("50 %"), "fifty percent");
    EXPECT_EQ(tokens("#1"), "number one");
    EXPECT_EQ(tokens("$ and $x"), "and x");
    EXPECT_EQ(tokens("rock & roll"), "rock and roll");

    const auto t = tokenizeLine(lexicon(), "Hello, world.");
    // The three tokens are word, pause and word. The count is checked first because the lines
    // below index into the list.
    ASSERT_EQ(t.size(), 3u);
    // The written form keeps the capital letter, while the token text is in lower case.
    EXPECT_EQ(std::get<WordToken>(t[0]).written, "Hello");
    EXPECT_FALSE(std::get<WordToken>(t[0]).parts.has_value());
}

TEST(Tokeniser, PunctuationAfterANumberKeepsItsPause)
{
    struct Case {
        const char* line;
        const char* tokens;
    };
    // A mark inside a number belongs to it, as in 7:30 or 3.14, and a mark behind it becomes a
    // pause. Several in a row merge: "5:.,;" gives one sentence end. The inner comma also decides
    // the reading, since 1,984 is spoken as a quantity and not as a year.
    const Case cases[] = {
        { "back in 1999. we", "back in nineteen ninety nine . we" },
        { "at 7:30, we", "at seven thirty , we" },
        { "it cost $5. so", "it cost five dollars . so" },
        { "till 1999... then", "till nineteen ninety nine . then" },
        { "pi is 3.14. yes", "pi is three point one four . yes" },
        { "3: go", "three , go" },
        { "in 1999.", "in nineteen ninety nine" }, // a pause at the line end is dropped
        { "123:45. x", "1 2 3 4 5 . x" },
        { "in 1999, we", "in nineteen ninety nine , we" },
        { "10, 20, 30", "ten , twenty , thirty" },
        { "it's $5, ok", "it's five dollars , ok" },
        { "1,000,000, yes", "one million , yes" },
        { "1,984 people", "one thousand nine hundred eighty four people" }, // inner commas stay
        { "at 5:.,; then", "at five . then" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokens(c.line), c.tokens) << c.line;

    const auto t = tokenizeLine(lexicon(), "$5.");
    ASSERT_EQ(t.size(), 2u);
    // The closing period is not part of the written form, and the amount still gives two words,
    // "five" and "dollars".
    EXPECT_EQ(std::get<WordToken>(t[0]).written, "$5");
}

TEST(Tokeniser, BracketWords)
{
    // Hyphens mark the parts. The parts and the written form keep their capitals, while the text
    // is the parts joined in lower case.
    const auto t = tokenizeLine(lexicon(), "see you [to-MOR-row]");
    ASSERT_EQ(t.size(), 3u);
    const auto& w = std::get<WordToken>(t[2]);
    EXPECT_EQ(w.text, "tomorrow");
    EXPECT_EQ(w.written, "toMORrow");
    EXPECT_EQ(w.parts, (Strings{ "to", "MOR", "row" }));

    // A comma does not separate parts, so this is a single one.
    const auto comma = parseBracket(U"[a,b]");
    ASSERT_TRUE(comma.has_value());
    EXPECT_EQ(comma->parts, (Strings{ "a,b" }));

    // Repeated outer brackets are stripped together. The period and the blank do separate parts,
    // and the 1 is left out because it holds no letter.
    const auto accented = parseBracket(utf8ToCodePoints("[[caf.\xC3\xA9 1]]"));
    ASSERT_TRUE(accented.has_value());
    EXPECT_EQ(accented->parts, (Strings{ "caf", "\xC3\xA9" }));

    // Brackets without a letter give no result, and the tokeniser then skips the whole group,
    // digits included.
    EXPECT_FALSE(parseBracket(U"[1-2]").has_value());
    EXPECT_FALSE(parseBracket(U"[]").has_value());
    EXPECT_EQ(tokens("[] [1-2] x"), "x");
    EXPECT_EQ(tokens("[to-MOR-row"), "to mor row");
}

TEST(Tokeniser, AddPauseAndHelpers)
{
    std::vector<Token> t;
    // A pause with no word before it is ignored, which keeps a list from starting with one.
    addPause(t, 1);
    EXPECT_TRUE(t.empty());
    t.emplace_back(WordToken{ "a", "a", std::nullopt });
    // The stronger kind replaces the weaker and is not replaced in turn, so the kinds 0, 1, 0
    // leave a single sentence end. addPause itself leaves a pause at the end of the list.
    addPause(t, 0);
    addPause(t, 1);
    addPause(t, 0);
    EXPECT_EQ(show(t), "a .");

    // The second argument is a set of characters taken off both ends, so the bracket between a and
    // b stays.
    EXPECT_EQ(trim("[[a]b]]", "[]"), "a]b");
    EXPECT_EQ(trim("[]][", "[]"), "");
    EXPECT_TRUE(startsWithAt(U"a - b", 1, U" - "));
    EXPECT_FALSE(startsWithAt(U"a -", 1, U" - "));
    // A position past the end is false even for an empty pattern.
    EXPECT_FALSE(startsWithAt(U"a", 5, U""));
}

TEST(Tokeniser, AnyTextGivesAWellFormedList)
{
    // The string with control and malformed bytes needs its length given, because its first byte
    // is zero and would otherwise end it.
    const std::string hostile[] = {
        std::string(10000, '['),
        std::string(5000, '[') + std::string(5000, ']'),
        std::string(10000, 'a'),
        std::string(10000, '9'),
        std::string(10000, '-'),
        std::string(10000, '.'),
        std::string("\x00\x01\x1B\x7F\xFF\xFE\xC0\x80\xED\xA0\x80", 11),
        "\xF4\x90\x80\x80 \xEF\xBF\xBD [\xF0\x9F\x98\x80]",
    };
    for (const auto& line : hostile)
        expectWellFormed(tokenizeLine(lexicon(), line));

    std::string repeated;
    while (repeated.size() < 10000)
        repeated += "a-b's, $1,000.5th [x-Y] 7:30... \xE2\x80\x94 ";
    expectWellFormed(tokenizeLine(lexicon(), repeated));

    std::mt19937 rng(1234);
    const std::string alphabet = "aZ09$,.:;!?'-[] #%&\xC2\xA3\xE2\x82\xAC\xE2\x80\x99\x80\xFF";
    for (int round = 0; round < 300; ++round) {
        std::string line;
        const int length = static_cast<int>(rng() % 60);
        // About one byte in four may have any value. The others are picked from the alphabet byte
        // by byte, so its multi-byte signs often arrive in fragments.
        for (int i = 0; i < length; ++i)
            line += rng() % 4 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
        expectWellFormed(tokenizeLine(lexicon(), line));
    }
}
