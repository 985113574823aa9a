/*
 * Turns timed phones into two functions that can be asked about samples in any order: one answers
 * with a noise level, the other with a pitch. Each function owns its list through a shared
 * pointer, so it outlives the phones it was built from. Neither builder sorts, and the binary
 * searches rely on rising starts.
 */
#include "render/take/NoiseTrack.h"

#include "voices/Excitation.h"

#include <algorithm>
#include <memory>

namespace qo::renderer {

std::function<double(std::int64_t)> noiseTrack(const std::vector<TimedPhone>& phones, double sampleRate)
{
    std::vector<excitation::Part> parts;
    for (const TimedPhone& phone : phones) {
        const auto own = excitation::noiseParts(phone.ph, static_cast<double>(phone.start),
                                                static_cast<double>(phone.end), sampleRate);
        parts.insert(parts.end(), own.begin(), own.end());
    }
    auto shared = std::make_shared<const std::vector<excitation::Part>>(std::move(parts));
    return [parts = std::move(shared)](std::int64_t t) {
        const double at = static_cast<double>(t);
        // Finds the first part that starts after `at`; the one before it answers. With starts 0,
        // 100 and 200, t = 100 finds 200 and steps back to 100.
        const auto after = std::upper_bound(parts->begin(), parts->end(), at,
                                            [](double x, const excitation::Part& p) { return x < p.start; });
        return after == parts->begin() ? 0.0 : std::prev(after)->level;
    };
}

std::function<double(std::int64_t)> pitchLookup(std::vector<TimedPhone> phones)
{
    auto shared = std::make_shared<const std::vector<TimedPhone>>(std::move(phones));
    return [phones = std::move(shared)](std::int64_t t) {
        if (phones->empty())
            return 0.0;
        const auto after = std::upper_bound(phones->begin(), phones->end(), t,
                                            [](std::int64_t x, const TimedPhone& p) { return x < p.start; });
        return after == phones->begin() ? phones->front().f0 : std::prev(after)->f0;
    };
}

} // namespace qo::renderer
