// The plug-in benchmarks run inside JUCE (timers and the message loop need
// it); a run that is one fresh-process load of the state benchmark does
// only that.
#include "StateLoadBench.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (const int code = runFirstLoadIfAsked(argc, argv); code >= 0)
        return code;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
