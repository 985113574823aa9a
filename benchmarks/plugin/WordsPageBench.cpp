// One keystroke in the WORDS page of a 200-line song, on the message thread:
// the editor takes the key, the whole text is written to the song tree (the
// processor's listener re-syncs its line records), and the page refreshes
// its key list as the panel does after every change. Typing stays fluid
// while this is well under a frame (aim: under 5 ms).
//
// And the key list read again when a new score arrives, as the panel's
// status tick does, with every row's bars and pickup from the score (aim:
// under 1 ms for 200 lines).
#include "ProcessorProbe.h"
#include "editor/WordsPage.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"
#include "phones/Text.h"

#include <benchmark/benchmark.h>

namespace {

juce::String twoHundredLines()
{
    const char* const verses[] = { "I am the voice of the machine", "and the lights go down on the city tonight",
                                   "the machine is a friend of mine", "and I never sleep, I never stop" };
    juce::String lyrics;
    for (int i = 0; i < 200; ++i) {
        lyrics << verses[i % 4] << "\n";
        if (i % 8 == 7)
            lyrics << "\n";
    }
    return lyrics;
}

void BM_WordsPageKeystroke(benchmark::State& state)
{
    PluginProcessor processor;
    processor.getSong().setProperty(qo::song::ids::lyrics, twoHundredLines(), nullptr);
    WordsPage page(processor, {});
    page.setBounds(0, 0, 952, 242);
    page.refresh();
    // The caret in the middle of the song, at the end of a line.
    const int caret = page.editor.getText().indexOf(100 * 30, "\n");
    page.editor.setCaretPosition(caret);

    bool insert = true;
    for (auto _ : state) {
        if (insert)
            page.editor.insertTextAtCaret("a");
        else
            page.editor.deleteBackwards(false);
        insert = !insert;
        page.lyricsEdited();
        page.refresh();
    }
    state.SetLabel("200 lines");
}
BENCHMARK(BM_WordsPageKeystroke)->Unit(benchmark::kMillisecond);

void BM_KeyListRowsFromANewScore(benchmark::State& state)
{
    PluginProcessor processor;
    const juce::String lyrics = twoHundredLines();
    processor.getSong().setProperty(qo::song::ids::lyrics, lyrics, nullptr);
    // A score of the same lines, each placed on two bars with a pickup.
    auto score = std::make_shared<qo::LineScore>();
    const auto lines = qo::splitLyricsLines(lyrics.toStdString());
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
        auto take = std::make_shared<qo::LineTake>();
        take->bars = 2;
        take->pickupSteps = 2;
        score->lines.push_back({ lines.lines[i], lines.stanza[i], -1, take, take });
    }
    PluginProcessorProbe::scores(processor).publish(std::move(score));
    WordsPage page(processor, {});
    page.setBounds(0, 0, 952, 242);

    for (auto _ : state)
        page.refresh();
    state.SetLabel("200 lines");
}
BENCHMARK(BM_KeyListRowsFromANewScore)->Unit(benchmark::kMillisecond);

} // namespace
