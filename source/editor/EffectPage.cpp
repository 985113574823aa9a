/*
 * Shows three preset selectors in equal columns, each bound to one property of the song tree. A
 * choice goes through onChange into the song, and refresh() brings the song's ids back into the
 * selectors. The description texts are not stored: paint() looks them up from the song's ids on
 * each call and repeats the column steps of resized(), so both must change together.
 */
#include "editor/EffectPage.h"

#include "editor/PanelLook.h"
#include "editor/SongWrites.h"
#include "editor/StepsPage.h"
#include "effects/FxPresets.h"

namespace {

std::vector<Selector::Item> presetItems(const std::vector<qo::FxPreset>& presets)
{
    std::vector<Selector::Item> items;
    items.reserve(presets.size());
    for (const qo::FxPreset& p : presets)
        items.push_back({ juce::String::fromUTF8(p.id.c_str()), juce::String::fromUTF8(p.name.c_str()) });
    return items;
}

// Compares ids exactly; an id that no preset carries gives an empty text.
juce::String descriptionOf(const std::vector<qo::FxPreset>& presets, const juce::String& id)
{
    const std::string wanted = id.toStdString();
    for (const qo::FxPreset& p : presets)
        if (p.id == wanted)
            return juce::String::fromUTF8(p.description.c_str());
    return {};
}

// Two gaps of 24 take the 48: at w = 952 a column is 301 wide, and the columns start at 0, 325 and
// 650. A narrow page can make this negative, so both callers clamp it.
int columnWidth(int w)
{
    return (w - 48) / 3;
}

} // namespace

EffectPage::EffectPage(PluginProcessor& p)
    : Page(p),
      effectSelector("ROBOT", presetItems(qo::effectPresets())),
      motionSelector("MOTION", presetItems(qo::motionPresets())),
      spaceSelector("SPACE", presetItems(qo::spacePresets()))
{
    namespace ids = qo::song::ids;
    effectSelector.setTooltip(
        "The robot: vocoders, talkboxes, a speech chip and more, on the notes the voice raps on.");
    motionSelector.setTooltip("Movement after the robot: ensembles, filter sweeps, beat repeats, all in bars.");
    spaceSelector.setTooltip("Room around the voice: delays on the beat and plates.");
    effectSelector.onChange = [this](const juce::String& id) { writeSongProperty(processor, ids::effect, id); };
    motionSelector.onChange = [this](const juce::String& id) { writeSongProperty(processor, ids::motion, id); };
    spaceSelector.onChange = [this](const juce::String& id) { writeSongProperty(processor, ids::space, id); };
    addAndMakeVisible(effectSelector);
    addAndMakeVisible(motionSelector);
    addAndMakeVisible(spaceSelector);
    // Comes last so that the selectors start on the presets the song already holds.
    refresh();
}

void EffectPage::refresh()
{
    namespace ids = qo::song::ids;
    const juce::ValueTree& song = processor.getSong();
    effectSelector.setSelectedId(song[ids::effect].toString());
    motionSelector.setSelectedId(song[ids::motion].toString());
    spaceSelector.setSelectedId(song[ids::space].toString());
    // The descriptions are read from the song in paint(), so a changed id needs this to show its
    // text.
    repaint();
}

void EffectPage::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int y = std::min(h, 22);
    const int height = std::min(h - y, 58);
    const int cw = columnWidth(w);
    int x = 0;
    for (Selector* s : { &effectSelector, &motionSelector, &spaceSelector }) {
        // The gap is added to x even after an empty column, so w - x can fall below zero.
        const int width = std::max(0, std::min(cw, w - x));
        s->setBounds(x, y, width, height);
        x += width + 24;
    }
}

void EffectPage::paint(juce::Graphics& g)
{
    namespace ids = qo::song::ids;
    const int w = getWidth();
    const int h = getHeight();
    const int t = std::min(h, 14);
    drawSectionHeader(g, juce::Rectangle<int>(0, 0, w, t).toFloat(), "EFFECT", {});

    const juce::ValueTree& song = processor.getSong();
    const juce::String texts[] = { descriptionOf(qo::effectPresets(), song[ids::effect].toString()),
                                   descriptionOf(qo::motionPresets(), song[ids::motion].toString()),
                                   descriptionOf(qo::spacePresets(), song[ids::space].toString()) };
    // At full height this is 14 + 76 = 90, ten below the selectors' end at 22 + 58 = 80; a shorter
    // page gives y = h.
    const int y = t + std::min(h - t, 76);
    const int cw = columnWidth(w);
    int x = 0;
    for (const juce::String& text : texts) {
        const int width = std::max(0, std::min(cw, w - x));
        drawParagraph(g, text, { x, y, width, 60 }, 14.0f, PanelColours::legend);
        x += width + 24;
    }
}
