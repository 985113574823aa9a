#pragma once
// The line pronouncer: one lyric line in, pronounced words and their
// syllables out. The syllable is the unit the line renderer places on its
// step grid, so everything the renderer needs to know about a sung syllable
// (phones, stress, word boundaries, pauses, function words) is settled here.

#include "phones/Phones.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qo {

class Lexicon;
struct WordToken;

/// One sung syllable.
struct Syllable {
    std::string text;                    ///< its share of the written word; may be empty
    std::vector<Phone> phones;
    std::int32_t nucleus = 0;            ///< index of the nucleus in phones
    std::int32_t stress = 0;             ///< 0, 1 or 2
    std::int32_t word = 0;               ///< index of the word in the line (pauses not counted)
    bool first = false;                  ///< first syllable of its word
    bool last = false;                   ///< last syllable of its word
    std::optional<std::uint32_t> pauseAfter; ///< on a word's last syllable: 0 short pause, 1 sentence end
    bool functionWord = false;
    bool guessed = false;
};

struct PronouncedWord {
    std::string text;                    ///< the word as the lyric shows it
    std::vector<Syllable> syllables;     ///< may be empty
    bool guessed = false;                ///< neither a bracket word nor in the lexicon
};

struct PronouncedLine {
    std::string text;
    std::vector<PronouncedWord> words;
};

/// Working record a word's syllables are made from.
struct SyllableDraft {
    std::string text;
    std::vector<Phone> phones;
    std::int32_t nucleus = 0;
};

/// Immutable and shared by every render thread of the process.
class Lyrics {
public:
    explicit Lyrics(std::shared_ptr<const Lexicon> lexicon);

    PronouncedLine pronounceLine(std::string_view line) const;
    PronouncedWord pronounceWord(const WordToken& token, std::int32_t wordIndex,
                                 std::optional<std::uint32_t> pauseAfter) const;
    /// One part of a bracket word; a part written in capitals is stressed.
    std::vector<SyllableDraft> pronouncePiece(const std::string& part) const;

private:
    std::shared_ptr<const Lexicon> lexicon;
    const Lexicon* tokeniserLexicon = nullptr;
    const Lexicon* guesserLexicon = nullptr;
};

/// Exact, case-sensitive membership in the set of unstressed little words.
bool isFunctionWord(const std::string& word);

/// The syllables of all words in order; the index into this list keys a
/// line's per-syllable maps.
std::vector<Syllable> syllablesOf(const PronouncedLine& line);

} // namespace qo
