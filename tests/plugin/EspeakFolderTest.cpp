#include "plugin/PluginProcessor.h"
#include "voices/EspeakEngine.h"

#include <gtest/gtest.h>

// The processor hands eSpeak NG the data folder inside its own bundle: the
// "Resources/espeak-ng-data" folder two levels above the binary it runs from.
TEST(EspeakFolder, TheProcessorHandsOverTheFolderBesideItsBinary)
{
    PluginProcessor p;
    const auto binary = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    const auto expected =
        binary.getParentDirectory().getParentDirectory().getChildFile("Resources").getChildFile("espeak-ng-data");
    EXPECT_EQ(qo::EspeakEngine::dataPath(), expected.getFullPathName().toStdString());
}
