/*
 * Sends lines, single tokens and bracket parts through one shared pronouncer and compares the
 * syllable records that come back. pronounceLine groups the syllables by word, and syllablesOf
 * turns that into one flat list, on which the tests check pauses and word indices. pronounceWord
 * and pronouncePiece are also called directly, to reach an empty token, a chosen word index and
 * the drafts of a bracket part. The pronouncer is const and reads the embedded dictionary, so many
 * expected values hold only for that dictionary's entries.
 */
#include "phones/Lyrics.h"

#include "phones/Lexicon.h"
#include "phones/Tokeniser.h"

#include "LexiconFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using qo::test::textOf;

const qo::Lyrics& lyrics()
{
    return qo::test::sharedLyrics();
}

/// "text:stress" per syllable, words separated by blanks, syllables by "/".
std::string outline(const qo::PronouncedLine& line)
{
    std::string text;
    for (const auto& word : line.words) {
        // The blank depends on text already written, not on the word's position: a first word
        // without syllables leaves no leading blank, but a later one would still add its blank.
        if (!text.empty())
            text += ' ';
        for (std::size_t k = 0; k < word.syllables.size(); ++k)
            text += (k ? "/" : "") + word.syllables[k].text + ":" + std::to_string(word.syllables[k].stress);
    }
    return text;
}

TEST(Lyrics, FunctionWordsAreUnstressedInsideALineAndStressedAtItsEnd)
{
    // A word alone is also the line's last word, so the end rule gives it 1; with "cat" after it
    // the same word drops to 0.
    EXPECT_EQ(outline(lyrics().pronounceLine("the")), "the:1");
    EXPECT_EQ(outline(lyrics().pronounceLine("the cat")), "the:0 cat:1");
    EXPECT_EQ(outline(lyrics().pronounceLine("look at me")), "look:1 at:0 me:1");
    // A function word of two syllables keeps its dictionary stress, also at the end.
    EXPECT_EQ(outline(lyrics().pronounceLine("come into")), "come:1 in:1/to:0");

    const auto line = lyrics().pronounceLine("the cat");
    const qo::Syllable& the = line.words[0].syllables[0];
    EXPECT_TRUE(the.functionWord);
    EXPECT_TRUE(the.first);
    EXPECT_TRUE(the.last);
    EXPECT_FALSE(line.words[1].syllables[0].functionWord);
}

TEST(Lyrics, BracketWordsTakeTheWritersDivisionAndStress)
{
    // The hyphens only divide: they vanish from the word's text, while the capitals stay in it and
    // set the stress.
    const auto line = lyrics().pronounceLine("[to-MOR-row]");
    ASSERT_EQ(line.words.size(), 1u);
    EXPECT_EQ(line.words[0].text, "toMORrow");
    EXPECT_FALSE(line.words[0].guessed);
    EXPECT_EQ(outline(line), "to:0/MOR:1/row:0"); // "tomorrow" alone ends on a secondary stress

    // An invented part is guessed but the word is not marked guessed; a part
    // in capitals stresses every one of its syllables.
    const auto made = lyrics().pronounceLine("[zorb-BLAFFERTY]");
    ASSERT_EQ(made.words.size(), 1u);
    EXPECT_FALSE(made.words[0].guessed);
    // The number of syllables in the capital part is left open. Only the text "zorb" is expected
    // to have stress 0, so that part has to stay one syllable for this to hold.
    for (const auto& syllable : made.words[0].syllables) {
        EXPECT_FALSE(syllable.guessed);
        EXPECT_EQ(syllable.stress, syllable.text == "zorb" ? 0 : 1) << syllable.text;
    }
}

TEST(Lyrics, PausesMarkTheLastSyllableOfTheWordBefore)
{
    const auto comma = qo::syllablesOf(lyrics().pronounceLine("Hello, world"));
    ASSERT_EQ(comma.size(), 3u);
    EXPECT_EQ(comma[0].text, "Hel");
    EXPECT_FALSE(comma[0].pauseAfter.has_value());
    // A comma is stored as 0, which is not the same as no pause, so test has_value() and not the
    // number. A full stop is stored as 1.
    EXPECT_EQ(comma[1].pauseAfter, 0u);
    EXPECT_FALSE(comma[2].pauseAfter.has_value());

    const auto stop = qo::syllablesOf(lyrics().pronounceLine("Hello. World!"));
    ASSERT_EQ(stop.size(), 3u);
    EXPECT_EQ(stop[1].pauseAfter, 1u);
    EXPECT_FALSE(stop[2].pauseAfter.has_value()); // a pause at the line's end is dropped

    // Pauses are not words.
    const auto ab = qo::syllablesOf(lyrics().pronounceLine("a, b"));
    ASSERT_EQ(ab.size(), 2u);
    EXPECT_EQ(ab[0].word, 0);
    EXPECT_EQ(ab[1].word, 1);
}

TEST(Lyrics, WordsMissingFromTheLexiconAreGuessed)
{
    const auto line = lyrics().pronounceLine("glorps blimped catdog");
    ASSERT_EQ(line.words.size(), 3u);
    // The ending of "blimped" is a bare T with no vowel of its own, so the word stays one
    // syllable.
    const char* expected[] = {"G L AO1 R P S", "B L IH1 M P T", "K AE1 T D AO2 G"};
    for (std::size_t w = 0; w < 3; ++w) {
        EXPECT_TRUE(line.words[w].guessed);
        std::vector<qo::Phone> phones;
        for (const auto& syllable : line.words[w].syllables) {
            EXPECT_TRUE(syllable.guessed);
            phones.insert(phones.end(), syllable.phones.begin(), syllable.phones.end());
        }
        EXPECT_EQ(textOf(phones), expected[w]);
    }
    EXPECT_EQ(outline(line), "glorps:1 blimped:1 cat:1/dog:2");
    // "dog" has its own entry, so the flag is off here although the same letters were guessed
    // inside "catdog".
    EXPECT_FALSE(lyrics().pronounceLine("dog").words[0].guessed);
}

TEST(Lyrics, SyllableRecordsOfAWord)
{
    const auto line = lyrics().pronounceLine("Tomorrow rhythm");
    const auto syllables = qo::syllablesOf(line);
    ASSERT_EQ(syllables.size(), 5u);
    EXPECT_EQ(line.text, "Tomorrow rhythm");
    EXPECT_EQ(line.words[0].text, "Tomorrow");
    // "rhythm" has two vowels to sing but its letters all go to the first syllable. The second has
    // phones and an empty text, so an empty text does not mean an empty syllable.
    EXPECT_EQ(outline(line), "To:0/mor:1/row:2 rhythm:1/:0");
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        const auto& s = syllables[i];
        EXPECT_EQ(s.word, i < 3 ? 0 : 1);
        EXPECT_EQ(s.first, i == 0 || i == 3);
        EXPECT_EQ(s.last, i == 2 || i == 4);
        // This must stop the test before the index is used below. The cast turns a negative
        // nucleus into a huge number, so it fails here too.
        ASSERT_LT(static_cast<std::size_t>(s.nucleus), s.phones.size());
        EXPECT_TRUE(qo::isVowel(s.phones[static_cast<std::size_t>(s.nucleus)].ph));
        EXPECT_EQ(s.stress, s.phones[static_cast<std::size_t>(s.nucleus)].stress);
    }
}

TEST(Lyrics, LinesWithoutWords)
{
    for (const char* text : {"", "   ", ",.!?", "-- ...", "[]", "[1-2]"}) {
        const auto line = lyrics().pronounceLine(text);
        EXPECT_EQ(line.text, text);
        EXPECT_TRUE(line.words.empty()) << text;
        EXPECT_TRUE(qo::syllablesOf(line).empty()) << text;
    }
}

TEST(Lyrics, AWordWithoutPhonesStillTakesAnIndex)
{
    qo::WordToken empty{"'", "'", std::nullopt};
    const auto word = lyrics().pronounceWord(empty, 4, 1u);
    EXPECT_EQ(word.text, "'");
    EXPECT_TRUE(word.syllables.empty());
    EXPECT_TRUE(word.guessed);

    // Inside a line: "hhh" is neither in the lexicon nor sounded by any rule
    // (a lone h is silent), yet the word after it still counts it.
    const auto line = lyrics().pronounceLine("hhh cat");
    // "hhh" is word 0 with no syllables, so the flat list starts at word 1. Word indices in that
    // list can have gaps and must not be worked out by counting.
    ASSERT_EQ(line.words.size(), 2u);
    EXPECT_TRUE(line.words[0].syllables.empty());
    const auto syllables = qo::syllablesOf(line);
    ASSERT_EQ(syllables.size(), 1u);
    EXPECT_EQ(syllables[0].word, 1);

    qo::WordToken cat{"cat", "Cat", std::nullopt};
    // The caller's index is copied into the syllable, and the text shown comes from the token's
    // second string, "Cat".
    const auto next = lyrics().pronounceWord(cat, 5, std::nullopt);
    ASSERT_EQ(next.syllables.size(), 1u);
    EXPECT_EQ(next.syllables[0].word, 5);
    EXPECT_EQ(next.syllables[0].text, "Cat");
}

TEST(Lyrics, PiecesOfABracketWord)
{
    const auto upper = lyrics().pronouncePiece("MOR");
    ASSERT_EQ(upper.size(), 1u);
    EXPECT_EQ(upper[0].text, "MOR");
    EXPECT_EQ(upper[0].phones[static_cast<std::size_t>(upper[0].nucleus)].stress, 1);

    // Mixed case is not capitals, and neither is a part without letters.
    for (const char* part : {"Mor", "mor"}) {
        const auto drafts = lyrics().pronouncePiece(part);
        ASSERT_EQ(drafts.size(), 1u) << part;
        EXPECT_EQ(drafts[0].phones[static_cast<std::size_t>(drafts[0].nucleus)].stress, 0) << part;
    }
    // The dictionary has "hello" as HH AH0 L OW1; capitals raise the first syllable from 0 to 1 as
    // well.
    const auto both = lyrics().pronouncePiece("HELLO");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].text, "HEL");
    for (const auto& draft : both)
        EXPECT_EQ(draft.phones[static_cast<std::size_t>(draft.nucleus)].stress, 1);
}

TEST(Lyrics, FunctionWordSetIsExactAndCaseSensitive)
{
    for (const char* word : {"a", "the", "wanna", "i'm", "don't", "upon", "whose"})
        EXPECT_TRUE(qo::isFunctionWord(word)) << word;
    // "The" fails, so a caller must lower-case a typed word first; "im" fails because the
    // apostrophe is part of the spelling.
    for (const char* word : {"The", "A", "cat", "", "im", "dont", "thee"})
        EXPECT_FALSE(qo::isFunctionWord(word)) << word;
}

TEST(Lyrics, SharedPronouncerGivesTheSameResultOnEveryThread)
{
    const std::vector<std::string> lines = {
        "I am the voice of the machine", "Glorptastic zebriques blimped the catdogs",
        "[to-MOR-row] at 3:45, with $20!", "Starlightning in the sandstorming sky..."};
    const auto describe = [&] {
        std::string all;
        for (const auto& text : lines) {
            const auto line = lyrics().pronounceLine(text);
            all += outline(line) + " =";
            for (const auto& s : qo::syllablesOf(line))
                all += " " + textOf(s.phones);
            all += "\n";
        }
        return all;
    };
    // Computed before any thread starts, so the shared pronouncer already exists when the threads
    // use it.
    const std::string expected = describe();
    // Sized once, because each thread keeps a reference to its own element; growing the vector
    // later would leave those references dangling.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result, &describe] {
            // Each round overwrites the last, so only the final one is compared; the earlier
            // rounds keep the threads overlapping.
            for (int round = 0; round < 20; ++round)
                result = describe();
        });
    // Joining comes before the results are read, and a thread still joinable when destroyed would
    // end the program.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

} // namespace
