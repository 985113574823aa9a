// Properties every voice of the registry keeps, whatever its engine: each
// engine joins these tests by joining the registry.

#include "voices/EspeakEngine.h"
#include "voices/VoiceRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using qo::Ph;
using qo::TimedPhone;

/// Where a take must start and how long it must be, by the engine's own rule,
/// give or take `slack` samples where the engine leaves part of the timing to
/// its library.
struct Extent {
    std::int64_t start;
    std::int64_t length;
    std::int64_t slack = 0;
};
using ExtentRule = std::function<Extent(const std::vector<TimedPhone>&, double sampleRate)>;

/// 50 ms before the first phone to 50 ms after the latest end of any phone.
Extent timelineExtent(const std::vector<TimedPhone>& phones, double sr)
{
    const std::int64_t lead = static_cast<std::int64_t>(sr) / 20;
    std::int64_t end = phones.front().end;
    for (const auto& p : phones)
        end = std::max(end, p.end);
    const std::int64_t start = phones.front().start - lead;
    return Extent{start, end + lead - start};
}

/// A tenth of a second of pause either side; Flite trims some of the last.
Extent fliteExtent(const std::vector<TimedPhone>& phones, double sr)
{
    const std::int64_t lead = static_cast<std::int64_t>(sr) / 10;
    return Extent{phones.front().start - lead, phones.back().end - phones.front().start + lead + lead / 2, lead / 2};
}

const std::map<std::string, ExtentRule>& extentRules()
{
    static const std::map<std::string, ExtentRule> rules = {
        {"formant",
         [](const std::vector<TimedPhone>& phones, double sr) {
             // 50 ms of lead-in; whole 240-sample frames reaching 50 ms past the end.
             const std::int64_t lead = static_cast<std::int64_t>(sr) / 20;
             const std::int64_t start = phones.front().start - lead;
             const std::int64_t frames = (phones.back().end - start + lead + 239) / 240;
             return Extent{start, frames * 240};
         }},
        {"micro", timelineExtent},
        {"retro", timelineExtent},
        {"flite", fliteExtent},
        // The chip re-encodes a Flite rendering sample for sample.
        {"chip", fliteExtent},
        // Onsets and codas at the library's own pace around the timed vowels.
        {"espeak",
         [](const std::vector<TimedPhone>& phones, double sr) {
             return Extent{phones.front().start, phones.back().end - phones.front().start, static_cast<std::int64_t>(sr / 5)};
         }},
    };
    return rules;
}

/// Engines whose takes differ from run to run: eSpeak NG's own random
/// generator cannot be seeded on every library version, and even seeded some
/// of its variants vary. Their takes are checked by their structure.
bool repeatable(const std::string& engineId) { return engineId != "espeak"; }

/// All 39 phones in syllables of one vowel with a consonant either side (the
/// last six with one before it only), two syllables a word, with stress and
/// pitch varying, short gaps now and then, starting 0.3 s into the line.
std::vector<TimedPhone> allPhonesLine(double sampleRate)
{
    std::vector<Ph> vowels;
    std::vector<Ph> consonants;
    for (int code = 0; code < qo::kPhoneCount; ++code)
        (qo::isVowel(static_cast<Ph>(code)) ? vowels : consonants).push_back(static_cast<Ph>(code));
    const std::size_t closed = consonants.size() - vowels.size();

    std::vector<TimedPhone> line;
    std::int64_t t = static_cast<std::int64_t>(sampleRate * 0.3);
    const std::int64_t length = static_cast<std::int64_t>(sampleRate * 0.11);
    const std::int64_t gap = static_cast<std::int64_t>(sampleRate * 0.04);
    std::size_t nextConsonant = 0;
    int n = 0;
    for (std::size_t syllable = 0; syllable < vowels.size(); ++syllable) {
        std::vector<Ph> phones{consonants[nextConsonant++], vowels[syllable]};
        if (syllable < closed)
            phones.push_back(consonants[nextConsonant++]);
        for (Ph ph : phones) {
            TimedPhone p;
            p.ph = ph;
            p.start = t;
            p.end = t + length + (n % 4) * length / 3;
            p.syllable = static_cast<std::int32_t>(syllable);
            p.word = p.syllable / 2;
            p.accent = syllable % 3 != 1;
            p.f0 = 90.0 + 23.0 * static_cast<double>(syllable % 7);
            p.firstSyllable = syllable == 0;
            p.lastSyllable = syllable == vowels.size() - 1;
            p.vowel = qo::isVowel(p.ph);
            line.push_back(p);
            t = p.end + ((n % 5 == 4) ? gap : 0);
            ++n;
        }
    }
    return line;
}

struct Case {
    std::string voiceId;
    double sampleRate;
};

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const auto& voice : qo::VoiceRegistry::shared()->voices)
        for (double sr : {22050.0, 44100.0, 48000.0, 96000.0})
            cases.push_back({voice.id, sr});
    return cases;
}

/// A voice id as a test name: "formant/unit1" becomes "formant_unit1".
std::string testName(const std::string& voiceId)
{
    std::string name;
    for (char c : voiceId)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return testName(info.param.voiceId) + "_" + std::to_string(static_cast<int>(info.param.sampleRate));
}

/// eSpeak NG reads the system's data; the first path given before its start wins.
void useSystemEspeakData() { qo::EspeakEngine::setDataPath(QO_ESPEAK_DATA); }

class EveryVoice : public testing::TestWithParam<Case> {
protected:
    void SetUp() override { useSystemEspeakData(); }
    const qo::VoiceEngine& engine() const { return qo::VoiceRegistry::shared()->engineFor(GetParam().voiceId); }
    qo::Rendered render(const std::vector<TimedPhone>& line, int seed) const
    {
        return engine().render(line, GetParam().voiceId, GetParam().sampleRate, seed);
    }
};

TEST_P(EveryVoice, SpeaksALineOfEveryPhoneFinitelyAudiblyAndAlike)
{
    const double sr = GetParam().sampleRate;
    const auto line = allPhonesLine(sr);
    const auto take = render(line, 1234);

    ASSERT_FALSE(take.samples.empty());
    for (std::size_t i = 0; i < take.samples.size(); ++i)
        ASSERT_TRUE(std::isfinite(take.samples[i])) << "sample " << i;

    const auto rule = extentRules().find(engine().id());
    if (rule != extentRules().end()) {
        const Extent expected = rule->second(line, sr);
        EXPECT_NEAR(take.start, expected.start, expected.slack);
        EXPECT_NEAR(static_cast<std::int64_t>(take.samples.size()), expected.length, expected.slack);
    } else {
        ADD_FAILURE() << "no extent rule for engine \"" << engine().id() << "\"";
    }

    // Every vowel sounds.
    for (const auto& p : line) {
        if (!p.vowel)
            continue;
        const std::int64_t from = std::max<std::int64_t>(p.start - take.start, 0);
        const std::int64_t to = std::min<std::int64_t>(p.end - take.start, static_cast<std::int64_t>(take.samples.size()));
        ASSERT_LT(from, to) << qo::phoneName(p.ph) << " lies outside the take";
        double energy = 0.0;
        for (std::int64_t i = from; i < to; ++i)
            energy += static_cast<double>(take.samples[static_cast<std::size_t>(i)]) * take.samples[static_cast<std::size_t>(i)];
        EXPECT_GT(std::sqrt(energy / static_cast<double>(to - from)), 1e-3) << qo::phoneName(p.ph) << " is silent";
    }

    if (repeatable(engine().id())) {
        const auto again = render(line, 1234);
        EXPECT_EQ(again.start, take.start);
        EXPECT_EQ(again.samples, take.samples);
    }
}

/// The same voices at one rate, for the properties that do not depend on it.
class EveryVoiceOnce : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override { useSystemEspeakData(); }
    const qo::VoiceEngine& engine() const { return qo::VoiceRegistry::shared()->engineFor(GetParam()); }
    qo::Rendered render(const std::vector<TimedPhone>& line, int seed) const
    {
        return engine().render(line, GetParam(), 44100.0, seed);
    }
};

std::vector<std::string> allVoiceIds()
{
    std::vector<std::string> ids;
    for (const auto& voice : qo::VoiceRegistry::shared()->voices)
        ids.push_back(voice.id);
    return ids;
}

TEST_P(EveryVoiceOnce, RendersTheSameOnSeveralThreadsAtOnce)
{
    const auto line = allPhonesLine(44100.0);
    const auto reference = render(line, 77);
    std::vector<qo::Rendered> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&, target = &r] { *target = render(line, 77); });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results) {
        if (repeatable(engine().id())) {
            EXPECT_EQ(r.start, reference.start);
            EXPECT_EQ(r.samples, reference.samples);
        } else {
            EXPECT_NEAR(r.start, reference.start, 44100 / 5);
            EXPECT_NEAR(r.samples.size(), reference.samples.size(), 44100 / 5);
        }
    }
}

TEST_P(EveryVoiceOnce, EmptyLineGivesNoSamples)
{
    const auto take = render({}, 5);
    EXPECT_EQ(take.start, 0);
    EXPECT_TRUE(take.samples.empty());
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryVoice, testing::ValuesIn(allCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Registry, EveryVoiceOnce, testing::ValuesIn(allVoiceIds()),
                         [](const testing::TestParamInfo<std::string>& info) { return testName(info.param); });

} // namespace
