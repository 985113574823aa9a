// The phone-to-frame timeline shared by the retro and micro voices: extent,
// gaps, stops and affricates, bends into obstruents, the preset's shaping,
// arpeggios and the speed of transitions.

#include "dsp/RenderCancel.h"
#include "voices/RetroTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace qo::retro;
using qo::Ph;
using qo::TimedPhone;

// Internal samples per millisecond: 22.05, as the timeline runs at 22050 Hz. A length of 32 ms is
// thus 705.6 samples, and segment bounds need not be whole numbers.
constexpr double kMs = Timeline::samplesPerMs;

// Takes start and end in output samples, while segments count internal ones. The phone is
// accented, so AH would get its full target, and firstSyllable is left for the arpeggio tests to
// set.
TimedPhone phone(Ph ph, std::int64_t start, std::int64_t end, double f0 = 120.0, std::int32_t syllable = 0)
{
    TimedPhone p;
    p.ph = ph;
    p.start = start;
    p.end = end;
    p.accent = true;
    p.f0 = f0;
    p.syllable = syllable;
    p.vowel = qo::isVowel(ph);
    return p;
}

/// Keeps every frame it is handed and writes nothing.
struct Recorder {
    struct Call {
        Frame frame;
        int offset;
        int count;
    };
    std::vector<Call> calls;
    // Stays negative until a factory runs, which no real start time in these tests would give.
    double startSeconds = -1.0;
    int made = 0;
};

// The factory gives this object away in a unique_ptr, so what it records goes to a Recorder owned
// by the test, which can still be read after the render has dropped the synthesiser.
class RecordingSynth final : public FrameSynth {
public:
    explicit RecordingSynth(Recorder& r) : rec(r) {}
    void synth(const Frame& frame, std::vector<float>&, int offset, int count) override
    {
        rec.calls.push_back({frame, offset, count});
    }

private:
    Recorder& rec;
};

// The returned function refers to rec, which must live for as long as the function may be called.
SynthFactory recordingFactory(Recorder& rec)
{
    return [&rec](double startSeconds) {
        rec.startSeconds = startSeconds;
        ++rec.made;
        return std::make_unique<RecordingSynth>(rec);
    };
}

/// A preset that shapes nothing; a timeline keeps a reference to its preset,
/// so it must outlive the timeline.
const VoicePreset& plainVoice()
{
    static const VoicePreset preset;
    return preset;
}

/// A timeline at 44.1 kHz whose internal time is half the output position.
Timeline timelineOf(const VoicePreset& preset, const std::vector<TimedPhone>& phones)
{
    // The timeline starts at output position 0 and is 40000 internal samples long. A phone at
    // output 4410 therefore starts at internal 2205.
    return Timeline(preset, phones, 0, 44100.0, 40000.0);
}

// Finds the segment that covers t, with its start included and its end not, so a shared boundary
// yields the later segment. The reference points into the timeline, which therefore has to be a
// named variable in the caller and not a temporary.
const Segment& segmentAt(const Timeline& timeline, double t)
{
    for (const auto& s : timeline.segmentList())
        if (s.start <= t && t < s.end)
            return s;
    throw std::out_of_range("no segment");
}

TEST(RetroTimeline, OnePhoneRendersFiftyMillisecondsEitherSide)
{
    const VoicePreset preset;
    Recorder rec;
    const auto out = renderPhones({phone(Ph::AA, 10000, 20000)}, preset, 44100.0, recordingFactory(rec));
    // 50 ms are 2205 output samples, so the take runs from 10000 - 2205 = 7795 to 20000 + 2205 =
    // 22205, which makes 14410 samples.
    EXPECT_EQ(out.start, 7795);
    EXPECT_EQ(out.samples.size(), 14410u);
    EXPECT_EQ(rec.made, 1);
    // The synthesiser is told where the take lies in absolute time, not that it starts at 0.
    EXPECT_DOUBLE_EQ(rec.startSeconds, 7795.0 / 44100.0);

    // 7205 internal samples in blocks of 22, each asked for the frame at its end.
    int covered = 0;
    // Each offset must equal the sum of the counts before it, so the blocks leave no gap and do
    // not overlap.
    for (const auto& call : rec.calls) {
        EXPECT_EQ(call.offset, covered);
        EXPECT_TRUE(isComplete(call.frame));
        covered += call.count;
    }
    EXPECT_EQ(covered, 7205);
    EXPECT_EQ(rec.calls.front().count, 22);
    // 327 full blocks cover 7194 samples, which leaves 11 for the last.
    EXPECT_EQ(rec.calls.back().count, 7205 % 22);
}

TEST(RetroTimeline, TheTakeReachesTheLatestEndNotTheLastPhonesEnd)
{
    // A long phone that ends after the phone that starts after it.
    const std::vector<TimedPhone> phones = {phone(Ph::AA, 10000, 30000), phone(Ph::M, 12000, 20000)};
    Recorder rec;
    const auto out = renderPhones(phones, VoicePreset{}, 44100.0, recordingFactory(rec));
    EXPECT_EQ(out.start, 7795);
    // This is 24410 samples. Going by the end of the last phone in the list would give 10000 fewer
    // and cut the vowel off.
    EXPECT_EQ(out.samples.size(), static_cast<std::size_t>(30000 + 2205 - 7795));
}

TEST(RetroTimeline, NoPhonesCallNoFactoryAndAnEmptyFactoryThrows)
{
    Recorder rec;
    const auto out = renderPhones({}, VoicePreset{}, 48000.0, recordingFactory(rec));
    EXPECT_EQ(out.start, 0);
    EXPECT_TRUE(out.samples.empty());
    EXPECT_EQ(rec.made, 0);

    // With a phone to render the factory is needed, and calling an empty std::function throws
    // bad_function_call.
    EXPECT_THROW(renderPhones({phone(Ph::AA, 0, 1000)}, VoicePreset{}, 48000.0, SynthFactory{}),
                 std::bad_function_call);
}

TEST(RetroTimeline, AnAbandonedRenderStopsEarlyWithNothing)
{
    Recorder rec;
    // Declared before the scope and so destroyed after it, which keeps the check alive for as long
    // as the scope is in force.
    const std::function<bool()> abandoned = [] { return true; };
    const qo::RenderCancelScope scope(abandoned);
    const auto out = renderPhones({phone(Ph::AA, 0, 480000)}, VoicePreset{}, 48000.0, recordingFactory(rec));
    EXPECT_TRUE(out.samples.empty());
    // Ten seconds would take about 10000 blocks of 22 samples. Fewer than 100 calls show that the
    // work itself stopped, not just that its result was thrown away.
    EXPECT_LT(rec.calls.size(), 100u);
}

TEST(RetroTimeline, BeginsWithSilenceAndEndsWithSilenceToTheBufferEnd)
{
    const auto timeline = timelineOf(plainVoice(), {phone(Ph::AA, 4410, 8820)});
    const auto& segs = timeline.segmentList();
    // Stops here if the leading silence, the vowel or the closing silence is missing, as the
    // checks below read both ends of the list.
    ASSERT_GE(segs.size(), 3u);
    EXPECT_EQ(segs.front().start, 0.0);
    EXPECT_EQ(segs.front().end, 2205.0);
    // Nothing comes before the first segment, so there is nothing to move from.
    EXPECT_EQ(segs.front().transition, 0.0);
    EXPECT_EQ(segs.front().target.av, 0.0);
    EXPECT_FALSE(segs.front().voiced);
    EXPECT_EQ(segs.back().end, 40000.0);
    // The closing silence fills the rest of the timeline, far beyond the phone's end at internal
    // 4410, so a frame can be asked for anywhere up to 40000.
    EXPECT_EQ(segs.back().target.av, 0.0);
    EXPECT_DOUBLE_EQ(segs.back().transition, 25.0 * kMs);
    for (std::size_t i = 1; i < segs.size(); ++i)
        EXPECT_EQ(segs[i].start, segs[i - 1].end) << "segment " << i;
}

TEST(RetroTimeline, PhonesMoreThanAMillisecondApartAreSeparatedBySilence)
{
    struct Case {
        std::int64_t gap;
        bool silenceBetween;
    };
    // The gaps are in output samples: 88 is 1.995 ms and 44 is 0.998 ms, just under the limit of
    // one millisecond.
    for (const Case c : {Case{88, true}, Case{44, false}, Case{0, false}}) {
        const auto timeline =
            timelineOf(plainVoice(), {phone(Ph::AA, 4410, 8820), phone(Ph::M, 8820 + c.gap, 13230)});
        // M's own segment, with its nasal zero.
        const Segment* m = nullptr;
        for (const auto& s : timeline.segmentList())
            if (s.target.fnz == 450.0)
                m = &s;
        ASSERT_NE(m, nullptr);
        if (c.silenceBetween) {
            const Segment& gap = segmentAt(timeline, 4410.0 + 1.0);
            EXPECT_EQ(gap.start, 4410.0) << c.gap;
            EXPECT_EQ(gap.end, 4454.0) << c.gap;
            // 20 ms would be 441 samples, ten times the gap, so the fade has to be shortened to
            // finish before M begins.
            EXPECT_EQ(gap.transition, 44.0) << "a 20 ms transition, cut to the gap";
            EXPECT_EQ(gap.target.av, 0.0);
            EXPECT_EQ(m->start, 4454.0);
        } else {
            // With a gap of 44, M by its own start would begin at internal 4432. It is moved
            // forward to 4410 so that the segments still join without a hole.
            EXPECT_EQ(m->start, 4410.0) << "the second phone starts where the first ends, gap " << c.gap;
        }
    }
}

TEST(RetroTimeline, AVowelBendsIntoAFollowingFricativeButNotIntoANasal)
{
    const auto bent = timelineOf(plainVoice(), {phone(Ph::AA, 4410, 13230, 150.0), phone(Ph::S, 13230, 17640)});
    // The vowel is 4410 internal samples; 35 % of that is more than 32 ms.
    const Segment& edge = segmentAt(bent, 6615.0 - 1.0);
    // The bend is the smaller of the two lengths: 35 % of 4410 is 1543.5 samples and 32 ms are
    // 705.6, so it starts at 5909.4. Its transition lasts for all of it, so the mouth keeps moving
    // until the fricative starts.
    EXPECT_DOUBLE_EQ(edge.start, 6615.0 - 32.0 * kMs);
    EXPECT_EQ(edge.end, 6615.0);
    EXPECT_DOUBLE_EQ(edge.transition, 32.0 * kMs);
    // The bend is still part of the vowel, so it keeps the vowel's voicing and its pitch of 150
    // Hz, not the pitch of S.
    EXPECT_TRUE(edge.voiced);
    EXPECT_EQ(edge.f0, 150.0);
    // S's mouth shape (F1 and B1 from the default frame), the vowel's loudness.
    EXPECT_EQ(edge.target.f1, 500.0);
    EXPECT_EQ(edge.target.f2, 1400.0);
    EXPECT_EQ(edge.target.f3, 2700.0);
    EXPECT_EQ(edge.target.b1, 60.0);
    EXPECT_EQ(edge.target.b2, 90.0);
    EXPECT_EQ(edge.target.b3, 200.0);
    EXPECT_EQ(edge.target.av, 60.0);
    EXPECT_EQ(edge.target.af, 0.0);
    EXPECT_EQ(edge.target.f4, 3300.0) << "only F1-F3 and B1-B3 bend";
    const Segment& vowel = segmentAt(bent, 3000.0);
    // The bend is cut from the vowel's own time, so the steady part ends where it begins and the
    // total length stays the same.
    EXPECT_DOUBLE_EQ(vowel.end, edge.start);

    const auto unbent = timelineOf(plainVoice(), {phone(Ph::AA, 4410, 13230), phone(Ph::M, 13230, 17640)});
    // Before the nasal the vowel remains one segment, and F1 holds its 730 Hz up to the end.
    const Segment& whole = segmentAt(unbent, 6615.0 - 1.0);
    EXPECT_EQ(whole.start, 2205.0);
    EXPECT_EQ(whole.end, 6615.0);
    EXPECT_EQ(whole.target.f1, 730.0);
}

TEST(RetroTimeline, AVoicelessStopBeforeAVowelSplitsIntoClosureBurstAndAspiration)
{
    // T of 100 ms: 2205 internal samples from 2205.
    const auto timeline = timelineOf(plainVoice(), {phone(Ph::T, 4410, 8820), phone(Ph::AA, 8820, 17640)});
    // The burst takes 8 ms (176.4 samples) and the aspiration 40 ms (882). The closure gets what
    // is left: 2205 - 176.4 - 882 = 1146.6.
    const Segment& closure = segmentAt(timeline, 2205.0);
    // One sample past the computed boundary, so that rounding in 1146.6 cannot select the closure
    // instead.
    const Segment& burst = segmentAt(timeline, 2205.0 + 1146.6 + 1.0);
    const Segment& asp = segmentAt(timeline, 4410.0 - 1.0);
    EXPECT_NEAR(closure.end - closure.start, 1146.6, 1e-9);
    EXPECT_EQ(closure.target.av, 0.0);
    EXPECT_EQ(closure.target.af, 0.0);
    EXPECT_NEAR(burst.end - burst.start, 176.4, 1e-9);
    EXPECT_EQ(burst.target.af, 60.0);
    EXPECT_EQ(burst.target.a6, 54.0);
    EXPECT_NEAR(asp.end - asp.start, 882.0, 1e-9);
    EXPECT_NEAR(asp.transition, 882.0, 1e-9) << "the aspiration moves toward the vowel all the way";
    EXPECT_EQ(asp.target.ah, 52.0);
    EXPECT_EQ(asp.target.av, 0.0);
    EXPECT_EQ(asp.target.af, 0.0);
    EXPECT_EQ(asp.target.a4, 0.0);
    // The aspiration already has the formants of AA, so only the sound source changes when the
    // vowel starts.
    EXPECT_EQ(asp.target.f1, 730.0);
    EXPECT_EQ(asp.target.f2, 1090.0);
    EXPECT_FALSE(asp.voiced);
}

TEST(RetroTimeline, AShortVoicedStopKeepsAVoiceBarAndAShortAspiration)
{
    // B of 20 ms: 441 internal samples.
    const auto timeline = timelineOf(plainVoice(), {phone(Ph::B, 4410, 5292), phone(Ph::AA, 5292, 9702)});
    const Segment& closure = segmentAt(timeline, 2205.0);
    // Unlike the closure of T this one is not silent: the voice bar keeps weak voicing going,
    // muffled by a cut-off of 700 Hz.
    EXPECT_EQ(closure.target.av, 44.0);
    EXPECT_EQ(closure.target.voiceLowpass, 700.0);
    EXPECT_TRUE(closure.voiced);
    // Found from the end of the segment before, so the test does not need to state the length of
    // the closure.
    const Segment& burst = segmentAt(timeline, closure.end);
    EXPECT_NEAR(burst.end - burst.start, 4.0 * kMs, 1e-9);
    const Segment& asp = segmentAt(timeline, burst.end);
    // In so short a stop all three parts still fit: 88.2 samples of burst and 58.8 of aspiration
    // leave 294 of the 441 for the closure.
    EXPECT_NEAR(asp.end - asp.start, 58.8, 1e-9);
    EXPECT_EQ(asp.target.ah, 40.0);
}

TEST(RetroTimeline, AStopAtTheEndAspiratesOnItsOwnLoci)
{
    const auto timeline = timelineOf(plainVoice(), {phone(Ph::AA, 4410, 8820), phone(Ph::K, 8820, 13230)});
    // K covers internal 4410 to 6615, so this is the last sample of its aspiration. No phone
    // follows to lend its formants, so F2 and F3 stay at the values of K itself.
    const Segment& asp = segmentAt(timeline, 6615.0 - 1.0);
    EXPECT_EQ(asp.target.ah, 52.0);
    EXPECT_EQ(asp.target.f2, 1900.0);
    EXPECT_EQ(asp.target.f3, 2400.0);
}

TEST(RetroTimeline, AnAffricateIsClosureBurstAndFrication)
{
    const auto timeline = timelineOf(plainVoice(), {phone(Ph::CH, 4410, 8820)});
    // 2205 samples: burst 176.4, closure and frication share the rest evenly.
    const Segment& closure = segmentAt(timeline, 2205.0);
    const Segment& burst = segmentAt(timeline, closure.end);
    const Segment& frication = segmentAt(timeline, burst.end);
    // Half of 2028.6 samples, so closure and frication get 1014.3 each.
    EXPECT_NEAR(closure.end - closure.start, (2205.0 - 176.4) / 2.0, 1e-9);
    EXPECT_EQ(closure.target.af, 0.0);
    EXPECT_NEAR(burst.end - burst.start, 176.4, 1e-9);
    EXPECT_EQ(burst.target.a3, 60.0);
    // The frication lasts until the phone ends; an affricate has no aspiration after it.
    EXPECT_EQ(frication.end, 4410.0);
    EXPECT_EQ(frication.target.af, 60.0);
    // 6 ms are 132.3 samples, a small part of the frication, so the noise soon settles on its
    // target.
    EXPECT_DOUBLE_EQ(frication.transition, 6.0 * kMs);
}

TEST(RetroTimeline, AnAspirateTakesTheFormantsOfWhatFollows)
{
    const auto timeline = timelineOf(plainVoice(), {phone(Ph::HH, 4410, 6615), phone(Ph::IY, 6615, 11025)});
    // Only the aspiration level of 49 belongs to HH. The formants and bandwidths are those of IY,
    // so the breath already has the shape of the vowel that it leads into.
    const Segment& hh = segmentAt(timeline, 2205.0);
    EXPECT_EQ(hh.target.ah, 49.0);
    EXPECT_EQ(hh.target.f1, 270.0);
    EXPECT_EQ(hh.target.f2, 2290.0);
    EXPECT_EQ(hh.target.b3, 400.0);
    EXPECT_FALSE(hh.voiced);
}

TEST(RetroTimeline, ThePresetShapesEveryResolvedFrame)
{
    VoicePreset whisper;
    whisper.whisper = true;
    // The timeline is a temporary and ends with this statement, so the resolved frame is kept as a
    // copy.
    const Frame w = Timeline(whisper, {}, 0, 44100.0, 100.0).resolve(targetFor(Ph::AA, true).frame);
    EXPECT_EQ(w.av, 0.0);
    EXPECT_EQ(w.ah, 56.0);

    VoicePreset breathy;
    breathy.breath = 45.0;
    const Timeline b(breathy, {}, 0, 44100.0, 100.0);
    EXPECT_EQ(b.resolve(targetFor(Ph::AA, true).frame).ah, 45.0);
    // S has no voicing, so the preset's breath must not add aspiration to its noise.
    EXPECT_EQ(b.resolve(targetFor(Ph::S, true).frame).ah, 0.0) << "only voiced frames get breath";

    VoicePreset muffled;
    muffled.lowpass = 850.0;
    muffled.openQuotient = 0.66;
    muffled.formantScale = 1.2;
    muffled.f1Scale = 1.1;
    const Timeline m(muffled, {}, 0, 44100.0, 100.0);
    const Frame aa = m.resolve(targetFor(Ph::AA, true).frame);
    EXPECT_EQ(aa.voiceLowpass, 850.0);
    EXPECT_EQ(aa.oq, 0.66);
    // F1 gets both scales, 730 * 1.2 * 1.1 = 963.6, and F2 only the common one, 1090 * 1.2 = 1308.
    EXPECT_DOUBLE_EQ(aa.f1, 730.0 * 1.2 * 1.1);
    EXPECT_DOUBLE_EQ(aa.f2, 1090.0 * 1.2);
    EXPECT_DOUBLE_EQ(aa.b1, 80.0 * 1.2);
    EXPECT_EQ(aa.b4, 200.0) << "B4, B5 and the nasal bandwidths stay";
    // M and Z set a cut-off in their own targets, and that wins over the preset's 850 Hz.
    EXPECT_EQ(m.resolve(targetFor(Ph::M, true).frame).voiceLowpass, 2200.0);
    EXPECT_EQ(m.resolve(targetFor(Ph::Z, true).frame).voiceLowpass, 2000.0);
    // The nasal zero is a frequency and moves with the formants, from 450 to 540 Hz, although the
    // nasal bandwidths stay.
    EXPECT_DOUBLE_EQ(m.resolve(targetFor(Ph::M, true).frame).fnz, 450.0 * 1.2);
}

TEST(RetroTimeline, AnArpeggioStepsOncePerSyllableFromTheTakesFirst)
{
    VoicePreset preset;
    preset.arpeggio = {0, 12};
    std::vector<TimedPhone> phones;
    for (int s = 0; s < 4; ++s) {
        // The syllables are numbered 7 to 10, which shows that steps count from the take's first
        // syllable and not from 0. Syllable 8 is step 8 - 7 = 1, so 12 semitones double its 100
        // Hz; counting from 0 would have given that step to syllable 7.
        TimedPhone p = phone(Ph::AA, 4410 + s * 4410, 8820 + s * 4410, 100.0, 7 + s);
        p.firstSyllable = s == 0;
        phones.push_back(p);
    }
    const auto timeline = timelineOf(preset, phones);
    const double expected[] = {100.0, 200.0, 100.0, 200.0};
    for (int s = 0; s < 4; ++s)
        EXPECT_DOUBLE_EQ(segmentAt(timeline, 2205.0 + s * 2205.0 + 1.0).f0, expected[s]) << "syllable " << s;

    // A syllable before the take's first counts backwards through the pattern.
    VoicePreset three;
    three.arpeggio = {0, 4, 7};
    std::vector<TimedPhone> back = {phone(Ph::AA, 4410, 8820, 100.0, 5), phone(Ph::AA, 8820, 13230, 100.0, 4)};
    back[0].firstSyllable = true;
    const auto t2 = timelineOf(three, back);
    // The step is 4 - 5 = -1, which has to wrap to the last entry, 7 semitones, or about 149.8 Hz.
    // In C++ -1 % 3 is -1, so a bare remainder would index before the start of the pattern.
    EXPECT_DOUBLE_EQ(segmentAt(t2, 4410.0 + 1.0).f0, 100.0 * std::exp2(7.0 / 12.0));
}

TEST(RetroTimeline, AmplitudesArriveWithinEightMillisecondsFormantsTakeTheTransition)
{
    const auto timeline = timelineOf(plainVoice(), {phone(Ph::AA, 4410, 13230, 130.0)});
    const Segment& vowel = segmentAt(timeline, 2205.0);
    // The fractions below are worked out for a transition of 50 ms, so the test stops if the vowel
    // has another.
    ASSERT_DOUBLE_EQ(vowel.transition, 50.0 * kMs);
    // After 4 ms the amplitudes are half way through their 8 ms, so av is 30 of 60, while F1 has
    // gone 4/50 of its way, to 518.4. The pitch does not glide up from the silence's 0 but is
    // there at once.
    const Frame f = timeline.frameAt(2205.0 + 4.0 * kMs);
    EXPECT_NEAR(f.av, 30.0, 1e-9);
    EXPECT_NEAR(f.f1, 500.0 + (730.0 - 500.0) * 4.0 / 50.0, 1e-9);
    EXPECT_EQ(f.f0, 130.0);
    EXPECT_EQ(timeline.frameAt(100.0).f0, 0.0) << "silence carries no pitch";
    EXPECT_EQ(timeline.frameAt(2205.0 + 60.0 * kMs).f1, 730.0);
}

TEST(RetroTimeline, ADiphthongGlidesToItsEndTargetAfterTheTransition)
{
    const auto timeline = timelineOf(plainVoice(), {phone(Ph::AY, 4410, 13230)});
    const Segment& s = segmentAt(timeline, 2205.0);
    ASSERT_TRUE(s.glide.has_value());
    // The glide starts when the transition is over and fills the rest of the segment. Half way
    // through that rest, F2 is midway between 1090 and 2100, at 1595.
    const double mid = s.start + s.transition + (s.end - s.start - s.transition) / 2.0;
    EXPECT_NEAR(timeline.frameAt(mid).f2, (1090.0 + 2100.0) / 2.0, 1e-6);
    // The end itself already belongs to the next segment, so the frame is taken just before it.
    EXPECT_NEAR(timeline.frameAt(s.end - 1e-9).f2, 2100.0, 1e-6);
}

} // namespace
