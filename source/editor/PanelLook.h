#pragma once
// The panel's one dark, hardware-like style, shared by every control and
// page: the palette, the embedded typefaces and their font getters, the
// drawing helpers for frames, headers, key caps and LEDs, the text helpers
// of the displays, and the look and feel the panel sets on itself.
//
// Everything here runs on the message thread. Sizes are panel units: the
// panel is laid out at 1000 × 660 and scaled as a whole to the window.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstddef>

/// The palette. Widgets and pages name these constants; they never read
/// colours back from the look and feel.
struct PanelColours {
    static inline const juce::Colour background { 0xFF131312 };   ///< panel and window
    static inline const juce::Colour text { 0xFFEAE4D4 };         ///< title, menu items, key labels, notices
    static inline const juce::Colour legend { 0xFF948F82 };       ///< captions, headers, hint line
    static inline const juce::Colour dim { 0xFF5A574F };          ///< inactive items, disabled labels, step numbers
    static inline const juce::Colour line { 0xFF3A3934 };         ///< rules, outlines, scroll-bar thumb, selection
    static inline const juce::Colour menu { 0xFF1B1B19 };         ///< popup menu background
    static inline const juce::Colour keyFace { 0xFF2B2A27 };      ///< plain keys, highlighted menu item, black piano keys
    static inline const juce::Colour keyFaceDown { 0xFF242320 };
    static inline const juce::Colour keyLip { 0xFF0A0A09 };       ///< key lips, switch track
    static inline const juce::Colour amber { 0xFFFFB000 };        ///< accent key, text caret
    static inline const juce::Colour amberDown { 0xFFEBA200 };
    static inline const juce::Colour amberLip { 0xFF9E6A00 };
    static inline const juce::Colour ink { 0xFF16140F };          ///< dark text on light faces
    static inline const juce::Colour ledOn { 0xFFFF4433 };
    static inline const juce::Colour ledOff { 0xFF3A1612 };
    static inline const juce::Colour cyanSegment { 0xFF66F2D3 };  ///< lit segments of letter displays
    static inline const juce::Colour cyanGhost { 0xFF10261F };
    static inline const juce::Colour cyanGround { 0xFF060F0D };   ///< letter displays, lyrics editor
    static inline const juce::Colour redSegment { 0xFFFF4B38 };   ///< lit segments of digit displays
    static inline const juce::Colour redGhost { 0xFF301009 };
    static inline const juce::Colour redGround { 0xFF110605 };
    /// Faces of the step cells, one per beat group; the last (ivory) also
    /// serves white piano keys and the switch knob.
    static inline const std::array<juce::Colour, 4> stepFaces { juce::Colour(0xFFC9482D), juce::Colour(0xFFDC7E2B),
                                                                juce::Colour(0xFFDCB53A), juce::Colour(0xFFDCD4C1) };
    static inline const std::array<juce::Colour, 4> stepLips { juce::Colour(0xFF6E2516), juce::Colour(0xFF7A4214),
                                                               juce::Colour(0xFF7A621A), juce::Colour(0xFF77715F) };
    static inline const juce::Colour keyShine { 0x12FFFFFF };     ///< top shine of a key cap (white, alpha 18)
    static inline const juce::Colour ledShine { 0x73FFFFFF };     ///< highlight dot of a lit LED (white, alpha 115)
};

/// The eight embedded faces, by their place in panelFonts().
enum class PanelFace : int {
    condensedMedium = 0,    ///< Barlow Semi Condensed Medium: unstressed syllables, step numbers
    condensedSemiBold = 1,  ///< Barlow Semi Condensed SemiBold: captions, headers, key labels, menus
    condensedBold = 2,      ///< Barlow Semi Condensed Bold: title, stressed syllables
    regular = 3,            ///< Barlow Regular (loaded, unused)
    medium = 4,             ///< Barlow Medium: body text, hint line, site link
    semiBold = 5,           ///< Barlow SemiBold (loaded, unused)
    digits = 6,             ///< DSEG7 Classic Bold: "8" lights a whole cell, "!" is a blank cell
    letters = 7,            ///< DSEG14 Classic Regular: "~" lights a whole cell, "!" is a blank cell
};

/// The eight typefaces, made on first use from the font files built into
/// the plug-in, so it never depends on fonts installed on the machine, and
/// shared by every editor until JUCE shuts its GUI down. A face that cannot
/// be made leaves its slot empty. Message thread only.
const std::array<juce::Typeface::Ptr, 8>& panelFonts();

/// One typeface from font file bytes; empty when the bytes are not a font.
juce::Typeface::Ptr loadPanelTypeface(const void* data, std::size_t size);

/// A font of `typeface` at `height` panel units with the extra kerning
/// factor; JUCE's default font at that height when the typeface is empty.
juce::Font makePanelFont(const juce::Typeface::Ptr& typeface, float height, float kerning);

juce::Font panelFont(PanelFace face, float height, float kerning = 0.0f);
juce::Font digitFont(float height);
juce::Font letterFont(float height);
juce::Font mediumFont(float height);
/// Barlow Semi Condensed: weight 0 Medium, 2 Bold, any other SemiBold.
juce::Font condensedFont(float height, int weight, float kerning);

/// A rounded panel (corner 2) filled with `fill` inside a black outline:
/// the frame of the segment displays.
void drawPanelFrame(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill);

/// A header line: the title in condensed caps, an optional text at the
/// right end, and a rule between them across the rest of the area.
void drawSectionHeader(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title,
                       const juce::String& rightText);

/// The body of a key: a face over a 3-unit lip with a faint shine on top.
/// A pressed key sinks by 2 units and keeps its bottom edge.
void drawKeyCap(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour face, juce::Colour lip, bool down);

/// A round LED; a lit one carries a small highlight dot up and to the left.
void drawLed(juce::Graphics& g, juce::Point<float> centre, float diameter, bool lit, juce::Colour onColour,
             juce::Colour offColour);

/// The text a letter display of `chars` cells shows (see panel::filterForDisplay).
juce::String filterForDisplay(const juce::String& text, int chars);

/// A note name such as "C3" for 60 (see panel::noteName).
juce::String noteName(int midiNote);

/// The look applied to the whole panel: text editor, popup menus and scroll
/// bars in the panel's palette and fonts. Everything else is JUCE's V4 look.
/// The panel owns one, sets it on itself and clears it before it goes.
class PanelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PanelLookAndFeel();

    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
};
