/*
 * Turns a run of coded frames into output samples, one chip sample at a time: choose the
 * excitation, filter it through the lattice, cut it to 8 bits and spread it over the output. The
 * time cursor counts output samples and runs on across frames, so a chip sample that crosses a
 * frame's end delays the next frame's first one. Audible frames load their parameters at the start
 * and may then ease towards the next frame. The codebook pointer must be set before frames are
 * played.
 */
#include "voices/SpellSynth.h"

#include "dsp/RenderCancel.h"
#include "voices/VoiceEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qo {

namespace {

// Right shifts used on entering slots 1 to 7: each step closes an eighth, a quarter or half of the
// distance still left. From 0 towards 800 the values run 100, 187, 263, 397, 497, 648, 724; the
// next frame then loads its exact value.
constexpr int kInterpolationShifts[7] = {3, 3, 3, 2, 2, 1, 1};
/// Chip samples over which the filter's ringing fades after silence begins.
constexpr std::int32_t kFadeLength = 24;
constexpr int kNoiseStepsPerSample = 20;
// Not below any period, so the next voiced sample starts a new one.
constexpr std::int32_t kPeriodStart = INT32_MAX;
constexpr int kFramesPerCancelCheck = 64;

void resetLattice(SpellSynth& s)
{
    std::fill(std::begin(s.x), std::end(s.x), 0);
    std::fill(std::begin(s.u), std::end(s.u), 0);
    s.lastEnergy = 0;
}

std::int32_t coefficient(const SpellCodebook& book, const SpellFrame& f, int i)
{
    // Noise frames use only the first four stages; a zero coefficient makes the upper six pass
    // their input straight on.
    if (i >= 4 && !f.voiced)
        return 0;
    return book.k[static_cast<std::size_t>(i)][static_cast<std::size_t>(f.kIndex[static_cast<std::size_t>(i)])];
}

/// Sums wrap at 32 bits, as the chip's registers do.
inline std::int32_t wrap32(std::int64_t v) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

} // namespace

void spreadChipSample(std::vector<float>& out, double t, double d, float value)
{
    // For t = 2.75 and d = 1.5, out[2] gets a quarter of the value, out[3] all of it and out[4] a
    // quarter.
    const double end = t + d;
    const auto size = static_cast<std::int64_t>(out.size());
    double tau = t;
    double next = t;
    do {
        const double m = std::floor(tau);
        next = std::min(m + 1.0, end);
        const auto index = static_cast<std::int64_t>(m);
        if (index >= 0 && index < size)
            out[static_cast<std::size_t>(index)] += static_cast<float>((next - tau) * value);
        tau = next;
    } while (next < end);
}

void synthesiseSpellFrames(SpellSynth& synth, std::vector<float>& out, const std::vector<SpellFrame>& frames,
                           std::int32_t sampleCount, double sampleRate)
{
    out.assign(static_cast<std::size_t>(std::max<std::int32_t>(sampleCount, 0)), 0.0f);
    if (frames.empty())
        return;
    const SpellCodebook& book = *synth.codebook;
    const auto& energy = book.energy;
    const auto lastChirp = static_cast<std::int32_t>(book.chirp.size()) - 1;

    double t = frames.front().start;
    std::int32_t fade = 0;
    for (std::size_t j = 0; j < frames.size(); ++j) {
        if (j % kFramesPerCancelCheck == kFramesPerCancelCheck - 1 && renderCancelled())
            return;
        const SpellFrame& f = frames[j];
        const SpellFrame* prev = j > 0 ? &frames[j - 1] : nullptr;
        const SpellFrame* next = j + 1 < frames.size() ? &frames[j + 1] : nullptr;
        const std::int32_t e0 = energy[static_cast<std::size_t>(f.energyIndex)];
        const bool hard = prev == nullptr || energy[static_cast<std::size_t>(prev->energyIndex)] == 0
                          || prev->voiced != f.voiced;

        if (e0 == 0) {
            synth.energy = 0;
        } else {
            synth.energy = e0;
            for (int i = 0; i < 10; ++i)
                synth.k[i] = coefficient(book, f, i);
            // The fade is below full only before the first audible frame or once silence has
            // begun, so a direct change between chirp and noise keeps the ringing.
            if (hard && fade < kFadeLength)
                resetLattice(synth);
            fade = kFadeLength;
            if (hard)
                synth.pitchCount = kPeriodStart;
        }
        const bool interpolate = e0 != 0 && next != nullptr && next->voiced == f.voiced
                                 && energy[static_cast<std::size_t>(next->energyIndex)] != 0;
        if (!f.voiced)
            synth.rate = 8000.0;
        int slots = 0;

        while (t < f.end) {
            if (interpolate) {
                const int s = std::clamp(static_cast<int>((t - f.start) / (f.end - f.start) * 8.0), 0, 7);
                // A long chip sample may jump over a slot; the loop still applies each shift in
                // order.
                while (slots < s) {
                    const int shift = kInterpolationShifts[slots];
                    ++slots;
                    // The shift rounds down: from 100 towards 50 the first step is -7, not -6.
                    synth.energy += (energy[static_cast<std::size_t>(next->energyIndex)] - synth.energy) >> shift;
                    for (int i = 0; i < 10; ++i)
                        synth.k[i] += (coefficient(book, *next, i) - synth.k[i]) >> shift;
                }
            }

            std::int32_t excitation = 0;
            if (f.voiced) {
                // A new pitch takes hold only here, so a period under way finishes at its old
                // length and rate.
                if (synth.pitchCount >= synth.period) {
                    synth.pitchCount = 0;
                    // chipPeriod plays an unusable pitch at the lowest note, so
                    // the chip rate stays positive and the run moves on.
                    synth.period = chipPeriod(f.f0);
                    synth.rate = synth.period * playablePitch(f.f0);
                }
                excitation = book.chirp[static_cast<std::size_t>(std::min(synth.pitchCount, lastChirp))];
            } else {
                std::uint32_t bit = 0;
                for (int i = 0; i < kNoiseStepsPerSample; ++i)
                    bit = stepNoise(synth.noise);
                excitation = bit != 0 ? -64 : 64;
            }
            // Adding one to the marker would overflow.
            if (synth.pitchCount != kPeriodStart)
                ++synth.pitchCount;

            auto& u = synth.u;
            auto& x = synth.x;
            // Energy 64 with excitation 64 gives 64 * 4096 >> 9 = 512.
            u[10] = wrap32((static_cast<std::int64_t>(signExtend(synth.lastEnergy, 10))
                            * (static_cast<std::int64_t>(signExtend(excitation, 9)) * 64)) >> 9);
            for (int i = 9; i >= 0; --i)
                u[i] = wrap32(static_cast<std::int64_t>(u[i + 1])
                              - ((static_cast<std::int64_t>(signExtend(synth.k[i], 10)) * signExtend(x[i], 15)) >> 9));
            // Runs downwards so that x[i] still holds the previous sample's value when x[i + 1] is
            // made from it.
            for (int i = 8; i >= 0; --i)
                x[i + 1] = wrap32(static_cast<std::int64_t>(x[i])
                                  + ((static_cast<std::int64_t>(signExtend(u[i], 15)) * signExtend(synth.k[i], 10)) >> 9));
            x[0] = u[0];
            synth.lastEnergy = synth.energy;

            std::int32_t y = u[0];
            if (e0 == 0 && fade > 0) {
                // The first silent sample is scaled by 23/24 and the 24th by 0, when the filter
                // memory is cleared too.
                --fade;
                if (fade == 0)
                    resetLattice(synth);
            }
            if (fade < kFadeLength)
                y = static_cast<std::int32_t>(static_cast<std::int64_t>(y) * fade / kFadeLength);

            const double d = sampleRate / synth.rate;
            spreadChipSample(out, t, d, spellOutputValue(y));
            t += d;
        }
    }
}

} // namespace qo
