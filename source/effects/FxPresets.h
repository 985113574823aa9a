#pragma once
// The built-in preset lists of the three effect stages (character, motion,
// space) and the master chain that levels the voice before a character.

#include "effects/Effect.h"

#include <memory>
#include <string>
#include <vector>

namespace qo {

/// One row of a preset list. At most one of `effect` and `stereo` is set; a
/// row with neither passes the take through unchanged.
struct FxPreset {
    FxPreset(const char* id, const char* name, const char* description, std::shared_ptr<const Effect> effect);
    FxPreset(const char* id, const char* name, const char* description, std::shared_ptr<const Effect> effect,
             std::shared_ptr<const StereoEffect> stereo);

    /// The value stored in the song; compared exactly.
    std::string id;
    /// Upper-case display name.
    std::string name;
    /// One line describing the sound.
    std::string description;
    std::shared_ptr<const Effect> effect;
    std::shared_ptr<const StereoEffect> stereo;
};

/// The voice-character list, "dry" first. Built on first use.
const std::vector<FxPreset>& effectPresets();
/// The motion list, "none" first. Built on first use.
const std::vector<FxPreset>& motionPresets();
/// The space list, "none" first. Built on first use.
const std::vector<FxPreset>& spacePresets();

/// Fill an empty vector with the character, motion and space rows in
/// display order.
void makeEffectPresets(std::vector<FxPreset>& presets);
void makeMotionPresets(std::vector<FxPreset>& presets);
void makeSpacePresets(std::vector<FxPreset>& presets);

/// The first row whose id equals `id` exactly, else the list's first row.
/// `presets` must not be empty.
const FxPreset& findPreset(const std::vector<FxPreset>& presets, const std::string& id);
const FxPreset& findEffectPreset(const std::string& id);
const FxPreset& findMotionPreset(const std::string& id);
const FxPreset& findSpacePreset(const std::string& id);

/// Runs one row on a take: a stereo row on all channels at once, a mono row
/// on each channel separately, a pass-through row as a copy.
std::vector<std::vector<float>> applyPreset(const FxPreset& preset, const std::vector<std::vector<float>>& channels,
                                            const FxContext& context);

/// A chain that brings the voice to a steady level (level −20 dB, 70 Hz low
/// cut, a fast and a slow compressor, level −18 dB) before `effects`.
std::shared_ptr<const Effect> masterChain(std::vector<std::shared_ptr<const Effect>> effects);

} // namespace qo
