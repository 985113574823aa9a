/*
 * Holds the motion and space preset lists to tables of expected rows, then runs the presets on
 * takes of noise. rowCases pairs each expected row with its index and the function that returns
 * the list, and PresetRowTest looks the real row up from that pair and reads its effect's
 * parameters back through fieldsAs. The later tests send takes through applyPreset with the
 * context from takeContext, checking channel counts, lengths, exact samples and how rows behave
 * when the render is abandoned.
 */
#include "effects/FxPresets.h"

#include "dsp/RenderCancel.h"
#include "effects/DelayEffects.h"
#include "effects/MotionEffects.h"
#include "effects/PlateReverbs.h"

#include "MotionSpaceRows.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace qo {
namespace {

using testing::makeContext;

// Returned as a set, so the comparisons below depend on which rows are stereo and not on their
// order in the list.
std::set<std::string> stereoIds(const std::vector<FxPreset>& list)
{
    std::set<std::string> ids;
    for (const auto& row : list)
        if (row.stereo)
            ids.insert(row.id);
    return ids;
}

TEST(MotionSpaceListsTest, RowsAndWhichOfThemAreStereo)
{
    // Both sizes are asserted before back() is called, because back() on an empty list would be
    // undefined.
    ASSERT_EQ(motionPresets().size(), 10u);
    ASSERT_EQ(spacePresets().size(), 14u);
    EXPECT_EQ(motionPresets().back().id, "autopan2");
    EXPECT_EQ(spacePresets().back().id, "stereoplate");
    EXPECT_EQ(stereoIds(motionPresets()), (std::set<std::string>{"widechorus", "autopan", "autopan2"}));
    EXPECT_EQ(stereoIds(spacePresets()), (std::set<std::string>{"pingpong316", "pingpong18", "stereoplate"}));
    // Every row but "none" does something, and none goes through the
    // master chain's levelling: motion and space keep the character's level.
    for (const auto* list : {&motionPresets(), &spacePresets()})
        for (size_t i = 1; i < list->size(); ++i)
            EXPECT_TRUE((*list)[i].effect || (*list)[i].stereo) << (*list)[i].id;
}

/// The fields of `effect` in their order when it is of class `type`;
/// nothing when it is not.
std::optional<std::vector<double>> fieldsAs(const std::string& type, const Effect& effect)
{
    // The object's class and the expected name must both match. A row holding another class
    // therefore falls through to nullopt, which equals no vector of values, and the comparison in
    // PresetRowTest fails.
    if (const auto* e = dynamic_cast<const fx::Ensemble*>(&effect); e && type == "Ensemble")
        return std::vector<double>{e->mix};
    if (const auto* e = dynamic_cast<const fx::FilterSweep*>(&effect); e && type == "FilterSweep")
        return std::vector<double>{e->periodBars, e->lowHz, e->highHz, e->q};
    if (const auto* e = dynamic_cast<const fx::BeatRepeat*>(&effect); e && type == "BeatRepeat")
        return std::vector<double>{static_cast<double>(e->periodBars), static_cast<double>(e->sixteenths)};
    // An effect without parameters gives an empty vector, which is not the same as nullopt: it
    // equals an expected row with no values, while a wrong class still fails.
    if (dynamic_cast<const fx::TapeStop*>(&effect) && type == "TapeStop")
        return std::vector<double>{};
    // Flags are widened to 0.0 or 1.0 so that they fit in one vector with the other fields; the
    // expected rows must list them in this same order.
    if (const auto* e = dynamic_cast<const fx::BeatDelay*>(&effect); e && type == "BeatDelay")
        return std::vector<double>{e->beats, e->feedback, e->wet, e->lowPassHz, e->highPassHz,
                                   static_cast<double>(e->drive), static_cast<double>(e->lastSyllableOnly)};
    if (const auto* e = dynamic_cast<const fx::Plate*>(&effect); e && type == "Plate")
        return std::vector<double>{e->size, e->damping, e->wet, e->preDelayMs, e->gateBeats,
                                   static_cast<double>(e->spread)};
    if (const auto* e = dynamic_cast<const fx::ReverseSwell*>(&effect); e && type == "ReverseSwell")
        return std::vector<double>{e->size, e->gain};
    return std::nullopt;
}

// Stereo effects have a base class of their own, so they need this overload; the caller selects it
// by passing *row.stereo instead of *row.effect.
std::optional<std::vector<double>> fieldsAs(const std::string& type, const StereoEffect& effect)
{
    if (const auto* e = dynamic_cast<const fx::WideChorus*>(&effect); e && type == "WideChorus")
        return std::vector<double>{e->mix};
    if (const auto* e = dynamic_cast<const fx::AutoPan*>(&effect); e && type == "AutoPan")
        return std::vector<double>{e->periodBeats, e->depth};
    if (const auto* e = dynamic_cast<const fx::PingPong*>(&effect); e && type == "PingPong")
        return std::vector<double>{e->beats, e->feedback, e->wet, e->lowPassHz, e->highPassHz};
    if (const auto* e = dynamic_cast<const fx::StereoPlate*>(&effect); e && type == "StereoPlate")
        return std::vector<double>{e->size, e->wet};
    return std::nullopt;
}

/// One row of a list against the row the document writes.
struct RowCase {
    // A pointer to the function, not to the list, so the list is fetched when the test body runs.
    const std::vector<FxPreset>& (*list)();
    size_t index;
    const testing::ExpectedRow* want;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's id in place of the raw
// bytes of the struct.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.want->id; }

// The cases keep pointers into `rows`, so it must outlive them and must not be resized; a
// temporary vector would leave them dangling.
std::vector<RowCase> rowCases(const std::vector<FxPreset>& (*list)(), const std::vector<testing::ExpectedRow>& rows)
{
    std::vector<RowCase> cases;
    for (size_t i = 0; i < rows.size(); ++i)
        cases.push_back({list, i, &rows[i]});
    return cases;
}

class PresetRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(PresetRowTest, HoldsTheStringsEffectAndValuesOfItsTable)
{
    const auto& [list, index, want] = GetParam();
    // Stops the test before list()[index] reads past the end when the list is shorter than its
    // table.
    ASSERT_LT(index, list().size());
    const FxPreset& row = list()[index];
    EXPECT_EQ(row.id, want->id);
    EXPECT_EQ(row.name, want->name);
    EXPECT_EQ(row.description, want->description);
    EXPECT_EQ(row.stereo != nullptr, want->stereo);
    const auto& effects = want->effects;
    // A row expected to have no effects, such as "none", must hold neither pointer. Returning here
    // keeps the code below from dereferencing them.
    if (effects.empty()) {
        EXPECT_FALSE(row.effect || row.stereo);
        return;
    }
    if (want->stereo) {
        ASSERT_TRUE(row.stereo);
        ASSERT_EQ(effects.size(), 1u);
        EXPECT_EQ(fieldsAs(effects[0].type, *row.stereo), effects[0].values) << effects[0].type;
        return;
    }
    ASSERT_TRUE(row.effect);
    // A row of several effects is a chain of them, in order.
    std::vector<const Effect*> members{row.effect.get()};
    // A single effect sits in the row directly. If it were wrapped in a chain, fieldsAs would get
    // the Chain itself and return nullopt, so the wrapper would be noticed.
    if (effects.size() > 1) {
        const auto* chain = dynamic_cast<const fx::Chain*>(row.effect.get());
        ASSERT_NE(chain, nullptr);
        // Drops the chain itself, leaving its members as borrowed pointers; the preset list goes
        // on owning them.
        members.clear();
        for (const auto& member : chain->effects)
            members.push_back(member.get());
    }
    ASSERT_EQ(members.size(), effects.size());
    for (size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(fieldsAs(effects[i].type, *members[i]), effects[i].values) << effects[i].type;
}

// The id becomes part of the test's name, so it may hold just letters, digits and underscores and
// must be unique within its list. The Motion and Space prefixes keep the "none" of each list
// apart.
std::string rowName(const ::testing::TestParamInfo<RowCase>& info) { return info.param.want->id; }

INSTANTIATE_TEST_SUITE_P(Motion, PresetRowTest,
                         ::testing::ValuesIn(rowCases(&motionPresets, testing::expectedMotionRows)), rowName);
INSTANTIATE_TEST_SUITE_P(Space, PresetRowTest,
                         ::testing::ValuesIn(rowCases(&spacePresets, testing::expectedSpaceRows)), rowName);

// The row tests run over the expected rows, so a preset added at the end of a list without a table
// entry would pass them unseen; comparing the sizes catches it.
TEST(MotionSpaceListsTest, AsManyRowsAsTheTablesWrite)
{
    EXPECT_EQ(motionPresets().size(), testing::expectedMotionRows.size());
    EXPECT_EQ(spacePresets().size(), testing::expectedSpaceRows.size());
}

/// A take-like context: the voice in the middle of a padded buffer.
FxContext takeContext(size_t n)
{
    // The buffer starts at position -48000 and spans are absolute positions, hence the same offset
    // in `middle`. For n = 48000 the middle is -24000, and the last syllable runs from -19200 to
    // -14400, which is samples 28800 to 33600 of the buffer.
    auto context = makeContext(48000.0, 120.0, -48000);
    const auto middle = static_cast<int64_t>(n / 2) - 48000;
    context.firstSyllableSpans = {{middle - 4800, middle}};
    context.lastSyllableSpans = {{middle + 4800, middle + 9600}};
    return context;
}

TEST(MotionSpaceListsTest, StereoRowsMakeTwoChannelsAndMonoRowsKeepTheCount)
{
    const size_t n = 48000;
    const auto voice = testing::noise(0.5, n);
    const auto context = takeContext(n);
    for (const auto* list : {&motionPresets(), &spacePresets()}) {
        for (const auto& row : *list) {
            SCOPED_TRACE(row.id);
            const auto fromMono = applyPreset(row, {voice}, context);
            ASSERT_EQ(fromMono.size(), row.stereo ? 2u : 1u);
            // The second side has its own seed and level, so swapped or mixed channels would show
            // in the comparison below.
            const std::vector<std::vector<float>> pair{voice, testing::noise(0.2, n, 9u)};
            const auto fromStereo = applyPreset(row, pair, context);
            ASSERT_EQ(fromStereo.size(), 2u);
            for (const auto& channel : fromStereo)
                EXPECT_EQ(channel.size(), n);
            // Skips stereo rows, which may mix the sides, and "none", which has no effect to call.
            // The exact match also requires that process gives the same samples when it is called
            // again.
            if (row.effect) {
                // Each side alone, through the same effect and context.
                EXPECT_EQ(fromStereo[0], row.effect->process(pair[0], context));
                EXPECT_EQ(fromStereo[1], row.effect->process(pair[1], context));
            }
        }
    }
    EXPECT_EQ(applyPreset(findMotionPreset("none"), {voice}, context), std::vector<std::vector<float>>{voice});
    EXPECT_EQ(applyPreset(findSpacePreset("none"), {voice}, context), std::vector<std::vector<float>>{voice});
}

TEST(MotionSpaceListsTest, DelayAndPlateIsTheEchoIntoTheSmallPlate)
{
    const size_t n = 60000;
    const auto voice = testing::noise(0.5, n);
    const auto context = takeContext(n);
    // The echo comes first and its whole output, dry part included, feeds the plate. Both stages
    // get the same context, as the members of the preset's chain must for the samples to match
    // exactly.
    const auto echo = fx::BeatDelay(0.75, 0.35, 0.3, 4500.0, false, false).process(voice, context);
    const auto expected = fx::Plate(0.55, 0.45, 0.14, 12.0, 0.0).process(echo, context);
    EXPECT_EQ(applyPreset(findSpacePreset("delayplate"), {voice}, context), std::vector<std::vector<float>>{expected});
}

TEST(MotionSpaceListsTest, AnEchoThrowWithoutALastSyllableEchoesNothing)
{
    const auto voice = testing::noise(0.5, 60000);
    auto context = takeContext(voice.size());
    // Removes the span that takeContext set. The result must then equal the take bit for bit, so
    // the dry signal may not be scaled either.
    context.lastSyllableSpans.clear();
    EXPECT_EQ(applyPreset(findSpacePreset("throw"), {voice}, context), std::vector<std::vector<float>>{voice});
}

TEST(MotionSpaceListsTest, EveryRowAsksWhetherTheRenderIsStillWanted)
{
    // Abandoned from the start: each row notices at its first sample and
    // hands back channels of the take's length, which nobody will play.
    const size_t n = 96000;
    const auto voice = testing::noise(0.5, n);
    const auto context = takeContext(n);
    for (const auto* list : {&motionPresets(), &spacePresets()}) {
        // Starts at 1 because row 0 is "none", which has no processing that could ask.
        for (size_t r = 1; r < list->size(); ++r) {
            const auto& row = (*list)[r];
            // Counted afresh for each row, so one row's question cannot stand in for another's.
            int asked = 0;
            const std::function<bool()> abandoned = [&] {
                ++asked;
                return true;
            };
            // Named so that it lives through the applyPreset call; an unnamed temporary would end
            // at once. It is declared after `abandoned` and so is destroyed before it.
            const RenderCancelScope scope(abandoned);
            const auto out = applyPreset(row, {voice}, context);
            EXPECT_GE(asked, 1) << row.id;
            for (const auto& channel : out)
                EXPECT_EQ(channel.size(), n) << row.id;
        }
    }
}

} // namespace
} // namespace qo
