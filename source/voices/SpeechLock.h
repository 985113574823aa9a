#pragma once
// The one process-wide lock around every call into the speech libraries
// (Flite and eSpeak NG) and their process-wide state. Held only around
// library calls and the copying of their results, never nested.

#include <mutex>

namespace qo {

extern std::mutex speechMutex;

} // namespace qo
