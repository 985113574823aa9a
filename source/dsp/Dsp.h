#pragma once
// Stateless signal-processing helpers shared by the voice engines, the
// effects, the drum machine and the take levelling.

#include <vector>

namespace qo::dsp {

/// A second-order section as a plain value: coefficients normalised by a0
/// and the Direct Form I state. Designs return it with the state at zero;
/// a default-constructed one passes its input through unchanged.
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0;
    double y1 = 0.0, y2 = 0.0;

    /// One Direct Form I step in double precision.
    double process(double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Audio EQ Cookbook (R. Bristow-Johnson) designs.
/// Band-pass with a constant 0 dB peak gain at `freq`.
Biquad bandPass(double freq, double q, double sampleRate) noexcept;
Biquad highPass(double freq, double q, double sampleRate) noexcept;
Biquad lowPass(double freq, double q, double sampleRate) noexcept;
/// High shelf with shelf slope 1.
Biquad highShelf(double freq, double gainDb, double sampleRate) noexcept;
Biquad peaking(double freq, double q, double gainDb, double sampleRate) noexcept;

/// Linear prediction result. The prediction error of x is
/// e[n] = sum_{j=0..order} predictor[j] * x[n-j], with predictor[0] = 1.
struct LpcResult {
    std::vector<double> predictor;
    /// reflection[0] = 0; reflection[i] belongs to stage i.
    std::vector<double> reflection;
    /// Prediction error energy left after the last stage.
    double error = 0.0;
};

/// Autocorrelation LPC of `frame` (no window applied here).
LpcResult lpc(const std::vector<double>& frame, int order);

/// Levinson-Durbin recursion on r[0..order]; r must hold at least order + 1
/// values. The zero lag is conditioned and each reflection coefficient kept
/// within +-0.9999, so the error stays positive for any r[0] >= 0.
LpcResult levinson(std::vector<double> r, int order);

/// Windowed-sinc (Blackman, 16 zero crossings each side) sample-rate
/// conversion; the output holds ceil(N * toRate / fromRate) samples. Equal
/// rates or an empty input give a copy; a rate of zero or below gives an
/// empty result, since such a signal has no duration to keep.
std::vector<float> resample(const std::vector<float>& in, int fromRate, int toRate);

/// Exactly max(targetLength, 0) samples of `in`: shortened by a crossfade
/// between its first half and its tail, or lengthened by repeating whole
/// pitch periods from its middle before its own tail.
std::vector<float> fitLength(const std::vector<float>& in, int targetLength, double sampleRate);

namespace detail {
// The steps of fitLength, exposed for tests.
void crossfadeOver(std::vector<float>& dst, int dstPos, const std::vector<float>& src, int srcPos, int count);
void copyWithFade(std::vector<float>& dst, int dstPos, const std::vector<float>& src, int fadeFrom, int from,
                  int count);
std::vector<float> extendByPeriods(const std::vector<float>& in, int targetLength, double sampleRate);
int findPeriod(const std::vector<float>& in, int lo, int hi, double sampleRate);
} // namespace detail

} // namespace qo::dsp
