#include "voices/VoiceRegistry.h"

#include "voices/EspeakEngine.h"
#include "voices/FliteEngine.h"
#include "voices/FormantEngine.h"
#include "voices/MicroEngine.h"
#include "voices/RetroEngine.h"
#include "voices/SpellEngine.h"

#include <stdexcept>

namespace qo {

VoiceRegistry::VoiceRegistry(std::vector<std::shared_ptr<const VoiceEngine>> list)
    : engines(std::move(list))
{
    if (engines.empty())
        throw std::invalid_argument("VoiceRegistry needs at least one engine");
    for (const auto& engine : engines) {
        if (!engine)
            throw std::invalid_argument("VoiceRegistry was given an empty engine pointer");
        const auto& own = engine->voices();
        voices.insert(voices.end(), own.begin(), own.end());
    }
}

const Voice* VoiceRegistry::find(const std::string& voiceId) const noexcept
{
    for (const auto& voice : voices)
        if (voice.id == voiceId)
            return &voice;
    return nullptr;
}

const VoiceEngine& VoiceRegistry::engineFor(const std::string& voiceId) const
{
    for (const auto& engine : engines) {
        const std::string prefix = engine->id() + "/";
        if (voiceId.size() >= prefix.size() && voiceId.compare(0, prefix.size(), prefix) == 0)
            return *engine;
    }
    return *engines.front();
}

std::shared_ptr<const VoiceRegistry> VoiceRegistry::shared()
{
    // Built once under the thread-safe initialisation of function-local
    // statics; a failed build leaves it unbuilt and the next call retries.
    static const std::shared_ptr<const VoiceRegistry> registry = makeVoiceRegistry();
    return registry;
}

std::shared_ptr<const VoiceRegistry> makeVoiceRegistry()
{
    // The line-up's order decides the order of voices in the editor and makes
    // the first engine the one that speaks every unclaimed voice id.
    // No constructor here touches a speech library: Flite and eSpeak NG start
    // on their first render, under the speech lock.
    auto flite = std::make_shared<const FliteEngine>();
    auto formant = std::make_shared<const FormantEngine>();
    auto espeak = std::make_shared<const EspeakEngine>();
    std::vector<std::shared_ptr<const VoiceEngine>> engines;
    engines.push_back(std::move(formant));
    engines.push_back(std::make_shared<const MicroEngine>());
    engines.push_back(std::make_shared<const RetroEngine>());
    // The chip engine re-encodes the Flite voice: the very same engine object.
    auto chip = std::make_shared<const SpellEngine>(flite, "flite/kal");
    engines.push_back(std::move(flite));
    engines.push_back(std::move(chip));
    engines.push_back(std::move(espeak));
    return std::make_shared<const VoiceRegistry>(std::move(engines));
}

} // namespace qo
