#include "render/take/TakeRenderer.h"

#include "dsp/RenderCancel.h"
#include "effects/FxPresets.h"
#include "render/plan/PhoneTiming.h"
#include "render/score/ScoreRequest.h"
#include "voices/VoiceRegistry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <numbers>
#include <thread>

namespace {

using qo::Ph;
using qo::TimedPhone;

/// What the engine was asked to speak.
struct Heard {
    std::vector<TimedPhone> phones;
    std::string voice;
    int seed = 0;
};

/// A stand-in engine with a predictable output: each vowel a cosine at its
/// pitch starting `lag` samples after the vowel's start (so its onset is
/// exact), consonants silent, the audio from 200 samples before the first
/// phone to `extra` samples after the last, or only `cut` samples long.
class ToneEngine final : public qo::VoiceEngine {
public:
    ToneEngine(std::string id, std::vector<qo::Voice> voices, Heard* heard)
        : ownId(std::move(id)), ownVoices(std::move(voices)), heard(heard)
    {
    }

    std::string id() const override { return ownId; }
    const std::vector<qo::Voice>& voices() const override { return ownVoices; }

    qo::Rendered render(const std::vector<TimedPhone>& phones, const std::string& voiceId, double sampleRate,
                        int seed) const override
    {
        *heard = {phones, voiceId, seed};
        qo::Rendered out;
        if (phones.empty())
            return out;
        out.start = phones.front().start - 200;
        std::int64_t end = phones.back().end + extra;
        if (cut >= 0)
            end = out.start + cut;
        out.samples.assign(static_cast<std::size_t>(end - out.start), 0.0f);
        for (const TimedPhone& p : phones) {
            if (!p.vowel)
                continue;
            const std::int64_t to = p.end == phones.back().end ? end : p.end;
            for (std::int64_t t = p.start + lag; t < std::min(to, end); ++t)
                out.samples[static_cast<std::size_t>(t - out.start)] = static_cast<float>(
                    0.3 * std::cos(2.0 * std::numbers::pi * p.f0 * static_cast<double>(t - p.start - lag) / sampleRate));
        }
        if (poison)
            out.samples[out.samples.size() / 2] = *poison;
        return out;
    }

    std::optional<float> poison;   ///< written into the middle of the take
    std::int64_t lag = 0;
    std::int64_t extra = 0;
    std::int64_t cut = -1;

private:
    std::string ownId;
    std::vector<qo::Voice> ownVoices;
    Heard* heard;
};

qo::Syllable syllable(std::string text, Ph onset, Ph vowel, std::int32_t stress, std::int32_t word,
                      std::optional<std::uint32_t> pause = std::nullopt)
{
    qo::Syllable s;
    s.text = std::move(text);
    s.phones = {{onset, 0}, {vowel, stress}};
    s.nucleus = 1;
    s.stress = stress;
    s.word = word;
    s.pauseAfter = pause;
    return s;
}

/// "ma-ny", "day," "now": a pickup syllable, then the bar; two bars.
qo::PlannedLine manyDayNow()
{
    qo::PlannedLine line;
    line.syllables = {syllable("ma", Ph::M, Ph::AE, 1, 0), syllable("ny", Ph::N, Ph::IY, 0, 0),
                      syllable("day", Ph::D, Ph::EY, 1, 1, 0u), syllable("now", Ph::N, Ph::AW, 1, 2)};
    line.primary.bars = 2;
    line.primary.syllables = {{0, -2, 2}, {1, 0, 4}, {2, 4, 8}, {3, 12, 20}};
    return line;
}

bool allFinite(const qo::LineTake& take)
{
    for (const auto& channel : take.channels)
        for (const float x : channel)
            if (!std::isfinite(x))
                return false;
    return true;
}

class RenderTake : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_shared<ToneEngine>(
            "tone", std::vector<qo::Voice>{{"tone/low", "LOW", "TONE", "", 57}, {"tone/high", "HIGH", "TONE", "", 69}},
            &heard);
        other = std::make_shared<ToneEngine>("other", std::vector<qo::Voice>{{"other/a", "A", "OTHER", "", 60}},
                                             &otherHeard);
        registry = std::make_shared<qo::VoiceRegistry>(
            std::vector<std::shared_ptr<const qo::VoiceEngine>>{engine, other});

        request.song.voice = "tone/low";
        line = manyDayNow();
        line.songLine = &songLine;
    }

    qo::LineTake render(std::int32_t seed = 7, std::int64_t nextStart = INT64_MAX)
    {
        return qo::renderTake(request, *registry, line, line.primary, nextStart, seed);
    }

    /// The phones the engine would get for this line, timed independently.
    std::vector<TimedPhone> timed()
    {
        return qo::timePhones(request.sampleRate, line.syllables, line.primary, 0, line, 0, 0, INT64_MIN,
                              INT64_MAX, [](std::int32_t) { return 220.0; });
    }

    Heard heard, otherHeard;
    std::shared_ptr<ToneEngine> engine, other;
    std::shared_ptr<qo::VoiceRegistry> registry;
    qo::ScoreRequest request;
    qo::SongLine songLine;
    qo::PlannedLine line;
};

TEST_F(RenderTake, EmptyPlacementGivesOneEmptyChannel)
{
    line.primary = {};
    const qo::LineTake take = render();
    ASSERT_EQ(take.channels.size(), 1u);
    EXPECT_TRUE(take.channels[0].empty());
    EXPECT_TRUE(take.syllables.empty());
    EXPECT_EQ(take.peak, 0.0f);
    EXPECT_EQ(take.start, 0);
    EXPECT_EQ(take.lastPhoneEnd, 0);
    EXPECT_TRUE(heard.phones.empty()); // the engine is not asked
}

TEST_F(RenderTake, LeadAndTailMakeRoomForMotionAndSpace)
{
    struct Case {
        std::string motion, space;
        double sampleRate;
        std::int64_t lead, tail;
    };
    const std::vector<Case> cases{
        {"none", "none", 48000.0, 0, 24000},
        {"wobble", "none", 48000.0, 48000, 24000},
        {"none", "hall", 48000.0, 48000, 192000},
        {"none", "none", 44100.5, 0, 22050}, // whole samples of the rate
    };
    // The engine speaks 1000 samples only; the last syllable starts 15 steps
    // after the first, so keeping every phone's time would reach past the
    // padded buffer and the trim stops at its end.
    engine->cut = 1000;
    line.primary.syllables = {{0, 0, 60}, {3, 60, 4}};
    line.primary.bars = 4;
    for (const Case& c : cases) {
        request.song.motion = c.motion;
        request.song.space = c.space;
        request.sampleRate = c.sampleRate;
        const qo::LineTake take = render();
        ASSERT_FALSE(heard.phones.empty());
        const std::int64_t renderedStart = heard.phones.front().start - 200;
        EXPECT_EQ(take.start, renderedStart - c.lead) << c.motion << c.space << c.sampleRate;
        ASSERT_EQ(take.channels.size(), 1u);
        EXPECT_EQ(static_cast<std::int64_t>(take.channels[0].size()), 1000 + c.lead + c.tail)
            << c.motion << c.space << c.sampleRate;
    }
}

TEST_F(RenderTake, TrimKeepsTheLastPhoneAndTheLastAudibleSample)
{
    // Audio that stops 20000 samples before the last phone ends is kept up
    // to that end, well inside the half-second tail.
    const std::vector<TimedPhone> phones = timed();
    engine->cut = phones.back().end - 20000 - (phones.front().start - 200);
    qo::LineTake take = render();
    EXPECT_EQ(take.start + static_cast<std::int64_t>(take.channels[0].size()), take.lastPhoneEnd);
    EXPECT_EQ(take.lastPhoneEnd, heard.phones.back().end);

    // Audio that rings on past the last phone is kept while it is audible.
    engine->cut = -1;
    engine->extra = 6000;
    take = render();
    const std::vector<float>& channel = take.channels[0];
    ASSERT_GT(take.start + static_cast<std::int64_t>(channel.size()), take.lastPhoneEnd + 6000);
    EXPECT_GT(std::fabs(channel.back()), 1e-5f);
    // ... but the half-second tail of silence after it is cut.
    EXPECT_LT(take.start + static_cast<std::int64_t>(channel.size()), take.lastPhoneEnd + 6000 + 4800);

    float peak = 0.0f;
    for (const float x : channel)
        peak = std::max(peak, std::fabs(x));
    EXPECT_EQ(take.peak, peak);
    EXPECT_GT(peak, 0.1f);
}

TEST_F(RenderTake, EngineWithoutAudioGivesASilentTakeUpToTheLastPhone)
{
    // As an eSpeak NG failure would: no samples. The take is the padding's
    // silence, kept up to the end of the last phone, and adds nothing to the
    // score's gain.
    engine->cut = 0;
    const qo::LineTake take = render();
    ASSERT_EQ(take.channels.size(), 1u);
    EXPECT_EQ(take.peak, 0.0f);
    EXPECT_EQ(take.start + static_cast<std::int64_t>(take.channels[0].size()),
              std::min(take.lastPhoneEnd, take.start + 24000));
    EXPECT_EQ(take.lastPhoneEnd, heard.phones.back().end);
}

TEST_F(RenderTake, LineNoteAndNoteOffsets)
{
    const auto pitches = [&] {
        render();
        std::vector<double> f0;
        for (const TimedPhone& p : heard.phones)
            if (p.vowel)
                f0.push_back(p.f0);
        return f0;
    };
    // The voice's home note, and a third syllable three semitones up.
    songLine.notes = {{2, 3}};
    EXPECT_EQ(pitches(), (std::vector<double>{qo::noteToHz(57), qo::noteToHz(57), qo::noteToHz(60), qo::noteToHz(57)}));

    // The song's note wins over the voice's.
    request.song.note = 40;
    songLine.notes = {{99, 5}}; // a syllable the line does not have
    EXPECT_EQ(pitches(), std::vector<double>(4, qo::noteToHz(40)));

    // A line without a record uses no offsets.
    request.song.note.reset();
    songLine.notes = {{0, 12}};
    line.songLine = nullptr;
    EXPECT_EQ(pitches(), std::vector<double>(4, qo::noteToHz(57)));
}

TEST_F(RenderTake, UnknownVoiceFallsBackToNote48AndTheFirstEngine)
{
    request.song.voice = "gone/voice";
    render();
    ASSERT_FALSE(heard.phones.empty());
    EXPECT_EQ(heard.voice, "gone/voice");
    EXPECT_DOUBLE_EQ(heard.phones.front().f0, qo::noteToHz(48));
    EXPECT_TRUE(otherHeard.phones.empty());

    request.song.voice = "other/a";
    heard = {};
    render();
    EXPECT_TRUE(heard.phones.empty());
    EXPECT_DOUBLE_EQ(otherHeard.phones.front().f0, qo::noteToHz(60));
}

TEST_F(RenderTake, NoteOffsetsFromASavedSongKeepPitchesFinite)
{
    request.song.note = INT32_MAX;
    songLine.notes = {{0, INT32_MAX}, {1, INT32_MIN}};
    render();
    ASSERT_EQ(heard.phones.size(), 8u);
    for (const TimedPhone& p : heard.phones) {
        EXPECT_TRUE(std::isfinite(p.f0));
        EXPECT_GT(p.f0, 0.0);
    }
    EXPECT_DOUBLE_EQ(heard.phones[1].f0, qo::noteToHz(127));
    EXPECT_DOUBLE_EQ(heard.phones[3].f0, qo::noteToHz(0));
}

TEST_F(RenderTake, OnsetLagMovesTheTakeAndItsPositionsEarlier)
{
    engine->lag = 150;
    const qo::LineTake take = render();
    const std::vector<TimedPhone> phones = timed();
    ASSERT_EQ(heard.phones.size(), phones.size());
    const std::int64_t shift = 150;

    EXPECT_EQ(take.start, phones.front().start - 200 - shift);
    EXPECT_EQ(take.firstPhoneStart, phones.front().start - shift);
    EXPECT_EQ(take.lastPhoneEnd, phones.back().end - shift);
    EXPECT_EQ(take.bars, 2);
    EXPECT_EQ(take.slotsPerBar, 16);
    EXPECT_EQ(take.pickupSteps, 2);
    EXPECT_EQ(take.gate, 0.85);

    ASSERT_EQ(take.syllables.size(), 4u);
    const struct {
        const char* text;
        std::int32_t step, steps;
        bool stressed, phraseEnd;
    } expected[] = {{"ma", -2, 2, true, false}, {"ny", 0, 4, false, false}, {"day", 4, 8, true, true},
                    {"now", 12, 20, true, true}};
    for (std::size_t k = 0; k < 4; ++k) {
        const qo::SungSyllable& s = take.syllables[k];
        EXPECT_EQ(s.text, expected[k].text);
        EXPECT_EQ(s.syllable, static_cast<std::int32_t>(k));
        EXPECT_EQ(s.step, expected[k].step);
        EXPECT_EQ(s.steps, expected[k].steps);
        EXPECT_EQ(s.stressed, expected[k].stressed);
        EXPECT_EQ(s.phraseEnd, expected[k].phraseEnd);
        EXPECT_EQ(s.start, phones[2 * k].start - shift);
        EXPECT_EQ(s.vowelStart, phones[2 * k + 1].start - shift);
        EXPECT_EQ(s.end, phones[2 * k + 1].end - shift);
    }
}

TEST_F(RenderTake, SyllableWithoutPhonesKeepsItsEmptyMarks)
{
    line.syllables[1].phones.clear();
    const qo::LineTake take = render();
    ASSERT_EQ(take.syllables.size(), 4u);
    EXPECT_EQ(take.syllables[1].start, INT64_MAX);
    EXPECT_EQ(take.syllables[1].end, INT64_MIN);
    EXPECT_EQ(take.syllables[1].vowelStart, 0);
}

TEST_F(RenderTake, StutterRepeatsTheSyllableStartInTheTake)
{
    // With an engine that lags, the take moves earlier by the lag, and the
    // repeat starts where the syllable's phones lie on the moved take.
    for (const std::int64_t lag : {0, 150}) {
        SCOPED_TRACE(lag);
        engine->lag = lag;
        songLine.stutters = {{2, 2}}; // "day": its first sixteenth twice
        const qo::LineTake take = render();
        EXPECT_EQ(take.start, timed().front().start - 200 - lag);
        const std::vector<float>& channel = take.channels[0];
        const std::vector<TimedPhone> phones = timed();
        const TimedPhone& d = phones[4];
        ASSERT_EQ(d.syllable, 2);
        const auto at = static_cast<std::size_t>(d.start - take.start);
        ASSERT_LE(at + 12000, channel.size());
        const std::vector<float> first(channel.begin() + at, channel.begin() + at + 6000);
        const std::vector<float> second(channel.begin() + at + 6000, channel.begin() + at + 12000);
        EXPECT_EQ(first, second);
        float loudest = 0.0f;
        for (const float x : first)
            loudest = std::max(loudest, std::fabs(x));
        EXPECT_GT(loudest, 0.1f); // the vowel's start, not silence

        songLine.stutters.clear();
        const qo::LineTake plain = render();
        EXPECT_NE(std::vector<float>(plain.channels[0].begin() + at + 6000, plain.channels[0].begin() + at + 12000),
                  second);
    }
}

TEST_F(RenderTake, TheSeedReachesTheEngineAndTheSameInputGivesTheSameTake)
{
    const qo::LineTake a = render(1234);
    EXPECT_EQ(heard.seed, 1234);
    const qo::LineTake b = render(1234);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.start, b.start);
}

TEST_F(RenderTake, NextStartEndsTheLastSyllableInTime)
{
    const std::int64_t nextStart = 13 * 6000;
    render(7, nextStart);
    EXPECT_EQ(heard.phones.back().end, nextStart - 480);
}

TEST_F(RenderTake, RealVoiceFromSeveralThreadsAtOnceGivesTheSameTake)
{
    // The shared registry's engines and the preset rows are used by every
    // render thread; a take must not depend on what the others do.
    const auto shared = qo::VoiceRegistry::shared();
    request.song.voice = "formant/unit1";
    request.song.effect = "phase";
    songLine.stutters = {{1, 4}};
    const qo::LineTake reference = qo::renderTake(request, *shared, line, line.primary, INT64_MAX, 99);
    ASSERT_FALSE(reference.channels.empty());
    EXPECT_GT(reference.peak, 0.0f);
    for (const auto& channel : reference.channels)
        for (const float x : channel)
            ASSERT_TRUE(std::isfinite(x));

    std::vector<qo::LineTake> takes(4);
    std::vector<std::thread> threads;
    for (auto& take : takes)
        threads.emplace_back([&] { take = qo::renderTake(request, *shared, line, line.primary, INT64_MAX, 99); });
    for (auto& thread : threads)
        thread.join();
    for (const qo::LineTake& take : takes) {
        EXPECT_EQ(take.start, reference.start);
        EXPECT_EQ(take.channels, reference.channels);
    }
}

TEST_F(RenderTake, AbandonedRenderStopsBetweenStagesWithAnEmptyTake)
{
    struct Case {
        const char* name;
        bool fromTheStart;   ///< else once the engine has spoken
    };
    for (const Case c : {Case{"abandoned before the engine", true}, Case{"abandoned while the engine spoke", false}}) {
        SCOPED_TRACE(c.name);
        heard = {};
        request.song.effect = "phase";
        const std::function<bool()> cancelled = [&] { return c.fromTheStart || !heard.phones.empty(); };
        const qo::RenderCancelScope scope(cancelled);
        const qo::LineTake take = render();
        ASSERT_EQ(take.channels.size(), 1u);
        EXPECT_TRUE(take.channels[0].empty());
        EXPECT_EQ(take.peak, 0.0f);
        EXPECT_EQ(heard.phones.empty(), c.fromTheStart);
    }
}

TEST_F(RenderTake, SampleThatIsNotAFiniteNumberFailsTheTake)
{
    struct Case {
        const char* name;
        float value;
    };
    for (const Case c : {Case{"NaN", std::numeric_limits<float>::quiet_NaN()},
                         Case{"plus infinity", std::numeric_limits<float>::infinity()},
                         Case{"minus infinity", -std::numeric_limits<float>::infinity()}}) {
        SCOPED_TRACE(c.name);
        engine->poison = c.value;
        EXPECT_THROW(render(), std::runtime_error);
    }
    engine->poison.reset();
    EXPECT_NO_THROW(render());
}

/// Every preset row of the three stages on the formant voice, at sample
/// rates where filters designed for 44.1 and 48 kHz reach or pass Nyquist.
/// One case a row and rate, so that no case runs for minutes under a
/// sanitiser on a busy machine: each render at 192 kHz is long there.
struct PresetStage {
    const char* name;
    const std::vector<qo::FxPreset>& (*rows)();
    std::string qo::SongSettings::*field;
};

const PresetStage kPresetStages[] = {{"character", &qo::effectPresets, &qo::SongSettings::effect},
                                     {"motion", &qo::motionPresets, &qo::SongSettings::motion},
                                     {"space", &qo::spacePresets, &qo::SongSettings::space}};

struct PresetAtRate {
    double rate;
    const PresetStage* stage;
    std::size_t row;
};

std::vector<PresetAtRate> everyPresetAtEveryRate()
{
    std::vector<PresetAtRate> cases;
    for (const double rate : {8000.0, 22050.0, 96000.0, 192000.0})
        for (const PresetStage& stage : kPresetStages)
            for (std::size_t row = 0; row < stage.rows().size(); ++row)
                cases.push_back({rate, &stage, row});
    return cases;
}

void PrintTo(const PresetAtRate& c, std::ostream* os)
{
    *os << c.stage->name << " " << c.stage->rows()[c.row].id << " at " << c.rate << " Hz";
}

class EveryPresetAtRate : public ::testing::TestWithParam<PresetAtRate> {};

TEST_P(EveryPresetAtRate, GivesFiniteSound)
{
    const PresetAtRate& c = GetParam();
    const qo::FxPreset& row = c.stage->rows()[c.row];
    SCOPED_TRACE(std::string(c.stage->name) + " " + row.id);
    const auto registry = qo::VoiceRegistry::shared();
    qo::PlannedLine line = manyDayNow();
    qo::ScoreRequest request;
    request.sampleRate = c.rate;
    request.song.voice = "formant/unit1";
    request.song.*c.stage->field = row.id;
    qo::LineTake take;
    ASSERT_NO_THROW(take = qo::renderTake(request, *registry, line, line.primary, INT64_MAX, 5));
    EXPECT_TRUE(allFinite(take));
    EXPECT_GT(take.peak, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Rates, EveryPresetAtRate, ::testing::ValuesIn(everyPresetAtEveryRate()),
                         [](const ::testing::TestParamInfo<PresetAtRate>& info) {
                             std::string name = "At" + std::to_string(static_cast<int>(info.param.rate)) + "Hz_"
                                                + info.param.stage->name + "_";
                             for (const char ch : info.param.stage->rows()[info.param.row].id)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
