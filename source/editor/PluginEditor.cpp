#include "editor/PluginEditor.h"

#include "editor/PanelLook.h"
#include "editor/logic/PanelStatus.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"

#include <mutex>

namespace ids = qo::song::ids;

PluginEditor::PluginEditor(PluginProcessor& processorToEdit)
    : juce::AudioProcessorEditor(processorToEdit), processor(processorToEdit), panel(processorToEdit)
{
    // A missing width reads as 0 and opens the smallest window.
    const int width = qo::song::editorWidthOf(processor.getSong());
    addAndMakeVisible(panel);
    setResizable(true, true);
    setResizeLimits(qo::song::kMinEditorWidth, panel::editorHeightFor(qo::song::kMinEditorWidth),
                    qo::song::kMaxEditorWidth, panel::editorHeightFor(qo::song::kMaxEditorWidth));
    getConstrainer()->setFixedAspectRatio(static_cast<double>(panel::kPanelWidth) / panel::kPanelHeight);
    setSize(width, panel::editorHeightFor(width));
    processor.getSong().addListener(this);
}

PluginEditor::~PluginEditor()
{
    processor.getSong().removeListener(this);
}

void PluginEditor::paint(juce::Graphics& g)
{
    g.fillAll(PanelColours::background);
}

void PluginEditor::resized()
{
    const float scale = static_cast<float>(getWidth()) * 0.001f;
    panel.setTransform(juce::AffineTransform::scale(scale));
    panel.setBounds(0, 0, panel::kPanelWidth, panel::kPanelHeight);
    // The width belongs to the song, so the project reopens at it. The song
    // hears nothing when the value is unchanged, and the processor renders
    // nothing for this property.
    const std::lock_guard<std::recursive_mutex> lock(processor.getSongLock());
    processor.getSong().setProperty(ids::editorWidth, getWidth(), nullptr);
}

void PluginEditor::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    if (property != ids::editorWidth)
        return;
    const int width = static_cast<int>(processor.getSong()[ids::editorWidth]);
    if (width == getWidth() || width < 1)
        return;
    setSize(width, panel::editorHeightFor(width));
}
