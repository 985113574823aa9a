/*
 * Runs effects in series and supplies the channel and gating helpers around them. Chain passes one
 * buffer through its effects in order, each receiving its predecessor's output and the same
 * context. The helpers convert between channel layouts and fade a processed signal by the loudness
 * of the voice.
 */
#include "effects/Effect.h"

#include "dsp/RenderCancel.h"

#include <algorithm>
#include <cmath>

namespace qo::fx {

Chain::Chain(std::vector<std::shared_ptr<const Effect>> effects_) : effects(std::move(effects_)) {}

std::vector<float> Chain::process(const std::vector<float>& in, const FxContext& context) const
{
    // Starting from a copy means an empty chain returns its input unchanged.
    std::vector<float> out = in;
    for (const auto& effect : effects) {
        // Effects that never ask still stop an abandoned render here.
        if (renderCancelled())
            return out;
        out = effect->process(out, context);
    }
    return out;
}

std::vector<float> toMono(const std::vector<std::vector<float>>& channels)
{
    if (channels.empty())
        return {};
    if (channels.size() < 2)
        return channels[0];
    const auto& left = channels[0];
    const auto& right = channels[1];
    // The left channel sets the length: missing right samples count as silence and surplus ones
    // are dropped.
    std::vector<float> out(left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        const double r = i < right.size() ? static_cast<double>(right[i]) : 0.0;
        out[i] = static_cast<float>((static_cast<double>(left[i]) + r) * 0.5);
    }
    return out;
}

std::vector<std::vector<float>> toStereo(const std::vector<std::vector<float>>& channels)
{
    if (channels.empty())
        return {{}, {}};
    if (channels.size() < 2)
        return {channels[0], channels[0]};
    return channels;
}

std::vector<float> voiceGate(std::vector<float> wet, const std::vector<float>& voice, double sampleRate,
                             double releaseMs)
{
    const double attack = std::exp(-1.0 / (sampleRate * 0.001));
    const double release = std::exp(-1.0 / (sampleRate * releaseMs / 1000.0));

    // The tiny starting peak keeps the threshold above zero, so an all-zero voice never opens the
    // gate.
    double peak = 1e-9;
    for (float v : voice)
        peak = std::max(peak, static_cast<double>(std::abs(v)));
    const double threshold = peak * 0.01;

    // At 48000 Hz this is 192 samples. It keeps the gate open while the waveform swings through
    // zero, where single samples fall below the threshold.
    const auto holdLength = static_cast<int64_t>(sampleRate * 0.004);
    int64_t hold = 0;
    double envelope = 0.0;
    for (size_t i = 0; i < wet.size(); ++i) {
        double target = 0.0;
        // Wet samples beyond the voice's end count as quiet, so a longer tail fades out after the
        // hold.
        if (i < voice.size() && std::abs(static_cast<double>(voice[i])) > threshold) {
            hold = holdLength;
            target = hold >= 1 ? 1.0 : 0.0;
        } else if (hold >= 1) {
            --hold;
            target = hold >= 1 ? 1.0 : 0.0;
        }
        // Opening uses the 1 ms constant and closing the caller's release time; smoothing the
        // target avoids a hard step in gain.
        const double k = target > envelope ? attack : release;
        envelope = (1.0 - k) * target + k * envelope;
        wet[i] = static_cast<float>(wet[i] * envelope);
    }
    return wet;
}

} // namespace qo::fx
