// Flite and eSpeak NG keep process-wide state; render threads speak takes
// through both at once. Run under ThreadSanitizer (the test command does),
// this shows that the speech lock covers every call into either library.

#include "voices/EspeakEngine.h"
#include "voices/FliteEngine.h"
#include "voices/SpeechFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using qo::Ph;

// Two words of two phones with a gap of 4410 samples between them, 100 ms at 44.1 kHz. The level
// checks in the test rely on these positions: 8000 to 15000 lies inside AY and 22500 to 30000
// inside UW, so change them together.
std::vector<qo::TimedPhone> shortLine(double f0)
{
    return qotest::timedLine({{Ph::M, 4410, 6615, 0, 0, true, f0}, {Ph::AY, 6615, 15435, 0, 0, true, f0},
                              {Ph::T, 19845, 22050, 1, 1, false, f0}, {Ph::UW, 22050, 30870, 1, 1, false, f0}});
}

TEST(SpeechThreads, FliteAndEspeakTakesRenderOnSeveralThreadsAtOnce)
{
    qotest::useSystemEspeakData();
    const qo::FliteEngine flite;
    const qo::EspeakEngine espeak;
    const auto line = shortLine(120.0);
    // Rendered before any thread starts, so the threads' Flite takes are compared with one made
    // without competition.
    const auto fliteReference = flite.render(line, "flite/kal", 44100.0, 0);
    ASSERT_FALSE(fliteReference.samples.empty());

    const std::vector<std::string> voices = {"flite/kal", "espeak/robosoft", "flite/kal", "espeak/klatt3",
                                             "flite/kal", "espeak/whisper"};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (const auto& voice : voices) {
        // The voice is copied because the loop variable moves on; everything else is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, voice] {
            for (int round = 0; round < 3; ++round) {
                const bool isFlite = voice.rfind("flite/", 0) == 0;
                const auto take = isFlite ? flite.render(line, voice, 44100.0, round)
                                          : espeak.render(line, voice, 44100.0, round);
                // Flite must match the reference sample for sample in rounds 0 to 2, so the last
                // argument may not change its output; eSpeak takes need only be finite and audible
                // in both vowels.
                const bool ok = !take.samples.empty() && qotest::allFinite(take.samples)
                                && (!isFlite || take.samples == fliteReference.samples)
                                && qotest::rmsBetween(take, 8000, 15000) > 0.01
                                && qotest::rmsBetween(take, 22500, 30000) > 0.01;
                if (!ok)
                    ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
