/*
 * Evens out the loudness of a take in place. `levelTake` filters it, finds its loudest sung
 * moment, lifts quieter voiced moments towards that, and finally hands over to `tameFricatives`,
 * which lowers the high band of fricatives that stand too far above their vowel. The helpers
 * `NoiseBlend`, `SegmentWindow` and `LoudnessFollower` carry running state that only moves
 * forward, so each pass builds its own and steps it through the take from index 0.
 */
#include "render/take/TakeLevelling.h"

#include "render/take/OnsetAlignment.h"
#include "dsp/Dsp.h"
#include "dsp/RenderCancel.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace qo::renderer {

namespace {

// Every decibel conversion of the levelling goes through exp and log with
// this factor.
const double kLn10 = std::log(10.0);

double dbToGain(double db)
{
    return std::exp(db / 20.0 * kLn10);
}

/// How noise-excited the voice is around a take index, looking 5 ms ahead
/// and smoothed over 5 ms: 0 voiced, 1 noise (a voiced fricative counts as
/// noise too). The parts are read with a cursor, so indices must rise.
class NoiseBlend {
public:
    // The parts are shifted to take indices, matching what `step` receives. The coefficient is
    // that of a one-pole smoother with a 5 ms time constant; at 48 kHz the look-ahead is 240
    // samples.
    NoiseBlend(const std::vector<TimedPhone>& phones, std::int64_t takeStart, double sampleRate)
        : parts(excitationParts(phones, takeStart, sampleRate)),
          coefficient(std::exp(-1000.0 / (5.0 * sampleRate))),
          look(static_cast<std::int32_t>(sampleRate * 5.0 / 1000.0))
    {
    }

    // Call once for each index: every call advances the smoothing by one sample, even if the
    // result is not used.
    double step(std::int64_t i)
    {
        const auto t = static_cast<double>(i + look);
        while (cursor < parts.size() && t >= parts[cursor].end)
            ++cursor;
        // A gap between parts counts as voiced.
        const double level = cursor < parts.size() && t >= parts[cursor].start ? parts[cursor].level : 0.0;
        // Doubling before the cap takes a level of 0.5 to 1, the same as full noise.
        s = std::min(2.0 * level, 1.0) * (1.0 - coefficient) + s * coefficient;
        return s;
    }

private:
    std::vector<excitation::Part> parts;
    std::size_t cursor = 0;
    double coefficient;
    std::int32_t look;
    double s = 0.0;
};

/// The weight (0 to 1) of a take index inside the sung segments, ramping
/// over 10 ms centred on each segment edge. Indices must rise.
class SegmentWindow {
public:
    // Keeps a reference to the segments, so the list must outlive the window.
    SegmentWindow(const std::vector<SampleSpan>& segments, double sampleRate)
        : segments(segments), w10(msWindow(sampleRate, 10)), half(w10 / 2)
    {
    }

    float weight(std::int64_t i)
    {
        // A segment is left only once its closing ramp is over. `sungSegments` merges anything up
        // to 10 ms apart, so the ramps of two neighbours do not overlap and looking at one segment
        // is enough.
        while (cursor < segments.size() && segments[cursor].second + half <= i)
            ++cursor;
        // Below 100 Hz the ramp has no whole sample, and the division below would be by zero.
        if (cursor == segments.size() || w10 <= 0)
            return 0.0f;
        const auto& [start, end] = segments[cursor];
        const float width = static_cast<float>(w10);
        // At 48 kHz, with a ramp of 480, the weight is 0 at start - 240, 0.5 at the start and 1
        // from start + 240, mirrored at the end.
        const float w = std::min(static_cast<float>(i - start + half) / width,
                                 static_cast<float>(end + half - i) / width);
        return std::clamp(w, 0.0f, 1.0f);
    }

private:
    const std::vector<SampleSpan>& segments;
    std::size_t cursor = 0;
    std::int64_t w10;
    std::int64_t half;
};

/// Fricatives and how far their band above 2.5 kHz may stand above their
/// vowel's full band, in dB; 0 for any other phone.
double fricativeTarget(Ph ph)
{
    switch (ph) {
    case Ph::CH: case Ph::JH: case Ph::S: case Ph::SH: case Ph::Z: case Ph::ZH:
        return -6.0;
    case Ph::DH: case Ph::F: case Ph::TH: case Ph::V:
        return -10.0;
    default:
        // Zero doubles as the mark for "not a fricative", which `tameFricatives` tests for, so no
        // real target may be 0.
        return 0.0;
    }
}

} // namespace

std::vector<excitation::Part> excitationParts(const std::vector<TimedPhone>& phones, std::int64_t takeStart,
                                              double sampleRate)
{
    std::vector<excitation::Part> parts;
    for (const TimedPhone& phone : phones) {
        const auto own = excitation::voicedParts(phone.ph, static_cast<double>(phone.start - takeStart),
                                                 static_cast<double>(phone.end - takeStart), sampleRate);
        // Parts keep the order of the phones; the forward cursor of `NoiseBlend` depends on that
        // order rising in time.
        parts.insert(parts.end(), own.begin(), own.end());
    }
    return parts;
}

LoudnessFollower::LoudnessFollower(const std::vector<float>& take, double sampleRate)
    : take(take),
      size(std::max<std::int64_t>(msWindow(sampleRate, 5), 1)),
      ring(static_cast<std::size_t>(size), 0.0),
      rise(std::exp(-1000.0 / sampleRate)),
      fall(std::exp(-1000.0 / (15.0 * sampleRate)))
{
    // Primes the ring with the first half window, so that the first `step` adds the sample at size
    // / 2 and the window is centred. At 48 kHz the size is 240: after the step for index i it
    // covers i - 119 to i + 120.
    const std::int64_t ahead = std::min<std::int64_t>(static_cast<std::int64_t>(take.size()), size / 2);
    for (std::int64_t i = 0; i < ahead; ++i) {
        const double x = take[static_cast<std::size_t>(i)];
        feed(x * x);
    }
}

void LoudnessFollower::feed(double square)
{
    // Swaps the oldest square for the new one, which keeps the sum current without adding up the
    // whole ring.
    sum += square - ring[ringPos];
    ring[ringPos] = square;
    ringPos = ringPos + 1 == ring.size() ? 0 : ringPos + 1;
}

double LoudnessFollower::step()
{
    const std::int64_t ahead = next + size / 2;
    // Past the end of the take, zeros are fed in so the window runs out.
    const double x = ahead < static_cast<std::int64_t>(take.size()) ? take[static_cast<std::size_t>(ahead)] : 0.0;
    feed(x * x);
    ++next;
    // Repeated adding and subtracting can leave the sum slightly below zero by rounding.
    const double ms = std::max(sum, 0.0) / static_cast<double>(size);
    // Follows a rise with a 1 ms time constant and a fall with 15 ms.
    const double c = ms > env ? rise : fall;
    env = (1.0 - c) * ms + c * env;
    return env;
}

void levelTake(std::vector<float>& take, std::int64_t takeStart, const std::vector<TimedPhone>& phones,
               double sampleRate)
{
    // Each pass asks every few thousand samples whether the render was
    // abandoned, and stops with the take half done: it is dropped anyway.
    if (phones.empty() || take.empty())
        return;
    const auto n = static_cast<std::int64_t>(take.size());

    // Pass 1: low cut everywhere; the presence shelf only where voiced.
    {
        dsp::Biquad hp = dsp::highPass(90.0, 0.7071, sampleRate);
        dsp::Biquad shelf = dsp::highShelf(2000.0, 6.0, sampleRate);
        NoiseBlend noise(phones, takeStart, sampleRate);
        for (std::int64_t i = 0; i < n; ++i) {
            if (renderCancelledAt(static_cast<std::size_t>(i)))
                return;
            float& x = take[static_cast<std::size_t>(i)];
            // Both filters run on every sample, even where the blend ignores the shelf, so their
            // state stays continuous when the voice changes between noise and tone.
            const double y1 = hp.process(x);
            const double y2 = shelf.process(y1);
            const double s = noise.step(i);
            x = static_cast<float>(y1 * s + y2 * (1.0 - s));
        }
    }

    // Pass 2: the loudest moment inside the sung segments.
    const std::vector<SampleSpan> segments = sungSegments(phones, takeStart, static_cast<std::int32_t>(n), sampleRate);
    // A smoothed mean square, not an amplitude, which is why pass 3 takes 10 times the logarithm
    // and not 20.
    double peak = 0.0;
    {
        LoudnessFollower follower(take, sampleRate);
        SegmentWindow window(segments, sampleRate);
        for (std::int64_t i = 0; i < n; ++i) {
            if (renderCancelledAt(static_cast<std::size_t>(i)))
                return;
            const double env = follower.step();
            if (window.weight(i) > 0.0f)
                peak = std::max(peak, env);
        }
    }
    // Without any energy in the segments there is nothing to level against, and pass 3 would
    // divide by zero.
    if (!(peak > 0.0))
        return;

    // Pass 3: raise the quieter voiced moments towards the peak by half
    // their deficit, at most 6 dB, fading the boost out between -40 and
    // -55 dB so near-silence is not pulled up into audible noise.
    {
        // The follower reads ahead of the sample being scaled and keeps past squares in its ring,
        // so it sees the same signal as in pass 2. Its level inside the segments therefore does
        // not exceed `peak`.
        LoudnessFollower follower(take, sampleRate);
        NoiseBlend noise(phones, takeStart, sampleRate);
        SegmentWindow window(segments, sampleRate);
        for (std::int64_t i = 0; i < n; ++i) {
            if (renderCancelledAt(static_cast<std::size_t>(i)))
                return;
            // Follower and blend must advance on every sample, so they are stepped before the
            // weight can skip the rest.
            const double env = follower.step();
            const double s = noise.step(i);
            const float w = window.weight(i);
            if (!(w > 0.0f))
                continue;
            // The tiny addend keeps the logarithm finite when the level is zero.
            const double db = 10.0 * std::log(env / peak + 1e-30) / kLn10;
            // A moment 6 dB under the peak gains 3 dB, and from 12 dB down the gain stays at 6. At
            // -47.5 dB the fade below halves that to 3 dB, and at -55 dB nothing is left.
            double g = std::min(-0.5 * db, 6.0);
            if (db < -40.0)
                g *= std::clamp((db + 55.0) / 15.0, 0.0, 1.0);
            float& x = take[static_cast<std::size_t>(i)];
            // Weight and noise scale the decibels, not the factor: 6 dB at weight 0.5 on a fully
            // voiced sample becomes 3 dB, and full noise gets no boost.
            x = static_cast<float>(x * dbToGain(w * g * (1.0 - s)));
        }
    }

    // Runs last so that fricatives are compared with their vowels as levelled.
    tameFricatives(take, takeStart, phones, sampleRate);
}

void tameFricatives(std::vector<float>& take, std::int64_t takeStart, const std::vector<TimedPhone>& phones,
                    double sampleRate)
{
    // If a syllable has several vowel phones, the last one listed is its reference. The pointers
    // refer into `phones`, which must not change meanwhile.
    std::map<std::int32_t, const TimedPhone*> vowelOf;
    for (const TimedPhone& phone : phones)
        if (phone.vowel)
            vowelOf[phone.syllable] = &phone;

    struct Span {
        std::int64_t start, end;
        double reductionDb;
    };
    // All spans are measured before any sample changes, so one reduction cannot influence the
    // measurement of the next.
    std::vector<Span> spans;
    for (const TimedPhone& phone : phones) {
        const double target = fricativeTarget(phone.ph);
        const auto vowel = vowelOf.find(phone.syllable);
        if (target == 0.0 || vowel == vowelOf.end())
            continue;
        const TimedPhone& v = *vowel->second;
        const double eC = peakBandRms(take, phone.start - takeStart, phone.end - takeStart, sampleRate, 2500.0);
        const double eV = peakBandRms(take, v.start - takeStart, v.end - takeStart, sampleRate, 0.0);
        if (!(eC > 0.0) || !(eV > 0.0))
            continue;
        // An S whose high band equals its vowel's level stands 0 dB above it, 6 dB over its target
        // of -6, and is lowered by 6 dB. The reduction stops at 12 dB.
        const double excess = 20.0 * std::log(eC / eV) / kLn10 - target;
        if (excess > 0.0)
            spans.push_back({phone.start - takeStart, phone.end - takeStart, std::min(excess, 12.0)});
    }
    if (spans.empty())
        return;

    dsp::Biquad lp = dsp::lowPass(2500.0, 0.7071, sampleRate);
    const std::int64_t ramp = std::max<std::int64_t>(msWindow(sampleRate, 5), 1);
    std::size_t cursor = 0;
    const auto n = static_cast<std::int64_t>(take.size());
    for (std::int64_t i = 0; i < n; ++i) {
        if (renderCancelledAt(static_cast<std::size_t>(i)))
            return;
        float& x = take[static_cast<std::size_t>(i)];
        // Filtered on every sample, also outside the spans, to keep the filter's state continuous.
        const double y = lp.process(x);
        while (cursor < spans.size() && spans[cursor].end + ramp <= i)
            ++cursor;
        if (cursor == spans.size())
            continue;
        const Span& span = spans[cursor];
        // The ramps lie outside the span: at 48 kHz the weight is 0.5 at start - 120 and reaches 1
        // at the start. Inside it exceeds 1 and is capped below.
        const double w = static_cast<double>(std::min(ramp + span.end - i, i - span.start + ramp)) /
                         static_cast<double>(ramp);
        // Only the part above the low-pass, x - y, is scaled; the low band y is added back as it
        // was.
        if (w > 0.0)
            x = static_cast<float>((x - y) * dbToGain(-span.reductionDb * std::min(w, 1.0)) + y);
    }
}

double peakBandRms(const std::vector<float>& take, std::int64_t from, std::int64_t to, double sampleRate,
                   double cutoff)
{
    const auto n = static_cast<std::int64_t>(take.size());
    const std::int64_t a = std::clamp<std::int64_t>(from, 0, n);
    const std::int64_t b = std::clamp<std::int64_t>(to, a, n);
    if (b <= a)
        return 0.0;

    std::vector<double> band(static_cast<std::size_t>(b - a));
    if (cutoff > 0.0) {
        dsp::Biquad lp = dsp::lowPass(cutoff, 0.7071, sampleRate);
        // 5 ms of warm-up so the filter has settled when the stretch starts.
        for (std::int64_t i = std::max<std::int64_t>(a - msWindow(sampleRate, 5), 0); i < a; ++i)
            lp.process(take[static_cast<std::size_t>(i)]);
        for (std::int64_t i = a; i < b; ++i) {
            const double x = take[static_cast<std::size_t>(i)];
            // The high band is what remains after subtracting the low-pass.
            band[static_cast<std::size_t>(i - a)] = x - lp.process(x);
        }
    } else {
        for (std::int64_t i = a; i < b; ++i)
            band[static_cast<std::size_t>(i - a)] = take[static_cast<std::size_t>(i)];
    }

    const auto count = static_cast<std::int64_t>(band.size());
    // A stretch shorter than 10 ms is averaged over its own length: 300 samples at 48 kHz use a
    // window of 300, not 480.
    const std::int64_t win = std::max<std::int64_t>(std::min(count, msWindow(sampleRate, 10)), 1);
    double sum = 0.0;
    for (std::int64_t i = 0; i < win; ++i)
        sum += band[static_cast<std::size_t>(i)] * band[static_cast<std::size_t>(i)];
    double best = sum;
    for (std::int64_t i = win; i < count; ++i) {
        const double in = band[static_cast<std::size_t>(i)];
        const double out = band[static_cast<std::size_t>(i - win)];
        // Slides the window by one sample, so the loudest position is found in a single run.
        sum += in * in - out * out;
        best = std::max(best, sum);
    }
    return std::sqrt(std::max(best, 0.0) / static_cast<double>(win));
}

} // namespace qo::renderer
