/*
 * Synthesizes timed phones by steering a formant synthesizer with a target frame at each step of a
 * fixed grid. Rendering starts the grid 50 ms before the first phone and asks for the target at
 * each frame edge, or once per hold period for stepped presets. A target comes from the phone
 * under that position: its formants, bent towards neighbouring phones, then its voicing and noise
 * levels by kind of sound. The synthesizer fills the samples between two such targets, and a
 * preset may finally roughen the whole take. The context shared by these steps only points to the
 * phones and preset, which must outlive it.
 */
#include "voices/FormantEngine.h"

#include "dsp/RenderCancel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace qo {

namespace {

// Touches the first three formants only; the fourth and the bandwidths keep what the frame already
// held.
void setFormants(FormantFrame& frame, const std::array<double, 3>& f, double scale) noexcept
{
    frame.f1 = f[0] * scale;
    frame.f2 = f[1] * scale;
    frame.f3 = f[2] * scale;
}

std::array<double, 3> formantsOf(const FormantTarget& t) noexcept { return {t.f1, t.f2, t.f3}; }

/// Reduces the take to a sample-and-hold rate and a bit depth relative to its
/// peak, the way early speech chips sounded.
void coarsen(std::vector<float>& samples, double sampleRate, int sampleHoldRate, int bits)
{
    // The tiny floor keeps the division by the peak below valid for a silent take.
    float peak = 1e-9f;
    for (float s : samples)
        peak = std::max(peak, std::abs(s));
    // Levels on each side of zero: 8 bits give 128, so a step is 1/128 of the peak. Zero turns the
    // rounding off.
    const double q = bits > 0 ? std::ldexp(1.0, bits - 1) : 0.0;
    // Kept fractional so the average rate comes out right. From 44100 to 8000 Hz the step is
    // 5.5125, and new values are taken at samples 0, 6, 12, 17 and 23. A hold rate above the
    // sample rate takes every sample.
    const double step = sampleHoldRate > 0 ? sampleRate / sampleHoldRate : 1.0;

    double t = 0.0;
    float held = 0.0f;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (static_cast<double>(i) >= t) {
            held = samples[i];
            t += step;
        }
        float y = held / peak;
        // Rounds to the nearest level: with 4 bits q is 8, so 0.3 becomes 2.4, then 2, then 0.25.
        if (q > 0.0)
            y = static_cast<float>(static_cast<double>(static_cast<std::int64_t>(std::floor(y * q + 0.5))) / q);
        samples[i] = y * peak;
    }
}

} // namespace

FormantEngine::FormantEngine()
    : presets(formantPresets())
{
    voiceList.reserve(presets.size());
    for (const auto& p : presets)
        voiceList.push_back(Voice{"formant/" + p.id, p.name, "FORMANT", p.description, p.homeNote});
}

// Compares in place without building a string for each preset. The length test comes first, so an
// id that merely begins with a preset's name does not match. An unknown id gets the first preset,
// so the list must not be empty.
const FormantPreset& FormantEngine::presetFor(const std::string& voiceId) const
{
    const std::string prefix = id() + "/";
    for (const auto& p : presets)
        if (voiceId.size() == prefix.size() + p.id.size() && voiceId.compare(0, prefix.size(), prefix) == 0
            && voiceId.compare(prefix.size(), std::string::npos, p.id) == 0)
            return p;
    return presets.front();
}

FormantContext FormantEngine::makeContext(const std::vector<TimedPhone>& phones, const FormantPreset& preset,
                                          double sampleRate)
{
    FormantContext ctx;
    ctx.phones = &phones;
    ctx.preset = &preset;
    ctx.sampleRate = sampleRate;
    // Milliseconds to samples: 40 ms at 48 kHz is 1920. Zero switches the glides off in
    // formantsAt.
    ctx.glideSamples = sampleRate * preset.glideMs / 1000.0;
    ctx.formantScale = preset.formantScale;
    return ctx;
}

Rendered FormantEngine::render(const std::vector<TimedPhone>& phones, const std::string& voiceId, double sampleRate,
                               int seed) const
{
    if (phones.empty())
        return {};

    const FormantPreset& preset = presetFor(voiceId);
    // 50 ms of lead-in and tail let the filters ring in and out.
    const std::int64_t lead = static_cast<std::int64_t>(sampleRate) / 20;
    const std::int64_t start = phones.front().start - lead;
    // Rounded up to whole frames, so the tail is never cut short; the take may run on by part of a
    // frame.
    const std::int64_t frames = (phones.back().end - start + lead + kFrameLength - 1) / kFrameLength;

    Rendered out;
    out.start = start;
    out.samples.assign(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)) * kFrameLength, 0.0f);

    FormantSynth synth(sampleRate, preset.source, seed);
    const FormantContext ctx = makeContext(phones, preset, sampleRate);

    // Hold time in whole frames, rounded to nearest. A hold that rounds to one frame is treated
    // like no hold at all and takes the gliding branch below.
    std::int64_t hold = 1;
    if (preset.holdMs > 0.0)
        hold = std::max<std::int64_t>(
            1, static_cast<std::int64_t>(std::floor(preset.holdMs * sampleRate / 1000.0 / kFrameLength + 0.5)));

    // The opening position lies in the lead-in, where targetAt leaves the fourth formant, the
    // bandwidths and the noise shape alone. Both frames therefore start as copies of the
    // synthesizer's own, so those fields hold usable values.
    FormantFrame a = synth.currentFrame();
    FormantFrame b = a;
    targetAt(ctx, start, a);

    for (std::int64_t k = 0; k < frames; ++k) {
        // Asked once a chunk of frames: an abandoned render's take is dropped.
        if (k % kCancelCheckFrames == 0 && renderCancelled())
            return out;
        const auto offset = static_cast<int>(k * kFrameLength);
        if (hold == 1) {
            // Glide from this frame's first sample's target to the next frame's.
            targetAt(ctx, start + (k + 1) * kFrameLength, b);
            synth.renderFrame(a, b, out.samples, offset, kFrameLength);
            // This frame's end target becomes the next frame's start, so neighbouring frames meet
            // at the same values and each edge is worked out once.
            std::swap(a, b);
        } else {
            // Hold each target for `hold` frames, then jump.
            if (k % hold == 0) {
                // With both ends equal, nothing glides inside the held stretch.
                targetAt(ctx, start + k * kFrameLength, a);
                b = a;
            }
            synth.renderFrame(a, b, out.samples, offset, kFrameLength);
        }
    }

    // Has to wait for the complete take, because the bit depth is relative to its peak.
    if (preset.sampleHoldRate > 0 || preset.bits > 0)
        coarsen(out.samples, sampleRate, preset.sampleHoldRate, preset.bits);
    return out;
}

// Needs phones sorted by start. The search finds the first phone starting after the position, so
// the one before it is the only candidate. Ends are exclusive: with phones at 0 to 100 and 150 to
// 200, position 100 gives -1 and 150 gives 1.
int FormantEngine::phoneAt(const FormantContext& ctx, std::int64_t position)
{
    const auto& phones = *ctx.phones;
    const auto after = std::upper_bound(phones.begin(), phones.end(), position,
                                        [](std::int64_t pos, const TimedPhone& p) { return pos < p.start; });
    if (after == phones.begin())
        return -1;
    const auto i = static_cast<int>(after - phones.begin()) - 1;
    return position < phones[static_cast<std::size_t>(i)].end ? i : -1;
}

void FormantEngine::targetAt(const FormantContext& ctx, std::int64_t position, FormantFrame& frame)
{
    const auto& phones = *ctx.phones;
    const int index = phoneAt(ctx, position);

    if (index < 0) {
        // Before, between or after the phones: silence, with the pitch and
        // vowel colour of the nearest phone so the filters ring out naturally.
        frame.voicing = frame.aspiration = frame.frication = frame.nasal = 0.0;
        // The distance is to the closer edge of each phone, and a tie keeps the earlier one. The
        // list must not be empty, which render ensures.
        std::size_t nearest = 0;
        auto best = std::numeric_limits<std::int64_t>::max();
        for (std::size_t j = 0; j < phones.size(); ++j) {
            const auto d = std::min(std::llabs(position - phones[j].start), std::llabs(position - phones[j].end));
            if (d < best) {
                best = d;
                nearest = j;
            }
        }
        frame.f0 = playablePitch(phones[nearest].f0);
        setFormants(frame, formantsOf(formantTarget(phones[nearest].ph)), ctx.formantScale);
        return;
    }

    const auto i = static_cast<std::size_t>(index);
    const TimedPhone& p = phones[i];
    const FormantTarget& T = formantTarget(p.ph);
    const double sr = ctx.sampleRate;

    // Phones more than 10 ms apart do not glide into each other.
    const std::int64_t near = static_cast<std::int64_t>(sr) / 100;
    // A null neighbour has two effects: formantsAt makes no glide on that side, and the fade at
    // the end of this method applies there.
    const TimedPhone* prev = (i > 0 && phones[i - 1].end >= p.start - near) ? &phones[i - 1] : nullptr;
    const TimedPhone* next = (i + 1 < phones.size() && phones[i + 1].start <= p.end + near) ? &phones[i + 1] : nullptr;

    const double duration = std::max(1.0, static_cast<double>(p.end - p.start));
    const double u = static_cast<double>(position - p.start) / duration;

    // Must come before the switch, because the stop case overwrites some of these formants.
    formantsAt(ctx, p, T, prev, next, position, frame);

    // Unaccented phones are voiced at 80 % of the accented level.
    const double level = p.accent ? 1.0 : 0.8;
    // A glottal voice drops its pitch slightly on unstressed syllables.
    const bool glottal = ctx.preset->source == FormantSource::Glottal;
    frame.f0 = playablePitch(p.f0) * ((glottal && !p.accent) ? 0.98 : 1.0);

    // Frames are reused from one edge to the next and each case below sets just the levels it
    // needs, so old ones must be cleared first.
    frame.voicing = frame.aspiration = frame.frication = frame.nasal = frame.fricFlat = 0.0;
    frame.fricFreq = T.fricFreq;
    frame.fricBandwidth = T.fricBandwidth;
    frame.fricFreq2 = T.fricFreq2;
    frame.fricMix = T.fricMix;

    switch (T.kind) {
    case FormantKind::Vowel:
    case FormantKind::Diphthong:
        frame.voicing = level;
        frame.aspiration = ctx.preset->breath;
        break;
    case FormantKind::Approximant:
        frame.voicing = level * T.voicing;
        break;
    case FormantKind::Nasal:
        frame.voicing = level * T.voicing;
        frame.nasal = 1.0;
        break;
    case FormantKind::Fricative:
        frame.voicing = level * T.voicing;
        frame.frication = T.frication;
        frame.fricFlat = T.fricFlat;
        break;
    case FormantKind::Aspirate:
        frame.aspiration = T.aspiration;
        break;
    // A stop runs through closure, burst and release, by fraction of its length. For a 100 ms
    // phone the burst takes 0.12. With an aspirated release into a vowel, liquid or glide, the
    // closure ends at 55 ms and the burst at 67 ms, and breath fills the rest. Otherwise they end
    // at 75 and 87 ms and plain voicing follows. In a very short stop the burst can reach the end,
    // leaving no third stage.
    case FormantKind::Stop: {
        // The burst lasts 10 ms, or 12 % of the phone when that is longer.
        const double release = std::max(0.12, sr * 0.01 / duration);
        bool releasedInto = false;
        if (T.aspiratedRelease && next) {
            const Manner m = mannerOf(next->ph);
            releasedInto = next->vowel || m == Manner::Liquid || m == Manner::Glide;
        }
        const double closureEnd = releasedInto ? 0.55 : 0.75;
        if (u < closureEnd) {
            frame.voicing = T.voicing * 0.5; // voice bar of a voiced stop
            frame.f1 = 200.0 * ctx.formantScale;
        } else if (u < closureEnd + release) {
            frame.frication = T.frication;
            frame.fricFlat = T.fricFlat;
        } else if (releasedInto) {
            // A following phone is certain here, since releasedInto is set only when there is one.
            // The breath already carries that phone's formants.
            const FormantTarget& following = formantTarget(next->ph);
            frame.aspiration = 0.55;
            setFormants(frame, formantsOf(following), ctx.formantScale);
        } else {
            frame.voicing = T.voicing;
        }
        break;
    }
    case FormantKind::Affricate:
        // The first 40 % is the closure, with half voicing and no noise; frication starts after
        // it.
        if (u < 0.4) {
            frame.voicing = T.voicing * 0.5;
        } else {
            frame.voicing = T.voicing * level;
            frame.frication = T.frication;
        }
        break;
    }

    // 6 ms fades where a phone has no neighbour, so the take never clicks.
    const double fade = sr * 0.006;
    if (!prev) {
        // At 48 kHz the fade lasts 288 samples, so 72 samples in the levels are at a quarter. A
        // phone with no neighbour on either side gets both fades, multiplied where they overlap.
        const double g = std::min(1.0, static_cast<double>(position - p.start) / fade);
        frame.voicing *= g;
        frame.aspiration *= g;
        frame.frication *= g;
    }
    if (!next) {
        const double g = std::min(1.0, static_cast<double>(p.end - position) / fade);
        frame.voicing *= g;
        frame.aspiration *= g;
        frame.frication *= g;
    }
}

// Works on unscaled formants in a fixed order: the phone's own target, its offglide movement, then
// the pull towards a neighbour. The pull thus acts on where a diphthong has got to, not on where
// it began.
void FormantEngine::formantsAt(const FormantContext& ctx, const TimedPhone& p, const FormantTarget& T,
                               const TimedPhone* prev, const TimedPhone* next, std::int64_t position,
                               FormantFrame& frame)
{
    // An aspirate takes the colour of the sound it leads into.
    std::array<double, 3> f = formantsOf((T.kind == FormantKind::Aspirate && next) ? formantTarget(next->ph) : T);

    const double length = static_cast<double>(p.end - p.start);
    const double elapsed = static_cast<double>(position - p.start);
    const double remaining = static_cast<double>(p.end - position);

    if (T.hasOffglide) {
        // Hold for the first quarter, move over the next 65 %.
        const double g = std::clamp((elapsed / std::max(1.0, length) - 0.25) / 0.65, 0.0, 1.0);
        for (int k = 0; k < 3; ++k)
            f[static_cast<std::size_t>(k)] += (T.offglide[k] - f[static_cast<std::size_t>(k)]) * g;
    }

    if (ctx.glideSamples > 0.0) {
        // Capped at 45 % of the phone, so the glides at its two ends cannot overlap and the middle
        // keeps its own formants. A 100 ms phone glides for at most 45 ms at each end.
        const double span = std::min(0.45 * length, ctx.glideSamples);
        std::array<double, 3> boundary{};
        // Negative means no glide: the position is far from both edges, or there is no neighbour
        // on the near side.
        double w = -1.0;
        if (prev && elapsed < span) {
            boundary = boundaryFormants(*prev, p);
            w = 0.5 + 0.5 * elapsed / span;
        } else if (next && remaining < span) {
            boundary = boundaryFormants(p, *next);
            w = 0.5 + 0.5 * remaining / span;
        }
        if (w >= 0.0)
            for (std::size_t k = 0; k < 3; ++k)
                f[k] = boundary[k] + (f[k] - boundary[k]) * w;
    }

    // The voice's scale is applied once, after the blending, as the targets and boundary values
    // are all unscaled.
    setFormants(frame, f, ctx.formantScale);
    frame.f4 = 3400.0 * ctx.formantScale;
    frame.b1 = T.b1;
    frame.b2 = 90.0;
    frame.b3 = 150.0;
    frame.b4 = 250.0;
}

std::array<double, 3> FormantEngine::boundaryFormants(const TimedPhone& a, const TimedPhone& b)
{
    const FormantTarget& ta = formantTarget(a.ph);
    const FormantTarget& tb = formantTarget(b.ph);
    // A phone with an offglide ends at its offglide, so the boundary is measured from there, while
    // the second phone counts with its opening formants.
    const std::array<double, 3> from =
        ta.hasOffglide ? std::array<double, 3>{ta.offglide[0], ta.offglide[1], ta.offglide[2]} : formantsOf(ta);
    const std::array<double, 3> to = formantsOf(tb);
    // The boundary lies nearer the consonant's formants.
    const double weight = (a.vowel == b.vowel) ? 0.5 : (a.vowel ? 0.65 : 0.35);
    // Either direction gives the same meeting point: a vowel at 700 Hz into a consonant at 300
    // gives 700 - 400 * 0.65 = 440, and the reverse gives 300 + 400 * 0.35 = 440. Two vowels or
    // two consonants meet midway.
    std::array<double, 3> out{};
    for (std::size_t k = 0; k < 3; ++k)
        out[k] = from[k] + (to[k] - from[k]) * weight;
    return out;
}

} // namespace qo
