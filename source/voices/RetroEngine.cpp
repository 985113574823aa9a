/*
 * Renders phones with a formant synthesiser and offers its presets as voices. RetroEngine::render
 * picks a preset, binds it and the seed into a factory and passes both to renderPhones, which
 * creates one synthesiser and feeds it a frame per block. KlattSynth turns each frame into filter
 * coefficients and target gains, then computes the samples. Filter states, glottal phase, noise
 * and gains carry over from call to call, so blocks must arrive in order and an instance belongs
 * to one render.
 */
#include "voices/RetroEngine.h"

#include "voices/RetroParts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qo::retro {

namespace {

constexpr double kRate = kInternalRate;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

/// Aspiration and frication sit below the voicing at equal dB, as in the
/// classic cascade/parallel designs. Computed once when the program loads.
const std::array<double, 9> ampScale = {1.0, std::pow(10.0, -0.8), std::pow(10.0, -0.7), 1.0, 1.0, 1.0, 1.0,
                                        1.0, 1.0};

/// The exact inverse of a resonator: equal pole and zero cancel.
struct AntiResonator {
    double gain = 1.0, a1 = 0.0, a2 = 0.0, x1 = 0.0, x2 = 0.0;

    void set(double frequency, double bandwidth) noexcept
    {
        // The resonator computes y = g * x + b * y1 + c * y2. Solving that for x gives the three
        // coefficients below, which is why this filter remembers past inputs instead of past
        // outputs.
        const double r = std::exp(-std::numbers::pi * bandwidth / kRate);
        const double b = 2.0 * r * std::cos(kTwoPi * frequency / kRate);
        const double c = -r * r;
        const double g = 1.0 - b - c;
        gain = 1.0 / g;
        a1 = -b / g;
        a2 = -c / g;
    }

    double step(double x) noexcept
    {
        const double y = gain * x + a1 * x1 + a2 * x2;
        x2 = x1;
        x1 = x;
        return y;
    }
};

/// Cascade/parallel formant synthesiser after Klatt at 22050 Hz: a polynomial
/// glottal pulse and one noise source feed a nasal pole-zero pair and five
/// cascade formants (voicing, aspiration) and five parallel formants with a
/// bypass (frication); the output is the first difference of their sum, the
/// radiation at the lips.
class KlattSynth final : public FrameSynth {
public:
    KlattSynth(double flutter, double vibratoRate, double vibratoDepth, double startSeconds, std::uint32_t seed)
        : flutter(flutter), vibratoRate(vibratoRate), vibratoDepth(vibratoDepth), startSeconds(startSeconds),
          noise(seed)
    {
    }

    // Filters switch to the new frame at once, while gains glide to it over the block. The frame
    // has to be complete: a NaN frequency would enter the filter states and stay there for the
    // rest of the render.
    void synth(const Frame& frame, std::vector<float>& out, int offset, int count) override
    {
        nasalPole.set(frame.fnp, frame.bnp);
        nasalZero.set(frame.fnz, frame.bnz);
        cascade[0].set(frame.f5, frame.b5);
        cascade[1].set(frame.f4, frame.b4);
        cascade[2].set(frame.f3, frame.b3);
        cascade[3].set(frame.f2, frame.b2);
        cascade[4].set(frame.f1, frame.b1);
        parallel[0].set(frame.f2, frame.b2);
        parallel[1].set(frame.f3, frame.b3);
        parallel[2].set(frame.f4, frame.b4);
        parallel[3].set(frame.f5, frame.b5);
        parallel[4].set(4900.0, 1000.0);
        // A cut-off at or above half the rate gives coefficient 1, which passes the pulse through
        // unchanged. At 700 Hz the coefficient is about 0.18.
        voiceLowpassCoef = frame.voiceLowpass >= kRate / 2.0 ? 1.0 : 1.0 - std::exp(-kTwoPi * frame.voiceLowpass / kRate);

        // The order must match KlattAmp and the index constants below, since the position alone
        // selects the scale and the gain.
        const std::array<double, 9> dB = {frame.av, frame.ah, frame.af, frame.a2, frame.a3,
                                          frame.a4, frame.a5, frame.a6, frame.ab};
        for (std::size_t k = 0; k < 9; ++k)
            targetGains[k] = klattGain(static_cast<KlattAmp>(k), dB[k]);
        // An empty block takes over the gains without a ramp and writes no samples; it also must
        // not reach the division by count.
        if (count < 1) {
            gains = targetGains;
            return;
        }
        // The ramp is linear in gain, not in dB, so it can start from or end at exact silence.
        for (std::size_t k = 0; k < 9; ++k)
            gainSteps[k] = (targetGains[k] - gains[k]) / count;

        const double f0 = frame.f0;
        // Judged by the target gain, so a block that fades voicing out already has unmodulated
        // noise.
        const bool modulate = f0 > 0.0 && targetGains[AV] > 0.0;
        const double oqNext = std::clamp(frame.oq, 0.15, 0.9);
        const bool wobble = flutter > 0.0 || vibratoRate > 0.0;

        for (int i = 0; i < count; ++i) {
            for (std::size_t k = 0; k < 9; ++k)
                gains[k] += gainSteps[k];

            double p = 0.0;
            if (!(f0 <= 0.0)) {
                p = f0;
                if (wobble) {
                    // Time counts from the song position passed at construction, not from the
                    // start of the render, so flutter and vibrato have the same phase at a given
                    // position wherever rendering began.
                    const double t = static_cast<double>(sampleIndex) / kRate + startSeconds;
                    double m = 1.0;
                    // The three sines sum to at most 3, so flutter is the largest deviation in
                    // percent: a value of 2 keeps the pitch within 2 %.
                    if (flutter > 0.0)
                        m = 1.0 + (std::sin(kTwoPi * 7.1 * t) + std::sin(kTwoPi * 12.7 * t) + std::sin(kTwoPi * 4.7 * t))
                                      * flutter * 0.01 / 3.0;
                    // Depth is in cents. A depth of 50 raises the pitch at the peak by 2^(50 /
                    // 1200), about 2.9 %.
                    if (vibratoRate > 0.0)
                        m *= std::exp2(vibratoDepth / 1200.0 * std::sin(kTwoPi * vibratoRate * t));
                    p = f0 * m;
                }
            }
            if (p > 0.0)
                lastF0 = p;

            // A period that has begun finishes its open phase at the last
            // pitch; voicing stops only in a closed phase.
            double u = 0.0;
            double x = 0.0;
            if (!voicing && p > 0.0) {
                voicing = true;
                phase = 0.0;
                periodOq = oqNext;
            }
            if (voicing) {
                // Position within the open phase: below 1 the glottis is open, from 1 on it is
                // closed until the period ends.
                x = phase / periodOq;
                if (x < 1.0 || p > 0.0) {
                    // Uses lastF0 rather than p, because p is already 0 while the last open phase
                    // runs out.
                    phase += lastF0 / kRate;
                    if (phase >= 1.0) {
                        // Subtracting 1 keeps the fraction, so the pitch is not rounded to whole
                        // samples. The open quotient changes only here or when voicing starts,
                        // which keeps a pulse from changing shape halfway.
                        phase -= 1.0;
                        periodOq = oqNext;
                    }
                    if (x < 1.0) {
                        // The factor 6.75 brings the peak to 1: at x = 2/3 the product is 4/27.
                        u = 6.75 * x * x * (1.0 - x);
                    } else {
                        x = 0.0;
                    }
                } else {
                    voicing = false;
                    x = 0.0;
                }
            }

            // Drawn once per sample even when both noise gains are 0. Aspiration and frication
            // share the value, and the sequence depends only on the seed and the number of
            // samples.
            const double n = noise.next();

            voiceLowpassState += (u - voiceLowpassState) * voiceLowpassCoef;
            const double v = voiceLowpassState;
            // In voiced blocks the noise pulses with the glottis, rising from 0.4 to nearly 1
            // across the open phase and returning to 0.4 in the closed phase.
            const double mod = modulate ? 0.4 + 0.6 * x : 1.0;
            aspirationState += (n - aspirationState) * aspirationCoef;
            const double fr = n * gains[AF] * mod;

            double s = aspirationState * gains[AH] * mod + v * gains[AV];
            s = nasalPole.step(s);
            s = nasalZero.step(s);
            for (auto& r : cascade)
                s = r.step(s);

            const double p2 = parallel[0].step(fr);
            const double p3 = parallel[1].step(fr);
            const double p4 = parallel[2].step(fr);
            const double p5 = parallel[3].step(fr);
            const double p6 = parallel[4].step(fr);
            // Neighbouring formants have opposite signs because their resonators are roughly in
            // antiphase between the two peaks; equal signs would cut a notch there.
            const double sum = p2 * parallel[0].norm * gains[A2] - p3 * parallel[1].norm * gains[A3]
                               + p4 * parallel[2].norm * gains[A4] - p5 * parallel[3].norm * gains[A5]
                               + p6 * parallel[4].norm * gains[A6] + fr * gains[AB] + s;

            // lastSum survives the block boundary, so the difference has no jump at the first
            // sample of the next block.
            out[static_cast<std::size_t>(offset + i)] = static_cast<float>(sum - lastSum);
            lastSum = sum;
            ++sampleIndex;
        }
        // Drops the rounding error that the repeated additions left, so a gain meant to be 0 is
        // exactly 0.
        gains = targetGains;
    }

private:
    static constexpr std::size_t AV = 0, AH = 1, AF = 2, A2 = 3, A3 = 4, A4 = 5, A5 = 6, A6 = 7, AB = 8;

    double flutter;
    double vibratoRate;
    double vibratoDepth;
    double startSeconds;
    double phase = 0.0;
    double periodOq = 0.5;
    double lastF0 = 0.0;
    bool voicing = false;
    XorShiftNoise noise;
    Resonator nasalPole;
    AntiResonator nasalZero;
    std::array<Resonator, 5> cascade{};
    std::array<Resonator, 5> parallel{};
    double voiceLowpassCoef = 1.0;
    double voiceLowpassState = 0.0;
    double aspirationCoef = 1.0 - std::exp(-kTwoPi * 2200.0 / kRate);
    double aspirationState = 0.0;
    double lastSum = 0.0;
    std::array<double, 9> gains{};
    std::array<double, 9> targetGains{};
    std::array<double, 9> gainSteps{};
    std::int64_t sampleIndex = 0;
};

} // namespace

double klattGain(KlattAmp amp, double dB) noexcept
{
    // Written as a negated comparison so that NaN is silent too.
    if (!(dB > 0.0))
        return 0.0;
    // At 54 dB the voicing gain is about 0.5; aspiration at the same level comes out a further 16
    // dB lower and frication 14 dB lower.
    return std::pow(10.0, (dB - 60.0) / 20.0) * ampScale[static_cast<std::size_t>(amp)];
}

std::unique_ptr<FrameSynth> newKlattSynth(double flutter, double vibratoRate, double vibratoDepth,
                                          double startSeconds, std::uint32_t seed)
{
    return std::make_unique<KlattSynth>(flutter, vibratoRate, vibratoDepth, startSeconds, seed);
}

SynthFactory makeKlattSynth(const int& seed, const VoicePreset& preset)
{
    // Each call builds a new synthesiser at rest. A negative seed wraps to its unsigned 32-bit
    // value.
    return [&seed, &preset](double startSeconds) {
        return newKlattSynth(preset.flutter, preset.vibratoRate, preset.vibratoDepth, startSeconds,
                             static_cast<std::uint32_t>(seed));
    };
}

} // namespace qo::retro

namespace qo {

RetroEngine::RetroEngine()
{
    for (const auto& p : retro::retroPresets())
        voiceList.push_back(Voice{"retro/" + p.id, p.name, "ZERORUZAVAD", p.description, p.homeNote});
}

// Only the part after the slash is compared, so the engine prefix is not checked. An unknown name
// falls back to the first preset, which requires the preset list not to be empty.
const retro::VoicePreset& RetroEngine::presetFor(const std::string& voiceId)
{
    const std::string own = retro::ownVoiceId(voiceId);
    const auto& presets = retro::retroPresets();
    for (const auto& p : presets)
        if (p.id == own)
            return p;
    return presets.front();
}

Rendered RetroEngine::render(const std::vector<TimedPhone>& phones, const std::string& voiceId, double sampleRate,
                             int seed) const
{
    const retro::VoicePreset& preset = presetFor(voiceId);
    // The factory refers to the local seed parameter, which works because renderPhones finishes
    // before this function returns.
    const retro::SynthFactory factory = retro::makeKlattSynth(seed, preset);
    return retro::renderPhones(phones, preset, sampleRate, factory);
}

} // namespace qo
