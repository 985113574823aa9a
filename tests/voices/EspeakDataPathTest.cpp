#include "voices/EspeakEngine.h"

#include <gtest/gtest.h>

TEST(EspeakDataPath, TheLastPathGivenBeforeTheStartWins)
{
    qo::EspeakEngine::setDataPath("/first/espeak-ng-data");
    qo::EspeakEngine::setDataPath("/second/espeak-ng-data");
    EXPECT_EQ(qo::EspeakEngine::dataPath(), "/second/espeak-ng-data");
}
