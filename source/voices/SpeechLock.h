#pragma once
// The one process-wide lock around every call into the speech libraries
// (Flite and eSpeak NG) and their process-wide state. Held only around
// library calls and the copying of their results, never nested.
//
// Also the conversion both libraries' 16-bit output needs.

#include <cstdint>
#include <mutex>
#include <vector>

namespace qo {

extern std::mutex speechMutex;

/// `count` 16-bit samples as floats, each sample / 32768: -32768 becomes
/// -1.0 and 32767 becomes 32767/32768. A count of zero or below gives none.
std::vector<float> pcm16ToFloat(const std::int16_t* samples, int count);

} // namespace qo
