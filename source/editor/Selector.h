#pragma once
// An item chooser: left arrow, letter display, right arrow and caption,
// with a pop-up list of all items on a click on the display.

#include "editor/KeyButton.h"
#include "editor/SegmentDisplay.h"

#include <functional>
#include <vector>

/// Chooses one of a list of items. The arrow keys step through them (with
/// or without wrapping), a click on the display opens the list, grouped in
/// submenus when groups are set. onChange reports user changes only;
/// setItems and setSelectedId never call it.
class Selector : public juce::Component, public juce::SettableTooltipClient
{
public:
    /// `id` is what the owner stores in the song, `text` what the display shows.
    struct Item {
        juce::String id;
        juce::String text;
    };

    Selector(const juce::String& caption, std::vector<Item> items);

    /// Moves the selection by `delta`; calls onChange when the index changed.
    void step(int delta);
    /// The id of the shown item; empty when there are no items.
    juce::String selectedId() const;
    int selectedIndex() const { return selected; }
    const std::vector<Item>& getItems() const { return items; }
    /// Replaces the items and keeps showing the shown id when the new list
    /// has it (the last such item), else the first item.
    void setItems(std::vector<Item> newItems);
    /// Shows the first item with `id`; an unknown id changes nothing.
    void setSelectedId(const juce::String& id);
    void setWrap(bool shouldWrap);
    /// One group name per item; a run of equal non-empty names becomes a
    /// submenu of the pop-up list.
    void setGroups(std::vector<juce::String> newGroups);
    /// Sets the tooltip on the selector and on both arrow keys.
    void setTooltip(const juce::String& newTooltip) override;

    /// The pop-up list as it would open now (result ids are index + 1).
    juce::PopupMenu buildMenu() const;
    /// What a pop-up result does: r >= 1 shows item r - 1, 0 nothing. The
    /// returned handler holds the selector through a SafePointer, so a
    /// result that arrives after the selector is gone does nothing.
    std::function<void(int)> menuResultHandler();

    const SegmentDisplay& getDisplay() const { return display; }
    KeyButton& leftKey() { return left; }
    KeyButton& rightKey() { return right; }

    std::function<void(const juce::String&)> onChange;

    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void show(int index, bool notify);

    juce::String label;
    std::vector<Item> items;
    std::vector<juce::String> groups;
    int selected = 0;
    bool wrap = true;
    KeyButton left { {}, 0, KeyButton::noLamp, KeyButton::leftArrow };
    KeyButton right { {}, 0, KeyButton::noLamp, KeyButton::rightArrow };
    SegmentDisplay display { SegmentDisplay::letters, 12, 15.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Selector)
};
