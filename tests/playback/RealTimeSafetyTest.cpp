// The audio thread must not allocate: run the player and the drum machine
// through their busiest paths with a counting operator new switched on.

#include "playback/AllocationCounter.h"
#include "playback/PlaybackFixtures.h"
#include "plugin/playback/DrumMachine.h"

#include <gtest/gtest.h>

namespace qo::test {
namespace {

// Builds each input up front, then drives the processing calls in a lambda given to
// allocationsDuring, and expects a count of zero for the player and the drum machine. The last
// test expects a non-zero count from a growing vector, since a counter that missed allocations
// would let the other two pass for nothing.
TEST(RealTimeSafety, PlayerBlocksDoNotAllocate)
{
    LinePlayer player;
    player.prepare(kRate, 7200);
    std::vector<std::shared_ptr<LineTake>> takes;
    for (int i = 0; i < 10; ++i) {
        auto take = makeTake(-12000, 150000, 0.1f);
        take->syllables = {syllable(-12000, -10000, 20000), syllable(30000, 32000, 90000)};
        takes.push_back(take);
    }
    auto score = makeScore(takes);
    for (int i = 0; i + 1 < 10; ++i)
        score->lines[static_cast<size_t>(i)].next = i + 1;

    // Everything the calls need is made before counting starts.
    std::vector<float> left(512), right(512);
    float* channels[2] = {left.data(), right.data()};
    std::vector<KeyEvent> keys;
    // Ten keys, 36 to 45, at offsets 0 to 360, so they all fall inside one 512-sample block.
    for (int k = 0; k < 10; ++k)
        keys.push_back(on(k * 40, 36 + k));
    // Deliberately awkward input: offsets out of order, key 36 let go at 3 and struck again at 7,
    // and notes 200 and -4 outside the MIDI range.
    const std::vector<KeyEvent> offs = {off(3, 36), off(5, 37), on(7, 36), on(0, 200), off(9, -4)};
    std::vector<HostPosition> positions;
    for (int b = 0; b < 400; ++b)
        positions.push_back(playingAt(b * 512 / kSpb));
    HostPosition looping = playingAt(16.0);
    looping.looping = looping.hasLoop = true;
    looping.loopStart = 0.0;
    looping.loopEnd = 16.0;
    for (int r = 0; r < 600; ++r)
        player.remember(MemoryNote{36 + r % 10, r * 0.5, r % 3 == 0 ? -1.0 : r * 0.5 + 0.25});

    const std::vector<KeyEvent> none;
    const size_t allocations = allocationsDuring([&] {
        for (int b = 0; b < 400; ++b) {
            // Of the 400 blocks, 8 carry the key-ons (0, 50, up to 350), 8 carry the offs (25, 75,
            // up to 375), and the rest have no events.
            const auto* events = b % 50 == 0 ? &keys : b % 50 == 25 ? &offs : &none;
            player.process(score.get(), positions[static_cast<size_t>(b)], events->data(),
                           static_cast<int32_t>(events->size()), channels, 2, 512);
        }
        // The position, beat 16, is exactly the loop's end; the next call jumps back to beat 3.
        player.process(score.get(), looping, keys.data(), static_cast<int32_t>(keys.size()), channels, 2, 512);
        player.process(score.get(), playingAt(3.0), keys.data(), static_cast<int32_t>(keys.size()), channels, 2, 512);
        for (int b = 0; b < 20; ++b)
            player.process(b % 2 == 0 ? score.get() : nullptr, stopped(), keys.data(),
                           static_cast<int32_t>(keys.size()), channels, 2, 512);
        (void)player.status();
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(player.memoryChanges, 600); // the keys really went through the memory
}

TEST(RealTimeSafety, DrumBlocksDoNotAllocate)
{
    DrumMachine drums;
    drums.prepare(kRate);
    std::vector<float> left(512), right(512);
    float* channels[2] = {left.data(), right.data()};
    // Looked up outside the lambda, so the search is not counted.
    const auto& pattern = findDrumPattern("techno");

    const size_t allocations = allocationsDuring([&] {
        double beat = -1.0;
        for (int b = 0; b < 500; ++b) {
            // The beat starts below zero, and the flag turns false for the last 100 blocks while
            // the beat runs on.
            drums.process(pattern, b < 400, beat, kSpb, 0.56, 0.5f, channels, 2, 512);
            beat += 512 / kSpb;
        }
    });
    EXPECT_EQ(allocations, 0u);
}

TEST(RealTimeSafety, CounterSeesAllocations)
{
    // Guards the guard: a vector growing under the counter is caught.
    const size_t allocations = allocationsDuring([] {
        std::vector<int> grows;
        grows.push_back(1);
    });
    EXPECT_GE(allocations, 1u);
}

} // namespace
} // namespace qo::test
