#include "phones/Syllables.h"

#include "phones/Text.h"

#include <cstddef>
#include <set>
#include <string>

namespace qo {
namespace {

using Cluster = std::vector<Ph>;

/// The consonant clusters of two or three phones that may open an English
/// syllable. Single consonants are judged apart (all but NG may).
const std::set<Cluster>& legalOnsets()
{
    static const std::set<Cluster> onsets = [] {
        static constexpr const char* kTexts[] = {
            "P R", "P L", "B R", "B L", "T R", "D R", "K R", "K L",
            "G R", "G L", "F R", "F L", "TH R", "SH R", "T W", "D W",
            "K W", "G W", "S W", "TH W", "P Y", "B Y", "K Y", "G Y",
            "F Y", "V Y", "M Y", "HH Y", "S P", "S T", "S K", "S M",
            "S N", "S L", "S F", "S P R", "S P L", "S T R", "S K R", "S K W",
            "S K L", "S P Y", "S K Y",
        };
        std::set<Cluster> set;
        for (const char* text : kTexts) {
            Cluster cluster;
            for (const std::string& name : split(text, ' '))
                cluster.push_back(*phoneFromName(name));
            set.insert(std::move(cluster));
        }
        return set;
    }();
    return onsets;
}

bool isLegalOnset(const std::vector<Phone>& phones, std::size_t begin, std::size_t end)
{
    const std::size_t size = end - begin;
    if (size == 0)
        return true;
    if (size == 1)
        return phones[begin].ph != Ph::NG;
    Cluster cluster;
    cluster.reserve(size);
    for (std::size_t i = begin; i < end; ++i)
        cluster.push_back(phones[i].ph);
    return legalOnsets().count(cluster) != 0;
}

bool isSonorant(Ph ph)
{
    const Manner m = mannerOf(ph);
    return m == Manner::Nasal || m == Manner::Liquid || m == Manner::Glide;
}

} // namespace

std::vector<SyllablePhones> syllabify(const std::vector<Phone>& phones)
{
    std::vector<SyllablePhones> syllables;
    if (phones.empty())
        return syllables;

    std::vector<std::size_t> nuclei;
    for (std::size_t i = 0; i < phones.size(); ++i)
        if (isVowel(phones[i].ph))
            nuclei.push_back(i);

    if (nuclei.empty()) {
        // A vowelless word ("hmm", "shh") is still sung as one syllable,
        // carried by its first sonorant when it has one.
        std::int32_t nucleus = 0;
        for (std::size_t i = 0; i < phones.size(); ++i)
            if (isSonorant(phones[i].ph)) {
                nucleus = static_cast<std::int32_t>(i);
                break;
            }
        syllables.push_back({phones, nucleus});
        return syllables;
    }

    // Each syllable after the first starts where the longest legal onset of
    // the consonants before its vowel starts; the rest stay behind as coda.
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 1; i < nuclei.size(); ++i) {
        const std::size_t from = nuclei[i - 1] + 1;
        const std::size_t to = nuclei[i];
        std::size_t start = from;
        while (start < to && !isLegalOnset(phones, start, to))
            ++start;
        starts.push_back(start);
    }

    syllables.reserve(nuclei.size());
    for (std::size_t i = 0; i < nuclei.size(); ++i) {
        const std::size_t begin = starts[i];
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : phones.size();
        SyllablePhones syllable;
        syllable.phones.assign(phones.begin() + static_cast<std::ptrdiff_t>(begin),
                               phones.begin() + static_cast<std::ptrdiff_t>(end));
        syllable.nucleus = static_cast<std::int32_t>(nuclei[i] - begin);
        syllables.push_back(std::move(syllable));
    }
    return syllables;
}

} // namespace qo
