/*
 * Plays each timeline frame as three stepped tones plus one-bit noise, and offers the presets that
 * shape them as voices. MicroEngine::render picks a preset, turns its scaling into a timeline
 * preset and hands renderPhones a factory for the synthesiser. For each frame, synth() sets
 * filters and target levels, ramps the levels sample by sample, and mixes and quantises tone and
 * noise. Pitch, step position, levels and filter memories persist between frames, so one instance
 * serves one take in order.
 */
#include "voices/MicroEngine.h"

#include "voices/RetroParts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qo::retro {

namespace {

// Step lengths count samples at this internal rate; the caller's sample rate goes only to
// renderPhones.
constexpr double kRate = kInternalRate;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

/// Linear amplitude of a level in dB; 60 dB is 1, 0 dB or less silent.
double amplitude(double dB) noexcept { return dB > 0.0 ? std::pow(10.0, (dB - 60.0) / 20.0) : 0.0; }

/// |H(jω)| of one two-pole section at its own normalisation, as a tone
/// level at angular frequency w sees it.
double poleGain(double frequency, double bandwidth, double w) noexcept
{
    // The gain is 1 at w = 0 and peaks near the centre: a 500 Hz section 60 Hz wide gives about
    // 8.4 there.
    const double wj = kTwoPi * frequency;
    const double sj = std::numbers::pi * bandwidth;
    const double num = wj * wj + sj * sj;
    return num / std::hypot(num - w * w, 2.0 * sj * w);
}

/// The noise filters are plain resonators whose centre stays 1 % below the
/// Nyquist frequency and whose output carries its peak normalisation.
struct NoiseFilter : Resonator {
    void set(double frequency, double bandwidth) noexcept { Resonator::set(std::min(frequency, 9922.5), bandwidth); }
    double step(double x) noexcept { return Resonator::step(x) * norm; }
};

/// Three tones at the formant frequencies, restarted at every pitch pulse and
/// held in equal steps across the period; one-bit noise shaped only in where
/// it changes sign. Levels and output are quantised to `bits`.
class MicroSynth final : public FrameSynth {
public:
    // Levels run from 0 to 1 in 2^bits - 1 steps and the signed sine in 2^(bits-1) - 1 steps per
    // side: 15 and 7 at 4 bits, 255 and 127 at 8.
    MicroSynth(std::uint32_t seed, std::uint32_t bits, double stepRate)
        : bits(bits), stepRate(stepRate), levelSteps(std::ldexp(1.0, static_cast<int>(bits)) - 1.0),
          sineScale(std::ldexp(1.0, static_cast<int>(bits) - 1) - 1.0), noise(seed)
    {
        for (std::size_t i = 0; i < sineTable.size(); ++i)
            sineTable[i] = std::floor(std::sin(kTwoPi * static_cast<double>(i) / 256.0) * sineScale + 0.5) / sineScale;
    }

    void synth(const Frame& frame, std::vector<float>& out, int offset, int count) override
    {
        setTargets(frame);
        // Filters 0 to 4 shape frication from F2 upwards; 5 to 7 shape aspiration at F1 to F3 with
        // doubled bandwidths.
        filters[0].set(frame.f2, frame.b2);
        filters[1].set(frame.f3, frame.b3);
        filters[2].set(frame.f4, frame.b4);
        filters[3].set(frame.f5, frame.b5);
        filters[4].set(4900.0, 1000.0);
        filters[5].set(frame.f1, 2.0 * frame.b1);
        filters[6].set(frame.f2, 2.0 * frame.b2);
        filters[7].set(frame.f3, 2.0 * frame.b3);
        toneFreq = {frame.f1, frame.f2, frame.f3};
        // Must come before the division by count below.
        if (count < 1)
            return;
        // Equal increments bring each level to its target on the last sample, so levels do not
        // jump at frame borders.
        for (std::size_t k = 0; k < 4; ++k)
            levelStep[k] = (levelTarget[k] - level[k]) / count;

        const bool frication = frame.af > 0.0;
        const bool aspiration = frame.ah > 0.0;
        // The unfiltered path ab sits second; noiseSample() relies on this order.
        const std::array<double, 6> fricationGain = {amplitude(frame.a2), amplitude(frame.ab), amplitude(frame.a3),
                                                     amplitude(frame.a4), amplitude(frame.a5), amplitude(frame.a6)};
        const double half = std::ldexp(1.0, static_cast<int>(bits) - 1);

        for (int i = 0; i < count; ++i) {
            for (std::size_t k = 0; k < 4; ++k)
                level[k] += levelStep[k];

            // A frame without pitch keeps the last one, so a voice can fade out on its own note.
            // Before the first pulse lastF0 is 0 and no tone sounds.
            const double pitch = frame.f0 > 0.0 ? frame.f0 : lastF0;
            double tone = 0.0;
            if (!(pitch > 0.0) || level[0] + level[1] + level[2] <= 1e-9) {
                voicing = false;
            } else {
                if (!voicing) {
                    voicing = true;
                    startPulse(pitch);
                }
                tone = heldTone(pitch);
            }

            const double noise = noiseSample(frication, aspiration, fricationGain);
            double y;
            // Noise joins a voiced sound only in frication frames, at half strength during the
            // first half of each period, so the hiss pulses with the pitch.
            if (voicing && frication)
                y = 0.45 * tone + (stepIndex < stepsPerPeriod / 2 ? 0.5 : 1.0) * noise;
            else if (voicing)
                y = 0.45 * tone;
            else
                y = noise;

            // The quantiser has no zero level: at 4 bits 0.3 becomes 2.5/8 = 0.3125, and 0 would
            // become 0.0625. Exact silence therefore skips it. The upper clamp stays just under 1
            // so that the top code is 7.5/8.
            if (y != 0.0)
                y = (std::floor(half * std::clamp(y, -1.0, 0.999999999)) + 0.5) / half;
            out[static_cast<std::size_t>(offset + i)] = static_cast<float>(0.5 * y);
        }
    }

private:
    // At 4 bits 0.5 becomes 8/15, and anything below 1/30 becomes 0.
    double quantisedLevel(double l) const noexcept { return std::floor(levelSteps * std::clamp(l, 0.0, 1.0) + 0.5) / levelSteps; }

    void setTargets(const Frame& frame)
    {
        const double av = amplitude(frame.av);
        if (av <= 0.0) {
            levelTarget[0] = levelTarget[1] = levelTarget[2] = 0.0;
        } else {
            // Each tone follows the formant filters' response at its own
            // formant, relative to F1, with the dB difference halved.
            const std::array<double, 5> f = {frame.f1, frame.f2, frame.f3, frame.f4, frame.f5};
            const std::array<double, 5> b = {frame.b1, frame.b2, frame.b3, frame.b4, frame.b5};
            std::array<double, 3> g{};
            for (std::size_t k = 0; k < 3; ++k) {
                const double w = kTwoPi * f[k];
                double h = poleGain(frame.fnp, frame.bnp, w) / poleGain(frame.fnz, frame.bnz, w);
                for (std::size_t j = 0; j < 5; ++j)
                    h *= poleGain(f[j], b[j], w);
                // Dividing by the frequency adds a fall of 6 dB per octave. After halving, a tone
                // 12 dB below the first plays 6 dB below it, and the first tone gets exactly av.
                g[k] = 20.0 * std::log10(h / f[k]);
            }
            for (std::size_t k = 0; k < 3; ++k)
                levelTarget[k] = av * std::pow(10.0, (g[k] - g[0]) * 0.5 / 20.0);
        }
        const double fric = amplitude(frame.af)
                            * std::max({amplitude(frame.a2), amplitude(frame.a3), amplitude(frame.a4),
                                        amplitude(frame.a5), amplitude(frame.a6), amplitude(frame.ab)});
        // The square root narrows the range: a strength of 1 gives 0.2, and 0.25 still gives 0.1.
        levelTarget[3] = 0.2 * std::sqrt(std::max(0.5 * amplitude(frame.ah), fric));
    }

    // Fits a whole number of steps into the period by stretching them. At stepRate 7350 and 100
    // Hz, 73.5 rounds to 74 steps, each kRate / 7400 samples long. Pitch is taken up only here, so
    // a change waits for the next pulse.
    void startPeriod(double pitch) noexcept
    {
        lastF0 = microPeriodPitch(pitch);
        stepsPerPeriod = microStepsPerPeriod(stepRate, lastF0);
        stepLength = kRate / (stepsPerPeriod * lastF0);
    }

    // startPeriod() has to run first, because currentStepValue() reads the step count and pitch it
    // sets.
    void startPulse(double pitch) noexcept
    {
        startPeriod(pitch);
        stepPosition = 0.0;
        stepIndex = 0;
        stepValue = currentStepValue();
    }

    /// The average of the held steps over one sample.
    double heldTone(double pitch) noexcept
    {
        // A sample that straddles a border takes its share of both steps: with steps of 2.5
        // samples, the third sample is half the first step and half the second. The 1e-9 margins
        // absorb rounding, so no sliver of a step is left over.
        double remaining = 1.0;
        double acc = 0.0;
        while (remaining > 1e-9) {
            const double s = std::min(stepLength - stepPosition, remaining);
            acc += stepValue * s;
            stepPosition += s;
            remaining -= s;
            if (stepPosition >= stepLength - 1e-9) {
                stepPosition = 0.0;
                if (++stepIndex >= stepsPerPeriod) {
                    stepIndex = 0;
                    startPeriod(pitch);
                }
                stepValue = currentStepValue();
            }
        }
        return acc;
    }

    /// All three tones restart at 0 with every pulse.
    double currentStepValue() const noexcept
    {
        // Seconds since the pulse, constant within a step. At step 0 both sines are 0 and the
        // third tone, a square wave, is at its positive level.
        const double tau = stepIndex / (stepsPerPeriod * lastF0);
        const auto sineAt = [this](double cycles) {
            const auto i = static_cast<long long>((cycles - std::floor(cycles)) * 256.0);
            return sineTable[static_cast<std::size_t>(((i % 256) + 256) % 256)];
        };
        const double third = tau * toneFreq[2];
        return quantisedLevel(level[0]) * sineAt(tau * toneFreq[0]) + quantisedLevel(level[1]) * sineAt(tau * toneFreq[1])
               + quantisedLevel(level[2]) * ((third - std::floor(third)) < 0.5 ? 1.0 : -1.0);
    }

    double noiseSample(bool frication, bool aspiration, const std::array<double, 6>& g) noexcept
    {
        const double n = noise.next();

        double sum = 0.0;
        // The frication filters advance only in frication frames and otherwise keep their memory.
        if (frication) {
            const double r1 = filters[0].step(n);
            const double r2 = filters[1].step(n);
            const double r3 = filters[2].step(n);
            const double r4 = filters[3].step(n);
            const double r5 = filters[4].step(n);
            sum = g[0] * r1 + g[1] * n - g[2] * r2 + g[3] * r3 - g[4] * r4 + g[5] * r5;
        }
        if (aspiration)
            sum += filters[5].step(n) + 0.7 * filters[6].step(n) + 0.5 * filters[7].step(n);
        // Only the direction of change survives as +1 or -1; loudness comes from level[3] alone.
        // lastNoise is stored before the silent return, so the next difference still compares
        // neighbouring samples.
        const double d = sum - lastNoise;
        lastNoise = sum;
        if (level[3] <= 0.0)
            return 0.0;
        return quantisedLevel(level[3]) * (d >= 0.0 ? 1.0 : -1.0);
    }

    std::uint32_t bits;
    double stepRate;
    double levelSteps;
    double sineScale;
    std::array<double, 256> sineTable{};
    bool voicing = false;
    std::int32_t stepsPerPeriod = 0;
    double stepLength = 1.0;
    double stepPosition = 0.0;
    std::int32_t stepIndex = 0;
    double stepValue = 0.0;
    double lastF0 = 0.0;
    std::array<double, 3> toneFreq{};
    XorShiftNoise noise;
    std::array<NoiseFilter, 8> filters{};
    double lastNoise = 0.0;
    // Entries 0 to 2 belong to the tones and entry 3 to the noise, here and in the two arrays
    // below.
    std::array<double, 4> level{};
    std::array<double, 4> levelTarget{};
    std::array<double, 4> levelStep{};
};

} // namespace

double microPeriodPitch(double pitch) noexcept
{
    return std::isfinite(pitch) ? std::max(pitch, kLowestPitchHz) : kLowestPitchHz;
}

std::int32_t microStepsPerPeriod(double stepRate, double pitch) noexcept
{
    // The pitch is bounded from below first, which keeps the quotient finite for the cast. A pitch
    // of 5000 Hz at stepRate 7350 would round to 1 and is raised to 2.
    return std::max(static_cast<std::int32_t>(std::floor(stepRate / microPeriodPitch(pitch) + 0.5)), 2);
}

std::unique_ptr<FrameSynth> newMicroSynth(std::uint32_t seed, std::uint32_t bits, double stepRate)
{
    return std::make_unique<MicroSynth>(seed, bits, stepRate);
}

} // namespace qo::retro

namespace qo {

MicroEngine::MicroEngine()
    : presets(microPresets())
{
    for (const auto& p : presets)
        voiceList.push_back(Voice{"micro/" + p.id, p.name, "8-BIT", p.description, p.homeNote});
}

// An unknown name falls back to the first preset, so the list must not be empty. The reference
// points into this engine and lives as long as it does.
const MicroPreset& MicroEngine::presetFor(const std::string& voiceId) const
{
    const std::string own = retro::ownVoiceId(voiceId);
    for (const auto& p : presets)
        if (p.id == own)
            return p;
    return presets.front();
}

// Dividing by formantScale cancels the timeline's own factor: with f1Scale 1.1 and formantScale
// 0.9, 1.222 * 0.9 gives 1.1 again. formantScale must not be 0.
retro::VoicePreset MicroEngine::timelinePreset(const MicroPreset& preset)
{
    retro::VoicePreset v;
    v.id = preset.id;
    v.homeNote = preset.homeNote;
    v.formantScale = preset.formantScale;
    // The timeline scales F1 by formantScale times f1Scale.
    v.f1Scale = preset.f1Scale / preset.formantScale;
    return v;
}

Rendered MicroEngine::render(const std::vector<TimedPhone>& phones, const std::string& voiceId, double sampleRate,
                             int seed) const
{
    const MicroPreset& preset = presetFor(voiceId);
    const retro::VoicePreset shape = timelinePreset(preset);
    // Captures seed and preset by reference, so the factory must not be used after this call
    // returns. The rate it is passed is ignored, since the synthesiser works at kRate.
    const retro::SynthFactory factory = [&seed, &preset](double) {
        return retro::newMicroSynth(static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(preset.bits),
                                    preset.stepRate);
    };
    return retro::renderPhones(phones, shape, sampleRate, factory);
}

} // namespace qo
