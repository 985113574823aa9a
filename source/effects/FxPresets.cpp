#include "effects/FxPresets.h"

#include "effects/DelayEffects.h"
#include "effects/Dynamics.h"
#include "effects/FilterEffects.h"
#include "effects/MotionEffects.h"
#include "effects/PlateReverbs.h"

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
    std::vector<std::shared_ptr<const Effect>> stages{
        std::make_shared<fx::Level>(-20.0),
        std::make_shared<fx::Eq>(70.0, 0.0),
        std::make_shared<fx::Compressor>(-16.0, 4.0, 1.0, 60.0),
        std::make_shared<fx::Compressor>(-20.0, 3.0, 10.0, 400.0),
        std::make_shared<fx::Level>(-18.0),
    };
    stages.insert(stages.end(), std::make_move_iterator(effects.begin()), std::make_move_iterator(effects.end()));
    return std::make_shared<fx::Chain>(std::move(stages));
}

namespace {

std::vector<FxPreset> makeMotionPresets()
{
    // In the order of the editor's selector; the stereo rows turn the take
    // into two channels, which the space stage then keeps.
    std::vector<FxPreset> presets;
    presets.emplace_back("none", "NONE", "No movement", nullptr);
    presets.emplace_back("ensemble", "ENSEMBLE", "Three slowly drifting copies, as the choir ensembles of 1979", std::make_shared<fx::Ensemble>(0.5));
    presets.emplace_back("sweep", "FILTER SWEEP", "A resonant filter that opens and closes every two bars", std::make_shared<fx::FilterSweep>(2.0, 350, 6000, 3.5));
    presets.emplace_back("sweepfast", "FILTER WAH", "The filter sweep once a bar, narrower", std::make_shared<fx::FilterSweep>(1.0, 500, 4000, 5.0));
    presets.emplace_back("repeat", "BEAT REPEAT", "The last beat of every two bars stutters in 16ths", std::make_shared<fx::BeatRepeat>(2, 4));
    presets.emplace_back("repeat8", "BEAT REPEAT 8", "A roll over the last half bar of every four bars", std::make_shared<fx::BeatRepeat>(4, 8));
    presets.emplace_back("tapestop", "TAPE STOP", "The last word of every line slows to a standstill", std::make_shared<fx::TapeStop>());
    presets.emplace_back("widechorus", "WIDE CHORUS", "Two drifting copies, one left and one right. Stereo", nullptr, std::make_shared<fx::WideChorus>(0.5));
    presets.emplace_back("autopan", "AUTO PAN", "The voice moves from side to side once a bar. Stereo", nullptr, std::make_shared<fx::AutoPan>(4.0, 0.8));
    presets.emplace_back("autopan2", "AUTO PAN 1/2", "From side to side every two beats. Stereo", nullptr, std::make_shared<fx::AutoPan>(2.0, 0.8));
    return presets;
}

std::vector<FxPreset> makeSpacePresets()
{
    // In the order of the editor's selector. The take arrives padded with
    // silence before and after the voice, room for the swells and tails.
    std::vector<FxPreset> presets;
    presets.emplace_back("none", "NONE", "No delay, no reverb", nullptr);
    presets.emplace_back("delay316", "DELAY 3/16", "Echoes a dotted 8th apart, the classic electro bounce", std::make_shared<fx::BeatDelay>(0.75, 0.4, 0.35, 4500, false, false));
    presets.emplace_back("delay14", "DELAY 1/4", "Echoes on every beat", std::make_shared<fx::BeatDelay>(1.0, 0.35, 0.35, 4500, false, false));
    presets.emplace_back("delay18", "DELAY 1/8", "Quick echoes on the 8ths, tucked behind the voice", std::make_shared<fx::BeatDelay>(0.5, 0.3, 0.28, 4500, false, false));
    presets.emplace_back("dub", "DUB DELAY", "Long, dark repeats on the beat that slowly fall apart", std::make_shared<fx::BeatDelay>(1.0, 0.62, 0.35, 2200, true, false));
    presets.emplace_back("throw", "ECHO THROW", "Only the last word of every line echoes, as in rap records", std::make_shared<fx::BeatDelay>(0.75, 0.5, 0.5, 4500, false, true));
    presets.emplace_back("plate", "SMALL PLATE", "A short, bright plate", std::make_shared<fx::Plate>(0.5, 0.5, 0.16, 12, 0));
    presets.emplace_back("bigplate", "BIG PLATE", "A long plate for held words", std::make_shared<fx::Plate>(0.86, 0.35, 0.22, 25, 0));
    presets.emplace_back("gated", "GATED PLATE", "A big plate cut off an 8th after the voice, 1980s style", std::make_shared<fx::Plate>(0.88, 0.3, 0.35, 12, 0.5));
    presets.emplace_back("delayplate", "DELAY AND PLATE", "Dotted 8th echoes in a small plate", std::make_shared<fx::Chain>(std::vector<std::shared_ptr<const Effect>>{
            std::make_shared<fx::BeatDelay>(0.75, 0.35, 0.3, 4500, false, false),
            std::make_shared<fx::Plate>(0.55, 0.45, 0.14, 12, 0),
        }));
    presets.emplace_back("reverse", "REVERSE SWELL", "Backwards reverb that grows into every line", std::make_shared<fx::ReverseSwell>(0.9, 0.6));
    presets.emplace_back("pingpong316", "PING-PONG 3/16", "Dotted 8th echoes from left to right. Stereo", nullptr, std::make_shared<fx::PingPong>(0.75, 0.45, 0.45, 4200, 300));
    presets.emplace_back("pingpong18", "PING-PONG 1/8", "8th echoes bouncing between the sides. Stereo", nullptr, std::make_shared<fx::PingPong>(0.5, 0.4, 0.4, 4200, 300));
    presets.emplace_back("stereoplate", "STEREO PLATE", "A wide plate around the voice. Stereo", nullptr, std::make_shared<fx::StereoPlate>(0.75, 0.22));
    return presets;
}

} // namespace

const std::vector<FxPreset>& effectPresets()
{
    static const std::vector<FxPreset> presets = [] {
        std::vector<FxPreset> rows;
        makeEffectPresets(rows);
        return rows;
    }();
    return presets;
}

const std::vector<FxPreset>& motionPresets()
{
    static const std::vector<FxPreset> presets = makeMotionPresets();
    return presets;
}

const std::vector<FxPreset>& spacePresets()
{
    static const std::vector<FxPreset> presets = makeSpacePresets();
    return presets;
}

const FxPreset& findPreset(const std::vector<FxPreset>& presets, const std::string& id)
{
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
    if (preset.stereo)
        return preset.stereo->process(channels, context);
    if (!preset.effect)
        return channels;
    std::vector<std::vector<float>> out;
    out.reserve(channels.size());
    for (const auto& channel : channels)
        out.push_back(preset.effect->process(channel, context));
    return out;
}

} // namespace qo
