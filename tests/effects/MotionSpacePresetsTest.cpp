#include "effects/FxPresets.h"

#include "dsp/RenderCancel.h"
#include "effects/DelayEffects.h"
#include "effects/PlateReverbs.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <set>

namespace qo {
namespace {

using testing::makeContext;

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

/// A take-like context: the voice in the middle of a padded buffer.
FxContext takeContext(size_t n)
{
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
            const std::vector<std::vector<float>> pair{voice, testing::noise(0.2, n, 9u)};
            const auto fromStereo = applyPreset(row, pair, context);
            ASSERT_EQ(fromStereo.size(), 2u);
            for (const auto& channel : fromStereo)
                EXPECT_EQ(channel.size(), n);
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
    const auto echo = fx::BeatDelay(0.75, 0.35, 0.3, 4500.0, false, false).process(voice, context);
    const auto expected = fx::Plate(0.55, 0.45, 0.14, 12.0, 0.0).process(echo, context);
    EXPECT_EQ(applyPreset(findSpacePreset("delayplate"), {voice}, context), std::vector<std::vector<float>>{expected});
}

TEST(MotionSpaceListsTest, AnEchoThrowWithoutALastSyllableEchoesNothing)
{
    const auto voice = testing::noise(0.5, 60000);
    auto context = takeContext(voice.size());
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
        for (size_t r = 1; r < list->size(); ++r) {
            const auto& row = (*list)[r];
            int asked = 0;
            const std::function<bool()> abandoned = [&] {
                ++asked;
                return true;
            };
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
