#include "voices/EspeakEngine.h"

#include "voices/SpeechLock.h"

namespace qo {

std::mutex speechMutex;

namespace {

// Process-wide eSpeak NG state; read and written only under speechMutex.
struct EspeakState {
    std::string dataPath;
    bool started = false;
};

EspeakState& espeakState()
{
    static EspeakState state;
    return state;
}

} // namespace

void EspeakEngine::setDataPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(speechMutex);
    auto& state = espeakState();
    if (!state.started)
        state.dataPath = path;
}

std::string EspeakEngine::dataPath()
{
    std::lock_guard<std::mutex> lock(speechMutex);
    return espeakState().dataPath;
}

} // namespace qo
