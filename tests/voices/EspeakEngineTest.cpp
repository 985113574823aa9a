// eSpeak NG takes are not repeatable on every library version, so the tests
// that run the library check structure: where sound is, how long the take
// is, the order of the words. The cutting itself is checked exactly on
// hand-made audio and traces.

#include "voices/EspeakEngine.h"
#include "voices/EspeakGlue.h"
#include "voices/EspeakTrace.h"
#include "voices/SpeechFixtures.h"
#include "voices/SpeechLock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace {

using qo::EspeakEvent;
using qo::Ph;
using qo::Rendered;
using qotest::timedLine;

// Follows a sung line through the eSpeak NG voice, one stage at a time: timed phones become
// phoneme text, long words are split into calls, the library's trace becomes events, and a spoken
// word is cut at those events into pieces that land on the line's own sample times. These stages
// run on hand-made input, so their results are compared exactly. The EspeakLibrary tests then run
// the real library, whose data path must be set before its first use. The last tests drive the
// capture callback directly, holding the speech mutex because the capture is shared by the
// process.
TEST(EspeakPhonemes, WritesMnemonicsWithStressMarksAndReducedVowels)
{
    struct Case {
        const char* name;
        // A spec reads phone, start, end, syllable, word, accented. Leaving out the last one means
        // accented, as the lone ER that gives '3: shows.
        std::vector<qotest::PhoneSpec> phones;
        const char* text;
    };
    // In "hello" the unaccented AH shrinks to @ and the accented OW gets its mark, giving h@l'oU.
    // The L counts as accented too but gets no mark, because marks go on vowels alone. An
    // unaccented AA loses its mark but keeps its full form A:, unlike AH, ER and IY.
    const std::vector<Case> cases = {
        {"hello", {{Ph::HH, 0, 1}, {Ph::AH, 1, 2, 0, 0, false}, {Ph::L, 2, 3}, {Ph::OW, 3, 4, 1, 0, true}}, "h@l'oU"},
        {"robot", {{Ph::R, 0, 1}, {Ph::OW, 1, 2}, {Ph::B, 2, 3}, {Ph::AH, 3, 4, 1, 0, false}, {Ph::T, 4, 5}}, "r'oUb@t"},
        {"unaccented ER and IY", {{Ph::ER, 0, 1, 0, 0, false}, {Ph::IY, 1, 2, 1, 0, false}}, "3i"},
        {"accented ER and IY", {{Ph::ER, 0, 1}, {Ph::IY, 1, 2, 1}}, "'3:'i:"},
        {"unaccented full vowel", {{Ph::AA, 0, 1, 0, 0, false}}, "A:"},
        {"consonants carry no mark", {{Ph::CH, 0, 1}, {Ph::NG, 1, 2}, {Ph::ZH, 2, 3}, {Ph::Y, 3, 4}}, "tSNZj"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qo::espeakPhonemes(timedLine(c.phones)), c.text) << c.name;
}

TEST(EspeakPhonemes, EveryPhoneHasAMnemonic)
{
    // Casting every code below kPhoneCount to Ph relies on the phones being numbered from 0
    // without gaps.
    for (int code = 0; code < qo::kPhoneCount; ++code)
        EXPECT_FALSE(qo::espeakMnemonics().at(static_cast<Ph>(code)).empty()) << qo::phoneName(static_cast<Ph>(code));
}

/// A word of `syllables` syllables, each `onset` consonants then an accented
/// AA ("t'A:" with one consonant), `period` samples apart: the consonants
/// fill the 2205 samples before each vowel, the vowel the 4410 after it.
std::vector<qo::TimedPhone> repeatedWord(int syllables, int onset, std::int64_t period, Ph consonant = Ph::T)
{
    std::vector<qotest::PhoneSpec> specs;
    for (int s = 0; s < syllables; ++s) {
        const std::int64_t vowel = 22050 + s * period;
        // Multiplying before dividing makes neighbouring consonants share an edge and the last one
        // end exactly at the vowel. With six consonants before the vowel at 22050, the first runs
        // from 19845 to 20212 and the last ends at 22050.
        for (int c = 0; c < onset; ++c)
            specs.push_back({consonant, vowel - 2205 + 2205 * c / onset, vowel - 2205 + 2205 * (c + 1) / onset, s});
        // The accent adds one character, so a syllable's text is its consonants plus the three of
        // 'A:. The limit cases below are built on that sum.
        specs.push_back({Ph::AA, vowel, vowel + 4410, s});
    }
    return timedLine(specs);
}

TEST(EspeakCalls, AWordThatFitsIsSpokenInOneCallOfTheWholeWord)
{
    struct Case {
        const char* name;
        std::vector<qo::TimedPhone> word;
        std::size_t text;
    };
    // Both limit cases come to 100 characters: 25 syllables of four, and 97 consonants plus three
    // for the vowel. The limit is inclusive, so each still goes out as one call.
    const std::vector<Case> cases = {
        {"hello", timedLine({{Ph::HH, 0, 1}, {Ph::AH, 1, 2, 0, 0, false}, {Ph::L, 2, 3, 1}, {Ph::OW, 3, 4, 1}}), 6},
        {"25 syllables, at the limit", repeatedWord(25, 1, 13230), qo::kEspeakMaxCallText},
        {"one syllable of 97 consonants, at the limit", repeatedWord(1, 97, 13230, Ph::S), qo::kEspeakMaxCallText},
    };
    for (const auto& c : cases) {
        // Proves first that the word has the intended length; otherwise a change of mnemonics
        // could move a case off the limit unnoticed.
        ASSERT_EQ(qo::espeakPhonemes(c.word).size(), c.text) << c.name;
        EXPECT_EQ(qo::espeakCalls(c.word), std::vector<std::vector<qo::TimedPhone>>{c.word}) << c.name;
    }
}

TEST(EspeakCalls, ALongerWordIsCutIntoCallsThatFitKeepingEveryPhoneInOrder)
{
    struct Case {
        const char* name;
        std::vector<qo::TimedPhone> word;
        std::size_t calls;
        /// Whether every cut falls between syllables.
        bool wholeSyllables;
    };
    // Syllables of four characters ("t'A:"), 25 to a call; of nine
    // ("stst...'A:" with six consonants), eleven to a call.
    std::vector<qo::TimedPhone> mixed = repeatedWord(30, 1, 13230);
    // The second run numbers its syllables from 0 again. Moving them up to 30 to 49 keeps every
    // syllable's number its own, which the check on whole syllables below depends on, as it
    // compares numbers across a cut.
    for (auto p : repeatedWord(20, 6, 13230)) {
        p.syllable += 30;
        mixed.push_back(p);
    }
    // 26 syllables are 104 characters, so two calls; 200 are 800, so eight full ones. Filled from
    // the front, the mixed word takes 25 short syllables, then 5 short and 8 long (92 characters),
    // then 11 long, then 1. The 253 characters of the last case are a single syllable, so it has
    // to be cut inside.
    const std::vector<Case> cases = {
        {"one character over", repeatedWord(26, 1, 13230), 2, true},
        {"two hundred syllables", repeatedWord(200, 1, 13230), 8, true},
        {"syllables of two lengths", mixed, 4, true},
        {"a syllable of 250 consonants", repeatedWord(1, 250, 13230, Ph::S), 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto calls = qo::espeakCalls(c.word);
        EXPECT_EQ(calls.size(), c.calls);
        std::vector<qo::TimedPhone> joined;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // An empty call would also make front() and back() below undefined.
            ASSERT_FALSE(calls[i].empty());
            EXPECT_LE(qo::espeakPhonemes(calls[i]).size(), qo::kEspeakMaxCallText) << "call " << i;
            if (c.wholeSyllables && i > 0)
                EXPECT_NE(calls[i].front().syllable, calls[i - 1].back().syllable) << "call " << i;
            joined.insert(joined.end(), calls[i].begin(), calls[i].end());
        }
        // Joined again, the calls must give the very same phones, times included: nothing lost,
        // repeated or moved.
        EXPECT_EQ(joined, c.word);
    }
}

TEST(EspeakTrace, KeepsNamedEventsAtTheRequestedRate)
{
    // Four lines survive the wrong way of looking at this, but only three are events. Dropped are
    // the two names that begin with an underscore, the lines with one field or with four, and the
    // line that begins with a blank. The factor of 2 turns positions at 22050 Hz into positions at
    // 44100 Hz, so 2001 becomes 4002.
    const std::string trace = "_: 0\nh 1000\nsingle\nthree fields here\n@ 1500\n_! 1700\n l 1800\n'oU 2001\n";
    const auto events = qo::parseEspeakTrace(trace, 44100.0 / 22050.0);
    EXPECT_EQ(events, (std::vector<EspeakEvent>{{"h", 2000}, {"@", 3000}, {"'oU", 4002}}));
}

TEST(EspeakTrace, VowelEventsAreKnownByTheirFirstLetterAfterStressMarks)
{
    for (const char* vowel : {"@", "3:", "a", "A:", "eI", "E", "i:", "I", "oU", "O:", "u:", "U", "V", "0", "'a", ",@"})
        EXPECT_TRUE(qo::isEspeakVowel(vowel)) << vowel;
    // The empty name and the lone stress mark have no letter left to judge by, and must count as
    // no vowel.
    for (const char* other : {"", "'", "r", "t#", ";", "h", "j", "w", "_:"})
        EXPECT_FALSE(qo::isEspeakVowel(other)) << other;
}

TEST(FadeEdges, FadesAQuarterOfThePieceAtMost96Samples)
{
    struct Case {
        std::size_t size;
        std::size_t faded;
    };
    // A quarter of 400 is 100, which the cap brings down to 96; a quarter of 100 is 25; a quarter
    // of 3 rounds down to 0, so so short a piece is left as it is.
    for (const Case c : {Case{400, 96}, Case{100, 25}, Case{3, 0}}) {
        const auto out = qo::fadeEdges(std::vector<float>(c.size, 1.0f));
        for (std::size_t i = 0; i < c.size; ++i) {
            // The distance to the nearer end, so one formula covers both fades. In the piece of
            // 100, samples 5 and 94 are both 5 from an end and hold 5/25 = 0.2. With no faded
            // samples the comparison below is never true, which also avoids a division by zero.
            const std::size_t edge = std::min(i, c.size - 1 - i);
            const float expected = edge < c.faded ? static_cast<float>(edge) / static_cast<float>(c.faded) : 1.0f;
            ASSERT_FLOAT_EQ(out[i], expected) << "size " << c.size << " sample " << i;
        }
    }
}

/// A hand-made word: audio whose value at each sample tells where it came
/// from (sample i holds i + 1), and the trace events at given positions.
struct WordFixture {
    std::vector<float> audio;
    std::vector<EspeakEvent> events;

    WordFixture(std::size_t length, std::vector<EspeakEvent> e) : audio(length), events(std::move(e))
    {
        // Starting at 1 keeps source sample 0 apart from silence. A value read from a piece, less
        // 1, is the source position, as long as that sample was neither faded nor stretched.
        for (std::size_t i = 0; i < length; ++i)
            audio[i] = static_cast<float>(i + 1);
    }
};

TEST(CutEspeakWord, TheOnsetStartsAtTheSyllablesFirstConsonantEvent)
{
    // "stand": events 1 and 2 are the consonants before the vowel event 3.
    const double sr = 44100.0;
    const auto group = timedLine({{Ph::S, 10000, 11000}, {Ph::T, 11000, 12000}, {Ph::AE, 12000, 20820},
                                  {Ph::N, 20820, 22000}, {Ph::D, 22000, 23000}});
    // Two consonants, S and T, come before the vowel in the group, so counting back two events
    // from "a" ends at "s". The "k" at 1000 lies before that and must not be heard.
    const WordFixture word(20000, {{"k", 1000}, {"s", 2000}, {"t", 2600}, {"a", 3000}, {"n", 5000}, {"d", 5500}});
    const auto pieces = qo::cutEspeakWord(group, word.audio, word.events, sr);
    ASSERT_EQ(pieces.size(), 1u);
    const Rendered& piece = pieces.front();
    // The onset 2000..3000 at natural speed, then the vowel fitted to exactly
    // 8820 samples, so that it lands on the vowel phone's start.
    EXPECT_EQ(piece.start, 12000 - 1000);
    // 500 samples into an onset that starts at source 2000 is source sample 2500, which holds
    // 2501. The samples checked here are chosen more than 96 from a joint, farther than a fade of
    // fadeEdges reaches.
    EXPECT_EQ(piece.samples[500], 2501.0f);
    // The coda runs from the next event up to 10 ms past the last phone's
    // timed end: 2180 + 441 samples.
    EXPECT_EQ(piece.samples.size(), 1000u + 8820u + 2621u);
    // The coda follows the onset and the vowel, and begins at the "n" event, source 5000, so its
    // sample 100 holds 5101.
    EXPECT_EQ(piece.samples[1000 + 8820 + 100], 5101.0f);
}

TEST(CutEspeakWord, AnOnsetThatWouldReachIntoAnEarlierVowelTakes30Milliseconds)
{
    // Counting back two consonants from "a" reaches the "@" of the syllable
    // before, so the onset is 30 ms (1323 samples) of what precedes the vowel.
    const double sr = 44100.0;
    const auto group = timedLine({{Ph::AH, 5000, 9000, 0, 0, false}, {Ph::S, 10000, 11000, 1},
                                  {Ph::T, 11000, 12000, 1}, {Ph::AE, 12000, 20820, 1}});
    // The two vowel events match the two syllables, so the word is still cut syllable by syllable
    // even though the onset cannot be found by counting.
    const WordFixture word(20000, {{"s", 2000}, {"@", 2600}, {"a", 4000}});
    const auto pieces = qo::cutEspeakWord(group, word.audio, word.events, sr);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[1].start, 12000 - 1323);
    EXPECT_EQ(pieces[1].samples[200], static_cast<float>(4000 - 1323 + 200 + 1));
    // The first syllable's vowel comes first in it: 30 ms too, held at sample 0.
    EXPECT_EQ(pieces[0].start, 5000 - 1323);
}

TEST(CutEspeakWord, MoreVowelEventsThanSyllablesPlaceTheWholeWord)
{
    const auto group = timedLine({{Ph::AH, 5000, 9000, 0, 0, false}, {Ph::S, 10000, 11000, 1},
                                  {Ph::AE, 12000, 20820, 1}});
    // Three vowel events against two syllables leave no sure pairing, so nothing is cut or
    // stretched: all 20000 samples stay, shifted so that the first "@", at 1000, falls on the
    // first vowel's start at 5000.
    const WordFixture word(20000, {{"@", 1000}, {"s", 2000}, {"@", 2600}, {"a", 4000}});
    const auto pieces = qo::cutEspeakWord(group, word.audio, word.events, 44100.0);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].start, 5000 - 1000);
    EXPECT_EQ(pieces[0].samples.size(), 20000u);
}

TEST(CutEspeakWord, AConsonantWithoutAVowelIsPlacedWholeAtItsStart)
{
    const auto group = timedLine({{Ph::S, 7000, 9000}});
    const WordFixture word(3000, {{"s", 400}});
    const auto pieces = qo::cutEspeakWord(group, word.audio, word.events, 44100.0);
    ASSERT_EQ(pieces.size(), 1u);
    // With no vowel to line up, the audio's first sample goes to the phone's start. The event at
    // 400 does not shift it, and the audio is not trimmed to the phone's 2000 samples.
    EXPECT_EQ(pieces[0].start, 7000);
    EXPECT_EQ(pieces[0].samples.size(), 3000u);
}

TEST(CutEspeakWord, MismatchedVowelCountsPlaceTheWordByItsFirstVowel)
{
    // One syllable, two vowel events (the library spoke a diphthong apart).
    const auto group = timedLine({{Ph::B, 10000, 11000}, {Ph::AY, 11000, 20000}});
    const WordFixture word(6000, {{"b", 100}, {"a", 900}, {"I", 2000}});
    const auto pieces = qo::cutEspeakWord(group, word.audio, word.events, 44100.0);
    ASSERT_EQ(pieces.size(), 1u);
    // The rule works from the first vowel on each side: "a" at 900 must fall on 11000, so the word
    // starts at 10100.
    EXPECT_EQ(pieces[0].start, 11000 - 900);
    EXPECT_EQ(pieces[0].samples.size(), 6000u);
}

TEST(CutEspeakWord, TheVowelGetsExactlyItsTimedLengthHoweverLongTheLibrarysWas)
{
    // Two lengths shorter than the timed 8820 samples and one longer, so the vowel has to be both
    // stretched and shortened.
    for (std::int64_t spoken : {500, 4000, 12000}) {
        SCOPED_TRACE(spoken);
        const auto group = timedLine({{Ph::AA, 10000, 18820}});
        // No event follows the vowel, so it runs to the end of the audio. Only 1000 samples come
        // before it, fewer than the 1323 of a 30 ms onset, so the onset is those 1000.
        const WordFixture word(static_cast<std::size_t>(1000 + spoken), {{"A:", 1000}});
        const auto pieces = qo::cutEspeakWord(group, word.audio, word.events, 44100.0);
        ASSERT_EQ(pieces.size(), 1u);
        // The onset is 30 ms of whatever comes before the vowel; no coda.
        EXPECT_EQ(pieces[0].start, 10000 - 1000);
        EXPECT_EQ(pieces[0].samples.size(), 1000u + 8820u);
    }
}

TEST(CutEspeakWord, ACodaStopsAtTheNextSyllablesOnset)
{
    const double sr = 44100.0;
    // The N is timed at 2205 samples, and with 10 ms more its coda may take up to 2646. The spoken
    // n below lasts only 2000 before the "t", so there the next onset is the nearer limit.
    const auto group = timedLine({{Ph::AA, 10000, 14000, 0}, {Ph::N, 14000, 16205, 0},
                                  {Ph::T, 16205, 17000, 1}, {Ph::IY, 17000, 21000, 1}});
    // The library's n is long, but the next syllable's t begins at 4000.
    const WordFixture word(9000, {{"A:", 1000}, {"n", 2000}, {"t", 4000}, {"i:", 4500}});
    const auto pieces = qo::cutEspeakWord(group, word.audio, word.events, sr);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].samples.size(), 1000u + 4000u + 2000u);
    // Without the next syllable in the way: at most the coda's timed length
    // and 10 ms more.
    const WordFixture roomy(20000, {{"A:", 1000}, {"n", 2000}, {"t", 8000}, {"i:", 8500}});
    // Here the n lasts 6000 samples, so the timed limit is the one that cuts.
    const auto free = qo::cutEspeakWord(group, roomy.audio, roomy.events, sr);
    ASSERT_EQ(free.size(), 2u);
    EXPECT_EQ(free[0].samples.size(), 1000u + 4000u + 2205u + 441u);
}

TEST(EspeakEngine, PitchFollowsTheFirstPhoneFourStepsASemitoneFromTheHomeNote)
{
    struct Case {
        const char* name;
        double f0;
        int home;
        int pitch;
    };
    // Neither 0 Hz nor a NaN has a place on a semitone scale, and converting an infinity or a NaN
    // to int is undefined in C++, so both have to be caught and come out as 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 110 Hz is MIDI note 45, so against a home of 45 it gives the middle value, 50. Against 50 it
    // is five semitones low: 50 - 5 * 4 = 30. At 880 Hz, 36 semitones up would give 194, held at
    // 99; at 27.5 Hz, 24 down would give -46, held at 0.
    for (const Case c : {Case{"home note", 110.0, 45, 50}, Case{"five below home", 110.0, 50, 30},
                         Case{"twelve below home", 110.0, 57, 2}, Case{"far above", 880.0, 45, 99},
                         Case{"far below", 27.5, 45, 0}, Case{"zero pitch", 0.0, 45, 0},
                         Case{"not a number", nan, 45, 0}})
        EXPECT_EQ(qo::EspeakEngine::pitchFor(c.f0, c.home), c.pitch) << c.name;
}

TEST(EspeakEngine, GroupsPhonesByWordInOrderOfFirstAppearance)
{
    // The D belongs to word 0 but comes after word 1 has begun, so grouping must go by the word
    // number and not by runs of neighbours.
    const auto line = timedLine({{Ph::B, 0, 1, 0, 0}, {Ph::AA, 1, 2, 1, 1}, {Ph::D, 2, 3, 2, 0}});
    const auto groups = qo::EspeakEngine::wordGroups(line);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], (std::vector<qo::TimedPhone>{line[0], line[2]}));
    EXPECT_EQ(groups[1], (std::vector<qo::TimedPhone>{line[1]}));
}

TEST(EspeakEngine, MixAddsOverlappingPiecesOnOneAxis)
{
    // The pieces cover 100 to 150 and 120 to 220, so the mix spans 120 samples from 100. Samples
    // 20 to 49 lie in both pieces and hold the sum, 3.
    const auto mixed =
        qo::EspeakEngine::mix({Rendered{100, std::vector<float>(50, 1.0f)}, Rendered{120, std::vector<float>(100, 2.0f)}});
    EXPECT_EQ(mixed.start, 100);
    ASSERT_EQ(mixed.samples.size(), 120u);
    EXPECT_EQ(mixed.samples[0], 1.0f);
    EXPECT_EQ(mixed.samples[20], 3.0f);
    EXPECT_EQ(mixed.samples[49], 3.0f);
    EXPECT_EQ(mixed.samples[50], 2.0f);
    EXPECT_TRUE(qo::EspeakEngine::mix({}).samples.empty());
}

TEST(EspeakEngine, HasTheNineteenVariantsOfTheUsEnglishVoice)
{
    const qo::EspeakEngine engine;
    // Stops on a wrong count, as front() and back() below need a list that is not empty.
    ASSERT_EQ(engine.voices().size(), 19u);
    EXPECT_EQ(engine.voices().front().id, "espeak/robosoft");
    EXPECT_EQ(engine.voices().back().id, "espeak/f2");
    for (const auto& v : engine.voices())
        EXPECT_EQ(v.engine, "ESPEAK NG") << v.id;
}

// Everything below runs the library.

class EspeakLibrary : public testing::Test {
protected:
    // Runs before each test's body, and so before any synthesis. The library starts once per
    // process, and a path given after that first attempt changes nothing.
    void SetUp() override { qotest::useSystemEspeakData(); }
    qo::EspeakEngine engine;
};

/// "hello there": two words, the second a syllable of its own, placed apart.
std::vector<qo::TimedPhone> helloThere()
{
    // The first word ends at 44100 and the second begins at 66150, which leaves half a second at
    // 44.1 kHz in which a test can look for quiet.
    return timedLine({{Ph::HH, 22050, 24000, 0, 0, false}, {Ph::AH, 24000, 30000, 0, 0, false},
                      {Ph::L, 30000, 33000, 1, 0}, {Ph::OW, 33000, 44100, 1, 0},
                      {Ph::DH, 66150, 68000, 2, 1}, {Ph::EH, 68000, 80000, 2, 1}, {Ph::R, 80000, 84000, 2, 1}});
}

TEST_F(EspeakLibrary, NoPhonesGiveNoSamples)
{
    const auto take = engine.render({}, "espeak/robosoft", 44100.0, 0);
    // An empty take still has a defined start, 0, since there is no phone to take one from.
    EXPECT_EQ(take.start, 0);
    EXPECT_TRUE(take.samples.empty());
}

TEST_F(EspeakLibrary, EachVowelSoundsOnItsTimedSpanAndTheWordsStayApart)
{
    for (const char* voice : {"espeak/robosoft", "espeak/klatt3", "espeak/whisper", "espeak/f2"}) {
        SCOPED_TRACE(voice);
        const auto take = engine.render(helloThere(), voice, 44100.0, 0);
        ASSERT_FALSE(take.samples.empty());
        EXPECT_TRUE(qotest::allFinite(take.samples));
        // Each window stops 200 samples short of the vowel's edges, so that the joints with the
        // neighbouring sounds do not weigh on the level.
        const double ah = qotest::rmsBetween(take, 24200, 29800);
        const double ow = qotest::rmsBetween(take, 33200, 43900);
        const double eh = qotest::rmsBetween(take, 68200, 79800);
        const double between = qotest::rmsBetween(take, 46000, 60000);
        EXPECT_GT(ah, 0.01);
        EXPECT_GT(ow, 0.01);
        EXPECT_GT(eh, 0.01);
        // Measured against the quietest of the three vowels and not a fixed level, so the same
        // check suits loud and soft voices.
        EXPECT_LT(between, 0.1 * std::min({ah, ow, eh}));
        // Onsets at the library's pace just before the words; codas end by the
        // last phone's timed end and 10 ms.
        EXPECT_GT(take.start, 22050 - 4410);
        EXPECT_LE(take.start + static_cast<std::int64_t>(take.samples.size()), 84000 + 441);
    }
}

TEST_F(EspeakLibrary, ALongWordSoundsOnEveryTimedVowelAcrossItsCalls)
{
    // 120 syllables, 480 characters of phonemes: several calls, each placed
    // syllable by syllable on the word's own times, quiet between syllables.
    const std::int64_t period = 13230;
    const auto word = repeatedWord(120, 1, period);
    // 480 characters at 100 to a call need at least five calls; without this check the test could
    // pass on a word that was never split.
    ASSERT_GT(qo::espeakCalls(word).size(), 3u);
    for (const char* voice : {"espeak/robosoft", "espeak/klatt3", "espeak/whisper", "espeak/f2"}) {
        SCOPED_TRACE(voice);
        const auto take = engine.render(word, voice, 44100.0, 0);
        ASSERT_FALSE(take.samples.empty());
        EXPECT_TRUE(qotest::allFinite(take.samples));
        for (int s = 0; s < 120; ++s) {
            const std::int64_t vowel = 22050 + s * period;
            const double sounding = qotest::rmsBetween(take, vowel + 200, vowel + 4210);
            // The vowel ends 4410 samples after its start and the next syllable's consonant begins
            // at 11025, so this window lies wholly in the gap between them.
            const double between = qotest::rmsBetween(take, vowel + 5500, vowel + 8000);
            EXPECT_GT(sounding, 0.01) << "syllable " << s;
            EXPECT_LT(between, 0.1 * sounding) << "syllable " << s;
        }
        EXPECT_LE(take.start + static_cast<std::int64_t>(take.samples.size()), word.back().end + 441);
    }
}

TEST_F(EspeakLibrary, AnUnknownVariantSpeaksAsRobosoft)
{
    // Robosoft repeats exactly from take to take on the libraries seen so far.
    const auto line = helloThere();
    const auto named = engine.render(line, "espeak/robosoft", 44100.0, 0);
    const auto unknown = engine.render(line, "espeak/none", 44100.0, 0);
    EXPECT_EQ(unknown.start, named.start);
    EXPECT_EQ(unknown.samples, named.samples);
}

TEST_F(EspeakLibrary, AVoiceTheLibraryCannotFindGivesNothingAndLeavesTheOthersWorking)
{
    // The failing calls come first on purpose: the good voice after them shows that a failed
    // choice of voice leaves nothing behind that spoils the next call.
    EXPECT_FALSE(qo::EspeakEngine::synthesise("zz-no-such-voice", "[[h@l'oU]]", 190, 50, 0).has_value());
    EXPECT_TRUE(qo::renderEspeakGroup(helloThere(), "zz-no-such-voice", 50, 44100.0).empty());
    const auto spoken = qo::EspeakEngine::synthesise("en-us+robosoft", "[[h@l'oU]]", 190, 50, 0);
    ASSERT_TRUE(spoken.has_value());
    EXPECT_FALSE(spoken->samples.empty());
    // Looks for the name without its stress mark but with the blank that follows it, so it finds a
    // trace line for the vowel whether or not the library writes the mark.
    EXPECT_NE(spoken->trace.find("oU "), std::string::npos) << spoken->trace;
}

TEST_F(EspeakLibrary, StartsOnceAndKeepsItsRate)
{
    // The rate doubles as the sign of success: a start that failed gives 0. The second call must
    // return the same rate without starting the library again.
    EXPECT_EQ(qo::EspeakEngine::ensureInitialised(), 22050);
    EXPECT_EQ(qo::EspeakEngine::ensureInitialised(), 22050);
    EXPECT_TRUE(qo::espeakStartAttempted());
}

TEST(EspeakCapture, TheTraceStopsGrowingNearItsCapacityButEndsInAWholeLine)
{
    // The capture is one buffer for the whole process, so the lock is held from the reset to the
    // last read.
    std::lock_guard<std::mutex> lock(qo::speechMutex);
    qo::espeakResetCapture();
    // The second event ends the list; the callback is given no count of events, so the list needs
    // this mark.
    espeak_EVENT events[2] = {};
    events[0].type = espeakEVENT_PHONEME;
    // The name fills the array and has no terminating zero, so whoever reads it must stop after
    // eight bytes.
    std::memcpy(events[0].id.string, "abcdefgh", 8); // a full 8-byte name
    events[0].sample = 1234567;
    events[1].type = espeakEVENT_LIST_TERMINATED;
    const std::string line = "abcdefgh 1234567\n";
    int calls = 0;
    while (qo::espeakCapture().traceLength < qo::kEspeakTraceStop) {
        ASSERT_EQ(qo::espeakSynthCallback(nullptr, 0, events), 0);
        ++calls;
    }
    const auto full = qo::espeakCapture();
    // A line is 17 characters: eight of name, a blank, seven digits and the line break. A length
    // that is a whole multiple of 17 shows that no line was cut.
    EXPECT_EQ(full.traceLength, calls * static_cast<int>(line.size()));
    EXPECT_EQ(std::string(full.trace, full.traceLength).substr(full.traceLength - line.size()), line);
    // One event past the stopping point must be dropped whole, leaving the length as it was.
    qo::espeakSynthCallback(nullptr, 0, events);
    EXPECT_EQ(qo::espeakCapture().traceLength, full.traceLength);
    qo::espeakResetCapture();
}

TEST(EspeakCapture, AudioBlocksAreAppendedInOrder)
{
    std::lock_guard<std::mutex> lock(qo::speechMutex);
    qo::espeakResetCapture();
    short first[3] = {1, 2, 3};
    short second[2] = {-4, -5};
    // Passes no event list at all, which the callback must accept while it still stores the audio.
    qo::espeakSynthCallback(first, 3, nullptr);
    qo::espeakSynthCallback(second, 2, nullptr);
    const auto capture = qo::espeakCapture();
    // The comparison below reads five samples through a bare pointer, so a shorter capture has to
    // stop the test here.
    ASSERT_EQ(capture.count, 5);
    EXPECT_EQ(std::vector<std::int16_t>(capture.samples, capture.samples + 5),
              (std::vector<std::int16_t>{1, 2, 3, -4, -5}));
    // Leaves the shared capture empty for whatever runs next in this process.
    qo::espeakResetCapture();
}

} // namespace
