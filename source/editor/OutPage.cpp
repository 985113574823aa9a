/*
 * Edits the first key and the window size, and exports files by dragging. A selector change is
 * written to the song, and refresh() reads the song back into the selectors. The page listens to
 * the mouse on both drag keys: mouseDown arms a drag, mouseDrag starts it once the pointer has
 * moved far enough, and dragExport writes the file before passing it to startDrag. The column
 * edges are worked out in both columnsFor and paint, so the two have to change together.
 */
#include "editor/OutPage.h"

#include "editor/PanelLook.h"
#include "editor/SongWrites.h"
#include "editor/StepsPage.h"
#include "editor/logic/PageRules.h"
#include "phones/Text.h"
#include "plugin/export/KeyNamesRack.h"
#include "plugin/export/WavLoop.h"

namespace {

constexpr int kDragDistance = 6;

std::vector<Selector::Item> firstKeyItems()
{
    // The item ids are the MIDI notes themselves as text, the seven Cs from 0 to 72, so onChange
    // can write an id back with getIntValue.
    std::vector<Selector::Item> items;
    for (int k = 0; k <= 72; k += 12)
        items.push_back({ juce::String(k), noteName(k) });
    return items;
}

std::vector<Selector::Item> sizeItems()
{
    // The id is the editor width, ten times the percentage: 125 % has the id "1250".
    std::vector<Selector::Item> items;
    for (const int p : { 75, 90, 100, 110, 125, 150, 175, 200 })
        items.push_back({ juce::String(p * 10), juce::String(p) + " %" });
    return items;
}

struct Columns {
    juce::Rectangle<int> firstKey, keyNames, audio, size;
};

/// The four controls' places, shared by the layout and the headers.
Columns columnsFor(int w, int h)
{
    // At a width of 1000 and enough height, the first key spans x 0 to 220, the key names 236 to
    // 456, the audio key 488 to 708 and the size selector 740 to 1000. The selectors are 58 units
    // high and the drag keys 40, which leaves room for a caption under each drag key. The min and
    // max calls shrink columns to zero width in a narrow page instead of letting them go negative.
    const int hh = std::min(h, 22);
    const int rh = std::min(h - hh, 58);
    const int kh = std::min(rh, 40);
    const int kw = std::min(w, 456);
    Columns c;
    c.firstKey = { 0, hh, std::min(kw, 220), rh };
    // Below a width of 220 the second term is negative and pulls namesX back to kw, so the key
    // names get width 0.
    const int namesX = 220 + std::min(kw - 220, 16);
    c.keyNames = { namesX, hh, std::max(0, kw - namesX), kh };
    const int audioX = kw + std::min(w - kw, 32);
    c.audio = { audioX, hh, std::max(0, std::min(w - audioX, 220)), kh };
    const int sizeX = c.audio.getRight() + std::min(w - c.audio.getRight(), 32);
    c.size = { sizeX, hh, std::max(0, w - sizeX), rh };
    return c;
}

void drawCaption(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> key)
{
    g.setColour(PanelColours::legend);
    g.setFont(condensedFont(11.0f, 1, 0.12f));
    // Starts 2 units under a 40-unit key and ends 58 below its top, level with the bottom of the
    // selectors.
    g.drawText(text, juce::Rectangle<int>(key.getX(), key.getY() + 42, key.getWidth(), 16),
               juce::Justification::bottomLeft, false);
}

} // namespace

OutPage::OutPage(PluginProcessor& p)
    : Page(p), firstKeySelector("FIRST KEY", firstKeyItems()), sizeSelector("SIZE", sizeItems())
{
    namespace ids = qo::song::ids;
    firstKeySelector.setTooltip("The key that plays the first line. The keys above it play the lines after it.");
    sizeSelector.setTooltip("The size of this window.");
    firstKeySelector.onChange = [this](const juce::String& id) {
        writeSongProperty(processor, ids::baseKey, id.getIntValue());
    };
    sizeSelector.onChange = [this](const juce::String& id) {
        writeSongProperty(processor, ids::editorWidth, id.getIntValue());
    };
    keyNamesKey.setTooltip("Drag this key onto the MIDI track, before Quorvane: a MIDI Effect Rack that shows the "
                           "words of every line on its key in Live's piano roll. Drag it again after changing the "
                           "lyrics.");
    audioKey.setTooltip("Drag this key into an audio track: the song as a WAV loop at this tempo, from the first "
                        "line's bar line, as the MIDI clip loops it.");
    // The keys still handle their own mouse events; the page receives them as well, with
    // eventComponent set to the key. The false leaves out events of the keys' children.
    keyNamesKey.addMouseListener(this, false);
    audioKey.addMouseListener(this, false);
    startDrag = [](const juce::File& file) {
        juce::DragAndDropContainer::performExternalDragDropOfFiles({ file.getFullPathName() }, false);
    };
    addAndMakeVisible(firstKeySelector);
    addAndMakeVisible(keyNamesKey);
    addAndMakeVisible(audioKey);
    addAndMakeVisible(sizeSelector);
    // Runs after the callbacks and children are in place, and fills the selectors for the first
    // time. Inside the constructor this virtual call resolves to OutPage::refresh.
    refresh();
}

OutPage::~OutPage()
{
    // The keys are members and still exist in the destructor body, so the page can take itself off
    // their listener lists before either goes.
    keyNamesKey.removeMouseListener(this);
    audioKey.removeMouseListener(this);
}

void OutPage::mouseDown(const juce::MouseEvent& event)
{
    // The page also gets presses on its own background; those leave the flag alone.
    if (event.eventComponent == &keyNamesKey || event.eventComponent == &audioKey)
        dragStarted = false;
}

void OutPage::mouseDrag(const juce::MouseEvent& event)
{
    auto* key = event.eventComponent == &keyNamesKey ? &keyNamesKey
                : event.eventComponent == &audioKey  ? &audioKey
                                                     : nullptr;
    // Drag events keep coming while the button is held, so the flag limits a press to one export.
    if (key == nullptr || dragStarted)
        return;
    // The distance is rounded before the comparison: 6.4 becomes 6 and does nothing, 6.6 becomes 7
    // and starts the drag.
    if (juce::roundToInt(event.getDistanceFromDragStart()) > kDragDistance) {
        // Set before the export, so a drag event that arrives while the file is written or the
        // system drag runs cannot start a second one. An export that fails is not tried again
        // until the next press.
        dragStarted = true;
        dragExport(*key);
    }
}

juce::File OutPage::dragExport(const KeyButton& key)
{
    namespace ids = qo::song::ids;
    const juce::ValueTree& song = processor.getSong();
    const juce::String title = song[ids::title].toString();
    const int baseKey = song[ids::baseKey];
    // Cleared up front, so a message from an earlier export does not linger. It also stays empty
    // when there is no score or the score has no lines.
    lastFailure.clear();

    juce::File file;
    // The key is recognised by its address, and any key other than audioKey exports the rack.
    if (&key == &audioKey) {
        const auto score = processor.getLatestScore();
        if (score == nullptr || score->lines.empty())
            return {};
        const float level = processor.getParameterState().getRawParameterValue("level")->load();
        file = qo::writeWavLoop(*score, baseKey, qo::exportLatencySamples(score->sampleRate), qo::levelGain(level),
                                title, &lastFailure);
    } else {
        // The rack needs no score: it is built from the lyrics as they stand in the song now,
        // while the WAV comes from the latest score.
        const qo::LyricLines lines = qo::splitLyricsLines(song[ids::lyrics].toString().toStdString());
        file = qo::writeKeyNamesRack(lines, baseKey, title, &lastFailure);
    }
    // An empty path is how both writers' failures are noticed here; the reason is then in
    // lastFailure and no drag starts.
    if (file.getFullPathName().isEmpty())
        return {};
    if (startDrag)
        startDrag(file);
    return file;
}

void OutPage::refresh()
{
    namespace ids = qo::song::ids;
    const juce::ValueTree& song = processor.getSong();
    firstKeySelector.setSelectedId(juce::String(static_cast<int>(song[ids::baseKey])));
    // The selector offers just eight widths, so the stored width goes through nearestSizeWidth
    // before it becomes an id.
    sizeSelector.setSelectedId(juce::String(panel::nearestSizeWidth(song[ids::editorWidth])));
    // The paragraph names the first key's note and is built during paint, so a new base key needs
    // a repaint.
    repaint();
}

void OutPage::resized()
{
    const Columns c = columnsFor(getWidth(), getHeight());
    firstKeySelector.setBounds(c.firstKey);
    keyNamesKey.setBounds(c.keyNames);
    audioKey.setBounds(c.audio);
    sizeSelector.setBounds(c.size);
}

juce::String OutPage::paragraph() const
{
    return "A note on " + noteName(processor.getSong()[qo::song::ids::baseKey]) +
           " plays the first line, the key above it the second line, and so on. A line starts on the first bar line "
           "after its note starts: start the note a beat early and a line with a pickup has room for it. A note on "
           "the bar line plays the line without its pickup.\n"
           "When the note stops, the line finishes the syllable it is in. Hold a note past its line and the next "
           "line of the block follows.\n"
           "The MIDI clip starts with a bar of silence for the first pickup, then loops the song from the first "
           "line's bar line, with that pickup in its last beat.\n"
           "The plugin tells the host it has 150 ms of latency, so the consonants before a beat can sound before it.";
}

void OutPage::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // The same steps of 456, 32, 220 and 32 as in columnsFor put the headers over their controls:
    // at a width of 1000 they start at 0, 488 and 740. A header is 14 units high, which leaves 8
    // above the controls at 22.
    const int t = std::min(h, 14);
    const int keysW = std::min(w, 456);
    const int audioX = keysW + std::min(w - keysW, 32);
    const int audioW = std::max(0, std::min(w - audioX, 220));
    const int windowX = audioX + audioW + std::min(w - audioX - audioW, 32);
    drawSectionHeader(g, juce::Rectangle<int>(0, 0, keysW, t).toFloat(), "KEYS", {});
    drawSectionHeader(g, juce::Rectangle<int>(audioX, 0, audioW, t).toFloat(), "AUDIO", {});
    drawSectionHeader(g, juce::Rectangle<int>(windowX, 0, std::max(0, w - windowX), t).toFloat(), "WINDOW", {});

    // The captions follow the bounds that resized() gave the keys.
    drawCaption(g, "FOR LIVE'S PIANO ROLL", keyNamesKey.getBounds());
    drawCaption(g, "WAV, THE CLIP'S LOOP", audioKey.getBounds());

    // Puts the paragraph at 94, which is 14 units below the selectors' bottom edge at 80.
    const int top = t + std::min(h - t, 80);
    drawParagraph(g, paragraph(), { 0, top, std::max(w - 40, 0), std::min(h - top, 130) }, 14.5f,
                  PanelColours::legend);
}
