/*
 * Follows a clip layout through the stages of a Live export: makeMidiClipXml turns it into a
 * MidiClip element, fillClipTemplate sets that into the embedded Live set, and writeLiveClip
 * starts from a score and stores the result gzipped. clipSignature, which sums up a layout as
 * short text, is tested beside them. Many tests share the layout of loopFourToTwelve, and their
 * expected numbers come from it, so a change there has to be carried into each of them.
 */
#include "ExportFixture.h"

#include "plugin/export/ExportFiles.h"
#include "plugin/export/LiveClip.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

namespace {

using namespace qotest;

// Keeps document order, so comparing the result with a list checks the order of the children as
// well as their presence.
juce::StringArray childNames(const juce::XmlElement& element)
{
    juce::StringArray names;
    for (auto* child : element.getChildIterator())
        names.add(child->getTagName());
    return names;
}

// An absent child gives "<missing>", which a failed comparison then prints. That keeps it apart
// from a child whose value is empty or not set, which gives an empty string.
juce::String valueOf(const juce::XmlElement& parent, const char* child)
{
    const auto* element = parent.getChildByName(child);
    return element == nullptr ? juce::String("<missing>") : element->getStringAttribute("Value");
}

// The notes are chosen to cover several cases at once: one starts at 3, before the loop; two share
// key 36, so grouping shows; one ends at 6.5, so a length is not whole.
qo::ClipLayout loopFourToTwelve()
{
    qo::ClipLayout layout;
    layout.loopStart = 4.0;
    layout.loopEnd = 12.0;
    layout.notes = { { 36, 3.0, 4.0, 0, 4.0 }, { 36, 4.0, 6.5, 0, 4.0 }, { 37, 8.0, 10.0, 1, 8.0 } };
    return layout;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int occurrences(const juce::String& text, const juce::String& part)
{
    int count = 0;
    for (int at = text.indexOf(part); at >= 0; at = text.indexOf(at + 1, part))
        ++count;
    return count;
}

// The embedded data is taken with its explicit size and decoded as UTF-8, which leaves its CR LF
// line ends in place for the tests to check.
juce::String templateText()
{
    return juce::String::fromUTF8(QorvaneData::cliptemplate_xml, QorvaneData::cliptemplate_xmlSize);
}

TEST(MidiClipXml, LoopValuesFollowTheLayout)
{
    const juce::XmlElement clip = qo::makeMidiClipXml(loopFourToTwelve(), "Song");
    EXPECT_EQ(clip.getTagName(), "MidiClip");
    EXPECT_EQ(clip.getStringAttribute("Id"), "0");
    EXPECT_EQ(clip.getStringAttribute("Time"), "0");
    // Whole loop values are written without a decimal point, "12", unlike note times, which read
    // "3.0". The comparisons are on text, so the form matters.
    EXPECT_EQ(valueOf(clip, "CurrentEnd"), "12");
    const auto* loop = clip.getChildByName("Loop");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(valueOf(*loop, "LoopStart"), "4");
    EXPECT_EQ(valueOf(*loop, "LoopEnd"), "12");
    // Comes out as the loop start negated: a start of 4 gives -4.
    EXPECT_EQ(valueOf(*loop, "StartRelative"), "-4");
    EXPECT_EQ(valueOf(*loop, "OutMarker"), "12");
    EXPECT_EQ(valueOf(*loop, "HiddenLoopEnd"), "12");
    EXPECT_EQ(valueOf(*loop, "LoopOn"), "true");
    EXPECT_EQ(valueOf(*clip.getChildByName("ScrollerTimePreserver"), "RightTime"), "12");
    EXPECT_EQ(valueOf(clip, "Name"), "Song");
}

TEST(MidiClipXml, ChildrenComeInLivesOrder)
{
    const juce::XmlElement clip = qo::makeMidiClipXml(loopFourToTwelve(), "Song");
    const juce::StringArray expected {
        "LomId", "LomIdView", "CurrentStart", "CurrentEnd", "Loop", "Name", "Annotation", "Color", "LaunchMode",
        "LaunchQuantisation", "TimeSignature", "Envelopes", "ScrollerTimePreserver", "TimeSelection", "Legato", "Ram",
        "GrooveSettings", "Disabled", "VelocityAmount", "FollowAction", "Grid", "FreezeStart", "FreezeEnd",
        "IsWarped", "TakeId", "IsInKey", "ScaleInformation", "AutomationEnvelopesListWrapper", "Notes",
        "BankSelectCoarse", "BankSelectFine", "ProgramChange", "NoteEditorFoldInZoom", "NoteEditorFoldInScroll",
        "NoteEditorFoldOutZoom", "NoteEditorFoldOutScroll", "NoteEditorFoldScaleZoom", "NoteEditorFoldScaleScroll",
        "NoteSpellingPreference", "AccidentalSpellingPreference", "PreferFlatRootNote", "ExpressionGrid"
    };
    // The whole list is compared by position, so a new child has to be entered at its exact place.
    EXPECT_EQ(childNames(clip), expected);
    EXPECT_EQ(childNames(*clip.getChildByName("Grid")),
              (juce::StringArray { "FixedNumerator", "FixedDenominator", "GridIntervalPixel", "Ntoles", "SnapToGrid",
                                   "Fixed" }));
    // Both grids have a child of this name with opposite values, so each is looked up under its
    // own parent.
    EXPECT_EQ(valueOf(*clip.getChildByName("Grid"), "SnapToGrid"), "true");
    EXPECT_EQ(valueOf(*clip.getChildByName("ExpressionGrid"), "SnapToGrid"), "false");
    EXPECT_EQ(childNames(*clip.getChildByName("Notes")),
              (juce::StringArray { "KeyTracks", "PerNoteEventStore", "NoteProbabilityGroups",
                                   "ProbabilityGroupIdGenerator", "NoteIdGenerator" }));
}

// Each key gets one track, in rising key order here, but note ids do not restart with a track: key
// 36 holds notes 1 and 2, key 37 goes on with 3.
TEST(MidiClipXml, NotesAreGroupedByKeyWithRunningIds)
{
    const juce::XmlElement clip = qo::makeMidiClipXml(loopFourToTwelve(), "Song");
    const auto* notes = clip.getChildByName("Notes");
    const auto* keyTracks = notes->getChildByName("KeyTracks");
    ASSERT_EQ(keyTracks->getNumChildElements(), 2);

    // Times are kept as text so that the written form is checked too. The duration is end minus
    // start: the note from 4.0 to 6.5 gives "2.5".
    struct Expected {
        const char* time;
        const char* duration;
        int noteId;
    };
    const std::vector<std::vector<Expected>> perTrack { { { "3.0", "1.0", 1 }, { "4.0", "2.5", 2 } },
                                                        { { "8.0", "2.0", 3 } } };
    const int keys[] = { 36, 37 };
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const auto* track = keyTracks->getChildElement(k);
        EXPECT_EQ(track->getStringAttribute("Id"), juce::String(k));
        EXPECT_EQ(childNames(*track), (juce::StringArray { "Notes", "MidiKey" }));
        EXPECT_EQ(valueOf(*track, "MidiKey"), juce::String(keys[k]));
        const auto* events = track->getChildByName("Notes");
        // The counts must agree before the inner loop, which uses the same index into the expected
        // notes.
        ASSERT_EQ(events->getNumChildElements(), static_cast<int>(perTrack[static_cast<size_t>(k)].size()));
        for (int n = 0; n < events->getNumChildElements(); ++n) {
            const auto* event = events->getChildElement(n);
            const Expected& e = perTrack[static_cast<size_t>(k)][static_cast<size_t>(n)];
            // Attributes are checked by position as well as by name: time and duration come first,
            // the note id fifth.
            EXPECT_EQ(event->getAttributeName(0), "Time");
            EXPECT_EQ(event->getAttributeName(1), "Duration");
            EXPECT_EQ(event->getAttributeName(4), "NoteId");
            EXPECT_EQ(event->getStringAttribute("Time"), e.time);
            EXPECT_EQ(event->getStringAttribute("Duration"), e.duration);
            EXPECT_EQ(event->getStringAttribute("Velocity"), "100");
            EXPECT_EQ(event->getStringAttribute("OffVelocity"), "64");
            EXPECT_EQ(event->getIntAttribute("NoteId"), e.noteId);
        }
    }
    // One past the last id given out: three notes use 1 to 3, so the next is 4.
    EXPECT_EQ(valueOf(*notes->getChildByName("NoteIdGenerator"), "NextId"), "4");
    EXPECT_EQ(valueOf(*notes->getChildByName("ProbabilityGroupIdGenerator"), "NextId"), "1");
}

// A default layout has no notes, yet the clip still has its note containers and ends at 4. The
// next note id is 1, which shows that ids start there.
TEST(MidiClipXml, NoNotesGiveAnEmptyClipWithItsLoop)
{
    qo::ClipLayout layout;
    const juce::XmlElement clip = qo::makeMidiClipXml(layout, "Song");
    const auto* notes = clip.getChildByName("Notes");
    EXPECT_EQ(notes->getChildByName("KeyTracks")->getNumChildElements(), 0);
    EXPECT_EQ(valueOf(*notes->getChildByName("NoteIdGenerator"), "NextId"), "1");
    EXPECT_EQ(valueOf(clip, "CurrentEnd"), "4");
}

TEST(ClipSignature, NamesTheLoopAndEveryNote)
{
    // The text begins with the loop's start and end, then gives key, start and end for each note.
    // Whole numbers have no decimals.
    EXPECT_EQ(qo::clipSignature(loopFourToTwelve()), "4-12 36:3-4 36:4-6.5 37:8-10");
    qo::ClipLayout layout = loopFourToTwelve();
    // Moves the end of a single note, leaving loop, keys and starts alone; even that must change
    // the signature.
    layout.notes[1].end = 5.5;
    EXPECT_EQ(qo::clipSignature(layout), "4-12 36:3-4 36:4-5.5 37:8-10");
}

// In 4/4 a one-bar line runs from 4 to 8 and a two-bar line from 4 to 12, with the loop growing to
// match. Another base key changes the note's key and no times.
TEST(ClipSignature, OfAScoreChangesWithItsLinesAndBaseKey)
{
    const auto oneBar = makeScore(120.0, 48000.0, { makeTake(1, 0, 0, 0, 1000, 0.1f, 0.1f) });
    const auto twoBars = makeScore(120.0, 48000.0, { makeTake(2, 0, 0, 0, 1000, 0.1f, 0.1f) });
    EXPECT_EQ(qo::clipSignature(*oneBar, 36), "4-8 36:4-8");
    EXPECT_EQ(qo::clipSignature(*oneBar, 40), "4-8 40:4-8");
    EXPECT_EQ(qo::clipSignature(*twoBars, 36), "4-12 36:4-12");
}

TEST(ClipTemplate, IsALiveSetOfOneMidiTrackWithTwoPlaceholders)
{
    const juce::String text = templateText();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Ableton MajorVersion=\"5\" "
                                "MinorVersion=\"12.0_12402\" SchemaChangeCount=\"1\" Creator=\"Quorvane\" "
                                "Revision=\"\">\r\n"));
    EXPECT_TRUE(text.endsWith("</Ableton>\r\n"));
    // With each CR LF pair taken out, a newline that is left must have stood without its CR.
    EXPECT_FALSE(text.replace("\r\n", "").containsChar('\n')) << "every line ends in CR LF";
    // The track's placeholder stands twice because a track has two name values, EffectiveName and
    // UserName, both checked below. The clip's stands once, for the single slot.
    EXPECT_EQ(occurrences(text, "{{TRACK}}"), 2);
    EXPECT_EQ(occurrences(text, "{{CLIP}}"), 1);
    EXPECT_TRUE(text.contains("\r\n{{CLIP}}\r\n")) << "the clip's placeholder stands on a line of its own";

    // With the placeholder out of the way the template is a Live set.
    const auto set = juce::parseXML(text.replace("{{CLIP}}", ""));
    ASSERT_NE(set, nullptr);
    const auto* live = set->getChildByName("LiveSet");
    ASSERT_NE(live, nullptr);
    // Cuts the list just after Transport, so the order is fixed up to there and later children are
    // left open.
    EXPECT_EQ(childNames(*live).joinIntoString(" ").upToFirstOccurrenceOf(" Transport", true, false),
              "NextPointeeId OverwriteProtectionNumber LomId LomIdView Tracks MainTrack PreHearTrack SendsPre "
              "Scenes Transport");
    EXPECT_EQ(valueOf(*live, "NextPointeeId"), "1338");
    EXPECT_EQ(valueOf(*live, "OverwriteProtectionNumber"), "3077");
    const auto* tracks = live->getChildByName("Tracks");
    ASSERT_EQ(tracks->getNumChildElements(), 1);
    const auto* track = tracks->getChildByName("MidiTrack");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getStringAttribute("Id"), "0");
    EXPECT_EQ(valueOf(*track, "Color"), "7");
    const auto* name = track->getChildByName("Name");
    EXPECT_EQ(valueOf(*name, "EffectiveName"), "{{TRACK}}");
    EXPECT_EQ(valueOf(*name, "UserName"), "{{TRACK}}");
    const auto* chain = track->getChildByName("DeviceChain");
    // A DeviceChain sits inside the track's DeviceChain; the inner one holds the devices, and here
    // there are none.
    EXPECT_EQ(chain->getChildByName("DeviceChain")->getChildByName("Devices")->getNumChildElements(), 0);
    const auto* slots = chain->getChildByName("MainSequencer")->getChildByName("ClipSlotList");
    ASSERT_EQ(slots->getNumChildElements(), 1);
    EXPECT_EQ(slots->getChildElement(0)->getStringAttribute("Id"), "0");

    const auto* mixer = live->getChildByName("MainTrack")->getChildByName("DeviceChain")->getChildByName("Mixer");
    // The tempo is a fixed value of the template. Filling the template leaves it at 108, as a
    // later test checks.
    EXPECT_EQ(valueOf(*mixer->getChildByName("Tempo"), "Manual"), "108");
    EXPECT_EQ(valueOf(*mixer->getChildByName("TimeSignature"), "Manual"), "201");
    const auto* scene = live->getChildByName("Scenes")->getChildByName("Scene");
    // The scene has a tempo of its own, which differs from the main track's but is switched off by
    // the next value.
    EXPECT_EQ(valueOf(*scene, "Tempo"), "120");
    EXPECT_EQ(valueOf(*scene, "IsTempoEnabled"), "false");
}

// Points into the given set, which must stay alive while the result is used. Each step before the
// last has to be there.
const juce::XmlElement* trackName(const juce::XmlElement& set)
{
    return set.getChildByName("LiveSet")->getChildByName("Tracks")->getChildByName("MidiTrack")->getChildByName(
        "Name");
}

// The clip lies in a ClipSlot within a ClipSlot, under its Value. A Value without a clip gives
// null, so callers assert on the result first; the elements above it must exist. The set owns what
// is returned.
const juce::XmlElement* clipIn(const juce::XmlElement& set)
{
    return set.getChildByName("LiveSet")
        ->getChildByName("Tracks")
        ->getChildByName("MidiTrack")
        ->getChildByName("DeviceChain")
        ->getChildByName("MainSequencer")
        ->getChildByName("ClipSlotList")
        ->getChildByName("ClipSlot")
        ->getChildByName("ClipSlot")
        ->getChildByName("Value")
        ->getChildByName("MidiClip");
}

// The title ends up in three places: both track names and the clip's own name. Escaped once, "&"
// reads "&amp;"; a second pass would turn that into "&amp;amp;", and the name would show the
// escape after parsing.
TEST(FillClipTemplate, PutsTheClipInItsSlotAndEscapesTheTrackNameOnce)
{
    const juce::String text = qo::fillClipTemplate(loopFourToTwelve(), "Rock & <Roll>");
    EXPECT_TRUE(text.contains("<EffectiveName Value=\"Rock &amp; &lt;Roll&gt;\" />"));
    EXPECT_TRUE(text.contains("<UserName Value=\"Rock &amp; &lt;Roll&gt;\" />"));
    EXPECT_FALSE(text.contains("&amp;amp;"));
    EXPECT_FALSE(text.contains("{{"));
    // The template's lines end in CR LF and those of the inserted clip in LF alone, so both kinds
    // meet where the clip replaces its placeholder.
    EXPECT_TRUE(text.contains("\r\n<MidiClip Id=\"0\" Time=\"0\">\n"));

    const auto set = juce::parseXML(text);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(valueOf(*trackName(*set), "EffectiveName"), "Rock & <Roll>");
    const auto* clip = clipIn(*set);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(valueOf(*clip, "Name"), "Rock & <Roll>");
    EXPECT_EQ(valueOf(*clip->getChildByName("Loop"), "LoopEnd"), "12");
    const auto* mixer =
        set->getChildByName("LiveSet")->getChildByName("MainTrack")->getChildByName("DeviceChain")->getChildByName(
            "Mixer");
    EXPECT_EQ(valueOf(*mixer->getChildByName("Tempo"), "Manual"), "108");
}

// The name expected after the set is parsed again, with escapes undone. It differs from the title
// just where characters cannot be written in XML.
struct TitleCase {
    const char* name;
    juce::String title;
    juce::String shown;
};

class UnusualTitle : public testing::TestWithParam<TitleCase> {};

// A title may itself contain the placeholder texts. They must stay as plain characters of the
// name: if an inserted title were searched again, "{{CLIP}}" in it would be filled with a clip and
// break the attribute it stands in.
TEST_P(UnusualTitle, StaysTheNameAndKeepsTheSetReadable)
{
    const auto set = juce::parseXML(qo::fillClipTemplate(loopFourToTwelve(), GetParam().title));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(valueOf(*trackName(*set), "EffectiveName"), GetParam().shown);
    EXPECT_EQ(valueOf(*trackName(*set), "UserName"), GetParam().shown);
    const auto* clip = clipIn(*set);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(valueOf(*clip, "Name"), GetParam().shown);
    // A second clip would follow the first as its sibling.
    EXPECT_EQ(clip->getNextElement(), nullptr) << "one clip only";
}

// Quotes matter because the name is written inside a quoted attribute. Character 2 has no form in
// XML 1.0 and is dropped, so "a" and "b" join as "ab".
INSTANTIATE_TEST_SUITE_P(
    Titles, UnusualTitle,
    testing::Values(TitleCase { "Placeholders", "{{TRACK}} and {{CLIP}}", "{{TRACK}} and {{CLIP}}" },
                    TitleCase { "QuotesAndApostrophes", "\"Don't\"", "\"Don't\"" },
                    TitleCase { "ControlCharacters", juce::String("a") + juce::String::charToString(2) + "b", "ab" }),
    [](const testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.name); });

TEST(WriteLiveClip, WritesTheFilledSetGzipped)
{
    ScopedTempFolder temp;
    // Two takes with different first arguments give two lines on two keys, hence the two key
    // tracks expected at the end.
    const auto score = makeScore(95.5, 48000.0, { makeTake(1, 0, 0, 0, 1000, 0.1f, 0.1f),
                                                  makeTake(2, 0, 0, 0, 1000, 0.1f, 0.1f) });
    const juce::File file = qo::writeLiveClip(*score, 36, "My Song!");
    ASSERT_NE(file, juce::File());
    // The tempo in the file name keeps its fraction, "95.5bpm", while a whole tempo has none, as
    // "120bpm" in the next test. The exclamation mark of the title is kept.
    EXPECT_EQ(file.getFileName(), "My Song! 95.5bpm.alc");
    EXPECT_EQ(file.getParentDirectory(), qo::exportFolder());
    EXPECT_TRUE(hasGzipMagic(file));
    const juce::String text = gunzip(file);
    // The unpacked text must equal what layoutClip and fillClipTemplate give for the same score,
    // key and title, so the checks on those functions hold for the file as well.
    EXPECT_EQ(text, qo::fillClipTemplate(qo::layoutClip(*score, 36), "My Song!"));
    const auto set = juce::parseXML(text);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(clipIn(*set)->getChildByName("Notes")->getChildByName("KeyTracks")->getNumChildElements(), 2);
}

// An empty title is replaced by "Quorvane" before anything is named, so file, track and clip
// agree.
TEST(WriteLiveClip, EmptyTitleNamesFileTrackAndClipAfterTheProduct)
{
    ScopedTempFolder temp;
    const auto score = makeScore(120.0, 48000.0, { makeTake(1, 0, 0, 0, 1000, 0.1f, 0.1f) });
    const juce::File file = qo::writeLiveClip(*score, 36, "");
    EXPECT_EQ(file.getFileName(), "Quorvane 120bpm.alc");
    const auto set = juce::parseXML(gunzip(file));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(valueOf(*trackName(*set), "EffectiveName"), "Quorvane");
    EXPECT_EQ(valueOf(*clipIn(*set), "Name"), "Quorvane");
}

} // namespace
