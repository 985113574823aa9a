#include "effects/Vocoder.h"

#include "dsp/Dsp.h"
#include "dsp/RenderCancel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qo::fx {

const double semitone = std::pow(2.0, 1.0 / 12.0);

Carrier::Carrier(CarrierKind kind_, double sampleRate_, uint32_t seed, double pulseWidth_)
    : kind(kind_), sampleRate(sampleRate_), pulseWidth(pulseWidth_), noiseState(seed)
{
    // Spread start phases keep the stacked voices from starting in one click.
    for (int k = 0; k < 7; ++k)
        phases[k] = k / 7.0;
}

double Carrier::next(double hz) noexcept
{
    double sample = 0.0;
    detail::withCarrierKind(kind, [&]<CarrierKind Kind>() { sample = nextOf<Kind>(hz); });
    return sample;
}

VocoderSettings vocoderDefaults(CarrierKind carrier)
{
    VocoderSettings settings;
    settings.carrier = carrier;
    return settings;
}

namespace {

/// Samples between two looks at whether the render was abandoned; also the
/// length of the excitation runs.
constexpr size_t kChunk = 4096;

/// Bands handled side by side: a group's fields are short arrays with one
/// lane per band, so the compiler runs the lanes of a group as vector
/// arithmetic. Analysis and synthesis share one design per band: two
/// cascaded band-passes at the band's centre. Each cascade keeps the output
/// history of its two sections; the first section's input history is the
/// signal's own, shared by every band, and the second's is the first's
/// output history. Lanes past the last band have all-zero coefficients and
/// add nothing.
constexpr size_t kLanes = 2;

struct BandGroup {
    /// Output history of the two sections of one cascade, per lane.
    struct Cascade {
        double y1a[kLanes] = {}, y2a[kLanes] = {}, y1b[kLanes] = {}, y2b[kLanes] = {};
    };

    double b0[kLanes] = {}, b1[kLanes] = {}, b2[kLanes] = {}, a1[kLanes] = {}, a2[kLanes] = {};
    double attack[kLanes] = {}, release[kLanes] = {}, level[kLanes] = {};
    Cascade analysis, synthesis;
    double product[kLanes] = {};

    /// One sample: each band's analysis level follows its envelope, and its
    /// synthesis output scaled by that level lands in `product`. `x1`, `x2`
    /// and `e1`, `e2` are the voice's and the excitation's previous samples.
    void step(double x, double x1, double x2, double e, double e1, double e2) noexcept
    {
#if defined(__GNUC__)
        // The lanes as one vector value. Written out like this because the
        // envelope's choice between rising and falling is a comparison, which
        // under strict floating-point rules the compiler will not turn into a
        // lane select by itself. Lane by lane the arithmetic is the scalar
        // code's below, bit for bit.
        using V = double __attribute__((vector_size(sizeof(double) * kLanes)));
        using M = long long __attribute__((vector_size(sizeof(double) * kLanes)));
        const auto load = [](const double* from) {
            V v;
            std::memcpy(&v, from, sizeof v);
            return v;
        };
        const auto store = [](double* to, V v) { std::memcpy(to, &v, sizeof v); };
        const V vb0 = load(b0), vb1 = load(b1), vb2 = load(b2), va1 = load(a1), va2 = load(a2);
        const auto run = [&](Cascade& c, double in, double in1, double in2) {
            const V y1a = load(c.y1a), y2a = load(c.y2a), y1b = load(c.y1b), y2b = load(c.y2b);
            const V u = vb0 * in + vb1 * in1 + vb2 * in2 - va1 * y1a - va2 * y2a;
            const V y = vb0 * u + vb1 * y1a + vb2 * y2a - va1 * y1b - va2 * y2b;
            store(c.y2a, y1a);
            store(c.y1a, u);
            store(c.y2b, y1b);
            store(c.y1b, y);
            return y;
        };
        const V y = run(analysis, x, x1, x2);
        const V a = (V)((M)y & (M{} + 0x7fffffffffffffffLL));
        const V env = load(level);
        const V vattack = load(attack), vrelease = load(release);
        const V rising = vattack * env + (1.0 - vattack) * a;
        const V falling = vrelease * env + (1.0 - vrelease) * a;
        const M rises = a > env;
        const V next = (V)(((M)rising & rises) | ((M)falling & ~rises));
        store(level, next);
        store(product, run(synthesis, e, e1, e2) * next);
#else
        for (size_t k = 0; k < kLanes; ++k) {
            const auto run = [&](Cascade& c, double in, double in1, double in2) {
                const double u = b0[k] * in + b1[k] * in1 + b2[k] * in2 - a1[k] * c.y1a[k] - a2[k] * c.y2a[k];
                const double y = b0[k] * u + b1[k] * c.y1a[k] + b2[k] * c.y2a[k] - a1[k] * c.y1b[k] - a2[k] * c.y2b[k];
                c.y2a[k] = c.y1a[k];
                c.y1a[k] = u;
                c.y2b[k] = c.y1b[k];
                c.y1b[k] = y;
                return y;
            };
            const double a = std::abs(run(analysis, x, x1, x2));
            const double env = level[k];
            const double next =
                a > env ? attack[k] * env + (1.0 - attack[k]) * a : release[k] * env + (1.0 - release[k]) * a;
            level[k] = next;
            product[k] = run(synthesis, e, e1, e2) * next;
        }
#endif
    }
};

} // namespace

Vocoder::Vocoder(const VocoderSettings& settings_) : settings(settings_) {}

std::vector<float> Vocoder::process(const std::vector<float>& in, const FxContext& context) const
{
    const size_t n = in.size();
    if (n == 0)
        return {};
    const double sr = context.sampleRate;
    const auto bandCount = static_cast<size_t>(std::max(settings.bands, 0));

    std::vector<BandGroup> groups((bandCount + kLanes - 1) / kLanes);
    for (size_t k = 0; k < bandCount; ++k) {
        // Logarithmic spacing with both ends included; a single band sits
        // at the low end.
        const double position = bandCount > 1 ? static_cast<double>(k) / static_cast<double>(bandCount - 1) : 0.0;
        const double centre = settings.lowHz * std::pow(settings.highHz / settings.lowHz, position);
        const auto design = dsp::bandPass(centre, settings.q, sr);
        auto& group = groups[k / kLanes];
        const size_t lane = k % kLanes;
        group.b0[lane] = design.b0;
        group.b1[lane] = design.b1;
        group.b2[lane] = design.b2;
        group.a1[lane] = design.a1;
        group.a2[lane] = design.a2;
        // Low bands follow more slowly than high ones, so their envelopes
        // do not ripple at the band's own frequency.
        group.attack[lane] = std::exp(-1.0 / (std::max(500.0 / centre, settings.attackMs) * sr / 1000.0));
        group.release[lane] = std::exp(-1.0 / (std::max(2000.0 / centre, settings.releaseMs) * sr / 1000.0));
    }

    auto air = dsp::highPass(5200.0, 0.7, sr);
    const double gain = std::sqrt(20.0 / std::max(settings.bands, 1)) * std::sqrt(settings.q) * 6.0;

    std::vector<float> out(n);
    bool cancelled = false;
    detail::withCarrierKind(settings.carrier, [&]<CarrierKind Kind>() {
        Excitation<Kind> excitation(settings.octave, context);
        std::vector<double> run(kChunk);
        double x1 = 0.0, x2 = 0.0; // the voice's previous two samples
        double e1 = 0.0, e2 = 0.0; // the excitation's
        for (size_t from = 0; from < n; from += kChunk) {
            if (from > 0 && renderCancelled()) {
                cancelled = true;
                return;
            }
            const size_t count = std::min(kChunk, n - from);
            excitation.render(count, run.data());
            for (size_t r = 0; r < count; ++r) {
                const double x = in[from + r];
                const double e = run[r];
                for (auto& group : groups)
                    group.step(x, x1, x2, e, e1, e2);
                // Summed in band order, one band after another.
                double sum = 0.0;
                for (const auto& group : groups)
                    for (size_t k = 0; k < kLanes; ++k)
                        sum += group.product[k];
                x2 = x1;
                x1 = x;
                e2 = e1;
                e1 = e;
                out[from + r] = static_cast<float>(air.process(x) * settings.air + sum * gain + x * settings.dry);
            }
        }
    });
    if (cancelled)
        return std::vector<float>(n, 0.0f);

    if (settings.gateReleaseMs > 0.0)
        return voiceGate(std::move(out), in, sr, settings.gateReleaseMs);
    return out;
}

} // namespace qo::fx
