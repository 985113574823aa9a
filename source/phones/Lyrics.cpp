/*
 * Turns one lyric line into words whose syllables carry phones, stress, pauses and word position.
 * pronounceLine cuts the line into tokens and hands each word to pronounceWord together with its
 * index and the pause right behind it. Phones come from the lexicon or, failing that, from a
 * guess; bracket words go part by part through pronouncePiece. Both ways end in draftsOf, which
 * joins the cut phones to the written letters. The stress of a closing little word is settled
 * last, once the whole line is built.
 */
#include "phones/Lyrics.h"

#include "phones/Lexicon.h"
#include "phones/Syllables.h"
#include "phones/Text.h"
#include "phones/Tokeniser.h"
#include "phones/WordGuesser.h"
#include "phones/WrittenSyllables.h"

#include <algorithm>
#include <set>
#include <utility>

namespace qo {
namespace {

/// Pairs the k-th written piece with the k-th syllable.
std::vector<SyllableDraft> draftsOf(std::vector<SyllablePhones> syllables, const std::string& written)
{
    const std::vector<std::string> texts =
        writtenSyllables(written, static_cast<std::int32_t>(syllables.size()));
    // Stopping at the shorter list keeps both indices in range should the two cuts differ in
    // length.
    const std::size_t count = std::min(texts.size(), syllables.size());
    std::vector<SyllableDraft> drafts;
    drafts.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        drafts.push_back({texts[k], std::move(syllables[k].phones), syllables[k].nucleus});
    return drafts;
}

/// A bracket part written in capitals (at least one of A-Z, none of a-z).
bool isCapitals(const std::string& part)
{
    // Characters other than ASCII letters decide nothing: "DON'T" counts as capitals, while a part
    // of digits or apostrophes alone does not.
    bool upper = false;
    for (const char c : part) {
        if (c >= 'a' && c <= 'z')
            return false;
        upper = upper || (c >= 'A' && c <= 'Z');
    }
    return upper;
}

} // namespace

// The raw pointers are read from the member, since the parameter has already been moved from. This
// relies on `lexicon` being declared before them in the class, and the shared pointer keeps their
// target alive.
Lyrics::Lyrics(std::shared_ptr<const Lexicon> lexicon_)
    : lexicon(std::move(lexicon_)), tokeniserLexicon(lexicon.get()), guesserLexicon(lexicon.get())
{
}

bool isFunctionWord(const std::string& word)
{
    // Built once on the first call, which the language makes safe across threads, and only read
    // afterwards.
    static const std::set<std::string, std::less<>> words = {
            "a", "an", "the", "and", "or", "but", "nor", "so",
            "yet", "if", "as", "than", "that", "of", "to", "in",
            "on", "at", "by", "for", "from", "with", "up", "out",
            "off", "into", "onto", "upon", "i", "me", "my", "you",
            "your", "he", "him", "his", "she", "her", "it", "its",
            "we", "us", "our", "they", "them", "their", "this", "these",
            "those", "who", "whom", "whose", "which", "what", "is", "am",
            "are", "was", "were", "be", "been", "being", "do", "does",
            "did", "have", "has", "had", "can", "could", "will", "would",
            "shall", "should", "may", "might", "must", "i'm", "you're", "we're",
            "they're", "it's", "i'll", "you'll", "don't", "can't", "won't", "ain't",
            "gonna", "wanna",
    };
    return words.count(word) != 0;
}

std::vector<SyllableDraft> Lyrics::pronouncePiece(const std::string& part) const
{
    // Only the lookup and the guess use the lower-case copy; the stress test and the written
    // syllables need the part with its capitals.
    const std::string lower = toLower(part);
    std::vector<Phone> phones;
    if (auto found = lexicon->lookup(lower))
        phones = std::move(*found);
    else
        phones = pronounceGuess(*guesserLexicon, lower);

    // The writer's capitals decide the stress, whatever the dictionary says.
    const std::int32_t stress = isCapitals(part) ? 1 : 0;
    // Every syllable of the part gets the same stress, set on its nucleus phone only. With the
    // parts "be" and "LIEVE", what comes from the first is 0 and what comes from the second is 1.
    std::vector<SyllablePhones> syllables = syllabify(phones);
    for (SyllablePhones& syllable : syllables)
        syllable.phones[static_cast<std::size_t>(syllable.nucleus)].stress = stress;
    return draftsOf(std::move(syllables), part);
}

PronouncedWord Lyrics::pronounceWord(const WordToken& token, std::int32_t wordIndex,
                                     std::optional<std::uint32_t> pauseAfter) const
{
    // The text is compared as it stands, so it has to be lower case to match the set.
    const bool functionWord = isFunctionWord(token.text);
    bool guessed = false;
    std::vector<SyllableDraft> drafts;
    // The syllables of all parts are strung into one list, so the count and the first and last
    // marks below refer to the whole word, not to a part. `guessed` stays false here even if a
    // part was guessed.
    if (token.parts) {
        for (const std::string& part : *token.parts) {
            std::vector<SyllableDraft> piece = pronouncePiece(part);
            drafts.insert(drafts.end(), std::make_move_iterator(piece.begin()),
                          std::make_move_iterator(piece.end()));
        }
    } else {
        std::vector<Phone> phones;
        if (auto found = lexicon->lookup(token.text)) {
            phones = std::move(*found);
        } else {
            phones = pronounceGuess(*guesserLexicon, token.text);
            guessed = true;
        }
        drafts = draftsOf(syllabify(phones), token.written);
    }

    PronouncedWord word;
    word.text = token.written;
    word.guessed = guessed;
    const std::size_t n = drafts.size();
    word.syllables.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        // The stress has to be read before the phones are moved out of the draft. Setting it to 0
        // for a little word touches the syllable's own field alone; the nucleus phone keeps the
        // stress it came with.
        SyllableDraft& draft = drafts[k];
        Syllable syllable;
        // A one-syllable function word is sung unstressed inside a line.
        syllable.stress = (functionWord && n == 1)
            ? 0
            : draft.phones[static_cast<std::size_t>(draft.nucleus)].stress;
        syllable.text = std::move(draft.text);
        syllable.phones = std::move(draft.phones);
        syllable.nucleus = draft.nucleus;
        syllable.word = wordIndex;
        syllable.first = k == 0;
        syllable.last = k + 1 == n;
        if (syllable.last)
            syllable.pauseAfter = pauseAfter;
        syllable.functionWord = functionWord;
        syllable.guessed = guessed;
        word.syllables.push_back(std::move(syllable));
    }
    return word;
}

PronouncedLine Lyrics::pronounceLine(std::string_view line) const
{
    PronouncedLine result;
    result.text = std::string(line);
    const std::vector<Token> tokens = tokenizeLine(*tokeniserLexicon, line);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto* word = std::get_if<WordToken>(&tokens[i]);
        if (word == nullptr)
            continue;
        // Just the token directly after the word is looked at; without a pause there the value
        // stays empty, which differs from kind 0.
        std::optional<std::uint32_t> pause;
        if (i + 1 < tokens.size())
            if (const auto* next = std::get_if<Pause>(&tokens[i + 1]))
                pause = next->kind;
        // The index is the number of words stored so far, so pauses leave no gaps: word, pause,
        // word gives 0 and 1.
        result.words.push_back(
            pronounceWord(*word, static_cast<std::int32_t>(result.words.size()), pause));
    }

    // A little word that ends the line lands on the last beat and is sung
    // stressed ("... for me").
    if (!result.words.empty()) {
        // This has to wait for the loop to end, as pronounceWord cannot know which word is last
        // and has already set such a syllable to 0. Function words of two syllables, such as
        // "upon", keep their own stress.
        auto& syllables = result.words.back().syllables;
        if (syllables.size() == 1 && syllables.front().functionWord)
            syllables.front().stress = 1;
    }
    return result;
}

std::vector<Syllable> syllablesOf(const PronouncedLine& line)
{
    // The syllables are copied and the line stays as it was. A word without syllables adds
    // nothing, so a position here is not a word index; `Syllable::word` gives that.
    std::vector<Syllable> syllables;
    for (const PronouncedWord& word : line.words)
        syllables.insert(syllables.end(), word.syllables.begin(), word.syllables.end());
    return syllables;
}

} // namespace qo
