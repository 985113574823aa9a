/*
 * Lets the user pick one item from a list by arrow or pop-up menu. Both routes end in step(),
 * which calls show() with notification on, while setItems() and setSelectedId() call it with
 * notification off, so an owner can put back a stored id without hearing its own change. The
 * selected index is shared by the display, the menu ticks and selectedId(), and has to stay inside
 * the list whenever the list has items.
 */
#include "editor/Selector.h"

#include "editor/PanelLook.h"
#include "editor/logic/PanelGeometry.h"
#include "editor/logic/PanelText.h"

namespace {
juce::Rectangle<int> toInt(const panel::Box& box)
{
    return juce::Rectangle<float>(box.x, box.y, box.w, box.h).toNearestInt();
}
} // namespace

Selector::Selector(const juce::String& caption, std::vector<Item> itemList)
    : label(caption), items(std::move(itemList))
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    left.onClick = [this] { step(-1); };
    right.onClick = [this] { step(+1); };
    addAndMakeVisible(left);
    addAndMakeVisible(right);
    addAndMakeVisible(display);
    if (!items.empty())
        display.setText(items.front().text);
}

// The index is not checked here, so callers pass one that lies inside the list. Selection and
// display change before onChange runs, so a callback that asks for selectedId() gets the new id.
void Selector::show(int index, bool notify)
{
    selected = index;
    display.setText(items[static_cast<std::size_t>(index)].text);
    if (notify && onChange)
        onChange(items[static_cast<std::size_t>(index)].id);
}

void Selector::step(int delta)
{
    if (items.empty())
        return;
    const int next = panel::selectorStep(selected, static_cast<int>(items.size()), delta, wrap);
    // An index that comes back unchanged causes neither a redraw nor a callback.
    if (next != selected)
        show(next, true);
}

juce::String Selector::selectedId() const
{
    if (items.empty())
        return {};
    return items[static_cast<std::size_t>(selected)].id;
}

void Selector::setItems(std::vector<Item> newItems)
{
    // Read before the list is replaced, because the selected index refers to the old items.
    const juce::String shownId = selectedId();
    items = std::move(newItems);
    // Reset ahead of the early return, so an empty list leaves index 0 and a blank display.
    selected = 0;
    display.setText({});
    if (items.empty())
        return;
    show(0, false);
    // Item 0 is already shown, so the search starts at 1. It runs on after a match: with "b" shown
    // and new ids a, b, c, b, it ends on index 3.
    for (std::size_t i = 1; i < items.size(); ++i)
        if (items[i].id == shownId)
            show(static_cast<int>(i), false);
}

void Selector::setSelectedId(const juce::String& id)
{
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].id == id) {
            show(static_cast<int>(i), false);
            return;
        }
}

void Selector::setWrap(bool shouldWrap)
{
    wrap = shouldWrap;
}

void Selector::setGroups(std::vector<juce::String> newGroups)
{
    groups = std::move(newGroups);
}

void Selector::setTooltip(const juce::String& newTooltip)
{
    // The base class is named explicitly because a plain call would recurse into this override.
    // The arrows are components of their own under the mouse and need their own copy; the display
    // lets the mouse through to the selector.
    juce::SettableTooltipClient::setTooltip(newTooltip);
    left.setTooltip(newTooltip);
    right.setTooltip(newTooltip);
}

juce::PopupMenu Selector::buildMenu() const
{
    juce::PopupMenu menu;
    // Group names count only when there is one per item, which also keeps groups[i] in range
    // below. setItems() leaves the names alone, so a list of another length opens flat until
    // setGroups() is called again.
    const bool grouped = groups.size() == items.size();
    std::size_t i = 0;
    while (i < items.size()) {
        if (!grouped || groups[i].isEmpty()) {
            menu.addItem(static_cast<int>(i) + 1, items[i].text, true, static_cast<int>(i) == selected);
            ++i;
            continue;
        }
        juce::PopupMenu sub;
        bool holdsShown = false;
        const juce::String group = groups[i];
        // Takes in neighbours with the same name. Groups A, A, "", B give submenu A with ids 1 and
        // 2, plain item 3, and submenu B with id 4; a name that returns after a gap opens a second
        // submenu.
        for (; i < items.size() && groups[i] == group; ++i) {
            sub.addItem(static_cast<int>(i) + 1, items[i].text, true, static_cast<int>(i) == selected);
            holdsShown = holdsShown || static_cast<int>(i) == selected;
        }
        menu.addSubMenu(group, sub, true, nullptr, holdsShown);
    }
    return menu;
}

std::function<void(int)> Selector::menuResultHandler()
{
    return [safeThis = juce::Component::SafePointer<Selector>(this)](int result) {
        if (safeThis == nullptr || result < 1)
            return;
        // The distance is taken from the selection at the time the result arrives, not when the
        // menu opened. Result 3 with index 5 selected steps by -3 to index 2.
        safeThis->step(result - 1 - safeThis->selected);
    };
}

void Selector::mouseUp(const juce::MouseEvent& event)
{
    const auto position = event.getEventRelativeTo(this).getPosition();
    if (!display.getBounds().contains(position))
        return;
    // A menu window has no parent to inherit the panel's look from, so it is
    // handed over; the menu keeps it only through a weak reference.
    auto menu = buildMenu();
    menu.setLookAndFeel(&getLookAndFeel());
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&display), menuResultHandler());
}

void Selector::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const float band = std::min(h, 16.0f);
    g.setFont(condensedFont(11.0f, 1, 0.12f));
    g.setColour(PanelColours::legend);
    g.drawText(label, juce::Rectangle<float>(0.0f, h - band, w, band), juce::Justification::bottomLeft, false);
}

void Selector::resized()
{
    const auto layout = panel::selectorLayout(static_cast<float>(getWidth()), static_cast<float>(getHeight()));
    left.setBounds(toInt(layout.left));
    right.setBounds(toInt(layout.right));
    display.setBounds(toInt(layout.display));
    // Measured in the same font and at the same height of 15 that the display is built with; a
    // change to one needs the other. The display's bounds must be set first, as its width is read
    // below.
    const float tenCells = letterFont(15.0f).getStringWidthFloat("~~~~~~~~~~");
    display.setChars(panel::displayCellCount(static_cast<float>(display.getWidth()), tenCells));
}
