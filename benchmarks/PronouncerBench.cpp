// How long the pronouncer takes over whole songs and single lines. Every
// lyric change re-pronounces every line on the render worker, so a line of
// ordinary lyrics should cost well under a millisecond.

#include "phones/Lexicon.h"
#include "phones/Lyrics.h"
#include "phones/Text.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

const qo::Lyrics& pronouncer()
{
    static const qo::Lyrics lyrics = [] {
        std::ifstream in(std::string(QO_RESOURCES_DIR) + "/cmudict.bin", std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return qo::Lyrics(std::make_shared<const qo::Lexicon>(std::move(bytes)));
    }();
    return lyrics;
}

// The song a fresh instance opens with.
const std::string kDemoLyrics = "I am the voice of the machine\nEvery word right on the beat\nTurn the dial, push the key\nQuorvane, talk to me";

// Sixteen lines of the kinds lyrics are made of: dictionary words, function
// words, punctuation, numbers, bracket respellings and made-up words that go
// through the guessers. Repeated four times they make a 64-line song.
const char* const kSongLines[] = {
    "I am the voice of the machine",
    "Every word right on the beat",
    "Turn the dial, push the key",
    "Quorvane, talk to me",
    "We were running through the city lights at 3:45",
    "Back in 1999, with $20 and a dream!",
    "[to-MOR-row] never comes -- so we keep on moving",
    "Glorptastic zebriques blimped the catdogs",
    "Don't stop, can't stop, won't stop the rhythm",
    "Starlightning in the sandstorming sky...",
    "She said: \"hello, hello, is anybody there?\"",
    "Ninety-nine problems & a 100% of the bass",
    "Shimmering, glimmering, everything's alright",
    "Uh-huh, yeah - we're gonna make it tonight",
    "Hypersonic neonlit skyscrapers of the 80s",
    "One, two, three, four; let the chorus roar",
};

std::vector<std::string> songOf64Lines()
{
    std::vector<std::string> lines;
    for (int round = 0; round < 4; ++round)
        for (const char* line : kSongLines)
            lines.emplace_back(line);
    return lines;
}

void pronounceAll(benchmark::State& state, const std::vector<std::string>& lines)
{
    const qo::Lyrics& lyrics = pronouncer();
    std::size_t syllables = 0;
    for (auto _ : state) {
        for (const std::string& line : lines) {
            const auto pronounced = lyrics.pronounceLine(line);
            syllables += qo::syllablesOf(pronounced).size();
        }
        benchmark::DoNotOptimize(syllables);
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["perLine"] = benchmark::Counter(
        static_cast<double>(lines.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PronounceDemoLyrics(benchmark::State& state)
{
    pronounceAll(state, qo::splitLyricsLines(kDemoLyrics).lines);
}
BENCHMARK(BM_PronounceDemoLyrics)->Unit(benchmark::kMicrosecond);

void BM_PronounceSongOf64Lines(benchmark::State& state)
{
    pronounceAll(state, songOf64Lines());
}
BENCHMARK(BM_PronounceSongOf64Lines)->Unit(benchmark::kMicrosecond);

void BM_PronounceOrdinaryLine(benchmark::State& state)
{
    pronounceAll(state, {"Every word right on the beat"});
}
BENCHMARK(BM_PronounceOrdinaryLine)->Unit(benchmark::kMicrosecond);

void BM_PronounceGuessedLine(benchmark::State& state)
{
    pronounceAll(state, {"Glorptastic zebriques blimped the catdogs"});
}
BENCHMARK(BM_PronounceGuessedLine)->Unit(benchmark::kMicrosecond);

void BM_PronounceLongHostileLine(benchmark::State& state)
{
    pronounceAll(state, {std::string(10000, 'b')});
}
BENCHMARK(BM_PronounceLongHostileLine)->Unit(benchmark::kMillisecond);

} // namespace

// A pasted run of letters with no break: every split of it is looked up as a
// compound, so this shows whether that search stays linear in the length.
void BM_PronounceRunOfTwentyThousandLetters(benchmark::State& state)
{
    std::string word;
    for (int i = 0; i < 20000; ++i)
        word += static_cast<char>('a' + (i * 7 + i / 26) % 26);
    pronounceAll(state, {word});
}
BENCHMARK(BM_PronounceRunOfTwentyThousandLetters)->Unit(benchmark::kMillisecond);
