#pragma once
// The band-limited carrier oscillator and the channel vocoder that imposes
// the voice's band levels on it.

#include "effects/Effect.h"
#include "effects/EffectTables.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace qo::fx {

/// Tone of a carrier.
enum class CarrierKind : int32_t {
    Saw = 0,
    Square = 1,
    Pulse = 2,
    Supersaw = 3,
    MinorTriads = 4,
    SubBass = 5,
    Noise = 6,
};

/// The equal-tempered semitone ratio, 2^(1/12).
extern const double semitone;

/// A small oscillator with seven kinds of tone. Its saws and pulses are
/// band-limited with a two-sample polynomial step correction (PolyBLEP), so
/// high carrier notes do not fold back into the voice band.
class Carrier {
public:
    Carrier(CarrierKind kind, double sampleRate, uint32_t seed, double pulseWidth);

    /// The next sample at `hz`, advancing the voices the kind uses.
    double next(double hz) noexcept;

    /// The same with the kind fixed at compile time, for loops that run one
    /// kind over a whole take without a branch per sample.
    template <CarrierKind Kind>
    double nextOf(double hz) noexcept;

    /// One band-limited saw on voice `voice`.
    double saw(int voice, double hz) noexcept;
    /// One band-limited pulse of duty cycle `width` on voice `voice`.
    double pulse(int voice, double hz, double width) noexcept;

    const CarrierKind kind;
    const double sampleRate;
    const double pulseWidth;

private:
    double phases[7];
    uint32_t noiseState;
    double subPhase = 0.0;
};

/// Settings of a vocoder; `vocoderDefaults` gives the usual ones.
struct VocoderSettings {
    /// Number of bands, at least 2.
    int32_t bands = tables::vocoderBands;
    /// Centre of the lowest band.
    double lowHz = tables::vocoderLowHz;
    /// Centre of the highest band.
    double highHz = tables::vocoderHighHz;
    /// Q of every band-pass filter.
    double q = tables::vocoderQ;
    /// Shortest attack of a band envelope.
    double attackMs = tables::vocoderAttackMs;
    /// Shortest release of a band envelope.
    double releaseMs = tables::vocoderReleaseMs;
    CarrierKind carrier = CarrierKind::Saw;
    /// Carrier pitch shift in octaves.
    int32_t octave = tables::vocoderOctave;
    /// Level of the voice above 5200 Hz added to the output.
    double air = tables::vocoderAir;
    /// Level of the unprocessed voice added to the output.
    double dry = tables::vocoderDry;
    /// Release of the closing voice gate; 0 or less leaves the output ungated.
    double gateReleaseMs = tables::vocoderGateReleaseMs;
};

/// The default settings on a carrier of kind `carrier`.
VocoderSettings vocoderDefaults(CarrierKind carrier);

/// A channel vocoder: log-spaced band-pass filters measure the voice, and
/// the same bands cut from a carrier that follows the voice's pitch are
/// scaled by those levels. Where the voice is noisy the carrier fades into
/// noise, so consonants stay audible.
class Vocoder final : public Effect {
public:
    explicit Vocoder(const VocoderSettings& settings);
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override;

    const VocoderSettings settings;
};

namespace detail {

/// fmod(x, 1) without the library call for the phases a carrier meets
/// (0 <= x < 2), where the subtraction is exact.
inline double wrapUnit(double x) noexcept
{
    if (x >= 0.0 && x < 2.0)
        return x >= 1.0 ? x - 1.0 : x;
    return std::fmod(x, 1.0);
}

/// The polynomial band-limited step residual at phase t for increment dt.
inline double blep(double t, double dt) noexcept
{
    if (t < dt) {
        const double u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }
    if (t > 1.0 - dt) {
        const double u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}

/// One step of the 32-bit linear congruential noise the effects share,
/// giving a value in [-1, 1).
inline double lcgNoise(uint32_t& state) noexcept
{
    state = state * 1103515245u + 12345u;
    return 2.0 * static_cast<double>(state >> 8) / 16777216.0 - 1.0;
}

/// Calls `body` with the carrier kind as a compile-time constant.
template <typename Body>
void withCarrierKind(CarrierKind kind, Body&& body)
{
    switch (kind) {
    case CarrierKind::Saw: body.template operator()<CarrierKind::Saw>(); return;
    case CarrierKind::Square: body.template operator()<CarrierKind::Square>(); return;
    case CarrierKind::Pulse: body.template operator()<CarrierKind::Pulse>(); return;
    case CarrierKind::Supersaw: body.template operator()<CarrierKind::Supersaw>(); return;
    case CarrierKind::MinorTriads: body.template operator()<CarrierKind::MinorTriads>(); return;
    case CarrierKind::SubBass: body.template operator()<CarrierKind::SubBass>(); return;
    case CarrierKind::Noise: body.template operator()<CarrierKind::Noise>(); return;
    }
    // A kind outside the list sounds as silence.
    body.template operator()<static_cast<CarrierKind>(-1)>();
}

} // namespace detail

/// The excitation shared by the vocoder and the talkbox: the carrier at the
/// voice's pitch (shifted by `octave`), crossfaded into white noise by the
/// voice's noise weight smoothed over 3 ms, so consonants stay audible.
/// Rendered in consecutive runs from buffer index 0 on; the carrier kind is
/// fixed at compile time, so the loop makes no indirect call for it.
template <CarrierKind Kind>
class Excitation {
public:
    Excitation(int32_t octave, const FxContext& context);

    /// The next `count` samples, into `out`.
    void render(size_t count, double* out);

private:
    const FxContext& context;
    Carrier carrier;
    const double smoothing;
    const double multiplier;
    /// Its own noise, apart from the Noise carrier's.
    uint32_t noiseState;
    double noiseLevel = 0.0;
    int64_t position;
};

inline double Carrier::saw(int voice, double hz) noexcept
{
    const double dt = hz / sampleRate;
    double& phase = phases[voice];
    phase = detail::wrapUnit(phase + dt);
    return 2.0 * phase - 1.0 - detail::blep(phase, dt);
}

inline double Carrier::pulse(int voice, double hz, double width) noexcept
{
    const double dt = hz / sampleRate;
    double& phase = phases[voice];
    phase = detail::wrapUnit(phase + dt);
    return (phase < width ? 1.0 : -1.0) + detail::blep(phase, dt) - detail::blep(detail::wrapUnit(phase + 1.0 - width), dt);
}

template <CarrierKind Kind>
inline double Carrier::nextOf(double f) noexcept
{
    if constexpr (Kind == CarrierKind::Saw) {
        return saw(0, f);
    } else if constexpr (Kind == CarrierKind::Square) {
        return pulse(0, f, 0.5);
    } else if constexpr (Kind == CarrierKind::Pulse) {
        return pulse(0, f, pulseWidth);
    } else if constexpr (Kind == CarrierKind::Supersaw) {
        double sum = 0.0;
        for (int k = 0; k < 7; ++k)
            sum += saw(k, f * tables::supersawDetune[k]);
        return sum / 3.0;
    } else if constexpr (Kind == CarrierKind::MinorTriads) {
        const double third = semitone * semitone * semitone * f;
        const double fifth = semitone * semitone * semitone * semitone * semitone * semitone * semitone * f;
        return (saw(0, f) + saw(1, 1.003 * f) + saw(2, third) + saw(3, 0.997 * third) + saw(4, fifth)
                + saw(5, 1.002 * fifth))
               / 3.0;
    } else if constexpr (Kind == CarrierKind::SubBass) {
        // A sine two octaves down under a saw and a square one octave down.
        subPhase = detail::wrapUnit(f * 0.25 / sampleRate + subPhase);
        return 0.9 * std::sin(2.0 * std::numbers::pi * subPhase) + 0.5 * saw(1, 0.5 * f)
               + 0.5 * pulse(0, 0.5 * f, 0.5);
    } else if constexpr (Kind == CarrierKind::Noise) {
        return detail::lcgNoise(noiseState);
    } else {
        return 0.0;
    }
}

template <CarrierKind Kind>
Excitation<Kind>::Excitation(int32_t octave, const FxContext& context_)
    : context(context_),
      carrier(Kind, context_.sampleRate, static_cast<uint32_t>(context_.seed), 0.25),
      smoothing(std::exp(-1.0 / (context_.sampleRate * 3.0 / 1000.0))),
      multiplier(std::pow(2.0, octave)),
      noiseState(static_cast<uint32_t>(context_.seed) ^ 0x5eedu),
      position(context_.startSample)
{
}

template <CarrierKind Kind>
void Excitation<Kind>::render(size_t count, double* out)
{
    for (size_t i = 0; i < count; ++i, ++position) {
        noiseLevel = context.noiseAt(position) * (1.0 - smoothing) + noiseLevel * smoothing;
        const double w = detail::lcgNoise(noiseState);
        const double p = context.pitchAt(position);
        out[i] = carrier.template nextOf<Kind>(p * multiplier) * (1.0 - noiseLevel) + w * noiseLevel;
    }
}

} // namespace qo::fx
