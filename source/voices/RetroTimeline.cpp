/*
 * Lays phones out as a gapless row of segments on the 22050 Hz time axis and renders them block by
 * block. The Timeline constructor places each phone, splitting stops and affricates into parts,
 * and afterwards links the segments by giving each the end shape of the one before. frameAt then
 * looks up the segment for a time and blends its frames. renderPhones steps through the blocks,
 * passes each frame to the synthesiser and resamples the result to the caller's rate. Segment
 * times are in internal samples, phone times in output samples.
 */
#include "voices/RetroTimeline.h"

#include "dsp/Dsp.h"
#include "dsp/RenderCancel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qo::retro {

namespace {

constexpr double kMs = Timeline::samplesPerMs;

/// Blocks between two questions whether the render is still wanted (about
/// 64 ms of audio).
constexpr int kBlocksPerCancelCheck = 64;

// Leaves formants and bandwidths alone, so a fade from this frame starts in the right mouth shape.
void zeroAmplitudes(Frame& f) noexcept { f.av = f.ah = f.af = f.a2 = f.a3 = f.a4 = f.a5 = f.a6 = f.ab = 0.0; }

} // namespace

VoicePreset::VoicePreset(std::string id, std::string name, std::string description, std::int32_t homeNote,
                         double formantScale, double openQuotient, double lowpass, double flutter)
    : id(std::move(id)), name(std::move(name)), description(std::move(description)), homeNote(homeNote),
      formantScale(formantScale), openQuotient(openQuotient), lowpass(lowpass), flutter(flutter)
{
}

Timeline::Timeline(const VoicePreset& preset, const std::vector<TimedPhone>& phones, std::int64_t origin,
                   double sampleRate, double length)
    : preset(preset)
{
    // Internal samples per output sample, 0.5 at 44100 Hz.
    const double ratio = kInternalRate / sampleRate;
    // Phones up to 1 ms apart still run into each other.
    const std::int64_t gapTolerance = static_cast<std::int64_t>(sampleRate) / 1000;
    const std::vector<double> f0s = pitches(phones);
    const Frame silence = resolve(silenceFrame());
    double cursor = 0.0;

    for (std::size_t i = 0; i < phones.size(); ++i) {
        const TimedPhone& p = phones[i];
        // At 44100 Hz a gap of up to 44 samples still counts as joined. An overlap gives a
        // negative gap and so counts too.
        const TimedPhone* prev = (i > 0 && p.start - phones[i - 1].end <= gapTolerance) ? &phones[i - 1] : nullptr;
        const TimedPhone* next =
            (i + 1 < phones.size() && phones[i + 1].start - p.end <= gapTolerance) ? &phones[i + 1] : nullptr;
        // A joined phone starts at the cursor, which closes a tiny gap and cuts off an overlap.
        // Neither a nor b can fall behind the cursor, so segments stay in order.
        const double a = prev ? cursor : std::max(static_cast<double>(p.start - origin) * ratio, cursor);
        const double b = std::max(static_cast<double>(p.end - origin) * ratio, a);
        if (a > cursor)
            addSegment(cursor, a, segments.empty() ? 0.0 : 20.0 * kMs, silence, std::nullopt, false, 0.0);
        addPhone(p, prev, next, a, b, f0s[i]);
        cursor = b;
    }
    // Fills the time up to the end of the buffer. If the phones already reach it, the segment is
    // empty and addSegment drops it.
    addSegment(cursor, std::max(cursor, length), 25.0 * kMs, silence, std::nullopt, false, 0.0);

    // The first segment rises from silence in its own colour; every later one
    // starts where the one before it ended.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // Runs after all phones are placed, because a phone may still shorten the segment before
        // it and insert a closing one.
        if (i == 0) {
            segments[i].from = segments[i].target;
            zeroAmplitudes(segments[i].from);
        } else {
            const Segment& before = segments[i - 1];
            segments[i].from = before.glide ? *before.glide : before.target;
        }
        // Parallel to segments, index for index, for the binary search in frameAt.
        starts.push_back(segments[i].start);
    }
}

std::vector<double> Timeline::pitches(const std::vector<TimedPhone>& phones) const
{
    std::vector<double> out;
    out.reserve(phones.size());
    const auto n = static_cast<std::int64_t>(preset.arpeggio.size());
    if (n == 0) {
        for (const auto& p : phones)
            out.push_back(p.f0);
        return out;
    }
    // The pattern restarts at the take's first syllable and moves on one step
    // per syllable.
    std::int64_t base = phones.empty() ? 0 : phones.front().syllable;
    for (const auto& p : phones) {
        if (p.firstSyllable)
            base = p.syllable;
        // The second modulo handles syllables before the base: with 4 steps, syllable 2 and base
        // 5, -3 % 4 is -3, and (4 - 3) % 4 gives step 1.
        const std::int64_t k = (n + (static_cast<std::int64_t>(p.syllable) - base) % n) % n;
        // Steps are in semitones, so 12 doubles the pitch.
        out.push_back(p.f0 * std::exp2(preset.arpeggio[static_cast<std::size_t>(k)] / 12.0));
    }
    return out;
}

// Fills a partial frame from the defaults and applies the voice's character. It must run once per
// frame, since a second pass would scale the formants again.
Frame Timeline::resolve(const Frame& frame) const
{
    Frame r = merge(defaultFrame(), frame);
    const double s = preset.formantScale;
    r.f1 *= s * preset.f1Scale;
    r.f2 *= s;
    r.f3 *= s;
    r.f4 *= s;
    r.f5 *= s;
    r.b1 *= s;
    r.b2 *= s;
    r.b3 *= s;
    // Nasal pole and zero are scaled alike, so a pair that cancels still cancels in a voice with
    // another tract length.
    r.fnp *= s;
    r.fnz *= s;
    r.oq = preset.openQuotient;
    // Tests the original frame, because r already holds the default here. A cut-off the target
    // names itself, such as the voice bar's 700 Hz, wins over the preset.
    if (std::isnan(frame.voiceLowpass))
        r.voiceLowpass = preset.lowpass;
    if (r.av > 0.0 && preset.breath > 0.0)
        r.ah = std::max(r.ah, preset.breath);
    // Whispering turns voicing into breath 4 dB lower: av 60 becomes ah 56 and av 0. This comes
    // after the breath step, which needs av still above 0.
    if (preset.whisper && r.av > 0.0) {
        r.ah = std::max(r.av - 4.0, r.ah);
        r.av = 0.0;
    }
    return r;
}

void Timeline::addSegment(double start, double end, double transition, const Frame& target,
                          const std::optional<Frame>& glide, bool voiced, double f0)
{
    // Drops empty and reversed spans, so callers may pass parts that came out with no length.
    if (!(start < end))
        return;
    Segment s;
    s.start = start;
    s.end = end;
    // The cap keeps the transition inside the segment, so the time left for a glide cannot be
    // negative. The from frame is filled in later by the constructor.
    s.transition = std::min(end - start, transition);
    s.target = target;
    s.glide = glide;
    s.voiced = voiced;
    s.f0 = f0;
    segments.push_back(std::move(s));
}

void Timeline::addPhone(const TimedPhone& phone, const TimedPhone* prev, const TimedPhone* next, double a,
                        double b, double f0)
{
    const PhoneTarget& target = targetFor(phone.ph, phone.accent);
    const Frame frame = resolve(target.frame);

    // A sonorant running into an obstruent moves its formants toward the
    // obstruent's loci over its own last stretch, as a mouth closing does.
    const bool obstruent = target.kind == TargetKind::Stop || target.kind == TargetKind::Affricate
                           || target.kind == TargetKind::Fricative;
    if (obstruent && prev && !segments.empty()) {
        const TargetKind before = targetFor(prev->ph, prev->accent).kind;
        const bool sonorant = before == TargetKind::Vowel || before == TargetKind::Diphthong
                              || before == TargetKind::Nasal || before == TargetKind::Liquid
                              || before == TargetKind::Glide;
        if (sonorant) {
            Segment& last = segments.back();
            // A 60 ms segment gives up 21 ms; from about 91 ms on, the 32 ms cap applies.
            const double d = std::min(0.35 * (last.end - last.start), 32.0 * kMs);
            if (d >= kMs) {
                // Starts from the shape the sonorant ends in, so its amplitudes and upper formants
                // carry on and only the lower three formants move.
                Frame edge = last.glide ? *last.glide : last.target;
                edge.f1 = frame.f1;
                edge.f2 = frame.f2;
                edge.f3 = frame.f3;
                edge.b1 = frame.b1;
                edge.b2 = frame.b2;
                edge.b3 = frame.b3;
                // The shortened segment ends exactly where the inserted one begins, and its
                // transition is capped again to the new length.
                last.end = a - d;
                last.transition = std::min(last.end - last.start, last.transition);
                const double lastF0 = last.f0;
                // The transition fills the whole segment, so the formants arrive just as the
                // obstruent starts. Adding a segment can reallocate the vector, so last must not
                // be used after this.
                addSegment(a - d, a, d, edge, std::nullopt, true, lastF0);
            }
        }
    }

    switch (target.kind) {
    case TargetKind::Stop:
        addStop(target, next, a, b, f0);
        break;
    case TargetKind::Affricate:
        addAffricate(target, a, b, f0);
        break;
    case TargetKind::Aspirate: {
        // An aspirate takes the mouth shape of the sound it leads into.
        const Frame following = resolve(next ? targetFor(next->ph, next->accent).frame : emptyFrame());
        Frame f = frame;
        f.f1 = following.f1;
        f.f2 = following.f2;
        f.f3 = following.f3;
        f.f4 = following.f4;
        f.f5 = following.f5;
        f.b1 = following.b1;
        f.b2 = following.b2;
        f.b3 = following.b3;
        addSegment(a, b, target.transitionMs * kMs, f, std::nullopt, false, f0);
        break;
    }
    default: {
        std::optional<Frame> glide;
        if (target.glide)
            glide = resolve(*target.glide);
        addSegment(a, b, target.transitionMs * kMs, frame, glide, target.voiced, f0);
        break;
    }
    }
}

void Timeline::addStop(const PhoneTarget& target, const TimedPhone* next, double a, double b, double f0)
{
    const double d = b - a;
    const double burst = std::min(0.2 * d, 8.0 * kMs);
    const double rest = d - burst;
    // Closure and aspiration share the time left after the burst by their nominal lengths. For a
    // 100 ms stop with 60 and 40 ms, the burst takes 8 ms and the aspiration 92 * 40 / 100 = 36.8
    // ms.
    double asp = std::min(target.aspiration * rest / (target.closure + target.aspiration), target.aspiration * kMs);
    // Aspiration of 1 ms or less goes to the closure. The negated test also catches the NaN that
    // arises when both nominal lengths are 0.
    if (!(asp > kMs))
        asp = 0.0;
    const double c = a + rest - asp;

    addClosureAndBurst(target, a, c, burst, f0);
    if (asp > 0.0) {
        // Breath through the following vowel's mouth shape while voicing sets in.
        Frame f = resolve(next ? targetFor(next->ph, next->accent).frame : target.frame);
        // Clears what resolve may have added for a breathy or whispering voice, so the level set
        // next is the only sound source.
        zeroAmplitudes(f);
        f.ah = target.voiced ? 40.0 : 52.0;
        addSegment(c + burst, b, asp, f, std::nullopt, false, f0);
    }
}

void Timeline::addClosureAndBurst(const PhoneTarget& target, double a, double c, double burst, double f0)
{
    // A voiced closure keeps a low, muffled voice bar; a voiceless one is silent.
    const Frame& bar = target.voiced ? voiceBarFrame() : silenceFrame();
    // The bar goes on top, so its source amplitudes win while the consonant's remaining loci show
    // through.
    addSegment(a, c, 12.0 * kMs, resolve(merge(target.frame, bar)), std::nullopt, target.voiced, f0);
    // The burst holds only what differs from the steady frame. Without one, the steady frame
    // itself is used.
    addSegment(c, c + burst, 2.0 * kMs, resolve(merge(target.frame, target.burst.value_or(emptyFrame()))),
               std::nullopt, false, f0);
}

void Timeline::addAffricate(const PhoneTarget& target, double a, double b, double f0)
{
    const double d = b - a;
    const double burst = std::min(0.2 * d, 8.0 * kMs);
    // The split follows the nominal lengths as for a stop, but frication has no cap and stretches
    // with the phone.
    const double c = a + (d - burst) * target.closure / (target.closure + target.frication);

    addClosureAndBurst(target, a, c, burst, f0);
    addSegment(c + burst, b, 6.0 * kMs, resolve(target.frame), std::nullopt, target.voiced, f0);
}

Frame Timeline::frameAt(double t) const
{
    if (segments.empty()) {
        Frame quiet = resolve(silenceFrame());
        quiet.f0 = 0.0;
        return quiet;
    }
    // Finds the first start after t, so the segment before it applies. With starts 0, 500 and 900,
    // t = 500 selects the second. A time past the end stays in the last segment.
    const auto after = std::upper_bound(starts.begin(), starts.end(), t);
    const std::size_t index = after == starts.begin() ? 0 : static_cast<std::size_t>(after - starts.begin()) - 1;
    const Segment& s = segments[index];
    const double x = t - s.start;

    Frame f;
    // The strict comparison skips a transition of length 0, which would otherwise divide by zero.
    if (x < s.transition) {
        // Amplitudes arrive within 8 ms; formants take the whole transition.
        const double tAmp = std::min(x / std::min(8.0 * kMs, s.transition), 1.0);
        // Four ms into a 40 ms transition the amplitudes are halfway there and the formants a
        // tenth.
        interpolate(s.from, s.target, x / s.transition, tAmp, f);
    } else if (s.glide) {
        // The glide covers whatever the transition leaves and reaches its end target at the end of
        // the segment. The small floor avoids a division by zero.
        const double u = std::clamp((x - s.transition) / std::max(s.end - s.start - s.transition, 1e-6), 0.0, 1.0);
        interpolate(s.target, *s.glide, u, u, f);
    } else {
        f = s.target;
    }
    // Replaces any blended pitch, so pitch changes in steps at segment borders. An f0 of 0 stops
    // the glottal pulses.
    f.f0 = s.voiced ? s.f0 : 0.0;
    return f;
}

Rendered renderPhones(const std::vector<TimedPhone>& phones, const VoicePreset& preset, double sampleRate,
                      const SynthFactory& makeSynth)
{
    if (phones.empty())
        return {};

    // 50 ms before the first phone and after the latest end let the filters
    // ring in and out. The latest end, not the last phone's, so that no phone
    // is cut off.
    const std::int64_t lead = static_cast<std::int64_t>(sampleRate) / 20;
    const std::int64_t origin = phones.front().start - lead;
    std::int64_t lastEnd = phones.front().end;
    for (const auto& p : phones)
        lastEnd = std::max(lastEnd, p.end);
    // Counted in output samples. One phone from 0 to 44100 at 44100 Hz gives a span of 48510 and
    // 24255 internal samples.
    const std::int64_t span = std::max<std::int64_t>(lastEnd - origin + lead, 0);
    const auto length = static_cast<std::size_t>(std::ceil(static_cast<double>(span) * kInternalRate / sampleRate));

    std::vector<float> buffer(length, 0.0f);
    const Timeline timeline(preset, phones, origin, sampleRate, static_cast<double>(length));
    const std::unique_ptr<FrameSynth> synth = makeSynth(static_cast<double>(origin) / sampleRate);

    int blocks = 0;
    for (std::size_t at = 0; at < length; at += kBlock) {
        // A cancelled render returns an empty result, not the part finished so far.
        if (++blocks % kBlocksPerCancelCheck == 0 && renderCancelled())
            return {};
        const int count = static_cast<int>(std::min<std::size_t>(kBlock, length - at));
        // Sampled at the end of the block, because the synthesiser ramps its gains to reach the
        // frame's values at the last sample.
        const Frame frame = timeline.frameAt(static_cast<double>(at + static_cast<std::size_t>(count)));
        synth->synth(frame, buffer, static_cast<int>(at), count);
    }

    std::vector<float> out =
        dsp::resample(buffer, static_cast<int>(kInternalRate), static_cast<int>(sampleRate));
    // Trims or pads the resampled audio to exactly the span, whatever rounding the two rates
    // caused.
    out.resize(static_cast<std::size_t>(span), 0.0f);
    return {origin, std::move(out)};
}

} // namespace qo::retro
