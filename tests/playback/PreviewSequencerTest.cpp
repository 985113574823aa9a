// The preview's clock and clip events, and its drums, without a host.
#include "plugin/playback/PreviewSequencer.h"

#include "dsp/Meter.h"

#include "PlaybackFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace qo::test {
namespace {

// At 120 bpm a block of 512 samples advances the clock by 512 / 24000, about 0.0213 beats, so
// events mostly fall inside blocks and their sample offsets matter.
constexpr int kBlock = 512;

// Keeps one sequencer across blocks, so its clock carries on from call to call; a test that needs
// a fresh count-in builds a new Preview.
struct Preview {
    PreviewSequencer sequencer;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);

    Preview() { sequencer.prepare(kRate, 0); }

    void block(const LineScore* score, bool on, double bpm = 120.0)
    {
        // Cleared every time, so after the call the buffers hold this block's output alone and
        // nothing left from the block before.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[] = { left.data(), right.data() };
        sequencer.process(score, on, bpm, out, 2, kBlock);
    }
};

/// Three short lines and a clip looping over beats 4 to 12, with a lead-in
/// note at beats 3 to 4.
std::shared_ptr<LineScore> clipScore()
{
    auto score = makeScore({ makeTake(0, 4800, 0.25f), makeTake(0, 4800, 0.25f), makeTake(0, 4800, 0.25f) });
    // Each span is a line's key, its start beat and its end beat. The first ends where the loop
    // begins, so it lies outside the repeated part; the last ends exactly on the loop end, which
    // puts its key-off on the same beat as the next key-on of key 1.
    score->keySpans = { { 0, 3.0, 4.0 }, { 1, 4.0, 6.0 }, { 2, 10.0, 12.0 } };
    score->loopStart = 4.0;
    score->loopEnd = 12.0;
    return score;
}

// The preview counts in from beat 3, plays the lead-in once and repeats the
// looped spans every 8 beats.
TEST(PreviewSequencer, ClipEventsCountInOnceAndRepeatEveryLoop)
{
    Preview preview;
    const auto score = clipScore();

    struct Seen {
        double beat;
        int key;
        bool on;
    };
    std::vector<Seen> seen;
    // 26 * 24000 / 512 is 1218.75, cut to 1218 blocks, so the run stops just short of beat 29:
    // after the key-on at 28 and before its key-off at 30.
    const int blocks = static_cast<int>(26.0 * kSpb / kBlock); // beats 3 to 29
    for (int b = 0; b < blocks; ++b) {
        preview.block(score.get(), true);
        const auto& events = preview.sequencer.keyEvents();
        // Turns a block index and an offset into a beat counted from the start at 3. The key-off
        // at beat 4 is sample 24000, which is block 46 at offset 448: 3 + (46 * 512 + 448) / 24000
        // = 4.
        for (const auto& e : events)
            seen.push_back({ 3.0 + (b * static_cast<double>(kBlock) + e.sampleOffset) / kSpb, e.note, e.on });
        if (b == 0) {
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events[0].sampleOffset, 0);
            EXPECT_EQ(events[0].note, 0);
            EXPECT_TRUE(events[0].on);
        }
    }

    // Key 0 appears once. Key 1 returns at 4, 12, 20 and 28 and key 2 at 10, 18 and 26, each 8
    // beats after its last start.
    const std::vector<std::tuple<double, int, bool>> expected = {
        { 3.0, 0, true },   { 4.0, 0, false },  { 4.0, 1, true },   { 6.0, 1, false },  { 10.0, 2, true },
        { 12.0, 2, false }, { 12.0, 1, true },  { 14.0, 1, false }, { 18.0, 2, true },  { 20.0, 2, false },
        { 20.0, 1, true },  { 22.0, 1, false }, { 26.0, 2, true },  { 28.0, 2, false }, { 28.0, 1, true },
    };
    // Fatal on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& [beat, key, on] = expected[i];
        // Offsets are whole samples, so a beat may be off by rounding; 1.5 samples are allowed.
        EXPECT_NEAR(seen[i].beat, beat, 1.5 / kSpb) << i;
        EXPECT_EQ(seen[i].key, key) << i;
        EXPECT_EQ(seen[i].on, on) << i; // at one offset the key-off comes first
    }
}

TEST(PreviewSequencer, RunsOnlyWithAFlagAndAClip)
{
    struct Case {
        const char* name;
        bool on;
        bool withScore;
        bool withSpans;
        double loopEnd;
        bool runs;
    };
    // The first case runs; every other one changes a single condition from it. A loop end of 4.0
    // equals the loop start, which leaves nothing to repeat.
    for (const auto& c : { Case { "flag and clip", true, true, true, 12.0, true },
                           Case { "flag off", false, true, true, 12.0, false },
                           Case { "no score", true, false, true, 12.0, false },
                           Case { "no key spans", true, true, false, 12.0, false },
                           Case { "loop of no length", true, true, true, 4.0, false } }) {
        Preview preview;
        auto score = clipScore();
        if (!c.withSpans)
            score->keySpans.clear();
        score->loopEnd = c.loopEnd;
        preview.block(c.withScore ? score.get() : nullptr, c.on);
        EXPECT_EQ(preview.sequencer.running(), c.runs) << c.name;
        if (c.runs)
            EXPECT_NEAR(preview.sequencer.beat(), 3.0 + kBlock / kSpb, 1e-12) << c.name;
        else
            EXPECT_TRUE(preview.sequencer.keyEvents().empty()) << c.name;
    }
}

TEST(PreviewSequencer, StoppingAndStartingAgainCountsInAgain)
{
    Preview preview;
    const auto score = clipScore();
    // 100 blocks are 51200 samples, about 2.13 beats, which brings the clock to roughly 5.13, well
    // past the count-in.
    for (int b = 0; b < 100; ++b)
        preview.block(score.get(), true);
    ASSERT_GT(preview.sequencer.beat(), 5.0);
    preview.block(score.get(), false);
    EXPECT_FALSE(preview.sequencer.running());
    preview.block(score.get(), true);
    // One block with the flag off is enough to reset: the clock is one block past beat 3 again
    // instead of going on from 5.13.
    EXPECT_NEAR(preview.sequencer.beat(), 3.0 + kBlock / kSpb, 1e-12);
}

TEST(PreviewSequencer, DrumsAndVoiceSoundWhileRunning)
{
    Preview preview;
    const auto score = clipScore();
    float peak = 0.0f;
    // 200 blocks reach about beat 7.27, through the lead-in and the whole first span of key 1.
    for (int b = 0; b < 200; ++b) {
        preview.block(score.get(), true);
        for (float s : preview.left)
            peak = std::max(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 0.01f);
}

// An absurd host tempo once stopped the clock's loop from advancing and hung
// the audio thread; the preview plays at the players' fastest tempo instead.
TEST(PreviewSequencer, AnyHostTempoReturnsAndKeepsTheClockMoving)
{
    for (double bpm : { 1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                        -5.0, 0.0, 1e-300 }) {
        Preview preview;
        const auto score = clipScore();
        double last = 0.0;
        for (int b = 0; b < 50; ++b) {
            preview.block(score.get(), true, bpm);
            // A clock that stands still fails here, and so does one that became NaN, since no
            // comparison with NaN holds.
            ASSERT_GT(preview.sequencer.beat(), last) << bpm;
            last = preview.sequencer.beat();
            EXPECT_LE(preview.sequencer.keyEvents().size(), static_cast<size_t>(PreviewSequencer::kEventCapacity));
            for (float x : preview.left)
                ASSERT_TRUE(std::isfinite(x)) << bpm;
        }
        // The expected beat uses the tempo playableTempo gives for this input, so the test follows
        // its limits without repeating them.
        const double samplesPerBeat = kRate * 60.0 / playableTempo(bpm);
        EXPECT_NEAR(last, 3.0 + 50 * kBlock / samplesPerBeat, 1e-9) << bpm;
    }
}

} // namespace
} // namespace qo::test
