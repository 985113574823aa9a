/*
 * Preset lists are built once, on first request, and then shared by reference, so a row returned
 * by a lookup stays valid until the program's statics are destroyed. A render typically finds its
 * row by id and hands it to `applyPreset`, which picks the stereo, mono or pass-through route.
 * `masterChain` assembles the levelling stages that go ahead of a character's own effects.
 */
#include "effects/FxPresets.h"

#include "effects/Dynamics.h"
#include "effects/FilterEffects.h"

namespace qo {

FxPreset::FxPreset(const char* id_, const char* name_, const char* description_,
                   std::shared_ptr<const Effect> effect_)
    : FxPreset(id_, name_, description_, std::move(effect_), nullptr)
{
}

FxPreset::FxPreset(const char* id_, const char* name_, const char* description_,
                   std::shared_ptr<const Effect> effect_, std::shared_ptr<const StereoEffect> stereo_)
    : id(id_), name(name_), description(description_), effect(std::move(effect_)), stereo(std::move(stereo_))
{
}

std::shared_ptr<const Effect> masterChain(std::vector<std::shared_ptr<const Effect>> effects)
{
    // Order matters here: the low cut comes before both compressors, so content it removes cannot
    // drive their gain.
    std::vector<std::shared_ptr<const Effect>> stages{
        std::make_shared<fx::Level>(-20.0),
        std::make_shared<fx::Eq>(70.0, 0.0),
        std::make_shared<fx::Compressor>(-16.0, 4.0, 1.0, 60.0),
        std::make_shared<fx::Compressor>(-20.0, 3.0, 10.0, 400.0),
        std::make_shared<fx::Level>(-18.0),
    };
    // `effects` is this function's own copy, so its pointers can be moved out without changing the
    // caller's vector.
    stages.insert(stages.end(), std::make_move_iterator(effects.begin()), std::make_move_iterator(effects.end()));
    return std::make_shared<fx::Chain>(std::move(stages));
}

namespace {

/// One list, filled by its maker.
std::vector<FxPreset> built(void (*make)(std::vector<FxPreset>&))
{
    // Returning the filled list lets a static be initialised in a single expression.
    std::vector<FxPreset> rows;
    make(rows);
    return rows;
}

} // namespace

const std::vector<FxPreset>& effectPresets()
{
    // The language runs a local static's initialiser once even if several threads arrive together,
    // so no lock is needed.
    static const std::vector<FxPreset> presets = built(makeEffectPresets);
    return presets;
}

const std::vector<FxPreset>& motionPresets()
{
    static const std::vector<FxPreset> presets = built(makeMotionPresets);
    return presets;
}

const std::vector<FxPreset>& spacePresets()
{
    static const std::vector<FxPreset> presets = built(makeSpacePresets);
    return presets;
}

const FxPreset& findPreset(const std::vector<FxPreset>& presets, const std::string& id)
{
    // Rows are scanned in display order, so the first of two equal ids wins.
    for (const auto& preset : presets)
        if (preset.id == id)
            return preset;
    // An id from an older or hand-edited song falls back to the pass-through
    // first row rather than failing the render.
    return presets.front();
}

const FxPreset& findEffectPreset(const std::string& id) { return findPreset(effectPresets(), id); }
const FxPreset& findMotionPreset(const std::string& id) { return findPreset(motionPresets(), id); }
const FxPreset& findSpacePreset(const std::string& id) { return findPreset(spacePresets(), id); }

std::vector<std::vector<float>> applyPreset(const FxPreset& preset, const std::vector<std::vector<float>>& channels,
                                            const FxContext& context)
{
    // The stereo effect is tested first and would win if a row had both.
    if (preset.stereo)
        return preset.stereo->process(channels, context);
    if (!preset.effect)
        return channels;
    std::vector<std::vector<float>> out;
    out.reserve(channels.size());
    // One effect object can serve every channel because `process` keeps no state between calls.
    for (const auto& channel : channels)
        out.push_back(preset.effect->process(channel, context));
    return out;
}

} // namespace qo
