// The Klatt frame synthesiser and the retro engine's voices.

#include "voices/RetroEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace qo::retro;
using qo::Ph;

/// A complete, quiet frame at 100 Hz to change field by field.
Frame quietFrame()
{
    Frame f = defaultFrame();
    f.f0 = 100.0;
    return f;
}

// Voicing at 60 dB, which klattGain maps to 1.0, with weaker aspiration on top.
Frame voicedFrame()
{
    Frame f = quietFrame();
    f.av = 60.0;
    f.ah = 40.0;
    f.f1 = 700.0;
    f.f2 = 1200.0;
    return f;
}

// Makes a new synthesiser for each call and feeds it blocks of at most kBlock samples, the last
// cut to what remains. No state carries over, so two runs can be compared sample by sample.
std::vector<float> runKlatt(const Frame& frame, int samples, std::uint32_t seed = 1, double flutter = 0.0,
                            double startSeconds = 0.0)
{
    auto synth = newKlattSynth(flutter, 0.0, 0.0, startSeconds, seed);
    std::vector<float> out(static_cast<std::size_t>(samples), 0.0f);
    for (int at = 0; at < samples; at += kBlock)
        synth->synth(frame, out, at, std::min(kBlock, samples - at));
    return out;
}

// Compares without a tolerance, so even a tiny residue from a filter or a gain ramp counts as
// sound.
bool allZero(const std::vector<float>& v)
{
    for (float s : v)
        if (s != 0.0f)
            return false;
    return true;
}

TEST(KlattSynth, SixtyDecibelsIsUnitGainBeforeEachAmplitudesScale)
{
    struct Case {
        KlattAmp amp;
        double dB;
        double gain;
    };
    // The expected gains follow 10^((dB - 60) / 20) times a scale for each amplitude. AB at 40 dB
    // gives 10^-1 = 0.1, while AH and AF at 60 dB show their scales alone, 10^-0.8 and 10^-0.7.
    // Zero and negative levels mean off, not a very small gain.
    const Case cases[] = {
        {KlattAmp::AV, 60.0, 1.0},
        {KlattAmp::AH, 60.0, 0.15848931924611134},
        {KlattAmp::AF, 60.0, 0.19952623149688797},
        {KlattAmp::A4, 60.0, 1.0},
        {KlattAmp::AB, 40.0, 0.1},
        {KlattAmp::AV, 0.0, 0.0},
        {KlattAmp::AF, -12.0, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(klattGain(c.amp, c.dB), c.gain, 1e-12) << static_cast<int>(c.amp) << " at " << c.dB << " dB";
    // The table allows an error of 1e-12, but off has to be exactly 0, or a frame without
    // amplitudes would not be exact silence.
    EXPECT_EQ(klattGain(KlattAmp::AV, 0.0), 0.0);
}

TEST(KlattSynth, AFrameWithoutAmplitudesIsExactSilence)
{
    EXPECT_TRUE(allZero(runKlatt(quietFrame(), 2000)));
    // No pitch: no period starts, so even full voicing is silent.
    Frame unpitched = quietFrame();
    unpitched.f0 = 0.0;
    unpitched.av = 60.0;
    EXPECT_TRUE(allZero(runKlatt(unpitched, 2000)));
    // Shows that the silence above comes from the frames and not from a synthesiser that never
    // sounds.
    EXPECT_FALSE(allZero(runKlatt(voicedFrame(), 2000)));
}

TEST(KlattSynth, SeedZeroBehavesAsTheFixedNonZeroSeed)
{
    // Raises amplitudes that bring in noise, so that the output depends on the seed; the
    // inequality below confirms that it does.
    Frame noisy = quietFrame();
    noisy.ah = 60.0;
    noisy.af = 60.0;
    noisy.ab = 50.0;
    EXPECT_EQ(runKlatt(noisy, 1000, 0), runKlatt(noisy, 1000, 506952121u));
    EXPECT_NE(runKlatt(noisy, 1000, 0), runKlatt(noisy, 1000, 1));
}

TEST(KlattSynth, EqualNasalPoleAndZeroCancel)
{
    // The default nasal pole and zero are equal too, so both runs hold a cancelling pair, only at
    // different places. The filters round differently there, hence a tolerance instead of
    // equality.
    Frame moved = voicedFrame();
    moved.fnp = moved.fnz = 1000.0;
    moved.bnp = moved.bnz = 300.0;
    const auto a = runKlatt(voicedFrame(), 3000);
    const auto b = runKlatt(moved, 3000);
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 1e-5) << "sample " << i;
}

TEST(KlattSynth, OpenQuotientAndPulseLowPassKeepToTheirRanges)
{
    struct Case {
        const char* name;
        double Frame::*field;
        double value;
        double sameAs;
    };
    // Each value outside the range is paired with one that must give the same samples. For the
    // low-pass, 11025 Hz is half the internal rate of 22050 Hz, and a cut-off there behaves like
    // one far above it.
    const Case cases[] = {
        {"open quotient above 0.9", &Frame::oq, 1.0, 0.9},
        {"open quotient below 0.15", &Frame::oq, 0.05, 0.15},
        {"low-pass at Nyquist", &Frame::voiceLowpass, 11025.0, 20000.0},
    };
    for (const auto& c : cases) {
        Frame a = voicedFrame();
        Frame b = voicedFrame();
        a.*c.field = c.value;
        b.*c.field = c.sameAs;
        EXPECT_EQ(runKlatt(a, 2000), runKlatt(b, 2000)) << c.name;
    }
    // The low-pass case would also pass if the field had no effect at all, so a cut-off of 700 Hz
    // has to change the sound.
    Frame muffled = voicedFrame();
    muffled.voiceLowpass = 700.0;
    EXPECT_NE(runKlatt(muffled, 2000), runKlatt(voicedFrame(), 2000));
}

TEST(KlattSynth, ABlockOfNoSamplesWritesNothingButReachesItsGains)
{
    Frame hiss = quietFrame();
    hiss.af = 60.0;
    hiss.ab = 60.0;
    // Both get seed 9 and so the same noise. The samples can be compared only if the call with no
    // samples uses up none of it.
    auto jumped = newKlattSynth(0.0, 0.0, 0.0, 0.0, 9);
    auto ramped = newKlattSynth(0.0, 0.0, 0.0, 0.0, 9);
    // The 7.0 fill makes any write visible. It is still in the buffer for the second call, so the
    // comparison at the end also needs synth to overwrite samples and not add to them.
    std::vector<float> a(kBlock, 7.0f);
    jumped->synth(hiss, a, 0, 0);
    for (float s : a)
        EXPECT_EQ(s, 7.0f);
    // The hiss is scaled by both af and ab, so the two ramps multiply: with a kBlock of 22 the
    // first ramped sample is 1/484 of the jumped one.
    std::vector<float> b(kBlock, 0.0f);
    jumped->synth(hiss, a, 0, kBlock);
    ramped->synth(hiss, b, 0, kBlock);
    // The ramped synthesiser's first sample has 1/22 of both gains.
    EXPECT_NEAR(a[0], b[0] * kBlock * kBlock, 1e-6 * std::abs(a[0]));
}

TEST(KlattSynth, FlutterFollowsTheTakesStartTime)
{
    const Frame f = voicedFrame();
    EXPECT_NE(runKlatt(f, 4000, 1, 0.5, 0.0), runKlatt(f, 4000, 1, 0.5, 1.3));
    // Without flutter the start time changes nothing, so the difference above comes from the
    // flutter alone.
    EXPECT_EQ(runKlatt(f, 4000, 1, 0.0, 0.0), runKlatt(f, 4000, 1, 0.0, 1.3));
}

TEST(RetroEngine, ListsEighteenVoicesDesktopFirst)
{
    const qo::RetroEngine engine;
    const auto& voices = engine.voices();
    // Stops the test on a wrong count, since front() on an empty list is undefined.
    ASSERT_EQ(voices.size(), 18u);
    EXPECT_EQ(voices.front().id, "retro/desktop");
    EXPECT_EQ(voices.front().name, "DESKTOP");
    EXPECT_EQ(voices.front().homeNote, 42);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < voices.size(); ++i) {
        EXPECT_EQ(voices[i].engine, "ZERORUZAVAD");
        // The voices keep the order of retroPresets(), so the same index must name the same preset
        // in both lists.
        EXPECT_EQ(voices[i].id, "retro/" + retroPresets()[i].id);
        EXPECT_FALSE(voices[i].description.empty()) << voices[i].id;
        ids.insert(voices[i].id);
    }
    // A set drops duplicates, so 18 entries mean 18 different ids.
    EXPECT_EQ(ids.size(), 18u);
    EXPECT_EQ(voices.back().id, "retro/organ");
}

TEST(RetroEngine, PicksThePresetByTheNameAfterTheSlash)
{
    struct Case {
        const char* voiceId;
        const char* preset;
    };
    // Without a slash the whole id is the name, so "kid" works alone. An unknown, empty or
    // differently capitalised name falls back to desktop, and so does another engine's id: "unit1"
    // is no preset here.
    const Case cases[] = {
        {"retro/kid", "kid"},       {"kid", "kid"},           {"retro/nobody", "desktop"},
        {"formant/unit1", "desktop"}, {"", "desktop"},        {"retro/", "desktop"},
        {"retro/Kid", "desktop"},   {"retro/mountain", "mountain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qo::RetroEngine::presetFor(c.voiceId).id, c.preset) << '"' << c.voiceId << '"';

    const qo::RetroEngine engine;
    qo::TimedPhone p;
    p.ph = Ph::AA;
    p.start = 4800;
    p.end = 14400;
    p.f0 = 140.0;
    p.accent = true;
    // With the phone, rate and seed 3 held fixed, equal samples show that two ids reached the same
    // preset, and unequal ones that they did not.
    const auto kid = engine.render({p}, "retro/kid", 48000.0, 3);
    EXPECT_EQ(engine.render({p}, "kid", 48000.0, 3).samples, kid.samples);
    EXPECT_NE(engine.render({p}, "retro/desktop", 48000.0, 3).samples, kid.samples);
    EXPECT_EQ(engine.render({p}, "formant/unit1", 48000.0, 3).samples,
              engine.render({p}, "retro/desktop", 48000.0, 3).samples);
}

TEST(RetroEngine, HushHasNoVoicingAnywhere)
{
    const VoicePreset& hush = qo::RetroEngine::presetFor("retro/hush");
    // No phones are needed, as resolve only applies the preset to the frame it is given.
    const Timeline timeline(hush, {}, 0, 44100.0, 100.0);
    for (int code = 0; code < qo::kPhoneCount; ++code) {
        const auto ph = static_cast<Ph>(code);
        const PhoneTarget& t = targetFor(ph, true);
        EXPECT_EQ(timeline.resolve(t.frame).av, 0.0) << qo::phoneName(ph);
        // The voice bar brings voicing of its own, as in the closure of a voiced stop, so it has
        // to be silenced even when laid over a voiceless phone.
        EXPECT_EQ(timeline.resolve(merge(t.frame, voiceBarFrame())).av, 0.0) << qo::phoneName(ph);
    }
    // The voicing is not just dropped: the vowel gets aspiration in its place, or it would be
    // inaudible.
    EXPECT_EQ(timeline.resolve(targetFor(Ph::AA, true).frame).ah, 56.0);
}

TEST(RetroEngine, UnderwaterMufflesThePulseExceptWherePhonesSetTheirOwn)
{
    const Timeline timeline(qo::RetroEngine::presetFor("retro/underwater"), {}, 0, 44100.0, 100.0);
    const std::set<Ph> nasal = {Ph::M, Ph::N, Ph::NG};
    const std::set<Ph> ownCutOff = {Ph::V, Ph::DH, Ph::Z, Ph::ZH, Ph::JH};
    for (int code = 0; code < qo::kPhoneCount; ++code) {
        const auto ph = static_cast<Ph>(code);
        // The preset's 850 Hz applies only where the phone's target leaves the cut-off unset.
        // Nasals keep their 2200 Hz, and the voiced fricatives and JH their 2000 Hz.
        const double expected = nasal.count(ph) ? 2200.0 : ownCutOff.count(ph) ? 2000.0 : 850.0;
        EXPECT_EQ(timeline.resolve(targetFor(ph, true).frame).voiceLowpass, expected) << qo::phoneName(ph);
    }
}

TEST(RetroEngine, ArpeggioSingsItsPatternOverTheSyllablesAndStartsAgain)
{
    const VoicePreset& preset = qo::RetroEngine::presetFor("retro/arpeggio");
    std::vector<qo::TimedPhone> phones;
    for (int s = 0; s < 8; ++s) {
        qo::TimedPhone p;
        p.ph = Ph::IY;
        p.start = 4410 + s * 4410;
        p.end = p.start + 4410;
        p.f0 = 110.0 + s; // each syllable's own pitch
        p.syllable = s;
        p.firstSyllable = s == 0;
        p.accent = true;
        phones.push_back(p);
    }
    const Timeline timeline(preset, phones, 0, 44100.0, 30000.0);
    // The pattern has six steps, 0 4 7 12 7 4, so syllable 6 is back at its start. The offset
    // multiplies the syllable's own pitch: syllable 3 has 113 Hz and sounds at 226 Hz.
    const int semitones[] = {0, 4, 7, 12, 7, 4, 0, 4};
    for (int s = 0; s < 8; ++s) {
        // Internal time is half the output position at 44.1 kHz, so syllable s begins at 2205 + s
        // * 2205, and 1000 samples later lies well inside it.
        const double t = 2205.0 + s * 2205.0 + 1000.0;
        EXPECT_NEAR(timeline.frameAt(t).f0, (110.0 + s) * std::exp2(semitones[s] / 12.0), 1e-9) << "syllable " << s;
    }
}

} // namespace
