/*
 * Checks the panel's look by painting into small off-screen images and reading back single pixels,
 * each placed to fall inside one part of a shape or just outside it. The font tests work without
 * pictures: they compare typeface pointers with the entries of panelFonts() and measure text
 * widths. Because those typefaces are made once per process, pointer equality is enough to tell
 * which face a font uses. The pixel positions follow from the rectangles passed to the drawing
 * calls, so a change to one means working out the other again.
 */
#include "EditorTestSupport.h"

#include "editor/PanelLook.h"

#include <gtest/gtest.h>

using editortest::colourNear;
using editortest::paintInto;
using editortest::pixel;

namespace {

TEST(PanelFonts, AllEightFacesComeFromTheEmbeddedFiles)
{
    const auto& faces = panelFonts();
    const char* const families[] = { "Barlow Semi Condensed", "Barlow Semi Condensed", "Barlow Semi Condensed",
                                     "Barlow", "Barlow", "Barlow", "DSEG7 Classic", "DSEG14 Classic" };
    // The loop is bounded by faces but also indexes families, so a ninth face needs a ninth name
    // in that array.
    for (std::size_t i = 0; i < faces.size(); ++i) {
        // Stops the test on a null face, since the next line dereferences it.
        ASSERT_NE(faces[i], nullptr) << "face " << i;
        EXPECT_EQ(faces[i]->getName(), families[i]) << "face " << i;
    }
    // The same references on every call: made once per process.
    EXPECT_EQ(panelFonts()[6].get(), faces[6].get());
}

TEST(PanelFonts, SegmentFacesHaveBlankCellsAsWideAsLitOnes)
{
    const auto letters = letterFont(15.0f);
    // Rules out a missing or zero-width glyph first; with all widths at zero the equalities below
    // would hold and prove nothing.
    EXPECT_GT(letters.getStringWidthFloat("~"), 5.0f);
    EXPECT_FLOAT_EQ(letters.getStringWidthFloat("~"), letters.getStringWidthFloat("!"));
    EXPECT_FLOAT_EQ(letters.getStringWidthFloat("~"), letters.getStringWidthFloat("A"));
    const auto digits = digitFont(24.0f);
    EXPECT_FLOAT_EQ(digits.getStringWidthFloat("8"), digits.getStringWidthFloat("!"));
    // "1" lights few segments yet must advance by a full cell, or digits would shift sideways as a
    // number changes.
    EXPECT_FLOAT_EQ(digits.getStringWidthFloat("8"), digits.getStringWidthFloat("1"));
}

TEST(PanelFonts, WeightsChooseTheCondensedFaces)
{
    EXPECT_EQ(condensedFont(11.0f, 0, 0.0f).getTypefacePtr().get(), panelFonts()[0].get());
    EXPECT_EQ(condensedFont(11.0f, 2, 0.0f).getTypefacePtr().get(), panelFonts()[2].get());
    // A weight outside the range, here 7, falls back to the middle face, index 1.
    EXPECT_EQ(condensedFont(11.0f, 7, 0.0f).getTypefacePtr().get(), panelFonts()[1].get());
    EXPECT_EQ(mediumFont(13.0f).getTypefacePtr().get(), panelFonts()[4].get());
    // Kerning widens the same text.
    EXPECT_GT(condensedFont(11.0f, 1, 0.12f).getStringWidthFloat("QUORVANE"),
              condensedFont(11.0f, 1, 0.0f).getStringWidthFloat("QUORVANE"));
}

TEST(PanelFonts, BytesThatAreNoFontGiveNoTypeface)
{
    const char junk[] = "not a font at all, just some bytes";
    EXPECT_EQ(loadPanelTypeface(junk, sizeof junk), nullptr);
    EXPECT_EQ(loadPanelTypeface(nullptr, 0), nullptr);
    // A null typeface must still give a font of the requested height; 11.9 leaves room for
    // rounding of the 12.0 asked for.
    EXPECT_GT(makePanelFont(nullptr, 12.0f, 0.0f).getHeight(), 11.9f);
}

TEST(PanelLookAndFeel, WindowBackgroundIsThePanelColour)
{
    PanelLookAndFeel look;
    juce::ResizableWindow window("look", false);
    // The false keeps the window off the desktop, so it is painted solely through the snapshot.
    window.setLookAndFeel(&look);
    window.setSize(40, 30);
    const auto image = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);
    window.setLookAndFeel(nullptr);
    EXPECT_EQ(pixel(image, 20, 15).getARGB(), 0xFF131312u);
}

TEST(DrawKeyCap, PressedCapSinksTwoAndKeepsItsBottom)
{
    const auto draw = [](bool down) {
        return paintInto(40, 40, juce::Colours::white, [down](juce::Graphics& g) {
            drawKeyCap(g, { 5.0f, 5.0f, 30.0f, 30.0f }, PanelColours::keyFace, PanelColours::keyLip, down);
        });
    };
    const auto up = draw(false);
    const auto pressed = draw(true);
    // Released: face from the top; pressed: the top two rows stay empty.
    EXPECT_TRUE(colourNear(pixel(up, 20, 6), PanelColours::keyFace, 10));
    // The cap spans y 5 to 35. Sunk by two, its face starts at y 7, so row 6 still shows the white
    // ground and row 8 is the first safe row of face.
    EXPECT_TRUE(colourNear(pixel(pressed, 20, 6), juce::Colours::white));
    EXPECT_TRUE(colourNear(pixel(pressed, 20, 8), PanelColours::keyFace, 10));
    // Both keep the 3-unit lip at the same bottom.
    EXPECT_TRUE(colourNear(pixel(up, 20, 33), PanelColours::keyLip));
    EXPECT_TRUE(colourNear(pixel(pressed, 20, 33), PanelColours::keyLip));
    // Row 36 lies below the bottom at 35: pressing must shorten the cap from above, not push it
    // down.
    EXPECT_TRUE(colourNear(pixel(pressed, 20, 36), juce::Colours::white));
}

TEST(DrawLed, LitLedCarriesItsHighlightDot)
{
    const auto image = paintInto(40, 40, juce::Colours::black, [](juce::Graphics& g) {
        drawLed(g, { 20.0f, 20.0f }, 20.0f, true, PanelColours::ledOn, PanelColours::ledOff);
        // A size of zero at the same centre must neither fail nor paint over the lit LED at the
        // pixels read below.
        drawLed(g, { 20.0f, 20.0f }, 0.0f, false, PanelColours::ledOn, PanelColours::ledOff);
    });
    EXPECT_TRUE(colourNear(pixel(image, 25, 25), PanelColours::ledOn));
    // The dot sits up and to the left, lighter than the LED.
    EXPECT_GT(pixel(image, 17, 17).getGreen(), PanelColours::ledOn.getGreen() + 40);
    const auto unlit = paintInto(40, 40, juce::Colours::black, [](juce::Graphics& g) {
        drawLed(g, { 20.0f, 20.0f }, 20.0f, false, PanelColours::ledOn, PanelColours::ledOff);
    });
    // Same pixel as the dot above, so an unlit LED is shown to have no highlight.
    EXPECT_TRUE(colourNear(pixel(unlit, 17, 17), PanelColours::ledOff));
}

TEST(DrawSectionHeader, RuleRunsToTheEdgeOrVanishesBehindAWideTitle)
{
    // The image stays 300 wide while the header's area varies, so anything painted past a narrow
    // area shows up. Row 8 is the middle of the 16-unit height, where the rule runs.
    const auto header = [](float width, const juce::String& right) {
        return paintInto(300, 20, juce::Colours::black, [&](juce::Graphics& g) {
            drawSectionHeader(g, { 0.0f, 0.0f, width, 16.0f }, "PICKUP", right);
        });
    };
    const auto plain = header(300.0f, {});
    EXPECT_TRUE(colourNear(pixel(plain, 298, 8), PanelColours::line));
    const auto withRight = header(300.0f, "RIGHT TEXT");
    EXPECT_TRUE(colourNear(pixel(withRight, 200, 8), PanelColours::line));
    EXPECT_TRUE(colourNear(pixel(withRight, 298, 8), juce::Colours::black, 60));
    // A 10-unit area under a wider title: no rule anywhere beyond it.
    const auto narrow = header(10.0f, {});
    // The scan starts at 60 to stay clear of the title's own letters, which overrun the 10-unit
    // area.
    for (int x = 60; x < 300; ++x)
        ASSERT_TRUE(colourNear(pixel(narrow, static_cast<float>(x), 8), juce::Colours::black)) << "x " << x;
}

TEST(PanelLookAndFeel, MenuItemsShowTheirTickAsAnLed)
{
    PanelLookAndFeel look;
    const auto item = [&look](bool ticked, bool highlighted) {
        return paintInto(200, 24, PanelColours::menu, [&](juce::Graphics& g) {
            look.drawPopupMenuItem(g, { 0, 0, 200, 24 }, false, true, highlighted, ticked, false, "ROBOT 8THS", {},
                                   nullptr, nullptr);
        });
    };
    EXPECT_TRUE(colourNear(pixel(item(false, false), 15, 13), PanelColours::ledOff));
    const auto ticked = item(true, false);
    EXPECT_TRUE(colourNear(pixel(ticked, 15, 13), PanelColours::ledOn));
    // Two pixels up and left of the LED's sample point lies its highlight dot, which an item gets
    // when ticked.
    EXPECT_GT(pixel(ticked, 13, 11).getGreen(), PanelColours::ledOn.getGreen() + 20);
    // Near the right edge and above the text, so the pixel shows the item's background alone.
    EXPECT_TRUE(colourNear(pixel(item(false, true), 190, 3), PanelColours::keyFace));
    EXPECT_TRUE(colourNear(pixel(item(false, false), 190, 3), PanelColours::menu));
}

TEST(PanelLookAndFeel, ScrollBarShowsOnlyItsThumb)
{
    PanelLookAndFeel look;
    juce::ScrollBar bar(true);
    const auto image = paintInto(8, 100, juce::Colours::white, [&](juce::Graphics& g) {
        // The thumb starts at 30 and is 20 long, covering y 30 to 50. Rows 10 and 90 must
        // therefore stay white even with the mouse over and down, and column 0 shows that the
        // thumb is inset from the side.
        look.drawScrollbar(g, bar, 0, 0, 8, 100, true, 30, 20, true, true);
    });
    EXPECT_TRUE(colourNear(pixel(image, 4, 40), PanelColours::line));
    EXPECT_TRUE(colourNear(pixel(image, 4, 10), juce::Colours::white));
    EXPECT_TRUE(colourNear(pixel(image, 4, 90), juce::Colours::white));
    EXPECT_TRUE(colourNear(pixel(image, 0, 40), juce::Colours::white));
    EXPECT_EQ(look.getDefaultScrollbarWidth(), 8);
}

TEST(PanelLookAndFeel, MenuItemsAreWiderThanTheBaseLook)
{
    PanelLookAndFeel look;
    juce::LookAndFeel_V4 base;
    int w = 0, h = 0, baseW = 0, baseH = 0;
    look.getIdealPopupMenuItemSize("HALF-TIME TRAP", false, 24, w, h);
    base.getIdealPopupMenuItemSize("HALF-TIME TRAP", false, 24, baseW, baseH);
    EXPECT_GT(w, 36);
    // Both looks were given the same text and a standard height of 24, so the heights have to
    // agree.
    EXPECT_EQ(h, baseH);
    EXPECT_EQ(look.getPopupMenuFont().getTypefacePtr().get(), panelFonts()[1].get());
}

TEST(PanelText, JuceWrappersMatchThePlainFunctions)
{
    // Note 60 is C3 here, so octaves count from -2: 36 is C1 and 127 is G8.
    EXPECT_EQ(noteName(60), "C3");
    // The space becomes "!", the blank cell, and the nine characters are padded with three more to
    // fill the 12 cells.
    EXPECT_EQ(filterForDisplay("let's go!", 12), "LET'S!GO!!!!");
}

} // namespace
