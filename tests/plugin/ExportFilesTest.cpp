/*
 * Checks how exported files are named, where they are put and how they replace what is already
 * there. The naming tests are plain text in and text out. The folder and file tests first create a
 * ScopedTempFolder, so that the export folder lies in a fresh temporary folder, then put an
 * obstacle in place and export a small key names rack. A refused export returns an empty File and
 * gives its reason through the optional string. The last test uses ExportFile directly, to see
 * what happens when a write is abandoned.
 */
#include "ExportFixture.h"

#include "plugin/export/ExportFiles.h"
#include "plugin/export/KeyNamesRack.h"
#include "plugin/export/LiveClip.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace qotest;

// One title and tempo with the file name they must give. The name becomes part of the test's name,
// so it may hold letters, digits and underscores.
struct NameCase {
    const char* name;
    juce::String title;
    double bpm;
    juce::String expected;
};

class ClipFileName : public testing::TestWithParam<NameCase> {};

TEST_P(ClipFileName, IsTheLegalTitleTheTempoAndTheExtension)
{
    const NameCase& c = GetParam();
    // The ending is handed over whole, with its leading space: 95.5 gives " 95.5bpm.alc". The
    // title is what gets cleaned.
    EXPECT_EQ(qo::exportFileName(c.title, " " + qo::tempoText(c.bpm) + "bpm.alc"), c.expected);
}

// The expected text for 87.25 is made with juce::String itself, so the case asks for one decimal
// without fixing which way the half is rounded.
INSTANTIATE_TEST_SUITE_P(
    Titles, ClipFileName,
    testing::Values(NameCase { "Plain", "My Song!", 120.0, "My Song! 120bpm.alc" },
                    NameCase { "SlashAndColonRemoved", "a/b:c", 120.0, "abc 120bpm.alc" },
                    NameCase { "EmptyTitleIsTheProduct", "", 120.0, "Quorvane 120bpm.alc" },
                    NameCase { "HalfBeatTempo", "My Song!", 95.5, "My Song! 95.5bpm.alc" },
                    NameCase { "RoundTempoKeepsItsZeros", "My Song!", 100.0, "My Song! 100bpm.alc" },
                    NameCase { "TempoToOneDecimal", "x", 87.25, "x " + juce::String(87.25, 1) + "bpm.alc" },
                    NameCase { "ControlCharactersDropped", "two\nlines\t", 120.0, "twolines 120bpm.alc" }),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// A single character whose UTF-8 form has the length its name tells.
struct LongName {
    const char* name;
    juce::String character;
};

class LongTitle : public testing::TestWithParam<LongName> {};

TEST_P(LongTitle, IsCutToTheFileSystemLimitOnACharacterBoundary)
{
    juce::String title;
    // 200 characters make 200 to 800 bytes, depending on the case, before the ending is added. The
    // limit is in bytes, so a cut by character count would not be enough.
    for (int i = 0; i < 200; ++i)
        title << GetParam().character;
    const juce::String name = qo::exportFileName(title, " 120bpm.wav");
    EXPECT_LE(static_cast<int>(name.getNumBytesAsUTF8()), qo::kMaxFileNameBytes);
    EXPECT_TRUE(name.endsWith(" 120bpm.wav"));
    // The ending " 120bpm.wav" is 11 characters long, so what is left is the shortened title.
    const juce::String stem = name.dropLastCharacters(11);
    ASSERT_TRUE(stem.isNotEmpty());
    // Whole characters only: the stem is made of the title's character.
    EXPECT_EQ(stem.removeCharacters(GetParam().character), juce::String());
    EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(name.toRawUTF8(), static_cast<int>(name.getNumBytesAsUTF8())));
}

INSTANTIATE_TEST_SUITE_P(Encodings, LongTitle,
                         testing::Values(LongName { "OneByte", "a" },
                                         LongName { "TwoBytes", juce::String::fromUTF8("\xc3\xa9") },
                                         LongName { "ThreeBytes", juce::String::fromUTF8("\xe2\x82\xac") },
                                         LongName { "FourBytes", juce::String::fromUTF8("\xf0\x9f\x8e\xa4") }),
                         [](const testing::TestParamInfo<LongName>& info) { return std::string(info.param.name); });

// XML 1.0 has no place for the characters 1, 0x1F and 0xFFFE, but it does allow tab and newline.
// These stay here, whereas a file name loses them.
TEST(XmlSafe, DropsWhatXmlCannotHoldAndKeepsTheRest)
{
    const juce::String text = juce::String("a") + juce::String::charToString(1) + "b" +
                              juce::String::charToString(0x1F) + "c\td\ne" + juce::String::charToString(0xFFFE) +
                              juce::String::fromUTF8("\xc3\xa9\xf0\x9f\x8e\xa4");
    EXPECT_EQ(qo::xmlSafe(text), "abc\td\ne" + juce::String::fromUTF8("\xc3\xa9\xf0\x9f\x8e\xa4"));
}

// The permission bits of the path itself: lstat does not follow a link, and the mask takes off the
// file type. If the call fails, the zeroed struct gives 0, which cannot pass for 0700.
int modeOf(const juce::File& file)
{
    struct stat info {};
    ::lstat(file.getFullPathName().toRawUTF8(), &info);
    return static_cast<int>(info.st_mode & 07777);
}

qo::LyricLines twoLines()
{
    return qo::splitLyricsLines("first line\nsecond line");
}

TEST(ExportFolder, IsPrivateToItsUserInsideTheTemporaryFolder)
{
    ScopedTempFolder temp;
    // The export itself creates the folder, so its mode below is the one the exporter gave it.
    const juce::File written = qo::writeKeyNamesRack(twoLines(), 36, "Song");
    ASSERT_NE(written, juce::File());
    const juce::File folder = qo::exportFolder();
    EXPECT_EQ(folder.getParentDirectory(), temp.folder);
    EXPECT_EQ(written.getParentDirectory(), folder);
    // The user id in the name keeps users who share a temporary folder apart.
    EXPECT_EQ(folder.getFileName(), "Quorvane-" + juce::String(static_cast<int>(::geteuid())));
    EXPECT_EQ(modeOf(folder), 0700);
}

// chmod sets the mode exactly, where creating a folder is subject to the umask. The next export
// must tighten it to 0700 again.
TEST(ExportFolder, LeftOpenToOthersIsMadePrivateAgain)
{
    ScopedTempFolder temp;
    const juce::File folder = qo::exportFolder();
    ASSERT_TRUE(folder.createDirectory());
    ::chmod(folder.getFullPathName().toRawUTF8(), 0777);
    ASSERT_NE(qo::writeKeyNamesRack(twoLines(), 36, "Song"), juce::File());
    EXPECT_EQ(modeOf(folder), 0700);
}

TEST(ExportFolder, PlantedLinkInItsPlaceIsRefused)
{
    ScopedTempFolder temp;
    const juce::File elsewhere = temp.folder.getChildFile("elsewhere");
    ASSERT_TRUE(elsewhere.createDirectory());
    // symlink fails if the path is taken, so this also relies on exportFolder naming the folder
    // without creating it.
    ASSERT_EQ(::symlink(elsewhere.getFullPathName().toRawUTF8(), qo::exportFolder().getFullPathName().toRawUTF8()), 0);

    juce::String failure;
    EXPECT_EQ(qo::writeKeyNamesRack(twoLines(), 36, "Song", &failure), juce::File());
    EXPECT_TRUE(failure.contains("not a plain folder")) << failure;
    // The link leads to a real, writable folder, so an export that followed it would leave a file
    // here.
    EXPECT_TRUE(fileNamesIn(elsewhere).isEmpty()) << fileNamesIn(elsewhere).joinIntoString(", ");
}

TEST(ExportFolder, OwnedByAnotherUserIsRefused)
{
    // Changing a folder's owner needs root, so for other users the test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    ScopedTempFolder temp;
    const juce::File folder = qo::exportFolder();
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_EQ(::chown(folder.getFullPathName().toRawUTF8(), 65534, 65534), 0);

    juce::String failure;
    EXPECT_EQ(qo::writeKeyNamesRack(twoLines(), 36, "Song", &failure), juce::File());
    EXPECT_TRUE(failure.contains("another user")) << failure;
    EXPECT_TRUE(fileNamesIn(folder).isEmpty());
}

TEST(ExportFile, PlantedLinkInTheFilesPlaceIsReplacedNotFollowed)
{
    ScopedTempFolder temp;
    const juce::File victim = temp.folder.getChildFile("victim.txt");
    ASSERT_TRUE(victim.replaceWithText("keep me"));
    const juce::File folder = qo::exportFolder();
    ASSERT_TRUE(folder.createDirectory());
    // This is the name the export gives the title "Song". The link has to stand at exactly this
    // path to be in the way.
    const juce::File target = folder.getChildFile("Song key names.adg");
    ASSERT_EQ(::symlink(victim.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ(qo::writeKeyNamesRack(twoLines(), 36, "Song"), target);
    // The old text shows that nothing was written through the link, and the checks below that a
    // real gzip file now stands in its place.
    EXPECT_EQ(victim.loadFileAsString(), "keep me");
    EXPECT_FALSE(target.isSymbolicLink());
    EXPECT_TRUE(hasGzipMagic(target));
}

// The old file is 20000 * 11 = 220000 bytes long. The folder listing includes hidden files, so a
// temporary file left behind would show up too.
TEST(ExportFile, ReplacesAnOlderFileWholeAndLeavesNothingBehind)
{
    ScopedTempFolder temp;
    const juce::File folder = qo::exportFolder();
    ASSERT_TRUE(folder.createDirectory());
    const juce::File target = folder.getChildFile("Song key names.adg");
    // Longer than the new file, so an append or a write in place would show.
    ASSERT_TRUE(target.replaceWithText(juce::String::repeatedString("stale data ", 20000)));

    ASSERT_EQ(qo::writeKeyNamesRack(twoLines(), 36, "Song"), target);
    EXPECT_TRUE(hasGzipMagic(target));
    const juce::String text = gunzip(target);
    EXPECT_TRUE(text.startsWith("<?xml"));
    EXPECT_FALSE(text.contains("stale"));
    EXPECT_NE(juce::parseXML(text), nullptr);
    EXPECT_EQ(fileNamesIn(folder), juce::StringArray { "Song key names.adg" });
}

TEST(ExportFile, NotCommittedLeavesTheOldFileAndNoPartialOne)
{
    ScopedTempFolder temp;
    const juce::File folder = qo::exportFolder();
    ASSERT_TRUE(folder.createDirectory());
    const juce::File target = folder.getChildFile("old.wav");
    ASSERT_TRUE(target.replaceWithText("old"));
    {
        // Goes out of scope without being committed, so the checks after the block see what its
        // destructor leaves.
        qo::ExportFile file("old.wav");
        ASSERT_TRUE(file.isOpen());
        file.output() << "half of a new file";
    }
    EXPECT_EQ(target.loadFileAsString(), "old");
    EXPECT_EQ(fileNamesIn(folder), juce::StringArray { "old.wav" });
}

} // namespace
