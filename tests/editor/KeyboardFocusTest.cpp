// Keystrokes on an open plug-in window: only the lyrics editor takes them.
// The window sits on the (virtual) desktop and every click and key goes
// through its peer, the way the windowing system delivers them, so JUCE's
// own focus rules run as they do in a host.
#include "EditorTestSupport.h"
#include "WindowOnDesktop.h"

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SongTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ids = qo::song::ids;
using qotest::pump;

namespace {

using editortest::WindowOnDesktop;

TEST_F(WindowOnDesktop, TheLyricsTakeKeystrokesOnceClicked)
{
    click(lyrics());
    ASSERT_TRUE(lyrics().hasKeyboardFocus(true)) << "the window could not take the keyboard";
    const auto before = processor.getSong()[ids::lyrics].toString();
    pressReturnAndSpace();
    EXPECT_EQ(processor.getSong()[ids::lyrics].toString().length(), before.length() + 2);
}

/// Where to click, in the window's coordinates.
using Spot = std::function<juce::Point<float>(PluginEditor&)>;

juce::Point<float> centreOf(PluginEditor& editor, juce::Component& target)
{
    return editor.getLocalArea(&target, target.getLocalBounds().toFloat()).getCentre();
}

/// The first key (a button) of a page.
juce::Component& firstKeyOf(Page& page)
{
    for (auto* child : page.getChildren())
        if (dynamic_cast<juce::Button*>(child) != nullptr)
            return *child;
    return page;
}

struct ControlCase {
    const char* name;
    int page;   // the page shown before the click
    Spot spot;
};

void PrintTo(const ControlCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClickOnAControl : public WindowOnDesktop, public ::testing::WithParamInterface<ControlCase> {
protected:
    /// Clicks the case's spot, then presses Return and space: the song and
    /// the preview stay as the click left them.
    void clickThenReturnAndSpaceChangeNothing()
    {
        clickAt(GetParam().spot(*editor));
        const auto afterClick = songText();
        const bool previewAfterClick = processor.isPreviewOn();
        pressReturnAndSpace();
        EXPECT_EQ(songText(), afterClick);
        EXPECT_EQ(processor.isPreviewOn(), previewAfterClick);
    }
};

// The user was typing lyrics, then clicked a control (or bare panel): Return
// and space must neither press that control again nor type into the lyrics;
// they are the host's.
TEST_P(ClickOnAControl, ReturnAndSpaceChangeNothingInTheSong)
{
    click(lyrics());
    ASSERT_TRUE(lyrics().hasKeyboardFocus(true)) << "the window could not take the keyboard";
    panel().showPage(GetParam().page);
    pump(20);

    clickThenReturnAndSpaceChangeNothing();
    EXPECT_FALSE(lyrics().hasKeyboardFocus(true));
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        EXPECT_FALSE(editor->isParentOf(focused)) << "focused: " << focused->getName();
}

// A click beside the lyrics, with nothing focused before, gives the keys to
// no control either.
TEST_P(ClickOnAControl, WithNothingFocusedReturnAndSpaceChangeNothing)
{
    panel().showPage(GetParam().page);
    pump(20);
    clickThenReturnAndSpaceChangeNothing();
}

INSTANTIATE_TEST_SUITE_P(Controls, ClickOnAControl,
    ::testing::Values(
        ControlCase { "VoiceSelectorNextKey", 0,
                      [](PluginEditor& e) { return centreOf(e, e.getPanel().getVoiceSelector().rightKey()); } },
        ControlCase { "FlowSelectorPreviousKey", 0,
                      [](PluginEditor& e) { return centreOf(e, e.getPanel().getFlowSelector().leftKey()); } },
        ControlCase { "PreviewKey", 0, [](PluginEditor& e) { return centreOf(e, e.getPanel().getPreviewKey()); } },
        ControlCase { "PageKey", 0, [](PluginEditor& e) { return centreOf(e, e.getPanel().getPageKey(2)); } },
        ControlCase { "FollowSwitch", 0,
                      [](PluginEditor& e) { return centreOf(e, e.getPanel().getFollowSwitch()); } },
        ControlCase { "StepRow", 0, [](PluginEditor& e) { return centreOf(e, e.getPanel().getStepRow()); } },
        ControlCase { "KeyListRow", 0,
                      [](PluginEditor& e) {
                          auto& list = e.getPanel().getWordsPage().keyList;
                          return e.getLocalPoint(&list, juce::Point<float>(60.0f, 13.0f));
                      } },
        ControlCase { "BarePanelJustBelowTheLyrics", 0,
                      [](PluginEditor& e) {
                          auto& lyrics = e.getPanel().getWordsPage().editor;
                          return e.getLocalPoint(&lyrics, juce::Point<float>(40.0f, lyrics.getHeight() + 6.0f));
                      } },
        ControlCase { "AKeyOfTheVoicePage", 2,
                      [](PluginEditor& e) { return centreOf(e, firstKeyOf(e.getPanel().getPage(2))); } },
        ControlCase { "AKeyOfTheEffectPage", 3,
                      [](PluginEditor& e) { return centreOf(e, firstKeyOf(e.getPanel().getPage(3))); } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
