/*
 * Turns a clip layout into a Live clip file and into a short text that identifies its content. The
 * layout becomes a MidiClip element, which is written as text and set into an embedded template
 * together with the track name; the result is then compressed into the export folder. The
 * signature and the exported clip both start from layoutClip, so equal scores and base keys
 * describe the same notes in both. Child elements are appended in call order, which fixes their
 * order in the file.
 */
#include "plugin/export/LiveClip.h"

#include "plugin/export/ExportFiles.h"

#include <BinaryData.h>

#include <map>
#include <string>
#include <vector>

namespace qo {

namespace {

// Element values and the clip signature both format their numbers here, so a change alters the
// file and the signature together.
juce::String number(double value)
{
    return juce::String(value, 0);
}

juce::XmlElement* value(juce::XmlElement& parent, const char* name, const juce::String& text)
{
    auto* element = parent.createNewChildElement(name);
    element->setAttribute("Value", text);
    return element;
}

// Integers come here too: their conversion to double is a standard one and wins over building a
// String.
void value(juce::XmlElement& parent, const char* name, double number_)
{
    value(parent, name, number(number_));
}

// Has a name of its own because a bool handed to value would convert to double and be written as a
// number instead of a word.
void flag(juce::XmlElement& parent, const char* name, bool on)
{
    value(parent, name, juce::String(on ? "true" : "false"));
}

void grid(juce::XmlElement& parent, const char* name, bool snap)
{
    auto* g = parent.createNewChildElement(name);
    value(*g, "FixedNumerator", 1);
    value(*g, "FixedDenominator", 16);
    value(*g, "GridIntervalPixel", 20);
    value(*g, "Ntoles", 2);
    flag(*g, "SnapToGrid", snap);
    flag(*g, "Fixed", false);
}

// Live groups notes by key, so the layout's list is regrouped first. Notes on keys 60, 62, 60 give
// track 0 for key 60 with note ids 1 and 2, and track 1 for key 62 with id 3. The map puts the
// keys in rising order, and notes on one key keep the layout's order.
void notes(juce::XmlElement& clip, const ClipLayout& layout)
{
    // Holds pointers into layout.notes, valid because the layout is constant and outlives this
    // call.
    std::map<std::int32_t, std::vector<const ClipNote*>> byKey;
    for (const ClipNote& note : layout.notes)
        byKey[note.key].push_back(&note);

    auto* notesElement = clip.createNewChildElement("Notes");
    auto* keyTracks = notesElement->createNewChildElement("KeyTracks");
    int track = 0;
    int noteId = 1;
    for (const auto& [key, keyNotes] : byKey) {
        auto* keyTrack = keyTracks->createNewChildElement("KeyTrack");
        keyTrack->setAttribute("Id", track++);
        auto* events = keyTrack->createNewChildElement("Notes");
        for (const ClipNote* note : keyNotes) {
            auto* event = events->createNewChildElement("MidiNoteEvent");
            event->setAttribute("Time", note->start);
            // The layout stores an end and the file a length: a note from 4 to 6 gets Time 4 and
            // Duration 2.
            event->setAttribute("Duration", note->end - note->start);
            event->setAttribute("Velocity", 100);
            event->setAttribute("OffVelocity", 64);
            event->setAttribute("NoteId", noteId++);
        }
        // One number serves the whole track, which is why notes of different keys cannot share
        // one.
        value(*keyTrack, "MidiKey", key);
    }
    notesElement->createNewChildElement("PerNoteEventStore")->createNewChildElement("EventLists");
    notesElement->createNewChildElement("NoteProbabilityGroups");
    value(*notesElement->createNewChildElement("ProbabilityGroupIdGenerator"), "NextId", 1);
    // The first id not yet used: 4 after three notes, and 1 for a layout without notes.
    value(*notesElement->createNewChildElement("NoteIdGenerator"), "NextId", noteId);
}

/// The name as it stands inside a double-quoted attribute of the template.
std::string attributeText(const juce::String& name)
{
    // The ampersand goes first. Replaced later, it would also change the ampersands that the other
    // replacements bring in.
    return name.replace("&", "&amp;")
        .replace("<", "&lt;")
        .replace(">", "&gt;")
        .replace("\"", "&quot;")
        .toStdString();
}

} // namespace

// The pointers to child elements point into the local tree and are used only before it is returned
// by value.
juce::XmlElement makeMidiClipXml(const ClipLayout& layout, const juce::String& name)
{
    juce::XmlElement clip("MidiClip");
    clip.setAttribute("Id", 0);
    clip.setAttribute("Time", 0);
    value(clip, "LomId", 0);
    value(clip, "LomIdView", 0);
    value(clip, "CurrentStart", 0);
    value(clip, "CurrentEnd", layout.loopEnd);

    auto* loop = clip.createNewChildElement("Loop");
    value(*loop, "LoopStart", layout.loopStart);
    value(*loop, "LoopEnd", layout.loopEnd);
    // Counted from the loop's start: with a loop start of 4 this is -4, and 4 - 4 = 0 is the
    // clip's beginning, so the part before the loop stays in play.
    value(*loop, "StartRelative", -layout.loopStart);
    flag(*loop, "LoopOn", true);
    value(*loop, "OutMarker", layout.loopEnd);
    value(*loop, "HiddenLoopStart", 0);
    value(*loop, "HiddenLoopEnd", layout.loopEnd);

    // Only forbidden characters are removed here; quotes and ampersands are escaped when the tree
    // becomes text, so attributeText must not be applied as well.
    value(clip, "Name", xmlSafe(name));
    value(clip, "Annotation", juce::String());
    value(clip, "Color", 7);
    value(clip, "LaunchMode", 0);
    value(clip, "LaunchQuantisation", 0);

    auto* signature = clip.createNewChildElement("TimeSignature")
                          ->createNewChildElement("TimeSignatures")
                          ->createNewChildElement("RemoteableTimeSignature");
    signature->setAttribute("Id", 0);
    value(*signature, "Numerator", 4);
    value(*signature, "Denominator", 4);
    value(*signature, "Time", 0);

    // The inner element has the same name as the outer one; both levels are written.
    clip.createNewChildElement("Envelopes")->createNewChildElement("Envelopes");
    auto* scroller = clip.createNewChildElement("ScrollerTimePreserver");
    value(*scroller, "LeftTime", 0);
    value(*scroller, "RightTime", layout.loopEnd);
    auto* selection = clip.createNewChildElement("TimeSelection");
    value(*selection, "AnchorTime", 0);
    value(*selection, "OtherTime", 0);
    flag(clip, "Legato", false);
    flag(clip, "Ram", false);
    value(*clip.createNewChildElement("GrooveSettings"), "GrooveId", -1);
    flag(clip, "Disabled", false);
    value(clip, "VelocityAmount", 0);

    // The values are filled in, but the action itself is switched off by the last flag.
    auto* follow = clip.createNewChildElement("FollowAction");
    value(*follow, "FollowTime", 4);
    flag(*follow, "IsLinked", true);
    value(*follow, "LoopIterations", 1);
    value(*follow, "FollowActionA", 4);
    value(*follow, "FollowActionB", 0);
    value(*follow, "FollowChanceA", 100);
    value(*follow, "FollowChanceB", 0);
    value(*follow, "JumpIndexA", 0);
    value(*follow, "JumpIndexB", 0);
    flag(*follow, "FollowActionEnabled", false);

    grid(clip, "Grid", true);
    value(clip, "FreezeStart", 0);
    value(clip, "FreezeEnd", 0);
    flag(clip, "IsWarped", true);
    value(clip, "TakeId", 0);
    flag(clip, "IsInKey", false);
    auto* scale = clip.createNewChildElement("ScaleInformation");
    value(*scale, "Root", 0);
    value(*scale, "Name", 0);
    clip.createNewChildElement("AutomationEnvelopesListWrapper")->setAttribute("LomId", 0);

    // The notes stand between the automation wrapper and the bank settings, so this call's place
    // matters.
    notes(clip, layout);

    value(clip, "BankSelectCoarse", -1);
    value(clip, "BankSelectFine", -1);
    value(clip, "ProgramChange", -1);
    value(clip, "NoteEditorFoldInZoom", -1);
    value(clip, "NoteEditorFoldInScroll", 0);
    value(clip, "NoteEditorFoldOutZoom", -1);
    value(clip, "NoteEditorFoldOutScroll", 0);
    value(clip, "NoteEditorFoldScaleZoom", -1);
    value(clip, "NoteEditorFoldScaleScroll", 0);
    value(clip, "NoteSpellingPreference", 0);
    value(clip, "AccidentalSpellingPreference", 3);
    flag(clip, "PreferFlatRootNote", false);
    // Same spacing as the first grid, but without snapping.
    grid(clip, "ExpressionGrid", false);
    return clip;
}

// Both texts are prepared before the template is read, because they are escaped differently: the
// clip by the XML writer, the track name by attributeText, as it goes straight into the template's
// text.
juce::String fillClipTemplate(const ClipLayout& layout, const juce::String& name)
{
    juce::XmlElement::TextFormat format;
    // The clip lands in the middle of a document, where an XML declaration is not allowed.
    format.addDefaultHeader = false;
    format.lineWrapLength = 100000;
    format.newLineChars = "\n";
    const std::string clipText = makeMidiClipXml(layout, name).toString(format).toStdString();
    const std::string track = attributeText(xmlSafe(name));

    // One pass over the template: text put in for one placeholder is never
    // searched again, so a title that reads "{{CLIP}}" stays a title.
    static const std::string clipMark = "{{CLIP}}";
    static const std::string trackMark = "{{TRACK}}";
    // A view with an explicit size, so the embedded template is searched without being copied.
    const std::string_view tpl(QorvaneData::cliptemplate_xml,
                               static_cast<std::size_t>(QorvaneData::cliptemplate_xmlSize));
    std::string result;
    // Allows for two track names. This is only a size estimate; the string grows if more is
    // needed.
    result.reserve(tpl.size() + clipText.size() + 2 * track.size());
    std::size_t at = 0;
    while (at < tpl.size()) {
        const std::size_t mark = tpl.find("{{", at);
        if (mark == std::string_view::npos) {
            result.append(tpl.substr(at));
            break;
        }
        // Copies the text before the mark unchanged, so what follows deals with the mark alone.
        result.append(tpl.substr(at, mark - at));
        if (tpl.compare(mark, clipMark.size(), clipMark) == 0) {
            result += clipText;
            at = mark + clipMark.size();
        } else if (tpl.compare(mark, trackMark.size(), trackMark) == 0) {
            result += track;
            at = mark + trackMark.size();
        } else {
            // Braces that open neither placeholder are kept as text. Moving on by 2 ensures
            // progress: "{{X}}" gives "{{" now and "X}}" with the next stretch.
            result += "{{";
            at = mark + 2;
        }
    }
    return juce::String::fromUTF8(result.data(), static_cast<int>(result.size()));
}

// Lists the loop's limits, then key, start and end per note in the layout's order. The title is no
// part of it, so renaming a song leaves the signature unchanged.
juce::String clipSignature(const ClipLayout& layout)
{
    juce::String text = number(layout.loopStart) + "-" + number(layout.loopEnd);
    for (const ClipNote& note : layout.notes)
        text << " " << juce::String(note.key) << ":" << number(note.start) << "-" << number(note.end);
    return text;
}

juce::String clipSignature(const LineScore& score, std::int32_t baseKey)
{
    return clipSignature(layoutClip(score, baseKey));
}

juce::File writeLiveClip(const LineScore& score, std::int32_t baseKey, const juce::String& title,
                         juce::String* failure)
{
    // The fallback is needed for the names inside the clip. exportFileName gets the raw title
    // because it has the same fallback.
    const juce::String name = title.isEmpty() ? juce::String("Quorvane") : title;
    // The title "Song" at 120.0 gives "Song 120bpm.alc", and at 92.5 "Song 92.5bpm.alc".
    const juce::String fileName = exportFileName(title, " " + tempoText(score.bpm) + "bpm.alc");
    return writeGzipExport(fileName, fillClipTemplate(layoutClip(score, baseKey), name), failure);
}

} // namespace qo
