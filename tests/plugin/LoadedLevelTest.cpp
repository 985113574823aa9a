// A level that a saved state gives as no finite number, in any spelling the
// framework's reading of a number takes, loads as the default: the host is
// never told of a level that is not a number, and the output is not muted.
#include "ProcessorFixture.h"
#include "../state/StateFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

/// Every value of a parameter the host is told of.
struct HeardValues : juce::AudioProcessorListener {
    std::vector<float> values;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float value) override { values.push_back(value); }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

struct LoadedLevel {
    const char* name;
    /// The children of the state's "Parameters".
    const char* parameters;
    /// The level it loads as, in dB.
    float loadsAs;
};

void PrintTo(const LoadedLevel& level, std::ostream* out) { *out << level.name; }

class LoadedLevels : public ::testing::TestWithParam<LoadedLevel> {};

TEST_P(LoadedLevels, ReachTheHostAndTheOutputAsAFiniteLevel)
{
    PluginProcessor p;
    auto& level = *p.getParameterState().getParameter("level");
    // Away from the default, so that the load has to bring the default back.
    level.setValueNotifyingHost(level.convertTo0to1(-20.0f));

    HeardValues heard;
    p.addListener(&heard);
    const auto state = wrapText(std::string("<Quorvane lyrics=\"a line\"><Parameters>") + GetParam().parameters
                                + "</Parameters></Quorvane>");
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    p.removeListener(&heard);
    ASSERT_EQ(p.getSong()[ids::lyrics].toString(), "a line") << "the state was refused";

    ASSERT_FALSE(heard.values.empty()) << "the host was not told of the loaded level";
    for (const float value : heard.values)
        EXPECT_TRUE(std::isfinite(value)) << "the host was told of the level as " << value;
    const float expected = level.convertTo0to1(GetParam().loadsAs);
    EXPECT_FLOAT_EQ(heard.values.back(), expected);
    EXPECT_FLOAT_EQ(level.getValue(), expected);
    EXPECT_NEAR(p.getParameterState().getRawParameterValue("level")->load(), GetParam().loadsAs, 1e-4f);

    // A key plays a take of samples 0.25 at once while the host stands
    // still: the block holds it scaled by the loaded level.
    FakePlayHead head;
    head.set(false, 0.0, 120.0);
    p.setPlayHead(&head);
    p.prepareToPlay(kRate, kBlock);
    PluginProcessorProbe::scores(p).publish(handMadeScore(1));
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 36, 0.8f), 0);
    p.processBlock(buffer, midi);
    p.setPlayHead(nullptr);
    const float gain = std::pow(10.0f, GetParam().loadsAs / 20.0f);
    EXPECT_NEAR(buffer.getSample(0, 0), 0.25f * gain, 1e-5f);
    EXPECT_NEAR(buffer.getMagnitude(0, 0, kBlock), 0.25f * gain, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    State, LoadedLevels,
    ::testing::Values(
        LoadedLevel { "NotANumber", "<PARAM id=\"level\" value=\"nan\"/>", 0.0f },
        LoadedLevel { "NotANumberInCapitals", "<PARAM id=\"level\" value=\"NaN\"/>", 0.0f },
        LoadedLevel { "NegativeNotANumber", "<PARAM id=\"level\" value=\"-nan\"/>", 0.0f },
        LoadedLevel { "Infinity", "<PARAM id=\"level\" value=\"inf\"/>", 0.0f },
        LoadedLevel { "SignedInfinityAfterBlanks", "<PARAM id=\"level\" value=\" +Inf\"/>", 0.0f },
        LoadedLevel { "NegativeInfinity", "<PARAM id=\"level\" value=\"-inf\"/>", 0.0f },
        LoadedLevel { "NegativeInfinitySpelledOut", "<PARAM id=\"level\" value=\"-Infinity\"/>", 0.0f },
        // Read as an infinite double, and as an infinite float.
        LoadedLevel { "PastTheLargestDouble", "<PARAM id=\"level\" value=\"1e999\"/>", 0.0f },
        LoadedLevel { "PastTheLargestFloat", "<PARAM id=\"level\" value=\"-1e39\"/>", 0.0f },
        // The store reads every child whose "id" is "level", of any type,
        // in order, and tells the host of each.
        LoadedLevel { "OnAnElementOfAnotherType", "<Later id=\"level\" value=\"nan\"/>", 0.0f },
        LoadedLevel { "BeforeAFiniteLevel",
                      "<PARAM id=\"level\" value=\"nan\"/><PARAM id=\"level\" value=\"-6\"/>", -6.0f },
        LoadedLevel { "AfterAFiniteLevel",
                      "<PARAM id=\"level\" value=\"-6\"/><PARAM id=\"level\" value=\"inf\"/>", 0.0f },
        // A finite level loads as it is.
        LoadedLevel { "Finite", "<PARAM id=\"level\" value=\"-12.5\"/>", -12.5f }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
