#include "effects/Dynamics.h"

#include "dsp/Meter.h"
#include "dsp/RenderCancel.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace qo::fx {

Level::Level(double targetDb_) : targetDb(targetDb_) {}

std::vector<float> Level::process(const std::vector<float>& in, const FxContext& context) const
{
    const int64_t blockLength = static_cast<int64_t>(context.sampleRate) / 50;
    if (blockLength < 1)
        return in;
    const size_t blockCount = in.size() / static_cast<size_t>(blockLength);
    if (blockCount == 0)
        return in;

    std::vector<double> meanSquares(blockCount);
    double loudest = 0.0;
    for (size_t b = 0; b < blockCount; ++b) {
        const float* block = in.data() + b * static_cast<size_t>(blockLength);
        double sum = 0.0;
        for (int64_t i = 0; i < blockLength; ++i)
            sum += static_cast<double>(block[i]) * block[i];
        meanSquares[b] = sum / static_cast<double>(blockLength);
        loudest = std::max(loudest, meanSquares[b]);
    }
    if (loudest <= 0.0)
        return in;

    // Pauses and breath more than 40 dB below the loudest block would
    // otherwise pull the measured loudness down and over-raise the voice.
    const double gateLevel = loudest * 0.0001;
    double sum = 0.0;
    int64_t count = 0;
    for (double ms : meanSquares) {
        if (ms > gateLevel) {
            sum += ms;
            ++count;
        }
    }
    const double rms = std::sqrt(sum / static_cast<double>(count));
    const auto gain = static_cast<float>(std::pow(10.0, targetDb / 20.0) / rms);
    // A take of nothing but denormals has an RMS so small that the gain
    // overflows; such a take is as good as silent and passes unchanged.
    if (!std::isfinite(gain))
        return in;

    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = gain * in[i];
    return out;
}

Compressor::Compressor(double thresholdDb_, double ratio_, double attackMs_, double releaseMs_)
    : thresholdDb(thresholdDb_), ratio(ratio_), attackMs(attackMs_), releaseMs(releaseMs_)
{
}

std::vector<float> Compressor::process(const std::vector<float>& in, const FxContext& context) const
{
    const double attack = std::exp(-1.0 / (context.sampleRate * attackMs / 1000.0));
    const double release = std::exp(-1.0 / (context.sampleRate * releaseMs / 1000.0));
    // The gain in dB is -(1 - 1/ratio) * (10 log10(power) - threshold); as a
    // factor that is power^(-slope / 2) * 10^(slope * threshold / 20), one
    // pow per sample instead of a log and a pow.
    const double slope = 1.0 - 1.0 / ratio;
    const double thresholdPower = std::pow(10.0, thresholdDb / 10.0);
    const double exponent = -0.5 * slope;
    const double gainAtThreshold = std::pow(10.0, slope * thresholdDb / 20.0);

    std::vector<float> out(in.size());
    double envelope = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        if (renderCancelledAt(i))
            return out;
        const double x = in[i];
        const double power = x * x;
        const double k = power > envelope ? attack : release;
        envelope = (1.0 - k) * power + k * envelope;
        const double level = envelope + 1e-12;
        // Below the threshold the gain is exactly 1, so quiet passages are
        // returned bit for bit.
        out[i] = level > thresholdPower ? static_cast<float>(x * std::pow(level, exponent) * gainAtThreshold) : in[i];
    }
    return out;
}

Drive::Drive(double gain_) : gain(gain_) {}

std::vector<float> Drive::process(const std::vector<float>& in, const FxContext&) const
{
    const double norm = 1.0 / std::tanh(gain);
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = static_cast<float>(std::tanh(gain * in[i]) * norm);
    return out;
}

Crusher::Crusher(int32_t rateHz_, int32_t bits_) : rateHz(rateHz_), bits(bits_) {}

std::vector<float> Crusher::process(const std::vector<float>& in, const FxContext& context) const
{
    double peak = 0.0;
    for (float x : in)
        peak = std::max(peak, static_cast<double>(std::abs(x)));
    if (in.empty() || peak == 0.0)
        return in;

    const double step = context.sampleRate / static_cast<double>(rateHz);
    const double scale = std::ldexp(1.0, bits - 1) / peak;
    double next = 0.0;
    double held = 0.0;
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (static_cast<double>(i) >= next) {
            held = in[i];
            next += step;
        }
        out[i] = static_cast<float>(std::floor(held * scale + 0.5) / scale);
    }
    return out;
}

Gate::Gate(const char* pattern_) : pattern(pattern_) { assert(!pattern.empty()); }

std::vector<float> Gate::process(const std::vector<float>& in, const FxContext& context) const
{
    const double ramp = 1.0 / (0.003 * context.sampleRate);
    const double samplesPerBar = context.sampleRate * 60.0 * kBeatsPerBar;
    const auto patternLength = static_cast<int64_t>(pattern.size());
    double g = 0.0;
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const auto position = static_cast<double>(context.startSample + static_cast<int64_t>(i));
        // floor, not truncation: the lead-in puts most takes' first samples
        // before sample 0, where truncation would stretch slot 0 over two
        // sixteenths and shift every slot before the bar line by one.
        const auto s = static_cast<int64_t>(std::floor(position * context.bpm / samplesPerBar * 16.0));
        const int64_t slot = (s % 16 + 16) % 16;
        if (pattern[static_cast<size_t>(slot % patternLength)] == 'x')
            g = std::min(g + ramp, 1.0);
        else
            g = std::max(g - ramp, 0.0);
        out[i] = static_cast<float>(in[i] * g);
    }
    return out;
}

} // namespace qo::fx
