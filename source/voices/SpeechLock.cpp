/*
 * Defines the shared lock and a sample conversion that takes no lock itself and gives an empty
 * vector for a null pointer.
 */
#include "voices/SpeechLock.h"

namespace qo {

std::mutex speechMutex;

std::vector<float> pcm16ToFloat(const std::int16_t* samples, int count)
{
    std::vector<float> out;
    if (samples == nullptr || count <= 0)
        return out;
    out.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<float>(samples[i]) * (1.0f / 32768.0f);
    return out;
}

} // namespace qo
