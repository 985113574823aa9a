#pragma once
// How the stereo effects read their input without copying it: the sides as
// `toStereo` gives them and the mid as `toMono` gives it, where a single
// channel stands for both sides and for the mid. Takes run to millions of
// samples, and every copy is a fresh allocation the size of the take.

#include "effects/Effect.h"

namespace qo::fx {

class StereoInput {
public:
    explicit StereoInput(const std::vector<std::vector<float>>& channels)
        : left(channels.empty() ? none() : channels[0]), right(channels.size() < 2 ? left : channels[1]),
          mixed(channels.size() < 2 ? std::vector<float>{} : toMono(channels)), single(channels.size() < 2)
    {
    }

    /// The length of every output channel: the first input channel's.
    size_t size() const noexcept { return left.size(); }
    /// The average of the two sides, or the single channel.
    const std::vector<float>& mid() const noexcept { return single ? left : mixed; }
    /// The right side at `i`, silent past the end of a shorter right channel.
    float rightAt(size_t i) const noexcept { return i < right.size() ? right[i] : 0.0f; }

    const std::vector<float>& left;
    const std::vector<float>& right;

private:
    static const std::vector<float>& none() noexcept
    {
        static const std::vector<float> empty;
        return empty;
    }

    std::vector<float> mixed;
    bool single;
};

/// Two channels, moved in rather than copied through an initialiser list.
inline std::vector<std::vector<float>> twoChannels(std::vector<float>&& left, std::vector<float>&& right)
{
    std::vector<std::vector<float>> out(2);
    out[0] = std::move(left);
    out[1] = std::move(right);
    return out;
}

} // namespace qo::fx
