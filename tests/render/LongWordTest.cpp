// A word of hundreds or thousands of letters typed into a line is spoken by
// the library voices like any other: the take is finite and sounds from the
// word's first syllables to its last. eSpeak NG once took the host down on
// such a word, overrunning its per-word phoneme buffer.

#include "phones/LexiconFixture.h"
#include "render/score/LineRenderer.h"
#include "voices/SpeechFixtures.h"
#include "voices/VoiceRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace qo {
namespace {

struct Case {
    std::string voiceId;
    int letters;
};

/// Every voice of every engine, each with a word of 500 and one of 4000 letters.
std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const auto& v : VoiceRegistry::shared()->voices)
        for (int letters : {500, 4000})
            cases.push_back({v.id, letters});
    return cases;
}

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    std::string name;
    for (char c : info.param.voiceId)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_" + std::to_string(info.param.letters) + "_letters";
}

/// "supercalifragilistic" over and over, `letters` letters in all: a word
/// no dictionary holds, so its phones are guessed from its spelling.
std::string longWord(int letters)
{
    const std::string unit = "supercalifragilistic";
    std::string word;
    while (static_cast<int>(word.size()) < letters)
        word += unit;
    word.resize(static_cast<std::size_t>(letters));
    return word;
}

double rmsOver(const LineTake& take, std::int64_t from, std::int64_t to)
{
    const auto& samples = take.channels.front();
    const auto n = static_cast<std::int64_t>(samples.size());
    from = std::clamp<std::int64_t>(from - take.start, 0, n);
    to = std::clamp<std::int64_t>(to - take.start, from, n);
    if (to == from)
        return 0.0;
    double sum = 0.0;
    for (std::int64_t i = from; i < to; ++i)
        sum += static_cast<double>(samples[static_cast<std::size_t>(i)]) * samples[static_cast<std::size_t>(i)];
    return std::sqrt(sum / static_cast<double>(to - from));
}

class LongWordInALine : public testing::TestWithParam<Case> {
protected:
    void SetUp() override { qotest::useSystemEspeakData(); }
};

TEST_P(LongWordInALine, IsSpokenFinitelyAndAudiblyToItsLastSyllables)
{
    static const auto lyrics = std::make_shared<const Lyrics>(test::sharedLexicon());
    const LineRenderer renderer(lyrics, VoiceRegistry::shared());
    ScoreRequest r;
    r.lyrics = "sing " + longWord(GetParam().letters) + " now";
    r.song.voice = GetParam().voiceId;
    r.sampleRate = 22050.0;

    const auto score = renderer.render(r, {});
    ASSERT_NE(score, nullptr);
    ASSERT_EQ(score->lines.size(), 1u);
    const LineTake& take = *score->lines[0].take;
    ASSERT_FALSE(take.channels.empty());
    for (const auto& channel : take.channels)
        for (std::size_t i = 0; i < channel.size(); ++i)
            ASSERT_TRUE(std::isfinite(channel[i])) << "sample " << i;

    // The line is cut at its longest, so the take stays bounded however long
    // the word: it ends by its last bar (two seconds each at 120 bpm) and a
    // second of tail.
    EXPECT_LE(static_cast<double>(take.start) + static_cast<double>(take.channels.front().size()),
              (take.bars * 2.0 + 1.0) * r.sampleRate);

    // Sound all along the word: each eighth of its placed syllables is
    // audible, the last eighth too, which the word's last library call speaks.
    const auto& sung = take.syllables;
    ASSERT_GE(sung.size(), 16u);
    for (std::size_t part = 0; part < 8; ++part) {
        const auto& first = sung[sung.size() * part / 8];
        const auto& last = sung[sung.size() * (part + 1) / 8 - 1];
        EXPECT_GT(rmsOver(take, first.start, last.end), 1e-3) << "eighth " << part + 1 << " is silent";
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, LongWordInALine, testing::ValuesIn(allCases()), caseName);

} // namespace
} // namespace qo
