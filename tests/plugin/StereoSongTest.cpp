// A whole song rendered with a stereo motion or space row reaches the host's
// two output channels as two different signals; a mono song plays the same
// signal on both.

#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct Played {
    std::vector<float> left, right;
};

/// Renders the demo song with the given rows, then plays key 36 (line 0)
/// through the processor as a host would, from the middle of bar one.
Played playFirstLine(const char* motion, const char* space, size_t& takeChannels)
{
    PluginProcessor p;
    FakePlayHead head;
    p.getSong().setProperty(ids::motion, motion, nullptr);
    p.getSong().setProperty(ids::space, space, nullptr);
    p.setPlayHead(&head);
    head.set(false, 0.0, 120.0);
    p.prepareToPlay(kRate, kBlock);
    Played played;
    if (!pumpUntil([&] { return p.getLatestScore() != nullptr; })) {
        ADD_FAILURE() << "no score was published";
        p.setPlayHead(nullptr);
        return played;
    }
    const auto score = p.getLatestScore();
    takeChannels = score->lines.front().take->channels.size();

    juce::AudioBuffer<float> buffer(2, kBlock);
    const double beatsPerBlock = kBlock / (kRate * 60.0 / 120.0);
    double ppq = 0.0;
    // Two bars of the host playing cover the line and its echoes.
    for (int b = 0; b < 400; ++b) {
        head.set(true, ppq, 120.0, std::floor(ppq / 4.0) * 4.0);
        juce::MidiBuffer midi;
        if (b == 4)
            midi.addEvent(juce::MidiMessage::noteOn(1, 36, 0.8f), 0);
        buffer.clear();
        p.processBlock(buffer, midi);
        for (int i = 0; i < kBlock; ++i) {
            played.left.push_back(buffer.getSample(0, i));
            played.right.push_back(buffer.getSample(1, i));
        }
        ppq += beatsPerBlock;
    }
    p.setPlayHead(nullptr);
    return played;
}

double rmsOf(const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

TEST(StereoSong, StereoRowsPlayTwoDifferentChannelsThroughTheProcessor)
{
    struct Case {
        const char* name;
        const char* motion;
        const char* space;
        bool stereo;
    };
    const Case cases[] = {
        {"no motion, no space: mono on both sides", "none", "none", false},
        {"a mono space row stays mono", "none", "bigplate", false},
        {"stereo plate", "none", "stereoplate", true},
        {"ping-pong echoes", "none", "pingpong316", true},
        {"auto-pan, then a mono plate on each side", "autopan", "plate", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t takeChannels = 0;
        const Played played = playFirstLine(c.motion, c.space, takeChannels);
        ASSERT_FALSE(played.left.empty());
        EXPECT_EQ(takeChannels, c.stereo ? 2u : 1u);
        const double level = rmsOf(played.left) + rmsOf(played.right);
        ASSERT_GT(level, 1e-3) << "the line did not sound";
        std::vector<float> side(played.left.size());
        for (size_t i = 0; i < side.size(); ++i)
            side[i] = played.left[i] - played.right[i];
        if (c.stereo)
            EXPECT_GT(rmsOf(side), 0.05 * level);
        else
            EXPECT_EQ(played.left, played.right);
    }
}

} // namespace
