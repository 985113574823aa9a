/*
 * Checks the preset tables, their lookup, the way a row is applied to channels, and the exact
 * settings behind the voice characters. Probe effects stand in for real ones where only the
 * routing matters. For the real rows, the tests cast the stored effect back to its concrete class
 * and read its public fields, so a changed setting fails here even if the sound is close. Rows
 * wrapped in the master chain are looked at through ownEffects, which strips the five fixed
 * stages; the tests of order and settings depend on it. The last tests run whole presets and
 * measure the sound.
 */
#include "effects/FxPresets.h"

#include "effects/Dynamics.h"
#include "effects/FilterEffects.h"
#include "effects/LpcChip.h"
#include "effects/Talkbox.h"
#include "effects/Vocoder.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <set>

namespace qo {
namespace {

using testing::makeContext;

/// Multiplies by a constant and notes every context it was given.
class ScaleProbe final : public Effect {
public:
    ScaleProbe(float scale, std::vector<const FxContext*>& seen) : scale_(scale), seen_(seen) {}
    std::vector<float> process(const std::vector<float>& in, const FxContext& context) const override
    {
        // Adds one entry per call, so the length of the vector also tells how many times the
        // effect ran.
        seen_.push_back(&context);
        auto out = in;
        for (auto& x : out)
            x *= scale_;
        return out;
    }

private:
    float scale_;
    // Owned by the test and must outlive the probe; being a reference, it can be written to from
    // the const process.
    std::vector<const FxContext*>& seen_;
};

/// Left: the mono mix; right: its negation.
class MirrorProbe final : public StereoEffect {
public:
    std::vector<std::vector<float>> process(const std::vector<std::vector<float>>& channels,
                                            const FxContext&) const override
    {
        // For a single channel the mono mix is that channel, so the left output can be compared
        // with the input directly.
        auto left = fx::toMono(channels);
        auto right = left;
        for (auto& x : right)
            x = -x;
        return {left, right};
    }
};

TEST(FindPresetTest, UnknownIdsFallBackToThePassThroughFirstRow)
{
    for (const std::string id : {"", "no such preset", "DRY", "Dry", "dry "}) {
        // Comparing addresses shows that the lookup returns the row in the list and not an equal
        // copy. It also needs each list function to return the same list on every call.
        EXPECT_EQ(&findEffectPreset(id), &effectPresets().front()) << '"' << id << '"';
        EXPECT_EQ(&findMotionPreset(id), &motionPresets().front()) << '"' << id << '"';
        EXPECT_EQ(&findSpacePreset(id), &spacePresets().front()) << '"' << id << '"';
    }
    EXPECT_EQ(effectPresets().front().id, "dry");
    EXPECT_EQ(motionPresets().front().id, "none");
    EXPECT_EQ(spacePresets().front().id, "none");
}

TEST(FindPresetTest, ComparesIdsExactly)
{
    // The second row's name is "DRY" while its id is "dry", so looking up "DRY" must give the
    // first row: names are not searched and case is not folded. "dr" shows that a prefix is no
    // match either.
    const std::vector<FxPreset> list{{"first", "FIRST", "", nullptr}, {"dry", "DRY", "", nullptr}};
    EXPECT_EQ(&findPreset(list, "dry"), &list[1]);
    EXPECT_EQ(&findPreset(list, "DRY"), &list[0]);
    EXPECT_EQ(&findPreset(list, "dr"), &list[0]);
    EXPECT_EQ(&findPreset(list, "first"), &list[0]);
}

// The rules a new row has to keep: a unique id, a name and a description, and at most one of
// effect and stereo. A row with neither passes the sound through, and the first row must be such a
// row because unknown ids fall back to it.
TEST(PresetListTest, EveryListIsWellFormed)
{
    for (const auto* list : {&effectPresets(), &motionPresets(), &spacePresets()}) {
        ASSERT_FALSE(list->empty());
        const auto& first = list->front();
        EXPECT_FALSE(first.effect);
        EXPECT_FALSE(first.stereo);
        std::set<std::string> ids;
        for (const auto& row : *list) {
            // insert reports false in second when the id is already in the set.
            EXPECT_TRUE(ids.insert(row.id).second) << "duplicate id " << row.id;
            EXPECT_FALSE(row.effect && row.stereo) << row.id;
            EXPECT_FALSE(row.name.empty()) << row.id;
            EXPECT_FALSE(row.description.empty()) << row.id;
            // Looking up a row's own id must lead back to that row; with a repeated id, one of the
            // two rows could not be reached.
            EXPECT_EQ(&findPreset(*list, row.id), &row);
        }
    }
    // Voice characters are all mono, and "eightbit" closes the list.
    for (const auto& row : effectPresets())
        EXPECT_FALSE(row.stereo) << row.id;
    EXPECT_EQ(effectPresets().back().id, "eightbit");
}

TEST(ApplyPresetTest, PassThroughRowReturnsASeparateCopy)
{
    const std::vector<std::vector<float>> channels{{0.1f, 0.2f}, {0.3f, 0.4f}};
    const auto out = applyPreset(findEffectPreset("dry"), channels, FxContext{});
    EXPECT_EQ(out, channels);
    // Equal content in a different buffer: the caller may change the result without touching its
    // input.
    EXPECT_NE(out[0].data(), channels[0].data());
}

TEST(ApplyPresetTest, MonoRowProcessesEachChannelWithTheSameContext)
{
    std::vector<const FxContext*> seen;
    const FxPreset row("double", "DOUBLE", "Twice as loud", std::make_shared<ScaleProbe>(2.0f, seen));
    const FxContext context = makeContext(44100.0, 90.0, 17);
    // A mono effect runs once per channel, so two channels leave two entries in seen, both
    // pointing to the caller's context and not to copies of it.
    const auto out = applyPreset(row, {{1.0f, 2.0f}, {-3.0f, 0.5f}}, context);
    EXPECT_EQ(out, (std::vector<std::vector<float>>{{2.0f, 4.0f}, {-6.0f, 1.0f}}));
    EXPECT_EQ(seen, (std::vector<const FxContext*>{&context, &context}));
}

TEST(ApplyPresetTest, StereoRowTurnsOneChannelIntoTwo)
{
    // The mono slot is null and the stereo slot filled; this is what makes applyPreset hand over
    // all channels at once.
    const FxPreset row("mirror", "MIRROR", "Left and inverted right", nullptr, std::make_shared<MirrorProbe>());
    const auto out = applyPreset(row, {{0.5f, -0.25f}}, FxContext{});
    EXPECT_EQ(out, (std::vector<std::vector<float>>{{0.5f, -0.25f}, {-0.5f, 0.25f}}));
}

TEST(MasterChainTest, FiveFixedStagesThenTheRowsEffects)
{
    // masterChain returns a plain effect pointer, so the cast is needed to see the stages. An
    // empty list still gives the five fixed ones.
    const auto empty = std::dynamic_pointer_cast<const fx::Chain>(masterChain({}));
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->effects.size(), 5u);

    const auto* level1 = dynamic_cast<const fx::Level*>(empty->effects[0].get());
    const auto* eq = dynamic_cast<const fx::Eq*>(empty->effects[1].get());
    const auto* fast = dynamic_cast<const fx::Compressor*>(empty->effects[2].get());
    const auto* slow = dynamic_cast<const fx::Compressor*>(empty->effects[3].get());
    const auto* level2 = dynamic_cast<const fx::Level*>(empty->effects[4].get());
    ASSERT_TRUE(level1 && eq && fast && slow && level2);
    EXPECT_EQ(level1->targetDb, -20.0);
    EXPECT_EQ(eq->lowCutHz, 70.0);
    EXPECT_EQ(eq->highCutHz, 0.0);
    EXPECT_TRUE(eq->peaks.empty());
    // Compared as vectors so that a failure prints all the settings together. The fast compressor
    // comes before the slow one, and swapping them would fail here.
    EXPECT_EQ((std::vector<double>{fast->thresholdDb, fast->ratio, fast->attackMs, fast->releaseMs}),
              (std::vector<double>{-16.0, 4.0, 1.0, 60.0}));
    EXPECT_EQ((std::vector<double>{slow->thresholdDb, slow->ratio, slow->attackMs, slow->releaseMs}),
              (std::vector<double>{-20.0, 3.0, 10.0, 400.0}));
    EXPECT_EQ(level2->targetDb, -18.0);

    // Held as pointers to const Effect, the type the chain stores, so the checks below can compare
    // identity: the chain must share these objects and keep their order after the fixed stages.
    std::shared_ptr<const Effect> a = std::make_shared<fx::Drive>(2.0);
    std::shared_ptr<const Effect> b = std::make_shared<fx::Crusher>(11025, 8);
    const auto seven = std::dynamic_pointer_cast<const fx::Chain>(masterChain({a, b}));
    ASSERT_TRUE(seven);
    ASSERT_EQ(seven->effects.size(), 7u);
    EXPECT_EQ(seven->effects[5], a);
    EXPECT_EQ(seven->effects[6], b);
    // Every call makes its own fixed stages.
    EXPECT_NE(seven->effects[0], empty->effects[0]);
}

TEST(MasterChainTest, BringsQuietAndLoudTakesToTheSameLevel)
{
    // The first stage normalises, so everything after it sees the same take.
    const auto context = makeContext(48000.0);
    const auto chain = masterChain({});
    const auto loud = testing::sine(220.0, 0.9, 48000.0, 48000);
    auto quiet = loud;
    // A factor of 0.001 puts this take 60 dB below the loud one.
    for (auto& x : quiet)
        x *= 0.001f;
    const auto a = chain->process(loud, context);
    const auto b = chain->process(quiet, context);
    // The last stage sets the level to -18 dB RMS, which is 10^(-18/20), about 0.126.
    EXPECT_NEAR(testing::rms(a, 0, a.size()), std::pow(10.0, -18.0 / 20.0), 1e-3);
    // Equal RMS alone could hide different compression, since the last stage levels again.
    // Matching sample by sample shows that the compressors saw the same signal.
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 1e-4) << i;
}

/// The row's own effects: those after the five fixed master-chain stages;
/// nothing when the row is not wrapped in a master chain.
std::vector<const Effect*> ownEffects(const FxPreset& row)
{
    // The cast gives null for a row without an effect, such as "dry", and for one whose effect is
    // no chain, such as "eightbit"; both then return an empty list. The size test comes first
    // because elements 0 and 4 are read after it.
    const auto* chain = dynamic_cast<const fx::Chain*>(row.effect.get());
    std::vector<const Effect*> own;
    if (chain && chain->effects.size() >= 5 && dynamic_cast<const fx::Level*>(chain->effects[0].get())
        && dynamic_cast<const fx::Level*>(chain->effects[4].get()))
        for (size_t i = 5; i < chain->effects.size(); ++i)
            own.push_back(chain->effects[i].get());
    return own;
}

TEST(CharacterPresetsTest, RowsKeepTheirOrderNamesAndSettings)
{
    // The whole list in selector order.
    const std::vector<std::string> order = {"dry",       "brazen1",   "brazen2",      "brazen3",   "flat20",
                                            "sixteen",   "supersaw",  "monotone",     "mouthtube", "talktube",
                                            "spellchip", "exterminator", "centurion", "phase",     "jet",
                                            "tincan",    "tight",     "stutter",      "droid",     "whisper",
                                            "eightbit"};
    std::vector<std::string> ids;
    for (const auto& row : effectPresets())
        ids.push_back(row.id);
    // The order matters as well as the content, so a new row has to be added to the list above at
    // the same place.
    EXPECT_EQ(ids, order);

    struct Text {
        const char *id, *name, *description;
    };
    for (const auto& t : {Text{"dry", "DRY", "The voice as the engine made it"},
                          Text{"exterminator", "EXTERMINATOR", "Ring modulation at 30 Hz, lifted mids, driven"},
                          Text{"phase", "PHASE ROBOT", "A phaser that sweeps once a bar"},
                          Text{"jet", "JET", "A flanger sweeping over two bars"},
                          Text{"tincan", "TIN CAN", "Telephone band, a metal ring and coarse steps"},
                          Text{"tight", "TIGHT DELAY", "A very short ringing echo and a slap one 16th later"},
                          Text{"brazen1", "BRAZEN HEAD I",
                               "Twenty-band vocoder on a raw sawtooth, some bare voice, coarse steps"},
                          Text{"sixteen", "SIXTEEN CHANNEL", "Sixteen bands from 50 Hz to 5 kHz on a pulse wave"},
                          Text{"mouthtube", "MOUTH TUBE", "A talkbox on a sawtooth synth"},
                          Text{"spellchip", "SPELLING CHIP", "Ten-pole LPC at 8 kHz, the way a 1978 talking toy spoke"},
                          Text{"centurion", "CENTURION", "A pulse-wave vocoder through a slow phaser, dark"},
                          Text{"whisper", "WHISPER UNIT", "A vocoder on noise: words without pitch"},
                          Text{"eightbit", "EIGHT BIT", "Eight bits at 11 kHz, nothing more"}}) {
        const auto& row = findEffectPreset(t.id);
        // Stops here when the id is missing. The lookup would otherwise return the first row, and
        // the text checks would report confusing differences.
        ASSERT_EQ(row.id, t.id);
        EXPECT_EQ(row.name, t.name);
        EXPECT_EQ(row.description, t.description);
    }

    EXPECT_FALSE(findEffectPreset("dry").effect);

    // From here on, each size check comes before the indexing and each cast is asserted before its
    // fields are read, so a changed row fails the test instead of crashing it.
    const auto ring = ownEffects(findEffectPreset("exterminator"));
    ASSERT_EQ(ring.size(), 1u);
    const auto* ringMod = dynamic_cast<const fx::RingMod*>(ring[0]);
    ASSERT_TRUE(ringMod);
    EXPECT_EQ(ringMod->hz, 30.0);
    EXPECT_EQ(ringMod->drive, 2.5);

    const auto phase = ownEffects(findEffectPreset("phase"));
    ASSERT_EQ(phase.size(), 1u);
    const auto* phaser = dynamic_cast<const fx::Phaser*>(phase[0]);
    ASSERT_TRUE(phaser);
    EXPECT_EQ((std::vector<double>{phaser->periodBars, phaser->lowHz, phaser->highHz, phaser->feedback, phaser->mix}),
              (std::vector<double>{1.0, 300.0, 2600.0, 0.55, 0.6}));

    const auto jet = ownEffects(findEffectPreset("jet"));
    ASSERT_EQ(jet.size(), 1u);
    const auto* flanger = dynamic_cast<const fx::Flanger*>(jet[0]);
    ASSERT_TRUE(flanger);
    EXPECT_EQ((std::vector<double>{flanger->periodBars, flanger->depthMs, flanger->feedback}),
              (std::vector<double>{2.0, 3.0, 0.6}));

    const auto tincan = ownEffects(findEffectPreset("tincan"));
    // The order is part of the sound: first the telephone band, then the comb, and last the
    // crusher, so the coarse steps are not filtered again.
    ASSERT_EQ(tincan.size(), 3u);
    const auto* band = dynamic_cast<const fx::Eq*>(tincan[0]);
    const auto* ringComb = dynamic_cast<const fx::Comb*>(tincan[1]);
    const auto* steps = dynamic_cast<const fx::Crusher*>(tincan[2]);
    ASSERT_TRUE(band && ringComb && steps);
    EXPECT_EQ(band->lowCutHz, 400.0);
    EXPECT_EQ(band->highCutHz, 3200.0);
    EXPECT_TRUE(band->peaks.empty());
    EXPECT_EQ((std::vector<double>{ringComb->delayMs, ringComb->feedback, ringComb->mix, ringComb->slapLevel}),
              (std::vector<double>{2.5, 0.7, 0.7, 0.3}));
    // Slap level is 0.3 here as in "tight"; the two rows differ in this count, 0 against 1.
    EXPECT_EQ(ringComb->slapSixteenths, 0);
    EXPECT_EQ(steps->rateHz, 11025);
    EXPECT_EQ(steps->bits, 6);

    const auto tight = ownEffects(findEffectPreset("tight"));
    ASSERT_EQ(tight.size(), 1u);
    const auto* slap = dynamic_cast<const fx::Comb*>(tight[0]);
    ASSERT_TRUE(slap);
    EXPECT_EQ((std::vector<double>{slap->delayMs, slap->feedback, slap->mix, slap->slapLevel}),
              (std::vector<double>{4.0, 0.55, 0.5, 0.3}));
    EXPECT_EQ(slap->slapSixteenths, 1);

    // "eightbit" is the crusher itself, with no master chain.
    const auto* eightBit = dynamic_cast<const fx::Crusher*>(findEffectPreset("eightbit").effect.get());
    // A row wrapped in the master chain would hold a Chain, so this cast would give null.
    ASSERT_TRUE(eightBit);
    EXPECT_EQ(eightBit->rateHz, 11025);
    EXPECT_EQ(eightBit->bits, 8);
}

TEST(CharacterPresetsTest, EveryRowButDryAndEightBitRunsTheMasterChainFirst)
{
    for (const auto& row : effectPresets()) {
        // An empty result means no effect, no master chain, or a master chain with nothing after
        // it. The last case would fail here too, for any row but the two named ones.
        const bool wrapped = !ownEffects(row).empty();
        EXPECT_EQ(wrapped, row.id != "dry" && row.id != "eightbit") << row.id;
        EXPECT_FALSE(row.stereo) << row.id;
    }
}

TEST(CharacterPresetsTest, VocoderRowsChangeOnlyTheirOwnSettings)
{
    using fx::CarrierKind;
    struct Row {
        const char* id;
        CarrierKind carrier;
        int bands;
        double lowHz, highHz, q, attackMs;
        int octave;
        double air, dry;
    };
    // Each row spells out all its values, including those it shares with others, so a changed
    // default in the vocoder settings shows up as a failure.
    const Row rows[] = {
        {"brazen1", CarrierKind::Saw, 20, 130, 7400, 6.5, 1, 0, 0.5, 0.22},
        {"brazen2", CarrierKind::MinorTriads, 20, 130, 7400, 6.5, 1, 0, 0.5, 0.0},
        {"brazen3", CarrierKind::SubBass, 20, 130, 7400, 6.5, 1, 0, 0.5, 0.0},
        {"flat20", CarrierKind::Saw, 20, 130, 7400, 3.0, 1, 0, 0.5, 0.0},
        {"sixteen", CarrierKind::Pulse, 16, 50, 5080, 5.0, 6, 0, 0.5, 0.0},
        {"supersaw", CarrierKind::Supersaw, 20, 130, 7400, 5.0, 1, 0, 0.5, 0.0},
        {"monotone", CarrierKind::Pulse, 24, 130, 7400, 4.5, 1, 0, 0.6, 0.08},
        {"centurion", CarrierKind::Pulse, 16, 130, 7400, 6.5, 1, 0, 0.5, 0.0},
        {"stutter", CarrierKind::Square, 20, 130, 7400, 4.0, 1, 0, 0.5, 0.0},
        {"droid", CarrierKind::Square, 20, 130, 7400, 6.5, 1, -1, 0.5, 0.0},
        {"whisper", CarrierKind::Noise, 20, 130, 7400, 4.0, 1, 0, 0.7, 0.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        const auto own = ownEffects(findEffectPreset(r.id));
        ASSERT_FALSE(own.empty());
        // The vocoder must come directly after the master chain; anything else in the row follows
        // it.
        const auto* vocoder = dynamic_cast<const fx::Vocoder*>(own[0]);
        ASSERT_TRUE(vocoder);
        const auto& s = vocoder->settings;
        EXPECT_EQ(s.carrier, r.carrier);
        EXPECT_EQ(s.bands, r.bands);
        // Exact comparison is fine because both sides are plain stored settings with no arithmetic
        // in between.
        EXPECT_EQ((std::vector<double>{s.lowHz, s.highHz, s.q, s.attackMs, s.air, s.dry}),
                  (std::vector<double>{r.lowHz, r.highHz, r.q, r.attackMs, r.air, r.dry}));
        EXPECT_EQ(s.octave, r.octave);
        // The two release times are the same for all rows of the table, so they are not columns in
        // it.
        EXPECT_EQ(s.releaseMs, 10.0);
        EXPECT_EQ(s.gateReleaseMs, 20.0);
    }

    // What follows the vocoders.
    const auto brazen1 = ownEffects(findEffectPreset("brazen1"));
    ASSERT_EQ(brazen1.size(), 2u);
    const auto* steps = dynamic_cast<const fx::Crusher*>(brazen1[1]);
    ASSERT_TRUE(steps);
    // The coarse steps come with 5 bits at a rate of 48000, unlike the 11025 of "tincan" and
    // "eightbit".
    EXPECT_EQ(steps->rateHz, 48000);
    EXPECT_EQ(steps->bits, 5);

    const auto centurion = ownEffects(findEffectPreset("centurion"));
    ASSERT_EQ(centurion.size(), 3u);
    const auto* phaser = dynamic_cast<const fx::Phaser*>(centurion[1]);
    const auto* dark = dynamic_cast<const fx::Eq*>(centurion[2]);
    ASSERT_TRUE(phaser && dark);
    EXPECT_EQ((std::vector<double>{phaser->periodBars, phaser->lowHz, phaser->highHz, phaser->feedback, phaser->mix}),
              (std::vector<double>{2.0, 300.0, 2600.0, 0.55, 0.5}));
    // A cut of 0 Hz means no such filter stage, so this is a low-pass only.
    EXPECT_EQ(dark->lowCutHz, 0.0);
    EXPECT_EQ(dark->highCutHz, 8000.0);

    const auto stutter = ownEffects(findEffectPreset("stutter"));
    ASSERT_EQ(stutter.size(), 2u);
    const auto* gate = dynamic_cast<const fx::Gate*>(stutter[1]);
    ASSERT_TRUE(gate);
    // Sixteen characters, one for each sixteenth of a 4/4 bar. Slots 2, 5, 7, 10, 13 and 15 are
    // closed.
    EXPECT_EQ(gate->pattern, "xx.xx.x.xx.xx.x.");

    const auto droid = ownEffects(findEffectPreset("droid"));
    ASSERT_EQ(droid.size(), 2u);
    const auto* drive = dynamic_cast<const fx::Drive*>(droid[1]);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->gain, 2.5);
}

TEST(CharacterPresetsTest, TalkboxAndChipRows)
{
    struct Row {
        const char* id;
        fx::CarrierKind carrier;
        double hiss;
    };
    // The two talkbox rows differ in carrier and hiss and share order and octave.
    for (const auto& r : {Row{"mouthtube", fx::CarrierKind::Saw, 0.0}, Row{"talktube", fx::CarrierKind::Pulse, 0.6}}) {
        const auto own = ownEffects(findEffectPreset(r.id));
        ASSERT_EQ(own.size(), 1u) << r.id;
        const auto* box = dynamic_cast<const fx::Talkbox*>(own[0]);
        ASSERT_TRUE(box) << r.id;
        EXPECT_EQ(box->carrier, r.carrier) << r.id;
        EXPECT_EQ(box->order, 24) << r.id;
        EXPECT_EQ(box->hiss, r.hiss) << r.id;
        EXPECT_EQ(box->octave, 0) << r.id;
    }
    const auto chip = ownEffects(findEffectPreset("spellchip"));
    ASSERT_EQ(chip.size(), 1u);
    const auto* lpc = dynamic_cast<const fx::LpcChip*>(chip[0]);
    ASSERT_TRUE(lpc);
    EXPECT_EQ(lpc->bits, 8);
}

TEST(CharacterPresetsTest, StutterIsSilentOnTheClosedSixteenths)
{
    // Whatever the voice does: full-scale noise, from before the bar line,
    // at 120 bpm (6000 samples a sixteenth at 48 kHz). After the 3 ms ramp
    // (144 samples) every "." sixteenth is exactly silent; the "x" ones are not.
    const double sr = 48000.0;
    // One and a half sixteenths before the bar line, so the take starts in the middle of slot 14
    // and negative positions are covered.
    const int64_t start = -9000;
    const auto in = testing::noise(1.0, 96000 * 2, 4u);
    FxContext context = makeContext(sr, 120.0, start);
    // Flips between 0 and 1 every 3000 samples, half a sixteenth, so the closed slots have to be
    // silent for both values.
    context.noiseAt = [](int64_t t) { return (t / 3000) % 2 == 0 ? 0.0 : 1.0; };
    // The [0] reads from a temporary, but auto without a reference copies the channel, so out
    // stays valid.
    const auto out = applyPreset(findEffectPreset("stutter"), {in}, context)[0];
    const std::string pattern = "xx.xx.x.xx.xx.x.";
    for (size_t i = 0; i < out.size(); ++i) {
        const int64_t t = start + static_cast<int64_t>(i);
        // Rounds down also for negative t, where plain division would round towards zero. For t =
        // -9000, -14999 / 6000 gives -2; for t = -1, -6000 / 6000 gives -1.
        const int64_t sixteenth = t >= 0 ? t / 6000 : (t - 5999) / 6000;
        // The remainder of a negative number is negative in C++, so 16 is added before the second
        // remainder: -2 becomes 14.
        const auto slot = static_cast<size_t>(((sixteenth % 16) + 16) % 16);
        const int64_t into = t - sixteenth * 6000;
        if (pattern[slot] == '.' && into >= 144)
            ASSERT_EQ(out[i], 0.0f) << "sample " << t << " in slot " << slot;
    }
    // An open sixteenth well inside the take carries sound.
    EXPECT_GT(testing::rms(out, 9000 + 1000, 9000 + 5000), 1e-3);
}

TEST(CharacterPresetsTest, EightBitIsNotLevelled)
{
    // A quiet take stays quiet through "eightbit"; a master-chain row lifts it.
    const auto context = makeContext(48000.0);
    const std::vector<std::vector<float>> quiet{testing::sine(220.0, 0.01, 48000.0, 24000)};
    const auto crushed = applyPreset(findEffectPreset("eightbit"), quiet, context);
    // A fixed grid of 1/128 has no step at 0.01, so the tight tolerance also requires that
    // crushing keeps the peak of a quiet take.
    EXPECT_NEAR(testing::peakOf(crushed[0]), 0.01, 1e-6);
    const auto levelled = applyPreset(findEffectPreset("exterminator"), quiet, context);
    // More than ten times the input's peak, which comes from the levelling in the master chain.
    EXPECT_GT(testing::peakOf(levelled[0]), 0.1);
}

} // namespace
} // namespace qo
