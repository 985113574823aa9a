// A song tree is written to a state exactly as the framework's XML writer
// writes it into its state wrapper, and what the writer tells of a state
// without writing it is what the state reader finds in it; a state's XML
// comes back as a tree of the texts it holds.
#include "AllocationCounter.h"
#include "ProcessorFixture.h"
#include "../state/StateFixtures.h"

#include "plugin/StateText.h"
#include "plugin/StateTree.h"
#include "plugin/StateXml.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace {

using namespace qotest;
namespace ids = qo::song::ids;

std::string_view textOf(const juce::MemoryBlock& blob)
{
    return { static_cast<const char*>(blob.getData()) + 8, blob.getSize() - 9 };
}

juce::MemoryBlock frameworkState(const juce::ValueTree& tree)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), blob);
    return blob;
}

juce::MemoryBlock ownState(const juce::ValueTree& tree)
{
    juce::MemoryBlock blob;
    qo::state::writeState(tree, blob);
    return blob;
}

/// Raw bytes as a framework string holds them, unchecked: damaged
/// sequences, stray continuation bytes and overlong forms included.
juce::String anyBytes(std::mt19937& random, int length)
{
    std::string bytes;
    for (int i = 0; i < length; ++i)
        bytes += static_cast<char>(1 + random() % 255);
    return juce::String(juce::CharPointer_UTF8(bytes.data()), juce::CharPointer_UTF8(bytes.data() + bytes.size()));
}

/// Characters a text box or a paste can give, one at a time: up to past
/// U+10FFFF, lone surrogates, controls and the characters the writer names.
juce::String anyCharacters(std::mt19937& random, int length)
{
    juce::String text;
    for (int i = 0; i < length; ++i) {
        switch (random() % 4) {
        case 0: text += static_cast<juce::juce_wchar>("&<>\"'\n\r\t`^ aZ09"[random() % 16]); break;
        case 1: text += static_cast<juce::juce_wchar>(1 + random() % 0x7F); break;
        case 2: text += static_cast<juce::juce_wchar>(0xD800 + random() % 0x800); break;
        default: text += static_cast<juce::juce_wchar>(1 + random() % 0x3FFFFF); break;
        }
    }
    return text;
}

double anyDouble(std::mt19937& random)
{
    switch (random() % 4) {
    case 0: return std::ldexp(static_cast<double>(random()) - 2147483648.0, static_cast<int>(random() % 2000) - 1000);
    case 1: return (static_cast<double>(random()) - 2147483648.0) / 1e9;
    case 2: return static_cast<double>(static_cast<int>(random() % 2000) - 1000);
    default: {
        const double special[] = { 0.0, -0.0, std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::quiet_NaN(), 1e-5, 1e6 };
        return special[random() % std::size(special)];
    }
    }
}

juce::var anyValue(std::mt19937& random)
{
    switch (random() % 8) {
    case 0: return anyBytes(random, static_cast<int>(random() % 20));
    case 1: return anyCharacters(random, static_cast<int>(random() % 20));
    case 2: return static_cast<int>(random());
    case 3: return anyDouble(random);
    case 4: return random() % 2 == 0;
    case 5: return static_cast<juce::int64>(random()) << 20;
    case 6: {
        juce::MemoryBlock block;
        for (int i = static_cast<int>(random() % 12); --i >= 0;)
            block.append(&i, 1);
        return block;
    }
    default: return juce::String();
    }
}

juce::Identifier anyName(std::mt19937& random)
{
    static const char* const names[] = { "Quorvane", "lyrics", "a", "Line", "text", "x-1", "_.9", "ns:name", "Z" };
    return names[random() % std::size(names)];
}

juce::ValueTree anyTree(std::mt19937& random, int depth)
{
    juce::ValueTree tree(anyName(random));
    for (int i = static_cast<int>(random() % 6); --i >= 0;)
        tree.setProperty(anyName(random), anyValue(random), nullptr);
    if (depth > 1)
        for (int i = static_cast<int>(random() % 4); --i >= 0;)
            tree.appendChild(anyTree(random, depth - 1), nullptr);
    return tree;
}

// Texts of any bytes, numbers of every kind and binary data, in trees of
// every shape: the same blob as the framework's writer, and the figures the
// reader finds in it.
TEST(StateTree, WritesWhatTheFrameworkWritesAndMeasuresWhatTheReaderFinds)
{
    std::mt19937 random(38);
    for (int i = 0; i < 400; ++i) {
        const auto tree = anyTree(random, 1 + i % 5);
        const auto expected = frameworkState(tree);
        SCOPED_TRACE("tree " + std::to_string(i) + ": " + std::string(textOf(expected)));
        const auto written = ownState(tree);
        ASSERT_EQ(written, expected);

        const auto measured = qo::state::measureState(tree);
        const auto found = qo::state::inspectXml(textOf(written));
        ASSERT_TRUE(found.plain);
        EXPECT_EQ(measured.bytes, written.getSize());
        EXPECT_EQ(measured.text.depth, found.depth);
        EXPECT_EQ(measured.text.elements, found.elements);
        EXPECT_EQ(measured.text.attributes, found.attributes);
        EXPECT_EQ(measured.text.mostAttributes, found.mostAttributes);
        EXPECT_EQ(measured.text.names, found.names);
    }
}

TEST(StateTree, AnInvalidTreeLeavesTheBlobAsItWas)
{
    juce::MemoryBlock blob("kept", 4);
    qo::state::writeState({}, blob);
    EXPECT_EQ(blob, juce::MemoryBlock("kept", 4));
}

// The framework's own conversion reads an attribute named "base64:..." as a
// block of the size its text claims: two gigabytes for a few bytes of
// state, an exception that would reach the host for a negative size, and a
// save far longer than the state it came from. The song keeps such a text
// as it is written.
struct Base64Text {
    const char* name;
    const char* value;
};

void PrintTo(const Base64Text& text, std::ostream* out) { *out << text.name; }

class Base64Texts : public ::testing::TestWithParam<Base64Text> {};

TEST_P(Base64Texts, LoadAsTextAndSaveBackAsWritten)
{
    const std::string attribute = std::string("base64:data=\"") + GetParam().value + "\"";
    const auto blob = wrapText("<Quorvane lyrics=\"Loaded\" " + attribute + "/>");
    PluginProcessor p;
    const Allocations spent = allocatedDuring(
        [&] { p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize())); });
    EXPECT_LT(spent.bytes, std::size_t { 1 } << 20);
    EXPECT_EQ(p.getSong()[ids::lyrics].toString(), "Loaded");
    EXPECT_EQ(p.getSong()["base64:data"].toString().toStdString(), GetParam().value);

    const auto saved = saveState(p);
    EXPECT_NE(textOf(saved).find(attribute), std::string_view::npos);
    EXPECT_LT(saved.getSize(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Blobs, Base64Texts,
                         ::testing::Values(Base64Text { "TwoGigabytes", "2000000000." },
                                           Base64Text { "NegativeSize", "-1.AAAA" },
                                           Base64Text { "AMegabyteClaimed", "1000000.Zm9v" },
                                           Base64Text { "PlainText", "not base64 at all" }),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
