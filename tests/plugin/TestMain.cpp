// The plug-in tests run inside a JUCE application: VST3 hosting, timers and
// the message loop need the platform set-up that only an application gets.
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

class HostTestApplication : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "QorvaneHostTest"; }
    const juce::String getApplicationVersion() override { return "0.1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}
    void systemRequestedQuit() override { quit(); }
    void suspended() override {}
    void resumed() override {}
    void unhandledException(const std::exception*, const juce::String&, int) override {}
    void shutdown() override {}

    void initialise(const juce::String&) override
    {
        auto args = juce::JUCEApplicationBase::getCommandLineParameterArray();
        std::vector<std::string> storage { "QorvaneHostTest" };
        for (auto& a : args)
            storage.push_back(a.toStdString());
        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back(s.data());
        int argc = static_cast<int>(argv.size());
        // Closed as a real argv is: GoogleTest moves argv[argc] down when it
        // takes one of its own flags out.
        argv.push_back(nullptr);
        ::testing::InitGoogleTest(&argc, argv.data());
        setApplicationReturnValue(RUN_ALL_TESTS());
        quit();
    }
};

START_JUCE_APPLICATION(HostTestApplication)
