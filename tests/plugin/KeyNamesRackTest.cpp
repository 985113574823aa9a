/*
 * Builds key-name racks from lyric text, parses the XML back and compares names, ids and key
 * ranges with the lines that went in. Lyrics pass through splitLyricsLines first, then
 * makeKeyNamesRackXml gives the text or writeKeyNamesRack a file. Tests of chains read the result
 * through branchesOf, tests of the rack's own name and macros through groupDevice. Header and
 * escaping are checked on the raw text, because parsing removes both.
 */
#include "ExportFixture.h"

#include "plugin/export/KeyNamesRack.h"

#include <gtest/gtest.h>

namespace {

using namespace qotest;

// One chain of the rack, cut down to what the tests compare. Both key bounds are inclusive, so a
// chain on a single key has keyMin equal to keyMax.
struct Branch {
    juce::String name;
    int id;
    int keyMin;
    int keyMax;
};

// Lists the chains in document order. Text that does not parse gives the same empty list as a rack
// without chains; text that does parse must hold the whole path down to each chain's name and key
// range.
std::vector<Branch> branchesOf(const juce::String& text)
{
    std::vector<Branch> result;
    const auto root = juce::parseXML(text);
    if (root == nullptr)
        return result;
    const auto* presets = root->getChildByName("GroupDevicePreset")->getChildByName("BranchPresets");
    for (auto* branch : presets->getChildIterator()) {
        // Min and Max are child elements with a "Value" attribute, not attributes of KeyRange
        // itself.
        const auto* key = branch->getChildByName("ZoneSettings")->getChildByName("KeyRange");
        result.push_back({ branch->getChildByName("Name")->getStringAttribute("Value"), branch->getIntAttribute("Id"),
                           key->getChildByName("Min")->getIntAttribute("Value"),
                           key->getChildByName("Max")->getIntAttribute("Value") });
    }
    return result;
}

// The result points into root, so root has to outlive it. It is null if the last element is
// absent; the two steps before it must exist.
const juce::XmlElement* groupDevice(const juce::XmlElement& root)
{
    return root.getChildByName("GroupDevicePreset")->getChildByName("Device")->getChildByName(
        "MidiEffectGroupDevice");
}

TEST(KeyNamesRack, OneChainPerLineOnItsOwnKey)
{
    // The blank line takes no key: three chains come out of four lines, on keys 36, 37 and 38.
    const juce::String text =
        qo::makeKeyNamesRackXml(qo::splitLyricsLines("one line\n\ntwo & <three>\nfour"), 36, "Song key names");
    const auto branches = branchesOf(text);
    // Stops here on a wrong count, since the loop below indexes three entries.
    ASSERT_EQ(branches.size(), 3u);
    const char* names[] = { "one line", "two & <three>", "four" };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(branches[static_cast<size_t>(i)].id, i);
        EXPECT_EQ(branches[static_cast<size_t>(i)].name, names[i]);
        EXPECT_EQ(branches[static_cast<size_t>(i)].keyMin, 36 + i);
        EXPECT_EQ(branches[static_cast<size_t>(i)].keyMax, 36 + i);
    }
    // The parsed name has its escapes undone already, so the escaped form can be seen in the raw
    // text alone.
    EXPECT_TRUE(text.contains("<Name Value=\"two &amp; &lt;three&gt;\"/>"));
}

// The expected count is what remains after blank lines and lines past the last key are left out.
struct KeyCase {
    const char* name;
    const char* lyrics;
    int baseKey;
    size_t branches;
};

class RackKeys : public testing::TestWithParam<KeyCase> {};

// From base key 126, "a" gets 126 and "b" gets 127; "c" and "d" would need 128 and 129, so two
// chains are left.
TEST_P(RackKeys, StopAtTheHighestMidiKey)
{
    const auto branches = branchesOf(qo::makeKeyNamesRackXml(qo::splitLyricsLines(GetParam().lyrics),
                                                             GetParam().baseKey, "x"));
    ASSERT_EQ(branches.size(), GetParam().branches);
    for (const Branch& b : branches)
        EXPECT_LE(b.keyMax, 127);
}

// A base key of 128 leaves no key for even the first line. Lyrics of spaces, tabs and newlines
// count as no lyrics.
INSTANTIATE_TEST_SUITE_P(Lines, RackKeys,
                         testing::Values(KeyCase { "FourLinesFrom126", "a\nb\nc\nd", 126, 2 },
                                         KeyCase { "OneLineOn127", "a", 127, 1 },
                                         KeyCase { "AboveTheKeys", "a\nb", 128, 0 },
                                         KeyCase { "NoLyrics", "", 36, 0 },
                                         KeyCase { "BlankLyrics", " \n\t\n", 36, 0 }),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(KeyNamesRack, RootGroupAndMacrosAreAsLiveSavesThem)
{
    const juce::String text = qo::makeKeyNamesRackXml(qo::splitLyricsLines("a"), 36, "Song key names");
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    EXPECT_TRUE(text.contains("<Ableton MajorVersion=\"5\" MinorVersion=\"12.0_12402\" SchemaChangeCount=\"1\" "
                              "Creator=\"Quorvane\" Revision=\"\">"));
    const auto root = juce::parseXML(text);
    ASSERT_NE(root, nullptr);
    const auto* group = root->getChildByName("GroupDevicePreset");
    juce::StringArray groupChildren;
    for (auto* child : group->getChildIterator())
        groupChildren.add(child->getTagName());
    // The comparison is by position, so a change of order fails as well as a lost or added
    // element.
    EXPECT_EQ(groupChildren,
              (juce::StringArray { "OverwriteProtectionNumber", "Device", "BranchPresets", "ReturnBranchPresets" }));

    const auto* device = groupDevice(*root);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getChildByName("UserName")->getStringAttribute("Value"), "Song key names");
    EXPECT_EQ(device->getChildByName("ChainSelectorRelativePosition")->getStringAttribute("Value"), "-1073741824");
    for (const char* prefix : { "MacroControls.", "MacroDisplayNames.", "MacroDefaults.", "MacroAnnotations.",
                                "ForceDisplayGenericValue.", "MacroColor.", "ExcludeMacroFromRandomization.",
                                "ExcludeMacroFromSnapshots." }) {
        SCOPED_TRACE(prefix);
        int count = 0;
        // The counter is both the tally and the expected suffix, so the elements of a prefix must
        // run from 0 to 15 in document order without a gap.
        for (auto* child : device->getChildIterator())
            if (child->getTagName().startsWith(prefix))
                EXPECT_EQ(child->getTagName(), prefix + juce::String(count++));
        EXPECT_EQ(count, 16);
    }
    // Element names count from 0 but the shown names from 1, so number 15 is "Macro 16".
    EXPECT_EQ(device->getChildByName("MacroDisplayNames.0")->getStringAttribute("Value"), "Macro 1");
    EXPECT_EQ(device->getChildByName("MacroDisplayNames.15")->getStringAttribute("Value"), "Macro 16");

    const auto* branch = group->getChildByName("BranchPresets")->getChildElement(0);
    const auto* velocity = branch->getChildByName("ZoneSettings")->getChildByName("VelocityRange");
    // The range starts at 1 because MIDI treats a note-on of velocity 0 as a note-off.
    EXPECT_EQ(velocity->getChildByName("Min")->getStringAttribute("Value"), "1");
    EXPECT_EQ(velocity->getChildByName("CrossfadeMax")->getStringAttribute("Value"), "127");
    const auto* mixer = branch->getChildByName("MixerPreset")
                            ->getChildByName("AbletonDevicePreset")
                            ->getChildByName("Device")
                            ->getChildByName("MidiBranchMixerDevice");
    ASSERT_NE(mixer, nullptr);
    EXPECT_NE(mixer->getChildByName("Speaker"), nullptr);
}

TEST(KeyNamesRack, LineWithCharactersXmlCannotHoldStaysReadable)
{
    // XML 1.0 has no way to write character 1, not even as a reference. It is dropped and its
    // neighbours join up.
    const std::string line = std::string("bad") + '\x01' + "line";
    const auto branches = branchesOf(qo::makeKeyNamesRackXml(qo::splitLyricsLines(line), 36, "x"));
    ASSERT_EQ(branches.size(), 1u);
    EXPECT_EQ(branches[0].name, "badline");
}

// The two names treat an empty title differently: the file name falls back to "Quorvane", while
// the rack's user name keeps just the suffix with its leading space.
struct RackTitle {
    const char* name;
    juce::String title;
    juce::String fileName;
    juce::String userName;
};

class RackFile : public testing::TestWithParam<RackTitle> {};

TEST_P(RackFile, IsNamedByTheTitleAndGzipped)
{
    ScopedTempFolder temp;
    const juce::File file = qo::writeKeyNamesRack(qo::splitLyricsLines("a\nb"), 36, GetParam().title);
    ASSERT_NE(file, juce::File());
    EXPECT_EQ(file.getFileName(), GetParam().fileName);
    // Looks at the file as stored, before gunzip gives back the XML that the name is read from.
    EXPECT_TRUE(hasGzipMagic(file));
    const auto root = juce::parseXML(gunzip(file));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(groupDevice(*root)->getChildByName("UserName")->getStringAttribute("Value"), GetParam().userName);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, RackFile,
    testing::Values(RackTitle { "Plain", "My Song", "My Song key names.adg", "My Song key names" },
                    RackTitle { "Empty", "", "Quorvane key names.adg", " key names" }),
    [](const testing::TestParamInfo<RackTitle>& info) { return std::string(info.param.name); });

} // namespace
