#pragma once
// The thin layer over the eSpeak NG library: its one-time start, one
// synthesis with its capture callback, and the process-wide buffers the
// callback fills. Every function here expects speechMutex to be held.

#include <espeak-ng/speak_lib.h>

#include <cstdint>

namespace qo {

/// Longest phoneme trace, terminating NUL included.
inline constexpr int kEspeakTraceCapacity = 16384;
/// The trace stops growing at this length, leaving room for a last line.
inline constexpr int kEspeakTraceStop = 16352;

/// Starts the library (once; later calls give the rate it started with).
/// Gives the sample rate, or the library's error value (0 or below).
int espeakInit(const char* dataPath);

/// One synthesis: the sample count with the samples and the trace in the
/// process-wide buffers (valid until the next synthesis); -1 not started,
/// -2 voice not found, -3 synthesis refused.
int espeakSynth(const char* voiceName, const char* text, int rate, int pitch, int range, std::int16_t** samples,
                const char** trace);

/// Gathers the library's audio and phoneme events; 1 stops the synthesis.
int espeakSynthCallback(short* wav, int numSamples, espeak_EVENT* events);

/// What the callback has gathered since the last reset.
struct EspeakCapture {
    const std::int16_t* samples = nullptr;
    int count = 0;
    const char* trace = nullptr;
    int traceLength = 0;
};

/// Empties the capture buffers before a synthesis.
void espeakResetCapture();
EspeakCapture espeakCapture();

/// Whether the one start has been attempted (takes speechMutex itself).
bool espeakStartAttempted();

} // namespace qo
