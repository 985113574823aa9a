#pragma once
// A small cascade formant synthesiser: a glottal source with aspiration, an
// optional nasal pole-zero pair, five cascade resonators (F1-F4 moving, a
// fixed fifth), a parallel two-resonator frication branch with some flat
// noise, and a DC blocker. It glides between parameter frames in blocks of 16
// samples, recomputing its filters once per block.

#include "phones/Phones.h"

#include <cstdint>
#include <vector>

namespace qo {

/// Shape of the glottal source.
enum class FormantSource : std::int32_t { Glottal = 0, Saw = 1, Pulse = 2 };

/// The synthesiser's parameters; the defaults are the start frame.
struct FormantFrame {
    double f0 = 120.0;        // Hz
    double voicing = 0.0;     // glottal source level
    double aspiration = 0.0;  // noise added to the source before the filters
    double frication = 0.0;   // noise into the frication branch
    double f1 = 500.0, f2 = 1500.0, f3 = 2500.0, f4 = 3300.0;
    double b1 = 60.0, b2 = 90.0, b3 = 150.0, b4 = 250.0;
    double nasal = 0.0;       // 0..1 share of the nasal branch; 0 bypasses it
    double fricFreq = 5000.0;
    double fricBandwidth = 1500.0; // the second frication resonator has 1.5 times this
    double fricFreq2 = 7500.0;
    double fricMix = 0.0;     // share of the second frication resonator
    double fricFlat = 0.0;    // share of unfiltered noise in the frication branch
};

enum class FormantKind : std::int32_t {
    Vowel = 0, Diphthong = 1, Approximant = 2, Nasal = 3, Fricative = 4, Aspirate = 5, Stop = 6, Affricate = 7
};

/// How one phone sounds: its class, formants, source levels and frication filter.
struct FormantTarget {
    FormantKind kind = FormantKind::Vowel;
    double f1 = 500.0, f2 = 1500.0, f3 = 2500.0;
    double voicing = 1.0;
    double aspiration = 0.0;
    double frication = 0.0;
    double fricFreq = 5000.0, fricBandwidth = 1500.0, fricFreq2 = 7500.0, fricMix = 0.0, fricFlat = 0.0;
    /// F1, F2 and F3 a diphthong moves to.
    double offglide[3] = {0.0, 0.0, 0.0};
    bool hasOffglide = false;
    /// A stop released with aspiration into a following vowel, liquid or glide.
    bool aspiratedRelease = false;
    double b1 = 60.0;
};

/// The target row of a phone; serves every code of `Ph`.
const FormantTarget& formantTarget(Ph phone) noexcept;

class FormantSynth {
public:
    FormantSynth(double sampleRate, FormantSource source, int seed) noexcept;

    /// Writes `count` samples to out[offset...], gliding from `from` to `to`.
    /// `out` must already hold offset + count samples.
    void renderFrame(const FormantFrame& from, const FormantFrame& to, std::vector<float>& out, int offset,
                     int count) noexcept;

    /// The frame the last block was rendered with (the start frame at first).
    const FormantFrame& currentFrame() const noexcept { return current; }

private:
    /// Two-pole resonator y = a x + b y1 + c y2, unity gain at DC.
    struct Resonator {
        double a = 0.0, b = 0.0, c = 0.0;
        double y1 = 0.0, y2 = 0.0;
        void set(double freq, double bandwidth, double sampleRate) noexcept;
        double tick(double x) noexcept
        {
            const double y = a * x + b * y1 + c * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    /// The inverse of a resonator: zeros where the resonator has poles.
    struct Antiresonator {
        double a = 0.0, b = 0.0, c = 0.0; // already inverted: 1/a, -b/a, -c/a
        double x1 = 0.0, x2 = 0.0;
        void set(double freq, double bandwidth, double sampleRate) noexcept;
        double tick(double x) noexcept
        {
            const double y = a * x + b * x1 + c * x2;
            x2 = x1;
            x1 = x;
            return y;
        }
    };

    void updateCoefficients(const FormantFrame& frame) noexcept;
    double nextSample(const FormantFrame& frame) noexcept;

    double sampleRate;
    FormantSource source;
    Resonator cascade[5];
    Resonator nasalPole;
    Resonator frication1, frication2;
    Antiresonator nasalZero;
    std::uint32_t noiseState;
    double phase = 0.0;
    double dcIn = 0.0, dcOut = 0.0;
    double lastNoise = 0.0;
    FormantFrame current;
};

} // namespace qo
