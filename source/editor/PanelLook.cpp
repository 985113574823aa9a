/*
 * Supplies the panel's fonts, its drawing helpers and the look of JUCE's own widgets. A font
 * request goes from a getter such as condensedFont through panelFont to panelFonts(), whose first
 * call loads the eight typefaces, and makePanelFont then applies height and kerning. Those
 * typefaces are the one state shared here. The drawing helpers keep nothing, but they leave their
 * last colour, and sometimes their font, set on the Graphics they were given. PanelLookAndFeel
 * uses the same fonts, LED and palette for menus, text editors and scroll bars.
 */
#include "editor/PanelLook.h"

#include "BinaryData.h"
#include "editor/logic/PanelText.h"

#include <algorithm>

namespace {

// The typefaces live until JUCE shuts its GUI down rather than until the
// process's statics go: their glyph caches fill lazily, after the leak
// checker's own statics, and must be gone before those are checked.
class PanelTypefaces : public juce::DeletedAtShutdown
{
public:
    PanelTypefaces()
    {
        // The order has to match PanelFace, because panelFont uses the enum value as an index into
        // the loaded faces. Swapping two rows would give text the wrong typeface without any
        // error.
        const std::array<std::pair<const char*, int>, 8> files { {
            { QorvaneData::BarlowSemiCondensedMedium_ttf, QorvaneData::BarlowSemiCondensedMedium_ttfSize },
            { QorvaneData::BarlowSemiCondensedSemiBold_ttf, QorvaneData::BarlowSemiCondensedSemiBold_ttfSize },
            { QorvaneData::BarlowSemiCondensedBold_ttf, QorvaneData::BarlowSemiCondensedBold_ttfSize },
            { QorvaneData::BarlowRegular_ttf, QorvaneData::BarlowRegular_ttfSize },
            { QorvaneData::BarlowMedium_ttf, QorvaneData::BarlowMedium_ttfSize },
            { QorvaneData::BarlowSemiBold_ttf, QorvaneData::BarlowSemiBold_ttfSize },
            { QorvaneData::DSEG7ClassicBold_ttf, QorvaneData::DSEG7ClassicBold_ttfSize },
            { QorvaneData::DSEG14ClassicRegular_ttf, QorvaneData::DSEG14ClassicRegular_ttfSize },
        } };
        // A file that fails to load leaves a null slot at its own index, so the other faces keep
        // their places and makePanelFont falls back to the default font for that one.
        for (std::size_t i = 0; i < files.size(); ++i)
            faces[i] = loadPanelTypeface(files[i].first, static_cast<std::size_t>(files[i].second));
    }

    ~PanelTypefaces() override
    {
        // Released in reverse order of making.
        for (auto it = faces.rbegin(); it != faces.rend(); ++it)
            *it = nullptr;
        // JUCE deletes this object at shutdown, not through the singleton itself, so the stored
        // instance pointer has to be cleared here or it would dangle.
        clearSingletonInstance();
    }

    std::array<juce::Typeface::Ptr, 8> faces;

    // This variant takes no lock when it creates the instance, so the first call must not race
    // with another thread.
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(PanelTypefaces)
};

JUCE_IMPLEMENT_SINGLETON(PanelTypefaces)

} // namespace

const std::array<juce::Typeface::Ptr, 8>& panelFonts()
{
    // The reference points into the singleton and is valid only until JUCE deletes it at shutdown.
    // A copied Typeface::Ptr would hold its typeface beyond that.
    return PanelTypefaces::getInstance()->faces;
}

juce::Typeface::Ptr loadPanelTypeface(const void* data, std::size_t size)
{
    // JUCE's FreeType typeface does not survive bytes that are no font at
    // all, so only TrueType and OpenType files are handed over.
    if (data == nullptr || size < 12)
        return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The first four bytes name the font format, and 12 bytes is the length of the header they
    // belong to. They are read big-endian, so "OTTO" becomes 0x4F54544F on every machine. A font
    // collection, which starts with "ttcf", is turned away as well.
    const juce::uint32 tag = juce::ByteOrder::bigEndianInt(bytes);
    if (tag != 0x00010000u && tag != 0x74727565u /* true */ && tag != 0x4F54544Fu /* OTTO */)
        return {};
    auto typeface = juce::Typeface::createSystemTypefaceFor(data, size);
    // A typeface that could not parse its bytes has no name and no glyphs.
    if (typeface == nullptr || typeface->getName().isEmpty())
        return {};
    return typeface;
}

juce::Font makePanelFont(const juce::Typeface::Ptr& typeface, float height, float kerning)
{
    // A null typeface gives JUCE's default font, so text is still drawn when an embedded face
    // could not be made.
    const juce::Font base = typeface != nullptr ? juce::Font(typeface) : juce::Font();
    // Kerning is a proportion of the height: a factor of 0.12 at height 11 adds 1.32 units after
    // each letter.
    return base.withHeight(height).withExtraKerningFactor(kerning);
}

juce::Font panelFont(PanelFace face, float height, float kerning)
{
    // The index is not range-checked, so a new PanelFace value needs its own entry in the typeface
    // array.
    return makePanelFont(panelFonts()[static_cast<std::size_t>(face)], height, kerning);
}

juce::Font digitFont(float height) { return panelFont(PanelFace::digits, height); }
juce::Font letterFont(float height) { return panelFont(PanelFace::letters, height); }
juce::Font mediumFont(float height) { return panelFont(PanelFace::medium, height); }

juce::Font condensedFont(float height, int weight, float kerning)
{
    const auto face = weight == 0 ? PanelFace::condensedMedium
                    : weight == 2 ? PanelFace::condensedBold
                                  : PanelFace::condensedSemiBold;
    return panelFont(face, height, kerning);
}

void drawPanelFrame(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill)
{
    g.setColour(fill);
    g.fillRoundedRectangle(area, 2.0f);
    g.setColour(juce::Colours::black);
    // A stroke is centred on its path, so the half-unit inset keeps the 1-unit outline inside the
    // area: for a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    // Areas narrower than 1 unit get size 0 instead of a negative one.
    g.drawRoundedRectangle({ area.getX() + 0.5f, area.getY() + 0.5f, std::max(area.getWidth() - 1.0f, 0.0f),
                             std::max(area.getHeight() - 1.0f, 0.0f) },
                           2.0f, 1.0f);
}

void drawSectionHeader(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title,
                       const juce::String& rightText)
{
    const auto font = condensedFont(11.0f, 1, 0.12f);
    g.setFont(font);
    g.setColour(PanelColours::legend);
    const float tw = font.getStringWidthFloat(title);
    // The box is 2 units wider than the measured title, so rounding of the width does not cost it
    // the last letter.
    g.drawText(title, juce::Rectangle<float>(area.getX(), area.getY(), tw + 2.0f, area.getHeight()),
               juce::Justification::centredLeft, false);

    // The rule keeps 8 units from the text at either end. In an area 200 wide with a title of 40
    // and a right text of 30, it starts at 48 and is 152 - 38 = 114 long, ending at 162, while the
    // right text starts at 170.
    const float ruleStart = area.getX() + tw + 8.0f;
    float ruleWidth = std::max(area.getRight() - ruleStart, 0.0f);
    if (rightText.isNotEmpty()) {
        const float rw = font.getStringWidthFloat(rightText);
        // A right text wider than the area is held to the area's width, so its box does not start
        // left of the header.
        const float box = std::min(rw + 2.0f, area.getWidth());
        g.drawText(rightText, juce::Rectangle<float>(area.getRight() - box, area.getY(), box, area.getHeight()),
                   juce::Justification::centredRight, false);
        // When the two texts leave no room between them, the rule shrinks to nothing.
        ruleWidth = std::max(ruleWidth - (rw + 8.0f), 0.0f);
    }
    g.setColour(PanelColours::line);
    g.fillRect(juce::Rectangle<float>(ruleStart, area.getY() + area.getHeight() * 0.5f, ruleWidth, 1.0f));
}

void drawKeyCap(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour face, juce::Colour lip, bool down)
{
    // Only the top edge moves. On a cap 40 high the face covers 0 to 37 when up and 2 to 37 when
    // down, and the lip shows from 37 to 40 in both states.
    const float top = down ? area.getY() + 2.0f : area.getY();
    const float h1 = std::max(area.getBottom() - top, 0.0f);
    g.setColour(lip);
    // The lip is painted at full height first and the face over it, leaving the bottom 3 units
    // visible. Drawn the other way round, the lip would hide the face.
    g.fillRoundedRectangle({ area.getX(), top, area.getWidth(), h1 }, 3.0f);
    g.setColour(face);
    g.fillRoundedRectangle({ area.getX(), top, area.getWidth(), std::max(h1 - 3.0f, 0.0f) }, 3.0f);
    g.setColour(PanelColours::keyShine);
    // Inset by 3 units at each end, the corner radius, so the shine stays off the rounded corners.
    g.fillRect(juce::Rectangle<float>(area.getX() + 3.0f, top, area.getWidth() - 6.0f, 1.0f));
}

void drawLed(juce::Graphics& g, juce::Point<float> centre, float diameter, bool lit, juce::Colour onColour,
             juce::Colour offColour)
{
    g.setColour(lit ? onColour : offColour);
    g.fillEllipse(juce::Rectangle<float>(diameter, diameter).withCentre(centre));
    if (lit) {
        // The highlight scales with the LED: at diameter 7 it is 2.24 wide and its centre sits
        // 0.98 left of and above the LED's centre.
        const float dot = 0.32f * diameter;
        g.setColour(PanelColours::ledShine);
        g.fillEllipse(juce::Rectangle<float>(dot, dot).withCentre(centre - juce::Point<float>(0.14f, 0.14f) * diameter));
    }
}

juce::String filterForDisplay(const juce::String& text, int chars)
{
    return juce::String(panel::filterForDisplay(text.toStdString(), chars));
}

juce::String noteName(int midiNote)
{
    return juce::String(panel::noteName(midiNote));
}

PanelLookAndFeel::PanelLookAndFeel()
{
    // These ids serve the drawing that JUCE does itself, such as editor text and the caret. The
    // overrides below take their colours straight from PanelColours, so changing the scroll-bar
    // thumb or the editor outline, for example, means changing the override too.
    setColour(juce::ResizableWindow::backgroundColourId, PanelColours::background);
    setColour(juce::TextEditor::backgroundColourId, PanelColours::cyanGround);
    setColour(juce::TextEditor::textColourId, PanelColours::text);
    setColour(juce::TextEditor::highlightColourId, PanelColours::line);
    setColour(juce::TextEditor::highlightedTextColourId, PanelColours::text);
    setColour(juce::TextEditor::outlineColourId, PanelColours::line);
    setColour(juce::TextEditor::focusedOutlineColourId, PanelColours::dim);
    setColour(juce::CaretComponent::caretColourId, PanelColours::amber);
    setColour(juce::PopupMenu::backgroundColourId, PanelColours::menu);
    setColour(juce::PopupMenu::textColourId, PanelColours::text);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, PanelColours::keyFace);
    setColour(juce::PopupMenu::highlightedTextColourId, PanelColours::text);
    setColour(juce::ScrollBar::thumbColourId, PanelColours::line);
    setColour(juce::TooltipWindow::backgroundColourId, PanelColours::menu);
    setColour(juce::TooltipWindow::textColourId, PanelColours::text);
}

void PanelLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                     bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    // Only the thumb: no track, no buttons, no hover or press states.
    juce::Rectangle<float> thumb;
    // The thumb start and size run along the scrolling direction, and the 2-unit inset applies
    // across it. At the default width of 8 the thumb is 4 wide, so its corner radius of 2 rounds
    // the ends completely.
    if (isScrollbarVertical)
        thumb = { static_cast<float>(x + 2), static_cast<float>(thumbStartPosition), static_cast<float>(width - 4),
                  static_cast<float>(thumbSize) };
    else
        thumb = { static_cast<float>(thumbStartPosition), static_cast<float>(y + 2), static_cast<float>(thumbSize),
                  static_cast<float>(height - 4) };
    g.setColour(PanelColours::line);
    g.fillRoundedRectangle(thumb, 2.0f);
}

int PanelLookAndFeel::getDefaultScrollbarWidth()
{
    return 8;
}

void PanelLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour(PanelColours::cyanGround);
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 2.0f);
}

void PanelLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The true also counts focus held by a child of the editor.
    g.setColour(editor.hasKeyboardFocus(true) ? PanelColours::dim : PanelColours::line);
    // Inset by half a unit, as in drawPanelFrame, so the outline is not clipped at the editor's
    // edge.
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(width) - 1.0f, static_cast<float>(height) - 1.0f, 2.0f, 1.0f);
}

void PanelLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(PanelColours::menu);
    g.setColour(PanelColours::line);
    g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)), 1.0f);
}

void PanelLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                         bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                         const juce::String& text, const juce::String&, const juce::Drawable*,
                                         const juce::Colour*)
{
    // An item's shortcut text, icon and own text colour are not drawn; the parameters are left
    // unnamed.
    const auto x = static_cast<float>(area.getX());
    const auto y = static_cast<float>(area.getY());
    const auto w = static_cast<float>(area.getWidth());
    const auto h = static_cast<float>(area.getHeight());

    if (isSeparator) {
        g.setColour(PanelColours::line);
        // The integer division keeps the line on a whole unit below the item's top: an item 9 high
        // has it at 4, not 4.5.
        g.fillRect(juce::Rectangle<float>(x + 8.0f, y + static_cast<float>(area.getHeight() / 2),
                                          std::max(w - 16.0f, 0.0f), 1.0f));
        return;
    }
    // An inactive item gets no highlight bar even under the mouse.
    if (isHighlighted && isActive) {
        g.setColour(PanelColours::keyFace);
        g.fillRect(area);
    }

    auto content = area.reduced(10, 0);
    // The LED stands in for the tick mark and is drawn for each item that is not a separator, dark
    // when unticked. It spans 10.5 to 17.5 from the left edge, and the text starts at 28, after
    // the margin of 10 and the 18 removed below.
    drawLed(g, { x + 14.0f, y + h / 2.0f }, 7.0f, isTicked, PanelColours::ledOn, PanelColours::ledOff);
    content.removeFromLeft(18);

    if (hasSubMenu) {
        // The arrow's space is taken from the text's box before the text is drawn, so a long name
        // cannot run under it. The chevron is 5 wide and 9 high, centred in that space and in the
        // item's height.
        const auto arrowBox = content.removeFromRight(10).toFloat();
        const float ax = arrowBox.getX() + (arrowBox.getWidth() - 5.0f) / 2.0f;
        const float ay = y + (h - 9.0f) / 2.0f;
        juce::Path chevron;
        chevron.startNewSubPath(ax, ay);
        chevron.lineTo(ax + 5.0f, ay + 4.5f);
        chevron.lineTo(ax, ay + 9.0f);
        g.setColour(PanelColours::legend);
        g.strokePath(chevron, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The same getter feeds JUCE's measuring of item widths, so the font drawn and the font
    // measured stay alike.
    g.setFont(getPopupMenuFont());
    g.setColour(isActive ? PanelColours::text : PanelColours::dim);
    // Text that does not fit is shortened with an ellipsis, unlike the labels of keys and headers.
    g.drawText(text, content, juce::Justification::centredLeft, true);
}

juce::Font PanelLookAndFeel::getPopupMenuFont()
{
    return condensedFont(14.0f, 1, 0.06f);
}

void PanelLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                 int& idealWidth, int& idealHeight)
{
    juce::LookAndFeel_V4::getIdealPopupMenuItemSize(text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    // The inherited size knows nothing of this layout, where the LED column takes 28 units to the
    // left of the text and a submenu arrow brings the right side to 20. The item height is left as
    // inherited.
    idealWidth += 36;
}
