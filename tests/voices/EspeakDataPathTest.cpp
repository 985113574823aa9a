// The library starts once per process, so these tests need a process in
// which it has not started yet; ctest gives every test a process of its own.
// Run all together in one process, they skip once it has started.

#include "voices/EspeakEngine.h"
#include "voices/EspeakGlue.h"
#include "voices/SpeechFixtures.h"
#include "voices/SpeechLock.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

#define SKIP_ONCE_STARTED()                                                                                           \
    if (qo::espeakStartAttempted())                                                                                   \
    GTEST_SKIP() << "eSpeak NG has started in this process already"

TEST(EspeakDataPath, TheLastPathGivenBeforeTheStartWins)
{
    SKIP_ONCE_STARTED();
    qo::EspeakEngine::setDataPath("/first/espeak-ng-data");
    qo::EspeakEngine::setDataPath(QO_ESPEAK_DATA);
    EXPECT_EQ(qo::EspeakEngine::dataPath(), QO_ESPEAK_DATA);
    EXPECT_EQ(qo::EspeakEngine::ensureInitialised(), 22050);
    // Once started, the library keeps its data; later paths change nothing.
    qo::EspeakEngine::setDataPath("/later/espeak-ng-data");
    EXPECT_EQ(qo::EspeakEngine::dataPath(), QO_ESPEAK_DATA);
}

TEST(EspeakDataPath, WithoutAPathAtTheFirstSynthesisTheVoicesStaySilent)
{
    SKIP_ONCE_STARTED();
    if (!qo::EspeakEngine::dataPath().empty())
        GTEST_SKIP() << "a data path was given in this process";
    {
        std::lock_guard<std::mutex> lock(qo::speechMutex);
        std::int16_t* samples = nullptr;
        const char* trace = nullptr;
        EXPECT_EQ(qo::espeakSynth("en-us+robosoft", "[[a]]", 190, 50, 0, &samples, &trace), -1);
    }
    const qo::EspeakEngine engine;
    const auto line = qotest::timedLine({{qo::Ph::HH, 22050, 24000}, {qo::Ph::AY, 24000, 33000}});
    const auto take = engine.render(line, "espeak/robosoft", 44100.0, 0);
    EXPECT_EQ(take.start, 22050);
    EXPECT_TRUE(take.samples.empty());
    // The one attempt is spent: a path given now comes too late.
    qo::EspeakEngine::setDataPath(QO_ESPEAK_DATA);
    EXPECT_TRUE(engine.render(line, "espeak/robosoft", 44100.0, 0).samples.empty());
    EXPECT_EQ(qo::EspeakEngine::ensureInitialised(), 0);
}

} // namespace
