/*
 * Tests the formant synthesiser on two levels: single frames of target values, and whole rendered
 * takes. An access class opens the private steps, so a test can ask for the target at one sample
 * position and compare it with exact numbers for source levels, formants and pitch. The rendered
 * takes are checked for what a frame can't show, such as length, silence, loudness, cancelling and
 * noise. The tests share one const engine, so they rely on a render leaving it unchanged.
 * Positions count along the line, while a take's samples are indexed from its start.
 */
#include "voices/FormantEngine.h"

#include "dsp/RenderCancel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace qo {

/// Reaches the engine's per-frame steps, which are private to it.
class FormantEngineTestAccess {
public:
    // The class has to keep this name and namespace, since access to the private members depends
    // on the engine naming it as a friend.
    static const FormantPreset& presetFor(const FormantEngine& e, const std::string& id) { return e.presetFor(id); }

    // Builds a new context on each call, so the result depends only on the arguments. The position
    // is on the line's own time scale and may lie before, between or after the phones.
    static FormantFrame targetAt(const FormantEngine& e, const std::vector<TimedPhone>& phones,
                                 const std::string& voiceId, double sampleRate, std::int64_t position)
    {
        const FormantContext ctx = FormantEngine::makeContext(phones, e.presetFor(voiceId), sampleRate);
        FormantFrame frame;
        FormantEngine::targetAt(ctx, position, frame);
        return frame;
    }

    // Takes no voice, so the formants it returns are without a voice's scaling.
    static std::array<double, 3> boundary(const TimedPhone& a, const TimedPhone& b)
    {
        return FormantEngine::boundaryFormants(a, b);
    }
};

} // namespace qo

namespace {

using qo::FormantEngine;
using qo::FormantEngineTestAccess;
using qo::Ph;
using qo::TimedPhone;

// Fills in the vowel flag from the phone itself, so that a test can't set up a vowel that the
// engine would treat as a consonant.
TimedPhone phone(Ph ph, std::int64_t start, std::int64_t end, bool accent = true, double f0 = 120.0)
{
    TimedPhone p;
    p.ph = ph;
    p.start = start;
    p.end = end;
    p.accent = accent;
    p.f0 = f0;
    p.vowel = qo::isVowel(ph);
    return p;
}

// The range is in sample indices of the take, not positions on the line. It must not be empty, as
// the division would then be 0 / 0, and it must end within the vector.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i)
        s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(to - from));
}

// Built on first use and then shared by the tests; being const, it can't be given settings that
// leak from one test into another.
const FormantEngine& engine()
{
    static const FormantEngine e;
    return e;
}

TEST(FormantEngine, EmptyLineGivesNothing)
{
    const auto r = engine().render({}, "formant/unit1", 48000.0, 1);
    EXPECT_EQ(r.start, 0);
    EXPECT_TRUE(r.samples.empty());
}

TEST(FormantEngine, OnePhoneGetsFiftyMillisecondsEachSide)
{
    const std::vector<TimedPhone> line = {phone(Ph::AA, 48000, 52800)};
    const auto r = engine().render(line, "formant/unit1", 48000.0, 1);
    // 50 ms at 48000 Hz is 2400 samples, so the take starts at 48000 - 2400 = 45600 and holds 4800
    // + 2 * 2400 = 9600 samples.
    EXPECT_EQ(r.start, 45600);
    ASSERT_EQ(r.samples.size(), 9600u);
    // Nothing is excited before the phone; the synthesiser starts silent.
    for (std::size_t i = 0; i < 2400; ++i)
        ASSERT_EQ(r.samples[i], 0.0f) << i;
    // The end of a phone is exclusive: 47999 is the last position before it and 52800 the first
    // one after it.
    for (std::int64_t pos : {45600, 47000, 47999, 52800, 54000, 55199}) {
        const auto f = FormantEngineTestAccess::targetAt(engine(), line, "formant/unit1", 48000.0, pos);
        EXPECT_EQ(f.voicing, 0.0) << pos;
        EXPECT_EQ(f.aspiration, 0.0) << pos;
        EXPECT_EQ(f.frication, 0.0) << pos;
    }
    // Indices 3400 to 6800 are positions 49000 to 52400, well inside the phone. The tail measured
    // next starts at 54000, 25 ms after the phone has ended.
    EXPECT_GT(rms(r.samples, 3400, 6800), 0.05);
    // Only the filters' decay sounds after the phone.
    EXPECT_LT(rms(r.samples, 8400, 9600), rms(r.samples, 3400, 6800) * 0.01);

    // 44.1 kHz: 2205 samples of lead; the frames cover both sides.
    const auto r44 = engine().render(line, "formant/unit1", 44100.0, 1);
    EXPECT_EQ(r44.start, 48000 - 2205);
    // The phone and its two leads need 9210 samples here, which is not a whole number of
    // 240-sample frames, so the take is rounded up and may run past the second lead.
    EXPECT_EQ(r44.samples.size() % FormantEngine::kFrameLength, 0u);
    EXPECT_GE(r44.start + static_cast<std::int64_t>(r44.samples.size()), 52800 + 2205);
}

TEST(FormantEngine, AbandonedRenderStopsAtTheNextChunkOfFrames)
{
    // Two seconds of vowel; the question says stop from its second asking on.
    const std::vector<TimedPhone> line = {phone(Ph::AA, 0, 96000)};
    int asked = 0;
    // The first question is answered with no and the later ones with yes, so exactly one chunk
    // should be spoken.
    const std::function<bool()> cancelled = [&] { return ++asked > 1; };
    // The scope must be alive during the render, and it is declared after the function so that it
    // is destroyed before it.
    const qo::RenderCancelScope scope(cancelled);
    const auto r = engine().render(line, "formant/unit1", 48000.0, 1);
    const auto chunk = static_cast<std::size_t>(FormantEngine::kCancelCheckFrames * FormantEngine::kFrameLength);
    // The take keeps its full length even when abandoned. It has to exceed two chunks, or the
    // render could end by itself before a further question was due.
    ASSERT_GT(r.samples.size(), 2 * chunk);
    // One question per chunk, and none after the answer was yes.
    EXPECT_EQ(asked, 2);
    EXPECT_GT(rms(r.samples, chunk / 2, chunk), 0.05); // the first chunk was spoken
    for (std::size_t i = chunk; i < r.samples.size(); ++i)
        ASSERT_EQ(r.samples[i], 0.0f) << i;
}

TEST(FormantEngine, EachFrameGlidesTowardTheTargetAtTheNextFramesStart)
{
    // The phone starts on a frame boundary (frame 10 after the 2400-sample
    // lead). Its target there is still silent (the 6 ms fade-in), so the
    // first sound comes from gliding toward the next frame's target inside
    // frame 10 itself, not a frame later.
    const std::vector<TimedPhone> line = {phone(Ph::AA, 48000, 52800)};
    const auto r = engine().render(line, "formant/unit1", 48000.0, 1);
    ASSERT_EQ(r.start, 45600);
    double frame10 = 0.0;
    // Frame 10 covers indices 2400 to 2639, as a frame is 240 samples. The next frame starts 240
    // samples into the phone, still within the 288-sample fade but no longer silent.
    for (std::size_t i = 2400; i < 2640; ++i)
        frame10 = std::max(frame10, static_cast<double>(std::abs(r.samples[i])));
    EXPECT_GT(frame10, 1e-4);
}

TEST(FormantEngine, EachKindOfPhoneSetsItsSourceLevels)
{
    // Lone phones of 9600 samples, read at the given fraction of the phone,
    // where neither edge fade reaches.
    struct Case {
        // Only the first phone is measured; a second one is there to give it a neighbour.
        std::vector<TimedPhone> line;
        double u;
        double voicing, aspiration, frication, fricFlat, nasal, f1;
    };
    // A missing accent multiplies voicing by 0.8 and leaves frication alone: Z goes from 0.4 to
    // 0.32 while its frication stays at 0.4. The latest reading, at 0.9, is 960 samples before the
    // phone's end, clear of the 288-sample fade.
    const Case cases[] = {
        {{phone(Ph::AA, 0, 9600)}, 0.5, 1.0, 0.03, 0.0, 0.0, 0.0, 730.0},
        {{phone(Ph::AA, 0, 9600, false)}, 0.5, 0.8, 0.03, 0.0, 0.0, 0.0, 730.0},
        {{phone(Ph::L, 0, 9600)}, 0.5, 0.75, 0.0, 0.0, 0.0, 0.0, 350.0},
        {{phone(Ph::M, 0, 9600)}, 0.5, 0.55, 0.0, 0.0, 0.0, 1.0, 280.0},
        {{phone(Ph::Z, 0, 9600)}, 0.5, 0.4, 0.0, 0.4, 0.0, 0.0, 240.0},
        {{phone(Ph::Z, 0, 9600, false)}, 0.5, 0.32, 0.0, 0.4, 0.0, 0.0, 240.0},
        {{phone(Ph::F, 0, 9600)}, 0.5, 0.0, 0.0, 0.35, 0.7, 0.0, 340.0},
        // An aspirate alone keeps its own formants; before a vowel it takes
        // the vowel's.
        {{phone(Ph::HH, 0, 9600)}, 0.5, 0.0, 0.8, 0.0, 0.0, 0.0, 500.0},
        {{phone(Ph::HH, 0, 9600), phone(Ph::AA, 9600, 19200)}, 0.5, 0.0, 0.8, 0.0, 0.0, 0.0, 730.0},
        // Affricates: a half-strength voice bar, then frication from 40 %.
        {{phone(Ph::JH, 0, 9600)}, 0.2, 0.15, 0.0, 0.0, 0.0, 0.0, 250.0},
        {{phone(Ph::JH, 0, 9600)}, 0.6, 0.3, 0.0, 0.45, 0.0, 0.0, 250.0},
        {{phone(Ph::JH, 0, 9600, false)}, 0.6, 0.24, 0.0, 0.45, 0.0, 0.0, 250.0},
        {{phone(Ph::CH, 0, 9600)}, 0.2, 0.0, 0.0, 0.0, 0.0, 0.0, 300.0},
        {{phone(Ph::CH, 0, 9600)}, 0.6, 0.0, 0.0, 0.6, 0.0, 0.0, 300.0},
        // A voiced stop: voice bar at half strength with F1 at 200 Hz, then
        // the burst without voicing, then its own voicing.
        {{phone(Ph::B, 0, 9600)}, 0.5, 0.125, 0.0, 0.0, 0.0, 0.0, 200.0},
        {{phone(Ph::B, 0, 9600)}, 0.8, 0.0, 0.0, 0.4, 0.6, 0.0, 250.0},
        {{phone(Ph::B, 0, 9600)}, 0.9, 0.25, 0.0, 0.0, 0.0, 0.0, 250.0},
    };
    for (const auto& c : cases) {
        const auto& p = c.line.front();
        const auto pos = p.start + static_cast<std::int64_t>(c.u * static_cast<double>(p.end - p.start));
        const auto f = FormantEngineTestAccess::targetAt(engine(), c.line, "formant/unit1", 48000.0, pos);
        SCOPED_TRACE(testing::Message() << qo::phoneName(p.ph) << (p.accent ? "" : " unaccented") << " at " << c.u
                                        << (c.line.size() > 1 ? " before a vowel" : ""));
        // Several of these levels are products such as 0.4 * 0.8, so they are compared with a
        // tolerance of a few rounding steps.
        EXPECT_DOUBLE_EQ(f.voicing, c.voicing);
        EXPECT_DOUBLE_EQ(f.aspiration, c.aspiration);
        EXPECT_DOUBLE_EQ(f.frication, c.frication);
        EXPECT_DOUBLE_EQ(f.fricFlat, c.fricFlat);
        EXPECT_DOUBLE_EQ(f.nasal, c.nasal);
        EXPECT_DOUBLE_EQ(f.f1, c.f1);
        // The shape of the frication noise comes straight from the phone's table entry, even at
        // moments when its level is zero, so exact equality holds.
        const auto& target = qo::formantTarget(p.ph);
        EXPECT_EQ(f.fricFreq, target.fricFreq);
        EXPECT_EQ(f.fricBandwidth, target.fricBandwidth);
        EXPECT_EQ(f.fricFreq2, target.fricFreq2);
        EXPECT_EQ(f.fricMix, target.fricMix);
    }
}

TEST(FormantEngine, UnknownIdsSpeakWithTheFirstVoice)
{
    // Ids are matched exactly: a different case, a trailing space, another engine's prefix or a
    // missing name each lead to the first voice rather than to an error.
    for (const char* id : {"formant/UNIT1", "flite/kal", "formant/tinman ", "", "formant/"})
        EXPECT_EQ(FormantEngineTestAccess::presetFor(engine(), id).id, "unit1") << id;
    EXPECT_EQ(FormantEngineTestAccess::presetFor(engine(), "formant/tinman").id, "tinman");

    // The fallback must also hold in a full render, so an unknown id has to give the same samples
    // as the first voice with the same seed.
    const std::vector<TimedPhone> line = {phone(Ph::EH, 1000, 6000)};
    EXPECT_EQ(engine().render(line, "flite/kal", 22050.0, 4).samples,
              engine().render(line, "formant/unit1", 22050.0, 4).samples);
}

TEST(FormantEngine, AllophoneHoldsTargetsAndCoarsensTheTake)
{
    const std::vector<TimedPhone> line = {phone(Ph::S, 4800, 9600), phone(Ph::AY, 9600, 24000),
                                          phone(Ph::N, 24000, 28800)};
    const auto r = engine().render(line, "formant/allophone", 48000.0, 9);
    ASSERT_FALSE(r.samples.empty());
    float peak = 0.0f;
    for (float v : r.samples)
        peak = std::max(peak, std::abs(v));
    // Samples are rounded to steps of 1/128 of the peak. From -128 to 128 that makes 257 possible
    // values, including zero.
    std::set<float> levels(r.samples.begin(), r.samples.end());
    EXPECT_LE(levels.size(), 257u);
    for (float v : levels) {
        // Dividing by the take's own peak recovers the step number, which must be whole apart from
        // float rounding.
        const double k = static_cast<double>(v) / peak * 128.0;
        EXPECT_NEAR(k, std::round(k), 1e-3);
    }
    // A new value is taken every 4.8 samples.
    std::size_t changes = 0;
    for (std::size_t i = 1; i < r.samples.size(); ++i)
        changes += r.samples[i] != r.samples[i - 1];
    // The take has 28800 samples, so at most 28800 / 4.8 + 1 = 6001 changes are allowed. The lower
    // bound that follows rules out a take that is nearly constant.
    EXPECT_LE(changes, static_cast<std::size_t>(r.samples.size() / 4.8) + 1);
    EXPECT_GT(changes, r.samples.size() / 10);

    // Targets jump every 5 frames (25 ms) and never glide.
    const auto a = FormantEngineTestAccess::targetAt(engine(), line, "formant/allophone", 48000.0, 9700);
    EXPECT_EQ(a.aspiration, 0.0); // no breath
    EXPECT_EQ(a.f2, 1150.0);      // AY's own formant, without a glide from S
}

TEST(FormantEngine, StopReleasedIntoAVowel)
{
    const double sr = 48000.0;
    // P of 10000 samples: release = max(0.12, 480 / 10000) = 0.12.
    const std::vector<TimedPhone> pa = {phone(Ph::P, 10000, 20000), phone(Ph::AA, 20000, 30000)};
    // The fraction is measured along the first phone, so each line passed in must begin with a
    // phone from 10000 to 20000.
    auto at = [&](const std::vector<TimedPhone>& line, double u) {
        return FormantEngineTestAccess::targetAt(engine(), line, "formant/unit1", sr,
                                                 10000 + static_cast<std::int64_t>(u * 10000));
    };
    // Before a vowel the closure ends at 0.55 and the burst lasts 0.12, up to 0.67. The readings
    // at 0.54, 0.56 and 0.68 therefore fall in the closure, the burst and the aspiration.
    const auto closure = at(pa, 0.54);
    EXPECT_EQ(closure.voicing, 0.0);
    EXPECT_EQ(closure.frication, 0.0);
    EXPECT_EQ(closure.f1, 200.0);
    const auto burst = at(pa, 0.56);
    EXPECT_EQ(burst.frication, 0.5);
    EXPECT_EQ(burst.fricFlat, 0.6);
    const auto aspiration = at(pa, 0.68);
    EXPECT_EQ(aspiration.aspiration, 0.55);
    EXPECT_EQ(aspiration.frication, 0.0);
    EXPECT_EQ(aspiration.f2, 1090.0); // the vowel's own formants
    EXPECT_EQ(aspiration.f3, 2440.0);

    // Before a fricative or nothing: closure to 75 %, burst, then silence.
    for (const auto& line : {std::vector<TimedPhone>{phone(Ph::P, 10000, 20000), phone(Ph::S, 20000, 30000)},
                             std::vector<TimedPhone>{phone(Ph::P, 10000, 20000)}}) {
        // At 0.7 the same stop before a vowel would already be aspirated; here it is still closed,
        // with F1 held at 200 Hz.
        EXPECT_EQ(at(line, 0.7).f1, 200.0);
        EXPECT_EQ(at(line, 0.7).frication, 0.0);
        EXPECT_EQ(at(line, 0.8).frication, 0.5);
        // The burst runs from 0.75 to 0.87, so 0.9 lies in the silence that follows it.
        const auto after = at(line, 0.9);
        EXPECT_EQ(after.voicing, 0.0);
        EXPECT_EQ(after.aspiration, 0.0);
        EXPECT_EQ(after.frication, 0.0);
    }

    // A short stop's burst lasts 10 ms rather than 12 %.
    const std::vector<TimedPhone> shortTa = {phone(Ph::T, 0, 2400), phone(Ph::IY, 2400, 9600)};
    // For a T of 2400 samples the release is 480 / 2400 = 0.2, so the burst runs from 1320 to
    // 1800. A burst of 12 % would have ended at 1608, before the position 1790 read here.
    const auto shortBurst = FormantEngineTestAccess::targetAt(engine(), shortTa, "formant/unit1", sr,
                                                              1320 + 470); // 0.55 + 470 / 2400
    EXPECT_EQ(shortBurst.frication, 0.6);
}

TEST(FormantEngine, GapsFadeAndKeepTheNearerPhone)
{
    const double sr = 48000.0;
    // A 30 ms gap (1440 samples) is more than 10 ms: no neighbours.
    const std::vector<TimedPhone> line = {phone(Ph::AA, 10000, 20000, true, 100.0),
                                          phone(Ph::IY, 21440, 31440, true, 200.0)};
    auto at = [&](std::int64_t pos) {
        return FormantEngineTestAccess::targetAt(engine(), line, "formant/unit1", sr, pos);
    };
    // 6 ms fade = 288 samples at each side of the gap.
    EXPECT_DOUBLE_EQ(at(20000 - 144).voicing, 0.5);
    // 144 samples are half of the 288-sample fade, and the fade in mirrors the fade out.
    EXPECT_DOUBLE_EQ(at(21440 + 144).voicing, 0.5);
    EXPECT_DOUBLE_EQ(at(20000 - 1000).voicing, 1.0);
    // No glide toward the other phone: own formants up to the edge.
    EXPECT_EQ(at(19990).f2, 1090.0);
    EXPECT_EQ(at(21450).f2, 2290.0);

    // The gap runs from 20000 to 21440. Position 20100 is nearer to the first phone and keeps its
    // pitch and formants with the sources off; 21400 is nearer to the second. The middle, 20720,
    // is 720 samples from both.
    const auto early = at(20100);
    EXPECT_EQ(early.voicing, 0.0);
    EXPECT_EQ(early.aspiration, 0.0);
    EXPECT_EQ(early.frication, 0.0);
    EXPECT_EQ(early.f0, 100.0);
    EXPECT_EQ(early.f2, 1090.0);
    const auto late = at(21400);
    EXPECT_EQ(late.f0, 200.0);
    EXPECT_EQ(late.f1, 270.0);
    // A tie goes to the earlier phone.
    EXPECT_EQ(at(20720).f0, 100.0);
}

TEST(FormantEngine, NeighboursGlideThroughTheirBoundary)
{
    const double sr = 48000.0;
    const std::vector<TimedPhone> line = {phone(Ph::AA, 10000, 20000), phone(Ph::M, 20000, 24000)};
    // The consonant weighs more than the vowel at the boundary, so F1 there is 730 - 450 * 0.65 =
    // 437.5 Hz.
    const auto b = FormantEngineTestAccess::boundary(line[0], line[1]);
    // Vowel then consonant: 65 % of the way to the consonant.
    EXPECT_DOUBLE_EQ(b[0], 730.0 + (280.0 - 730.0) * 0.65);
    EXPECT_DOUBLE_EQ(b[1], 1090.0 + (1000.0 - 1090.0) * 0.65);
    // With the order reversed the weight becomes 0.35 toward the vowel, which gives the same
    // point: 280 + 450 * 0.35 = 437.5 Hz.
    const auto c = FormantEngineTestAccess::boundary(line[1], line[0]);
    EXPECT_DOUBLE_EQ(c[0], 280.0 + (730.0 - 280.0) * 0.35);
    const auto same = FormantEngineTestAccess::boundary(line[0], line[0]);
    EXPECT_DOUBLE_EQ(same[2], 2440.0);
    // A diphthong's side of a boundary is its offglide.
    const auto ay = FormantEngineTestAccess::boundary(phone(Ph::AY, 0, 1), phone(Ph::IY, 1, 2));
    // Two vowels meet halfway: AY's offglide at 2050 Hz and IY at 2290 Hz give 2170 Hz.
    EXPECT_DOUBLE_EQ(ay[1], 2050.0 + (2290.0 - 2050.0) * 0.5);

    auto at = [&](std::int64_t pos) {
        return FormantEngineTestAccess::targetAt(engine(), line, "formant/unit1", sr, pos);
    };
    // At the edge: halfway between the boundary and the phone's own value.
    EXPECT_DOUBLE_EQ(at(19999).f1, b[0] + (730.0 - b[0]) * (0.5 + 0.5 * 1.0 / 1680.0));
    // The first sample of M lies halfway between the boundary's 437.5 Hz and its own 280 Hz, at
    // 358.75 Hz.
    EXPECT_DOUBLE_EQ(at(20000).f1, b[0] + (280.0 - b[0]) * 0.5);
    // 35 ms (1680 samples) inside, the phone's own formants.
    EXPECT_DOUBLE_EQ(at(20000 - 1680).f1, 730.0);
    // Nasality and the first bandwidth do not glide; they have M's values from its first sample
    // on.
    EXPECT_EQ(at(20000).nasal, 1.0);
    EXPECT_EQ(at(20000).b1, 100.0);
}

TEST(FormantEngine, DiphthongMovesToItsOffglide)
{
    const std::vector<TimedPhone> line = {phone(Ph::OY, 0, 10000)};
    auto f2At = [&](std::int64_t pos) {
        return FormantEngineTestAccess::targetAt(engine(), line, "formant/deepunit", 48000.0, pos).f2;
    };
    // The phone is 10000 samples long, so the readings fall at 20 %, 57.5 % and 95 %: still at the
    // first target, exactly halfway, and arrived. This voice multiplies each formant by 0.82, so
    // the middle one is 1405 * 0.82 = 1152.1 Hz.
    EXPECT_DOUBLE_EQ(f2At(2000), 860.0 * 0.82);
    EXPECT_DOUBLE_EQ(f2At(5750), (860.0 + (1950.0 - 860.0) * 0.5) * 0.82);
    EXPECT_DOUBLE_EQ(f2At(9500), 1950.0 * 0.82);
    EXPECT_DOUBLE_EQ(
        FormantEngineTestAccess::targetAt(engine(), line, "formant/deepunit", 48000.0, 100).f4, 3400.0 * 0.82);
}

TEST(FormantEngine, UnaccentedPitchAndLevelByVoice)
{
    const std::vector<TimedPhone> line = {phone(Ph::AH, 0, 20000, false, 200.0)};
    struct Case {
        const char* voice;
        double pitch;
    };
    // The first two voices lower an unaccented phone's pitch by 2 %, from 200 to 196 Hz, and the
    // other three keep it. The drop in voicing to 0.8 is the same for the five.
    for (const Case c : {Case{"formant/unit1", 196.0}, Case{"formant/robovox", 196.0}, Case{"formant/tinman", 200.0},
                         Case{"formant/allophone", 200.0}, Case{"formant/deepunit", 200.0}}) {
        const auto f = FormantEngineTestAccess::targetAt(engine(), line, c.voice, 48000.0, 10000);
        EXPECT_DOUBLE_EQ(f.f0, c.pitch) << c.voice;
        EXPECT_DOUBLE_EQ(f.voicing, 0.8) << c.voice;
    }
    // The same phone with an accent is the control: neither pitch nor voicing is reduced.
    const std::vector<TimedPhone> accented = {phone(Ph::AH, 0, 20000, true, 200.0)};
    const auto f = FormantEngineTestAccess::targetAt(engine(), accented, "formant/unit1", 48000.0, 10000);
    EXPECT_DOUBLE_EQ(f.f0, 200.0);
    EXPECT_DOUBLE_EQ(f.voicing, 1.0);
}

TEST(FormantEngine, UnplayablePitchFallsBackToTheLowestNote)
{
    // NaN makes every ordering comparison false and infinity passes a plain test for being
    // positive, so each needs its own case besides zero and negative values.
    for (double bad : {0.0, -100.0, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        const std::vector<TimedPhone> line = {phone(Ph::AA, 1000, 9000, true, bad), phone(Ph::S, 9000, 12000, true, bad)};
        EXPECT_EQ(FormantEngineTestAccess::targetAt(engine(), line, "formant/tinman", 22050.0, 5000).f0,
                  FormantEngine::kLowestPitchHz);
        // Position 0 lies before the first phone, where the pitch is borrowed from that phone; the
        // fallback has to apply there too.
        EXPECT_EQ(FormantEngineTestAccess::targetAt(engine(), line, "formant/tinman", 22050.0, 0).f0,
                  FormantEngine::kLowestPitchHz);
        const auto r = engine().render(line, "formant/unit1", 22050.0, 2);
        for (float v : r.samples)
            ASSERT_TRUE(std::isfinite(v)) << bad;
    }
}

TEST(FormantEngine, SpeaksAtUnusualSampleRates)
{
    // Formants and frication filters above Nyquist alias but stay stable.
    for (double sr : {8000.0, 11025.0, 32000.0, 88200.0, 192000.0}) {
        // Fractions of a sample are cut off: 100 ms at 11025 Hz is 1102.5 and becomes 1102.
        const auto ms = [sr](double t) { return static_cast<std::int64_t>(t * sr / 1000.0); };
        const std::vector<TimedPhone> line = {phone(Ph::S, ms(100), ms(200)), phone(Ph::IY, ms(200), ms(400)),
                                              phone(Ph::T, ms(400), ms(480))};
        // The voices are taken from the engine's own list, so one that is added later is tested
        // here as well.
        for (const auto& voice : engine().voices()) {
            const auto r = engine().render(line, voice.id, sr, 3);
            ASSERT_FALSE(r.samples.empty());
            for (float v : r.samples)
                ASSERT_TRUE(std::isfinite(v)) << voice.id << " at " << sr;
            // Turns a position on the line into an index by subtracting the start of the take. The
            // window from 250 to 350 ms lies inside the vowel, which lasts from 200 to 400 ms.
            const auto from = static_cast<std::size_t>(ms(250) - r.start);
            EXPECT_GT(rms(r.samples, from, from + static_cast<std::size_t>(ms(100))), 0.05) << voice.id << " at " << sr;
        }
    }
}

TEST(FormantEngine, SeedChangesOnlyTheNoise)
{
    // ALLOPHONE has no breath: a vowel alone uses no noise at all.
    const std::vector<TimedPhone> vowel = {phone(Ph::AE, 2000, 12000)};
    EXPECT_EQ(engine().render(vowel, "formant/allophone", 44100.0, 1).samples,
              engine().render(vowel, "formant/allophone", 44100.0, 2).samples);
    // A fricative is made of noise, so here a different seed must show in the samples; without
    // this half, a seed that was ignored would pass.
    const std::vector<TimedPhone> hiss = {phone(Ph::S, 2000, 12000)};
    EXPECT_NE(engine().render(hiss, "formant/allophone", 44100.0, 1).samples,
              engine().render(hiss, "formant/allophone", 44100.0, 2).samples);
}

} // namespace
