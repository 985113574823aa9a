#pragma once
// Take levelling: after the voice engine has spoken a take and before any
// effect runs, the take is shaped along its timed phones. A 90 Hz low cut
// everywhere with a +6 dB presence shelf crossfaded in where the voice is
// voiced; the quieter voiced moments of the sung stretches raised towards the
// loudest by half their distance in dB (at most 6 dB); then sibilants and
// other fricatives that stand out against their own vowel lowered above
// 2.5 kHz. All in place, at the render's sample rate.
//
// Positions: index 0 of the take lies at `takeStart` on the line's axis.

#include "voices/TimedPhone.h"
#include "voices/Excitation.h"

#include <cstdint>
#include <vector>

namespace qo::renderer {

/// The excitation parts of every phone in list order, as take indices.
std::vector<excitation::Part> excitationParts(const std::vector<TimedPhone>& phones, std::int64_t takeStart,
                                              double sampleRate);

/// A 5 ms mean-square loudness centred on the current sample (it reads half
/// a window ahead), smoothed with a 1 ms rise and a 15 ms fall. Holds a
/// reference to the take, which must outlive it; samples ahead of the
/// current one may be read after earlier ones were changed.
class LoudnessFollower {
public:
    LoudnessFollower(const std::vector<float>& take, double sampleRate);

    /// Advances to the next take index (0 on the first call) and returns the
    /// envelope there.
    double step();

private:
    void feed(double square);

    const std::vector<float>& take;
    std::int64_t size = 1;   ///< window length N
    std::vector<double> ring;
    std::size_t ringPos = 0;
    double sum = 0.0;
    double rise = 0.0;
    double fall = 0.0;
    double env = 0.0;
    std::int64_t next = 0;   ///< take index the next step is for
};

void levelTake(std::vector<float>& take, std::int64_t takeStart, const std::vector<TimedPhone>& phones,
               double sampleRate);

/// Lowers, above 2.5 kHz, each fricative whose band there peaks more than
/// -6 dB (sibilants and affricates) or -10 dB (DH F TH V) against the full
/// band of its syllable's vowel; by the excess, at most 12 dB, with 5 ms
/// ramps outside both ends.
void tameFricatives(std::vector<float>& take, std::int64_t takeStart, const std::vector<TimedPhone>& phones,
                    double sampleRate);

/// The loudest 10 ms RMS (the whole stretch when shorter) in [from, to) of
/// the take, of the band above `cutoff` (the full band when cutoff <= 0).
double peakBandRms(const std::vector<float>& take, std::int64_t from, std::int64_t to, double sampleRate,
                   double cutoff);

} // namespace qo::renderer
