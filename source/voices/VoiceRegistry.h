#pragma once
// The engines in their fixed order and the union of their voices, answering
// which voice an id names and which engine renders it.

#include "voices/VoiceEngine.h"

#include <memory>
#include <string>
#include <vector>

namespace qo {

class VoiceRegistry {
public:
    /// Copies every engine's voices, engine by engine in list order. Throws
    /// std::invalid_argument for an empty list or a missing engine: the
    /// registry needs a first engine to hand unclaimed ids to.
    explicit VoiceRegistry(std::vector<std::shared_ptr<const VoiceEngine>> engines);

    /// The first voice whose id equals `voiceId` byte for byte, or nullptr.
    /// The pointer lives as long as the registry.
    const Voice* find(const std::string& voiceId) const noexcept;

    /// The first engine whose id and "/" begin `voiceId`; the first engine
    /// when none does. It need not have a voice of that id.
    const VoiceEngine& engineFor(const std::string& voiceId) const;

    /// The process-wide registry, built on first use; every call returns the
    /// same object.
    static std::shared_ptr<const VoiceRegistry> shared();

    // Declared before `voices` so the voices are destroyed first.
    std::vector<std::shared_ptr<const VoiceEngine>> engines;
    std::vector<Voice> voices;
};

/// A new registry holding the standard engine line-up.
std::shared_ptr<const VoiceRegistry> makeVoiceRegistry();

} // namespace qo
