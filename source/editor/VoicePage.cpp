/*
 * Lets the user pick the song's voice and set its note, feel and gate. The constructor builds
 * voice keys in registry order and one bank key per distinct engine; the string arrays beside them
 * are matched by index. Clicking a voice key or changing a selector writes to the song and leaves
 * lamps and description to the next refresh(), which reads the song back and decides which bank to
 * show. showBank() then sets the visibility of the keys and lays them out again.
 */
#include "editor/VoicePage.h"

#include "editor/PanelLook.h"
#include "editor/SongWrites.h"
#include "editor/logic/PageRules.h"
#include "voices/VoiceRegistry.h"

namespace {

// The strings are read as UTF-8; the plain juce::String constructor for a char pointer expects
// ASCII.
juce::String text(const std::string& s)
{
    return juce::String::fromUTF8(s.c_str());
}

// The ids are the note numbers written to the song, with -1 for the voice's own note.
std::vector<Selector::Item> noteItems()
{
    std::vector<Selector::Item> items { { "-1", "VOICE" } };
    for (int n = 36; n <= 72; ++n)
        items.push_back({ juce::String(n), noteName(n) });
    return items;
}

std::vector<Selector::Item> feelItems()
{
    std::vector<Selector::Item> items;
    for (int v = 0; v <= 40; v += 5)
        items.push_back({ juce::String(v), juce::String(v) + " %" });
    return items;
}

// The ids are percentages, while the song holds fractions; -1 leaves the gate to the flow.
std::vector<Selector::Item> gateItems()
{
    std::vector<Selector::Item> items { { "-1", "FLOW" } };
    for (int v = 50; v <= 100; v += 5)
        items.push_back({ juce::String(v), juce::String(v) + " %" });
    return items;
}

} // namespace

VoicePage::VoicePage(PluginProcessor& p)
    : Page(p), noteSelector("NOTE", noteItems()), feelSelector("FEEL", feelItems()), gateSelector("GATE", gateItems())
{
    namespace ids = qo::song::ids;
    const auto registry = qo::VoiceRegistry::shared();
    // refresh() uses a key's index to find its voice in the registry, so the registry must keep
    // its order and size while the page lives.
    for (const qo::Voice& voice : registry->voices) {
        auto* key = voiceKeys.add(new KeyButton(text(voice.name), 0, KeyButton::lampInCap, KeyButton::noIcon));
        key->fontHeight = 12.5f;
        key->setTooltip(text(voice.description));
        // The handler keeps its own copy of the id and so doesn't depend on the registry entry.
        const juce::String id = text(voice.id);
        key->onClick = [this, id] { writeSongProperty(processor, ids::voice, id); };
        // Added without being shown; showBank() decides which keys are visible.
        addChildComponent(key);
        keyEngine.add(text(voice.engine));
        engines.addIfNotAlreadyThere(text(voice.engine));
    }
    for (const juce::String& engine : engines) {
        int n = 0;
        for (const juce::String& e : keyEngine)
            n += e == engine ? 1 : 0;
        auto* key = bankKeys.add(new KeyButton(engine, 0, KeyButton::lampInCap, KeyButton::noIcon));
        key->setTooltip("The " + engine + " bank: " + juce::String(n) + (n == 1 ? " voice" : " voices") +
                        ", shown in the keys below.");
        // A bank key changes the view alone and writes nothing to the song.
        key->onClick = [this, engine] { showBank(engine); };
        addAndMakeVisible(key);
    }

    noteSelector.setTooltip("The note the voice raps on. VOICE: the note it was made for.");
    feelSelector.setTooltip(
        "How far each vowel lands after its step, as a share of the consonants before it. 0 %: the vowel on the step.");
    gateSelector.setTooltip("How long a syllable sounds within its steps. FLOW: what the flow does.");
    noteSelector.onChange = [this](const juce::String& id) { writeSongProperty(processor, ids::note, id.getIntValue()); };
    feelSelector.onChange = [this](const juce::String& id) {
        writeSongProperty(processor, ids::feel, id.getIntValue() * 0.01);
    };
    gateSelector.onChange = [this](const juce::String& id) {
        const int v = id.getIntValue();
        // FLOW has to be stored as a negative number, which refresh() tests for. 85 becomes 0.85.
        writeSongProperty(processor, ids::gate, v < 0 ? -1.0 : v * 0.01);
    };
    addAndMakeVisible(noteSelector);
    addAndMakeVisible(feelSelector);
    addAndMakeVisible(gateSelector);
    refresh();
}

// Remembers the bank, so that a later refresh() with the same voice keeps it on show.
void VoicePage::showBank(const juce::String& engine)
{
    shownBank = engine;
    for (int i = 0; i < bankKeys.size(); ++i)
        bankKeys[i]->setLit(engines[i] == engine);
    for (int i = 0; i < voiceKeys.size(); ++i)
        voiceKeys[i]->setVisible(keyEngine[i] == engine);
    // The grid is filled with visible keys alone, so a change of visibility needs a new layout.
    resized();
}

void VoicePage::refresh()
{
    namespace ids = qo::song::ids;
    const juce::ValueTree& song = processor.getSong();
    const juce::String v = song[ids::voice].toString();
    const auto registry = qo::VoiceRegistry::shared();
    for (int i = 0; i < voiceKeys.size(); ++i) {
        const qo::Voice& voice = registry->voices[static_cast<std::size_t>(i)];
        const bool current = text(voice.id) == v;
        voiceKeys[i]->setLit(current);
        if (current) {
            description = text(voice.description);
            // The page jumps to the voice's bank only when the voice has changed since the last
            // refresh. Without this test, any refresh would throw the user out of a bank being
            // browsed. lastVoice starts empty, so the first refresh opens the bank of the song's
            // voice.
            if (v != lastVoice)
                shownBank = keyEngine[i];
        }
    }
    lastVoice = v;
    // If no bank was chosen, as with a voice the registry doesn't hold, the first engine is shown.
    // An index outside a StringArray gives an empty string, so an empty registry does no harm
    // here.
    showBank(shownBank.isNotEmpty() ? shownBank : engines[0]);

    noteSelector.setSelectedId(juce::String(static_cast<int>(song[ids::note])));
    feelSelector.setSelectedId(juce::String(panel::percentItem(static_cast<double>(song[ids::feel]))));
    const double gate = song[ids::gate];
    gateSelector.setSelectedId(gate >= 0.0 ? juce::String(panel::percentItem(gate)) : juce::String("-1"));
    repaint();
}

void VoicePage::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int hh = std::min(h, 22);
    int rest = h - hh;
    const int bh = std::min(rest, 32);
    rest -= bh;

    const int n = bankKeys.size();
    // n keys and n - 1 gaps of 8 fill the width: 832 with three banks gives (832 - 24 + 8) / 3 =
    // 272.
    const int kw = (w - 8 * n + 8) / std::max(n, 1);
    int x = 0;
    for (auto* key : bankKeys) {
        const int width = std::max(0, std::min(kw, w - x));
        key->setBounds(x, hh, width, bh);
        x += width + 8;
    }

    const int gap1 = std::min(rest, 12);
    const int y0 = hh + bh + gap1;
    rest -= gap1;
    // 78 is the height of two rows, 42 for the first with its gap and 36 for the second, which
    // makes room for 20 voices in a bank.
    const int vh = std::min(rest, 78);
    rest -= vh;
    const int vw = (w - 72) / 10;
    int j = 0;
    for (auto* key : voiceKeys) {
        // Hidden keys don't advance j, so the bank's keys close up without holes.
        if (!key->isVisible())
            continue;
        key->setBounds((j % 10) * (vw + 8), y0 + (j / 10) * 42, vw, 36);
        ++j;
    }

    const int gap2 = std::min(rest, 32);
    const int y = y0 + vh + gap2;
    rest -= gap2;
    const int sh = std::min(rest, 58);
    const int sw = (w - 48) / 3;
    x = 0;
    for (Selector* s : { &noteSelector, &feelSelector, &gateSelector }) {
        const int width = std::max(0, std::min(sw, w - x));
        s->setBounds(x, y, width, sh);
        x += width + 24;
    }
}

void VoicePage::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int t = std::min(h, 14);
    drawSectionHeader(g, juce::Rectangle<int>(0, 0, w, t).toFloat(), "VOICE",
                      juce::String(voiceKeys.size()) + " VOICES");
    // Places the description in the gap that resized() leaves. At full height the voice keys end
    // at 144 and the selectors start at 176, and the text takes 148 to 170. A change to that
    // layout must be matched here.
    const int y = t + std::min(h - t, 134);
    g.setColour(PanelColours::legend);
    g.setFont(mediumFont(14.0f));
    g.drawText(description, juce::Rectangle<int>(0, y, w, std::min(h - y, 22)), juce::Justification::centredLeft, true);
}
