// Every widget on one board, painted into a PNG under the build folder so a
// reviewer can look at the style as a user would see it.
#include "EditorTestSupport.h"

#include "editor/FlowMenuItems.h"
#include "editor/KeyButton.h"
#include "editor/NoteKeyboard.h"
#include "editor/PanelLook.h"
#include "editor/SegmentDisplay.h"
#include "editor/Selector.h"
#include "editor/SiteLink.h"
#include "editor/SlideSwitch.h"
#include "editor/StepRow.h"

#include <gtest/gtest.h>

namespace {

// Sets up the widgets in states that are worth seeing side by side, such as lit and unlit keys or
// a label too wide for its key. The constructor does all of the setup, so a snapshot can be taken
// straight away. The look is declared before the widgets and is therefore destroyed after them.
struct Gallery : editortest::Board {
    PanelLookAndFeel look;
    SegmentDisplay line { SegmentDisplay::letters, 28, 17.0f };
    SegmentDisplay tempo { SegmentDisplay::digits, 4, 24.0f };
    Legend lineLegend { "LINE 1   KEY C1   PICKUP 2 STEPS", juce::Justification::centredLeft };
    Legend tempoLegend { "BPM", juce::Justification::centredLeft };
    KeyButton drag { "DRAG MIDI CLIP", 1, KeyButton::noLamp, KeyButton::noIcon };
    KeyButton preview { "PREVIEW", 0, KeyButton::lampInCap, KeyButton::noIcon };
    KeyButton words { "WORDS", 0, KeyButton::lampAbove, KeyButton::noIcon };
    KeyButton steps { "STEPS", 0, KeyButton::lampAbove, KeyButton::noIcon };
    KeyButton squeezed { "A LABEL FAR TOO WIDE FOR ITS KEY", 0, KeyButton::noLamp, KeyButton::leftArrow };
    Selector flow { "FLOW", flowMenuItems(false).items };
    SlideSwitch follow { "FOLLOW" };
    StepRow row;
    NoteKeyboard keyboard;
    SiteLink link { "ostrafen.example", juce::URL("https://ostrafen.example") };

    Gallery()
    {
        // Set on the board alone: a child without a look of its own takes its parent's.
        setLookAndFeel(&look);
        for (juce::Component* c : std::initializer_list<juce::Component*> { &line, &tempo, &lineLegend, &tempoLegend,
                                                                           &drag, &preview, &words, &steps, &squeezed,
                                                                           &flow, &follow, &row, &keyboard, &link })
            addAndMakeVisible(c);
        setSize(1000, 560);
        line.setBounds(24, 20, 674, 44);
        tempo.setBounds(714, 20, 110, 44);
        lineLegend.setBounds(24, 64, 674, 18);
        tempoLegend.setBounds(714, 64, 110, 18);
        drag.setBounds(24, 100, 148, 40);
        preview.setBounds(182, 100, 92, 40);
        flow.setBounds(298, 100, 327, 58);
        words.setBounds(649, 100, 130, 52);
        steps.setBounds(791, 100, 130, 52);
        squeezed.setBounds(24, 150, 120, 40);
        row.setBounds(24, 200, 952, 100);
        // The switch shares the row's header line. It ends at 973, 3 pixels inside the row's right
        // edge at 976, and its width plus 10 pixels goes to the row as the header inset.
        follow.setBounds(973 - follow.getIdealWidth(), 199, follow.getIdealWidth(), 18);
        row.setHeaderInset(follow.getIdealWidth() + 10);
        keyboard.setBounds(24, 320, 600, 120);
        link.setBounds(960 - link.getIdealWidth(), 520, link.getIdealWidth(), 32);

        line.setText("Robots rock the block tonight");
        tempo.setText("98.5");
        preview.setLit(true);
        words.setLit(true);
        follow.setToggleState(true, juce::dontSendNotification);
        flow.setSelectedId("halftime");
        std::vector<StepRow::Cell> bar(16);
        const char* syllables[] = { "ro", "bots", "", "rock", "", "the", "block", "", "to", "night" };
        // The ten entries fill cells 0 to 9; the other six keep their defaults unless set below.
        for (std::size_t i = 0; i < std::size(syllables); ++i)
            bar[i] = { syllables[i], false, i == 0 || i == 3 || i == 6 || i == 9 };
        // Cells 2 and 10 are held after "bots" and "night". Cell 8 has no text either but is not
        // held, so both kinds of textless cell are in the picture.
        bar[2].held = true;
        bar[10].held = true;
        bar[12].text = "extraordinarily";
        // The bar is moved into the row, so its cells have to be complete by now.
        row.setSteps({ {}, {}, { "and", false, false }, { "the", false, false } }, std::move(bar), "PICKUP",
                     "BAR 1 OF 2");
        row.setPlaying(3, false);
        row.setChosen(6, false);
        keyboard.setNotes(60, 64);
    }
    // The look is a member and is destroyed before the Component base, so the board has to let go
    // of it here.
    ~Gallery() override { setLookAndFeel(nullptr); }

    void paint(juce::Graphics& g) override
    {
        // This override replaces the board's paint, so the background has to be filled by hand,
        // and before the headers or it would cover them.
        editortest::Board::paint(g);
        drawSectionHeader(g, { 648.0f, 330.0f, 328.0f, 16.0f }, "VOICE", "FORMANT");
        drawSectionHeader(g, { 648.0f, 360.0f, 328.0f, 16.0f }, "A HEADER WITHOUT RIGHT TEXT", {});
    }
};

TEST(Gallery, EveryWidgetPaintsIntoAReviewPicture)
{
    Gallery gallery;
    const auto image = editortest::snapshot(gallery);
    // The widgets start at x 24 and y 20, so this pixel shows the bare background.
    EXPECT_EQ(image.getPixelAt(2, 2).getARGB(), 0xFF131312u);
    const auto file = editortest::saveForReview(image, "widgets");
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_GT(file.getSize(), 1000);
}

} // namespace
