#pragma once
// Helpers of the editor tests: paint a component into an image, read its
// pixels, send it a synthetic click and keep a picture for review.

#include "editor/PanelLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace editortest {

/// A stand-in for the panel behind the widgets: its background colour.
struct Board : juce::Component {
    void paint(juce::Graphics& g) override { g.fillAll(PanelColours::background); }
};

/// The component painted at scale 1 into an opaque image.
inline juce::Image snapshot(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

/// Paints `draw` into a fresh image of the given size over `ground`.
template <typename Draw>
inline juce::Image paintInto(int width, int height, juce::Colour ground, Draw&& draw)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(ground);
    draw(g);
    return image;
}

/// Within `tolerance` per channel: anti-aliasing and rounding move an edge
/// pixel slightly, a wrong colour moves it far.
inline ::testing::AssertionResult colourNear(juce::Colour actual, juce::Colour expected, int tolerance = 6)
{
    const auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (near(actual.getRed(), expected.getRed()) && near(actual.getGreen(), expected.getGreen())
        && near(actual.getBlue(), expected.getBlue()) && near(actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString(true) << " is not near "
                                         << expected.toDisplayString(true);
}

inline juce::Colour pixel(const juce::Image& image, float x, float y)
{
    return image.getPixelAt(static_cast<int>(x), static_cast<int>(y));
}

/// A mouse release at `position` (component coordinates), delivered straight
/// to the component's mouseUp.
inline void releaseAt(juce::Component& component, juce::Point<float> position, bool dragged = false)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event(source, position, juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                                 &component, now, dragged ? juce::Point<float>() : position, now, 1, dragged);
    component.mouseUp(event);
}

/// Writes the image as a PNG under the build folder's review directory and
/// returns the file.
inline juce::File saveForReview(const juce::Image& image, const juce::String& name)
{
    const juce::File folder(QO_REVIEW_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
    return file;
}

} // namespace editortest
