#pragma once
// Shared test helpers: the embedded lexicon and a pronouncer over it, made
// once per test program, and phones written the dictionary's way
// ("B L IH1 M P T").

#include "phones/Lexicon.h"
#include "phones/Lyrics.h"
#include "phones/Phones.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qo::test {

inline std::shared_ptr<const Lexicon> sharedLexicon()
{
    static const std::shared_ptr<const Lexicon> lexicon = [] {
        std::ifstream in(std::string(QO_RESOURCES_DIR) + "/cmudict.bin", std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return std::make_shared<const Lexicon>(std::move(bytes));
    }();
    return lexicon;
}

inline const Lyrics& sharedLyrics()
{
    static const Lyrics lyrics(sharedLexicon());
    return lyrics;
}

/// "K AE1 T" -> {K,0} {AE,1} {T,0}; a name without digit has stress 0.
inline std::vector<Phone> phonesOf(const std::string& text)
{
    std::vector<Phone> phones;
    std::istringstream in(text);
    std::string name;
    while (in >> name) {
        int stress = 0;
        if (!name.empty() && name.back() >= '0' && name.back() <= '9') {
            stress = name.back() - '0';
            name.pop_back();
        }
        const auto ph = phoneFromName(name);
        if (!ph)
            throw std::invalid_argument("not a phone: " + name);
        phones.push_back({*ph, stress});
    }
    return phones;
}

/// The inverse of phonesOf, with digits on vowels only, for readable failures.
inline std::string textOf(const std::vector<Phone>& phones)
{
    std::string text;
    for (const Phone& phone : phones) {
        if (!text.empty())
            text += ' ';
        text += phoneName(phone.ph);
        if (isVowel(phone.ph) || phone.stress != 0)
            text += static_cast<char>('0' + phone.stress);
    }
    return text;
}

} // namespace qo::test
