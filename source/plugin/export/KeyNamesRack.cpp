/*
 * Builds the rack preset as an XML tree and writes it out compressed. Small helpers append
 * elements to a parent, and larger ones combine them into the rack device and into one chain per
 * lyric line. Elements are appended in the order of the calls, so moving a call moves its element
 * in the file. The rack's own device carries no chains; they stand beside it in BranchPresets,
 * numbered from 0, each bound to one key. Lyric and rack text passes through xmlSafe before it
 * enters the tree.
 */
#include "plugin/export/KeyNamesRack.h"

#include "plugin/export/ExportFiles.h"

#include <functional>

namespace qo {

namespace {

// Sets how many elements each numbered series gets, with suffixes 0 to 15.
constexpr int kMacros = 16;
constexpr int kHighestKey = 127;
/// Live's resting chain selector position: the 32-bit pattern C0000000 read
/// as a signed number.
constexpr int kChainSelectorRest = -1073741824;

// The basic form that the two overloads below end in: a child element whose content is a single
// Value attribute. Attribute text is escaped when the tree is turned into a string, so callers
// pass it unescaped.
void value(juce::XmlElement& parent, const juce::String& name, const juce::String& text)
{
    parent.createNewChildElement(name)->setAttribute("Value", text);
}

// A literal 0 lands here as an exact match, not in the pointer overload below, where it would be a
// null pointer.
void value(juce::XmlElement& parent, const juce::String& name, int number)
{
    value(parent, name, juce::String(number));
}

void value(juce::XmlElement& parent, const juce::String& name, const char* text)
{
    value(parent, name, juce::String(text));
}

void lockedTarget(juce::XmlElement& parent, const char* name)
{
    auto* target = parent.createNewChildElement(name);
    target->setAttribute("Id", "0");
    value(*target, "LockEnvelope", 0);
}

void minMax(juce::XmlElement& parent, const char* name, int lo, int hi)
{
    auto* element = parent.createNewChildElement(name);
    value(*element, "Min", lo);
    value(*element, "Max", hi);
}

// A parameter that is on or off, written as on. Its thresholds split the controller range 0 to 127
// in the middle, at 64.
void switchParameter(juce::XmlElement& parent, const char* name)
{
    auto* element = parent.createNewChildElement(name);
    value(*element, "LomId", 0);
    value(*element, "Manual", "true");
    lockedTarget(*element, "AutomationTarget");
    minMax(*element, "MidiCCOnOffThresholds", 64, 127);
}

// Unlike a switch, this has a number as its value, a full controller range and a modulation target
// as well. The name already carries the macro's number, such as "MacroControls.0".
void macroParameter(juce::XmlElement& parent, const juce::String& name)
{
    auto* element = parent.createNewChildElement(name);
    value(*element, "LomId", 0);
    value(*element, "Manual", 0);
    minMax(*element, "MidiControllerRange", 0, 127);
    lockedTarget(*element, "AutomationTarget");
    lockedTarget(*element, "ModulationTarget");
}

// The crossfade limits equal the outer ones, which leaves no width for a fade. For a single key
// such as 60, all four values are 60.
void range(juce::XmlElement& parent, const char* name, int lo, int hi)
{
    auto* element = parent.createNewChildElement(name);
    value(*element, "Min", lo);
    value(*element, "Max", hi);
    value(*element, "CrossfadeMin", lo);
    value(*element, "CrossfadeMax", hi);
}

// The reference names no file: paths, size and checksum are blank or 0, and only the device name
// differs between callers.
void presetReference(juce::XmlElement& parent, const char* deviceName)
{
    auto* ref = parent.createNewChildElement("AbletonDefaultPresetRef");
    ref->setAttribute("Id", "0");
    auto* file = ref->createNewChildElement("FileRef");
    value(*file, "RelativePathType", 0);
    value(*file, "RelativePath", "");
    value(*file, "Path", "");
    value(*file, "Type", 2);
    value(*file, "LivePackName", "");
    value(*file, "LivePackId", "");
    value(*file, "OriginalFileSize", 0);
    value(*file, "OriginalCrc", 0);
    value(*file, "SourceHint", "");
    ref->createNewChildElement("DeviceId")->setAttribute("Name", deviceName);
}

// The part that the rack and each chain's mixer have in common. It must run before a device's own
// elements are added, as those follow the header in the file.
void deviceHeader(juce::XmlElement& device, const juce::String& userName, const char* deviceName)
{
    value(device, "LomId", 0);
    value(device, "LomIdView", 0);
    value(device, "IsExpanded", "true");
    value(device, "BreakoutIsExpanded", "false");
    switchParameter(device, "On");
    value(device, "ModulationSourceCount", 0);
    device.createNewChildElement("ParametersListWrapper")->setAttribute("LomId", "0");
    device.createNewChildElement("Pointee")->setAttribute("Id", "0");
    value(device, "LastSelectedTimeableIndex", 0);
    value(device, "LastSelectedClipEnvelopeIndex", 0);
    // Here "Value" is an element that wraps the reference, not the attribute that the value
    // helpers set.
    presetReference(*device.createNewChildElement("LastPresetRef")->createNewChildElement("Value"), deviceName);
    device.createNewChildElement("LockedScripts");
    value(device, "IsFolded", "false");
    value(device, "ShouldShowPresetName", "true");
    value(device, "UserName", userName);
    value(device, "Annotation", "");
    device.createNewChildElement("SourceContext")->createNewChildElement("Value");
    value(device, "MpePitchBendUsesTuning", "true");
    value(device, "ViewData", "{}");
    value(device, "OverwriteProtectionNumber", 3077);
}

// Calls valueOf with the zero-based index and appends one element per macro, from prefix0 to
// prefix15.
void numbered(juce::XmlElement& parent, const char* prefix, const std::function<juce::String(int)>& valueOf)
{
    for (int n = 0; n < kMacros; ++n)
        value(parent, prefix + juce::String(n), valueOf(n));
}

void groupDevice(juce::XmlElement& parent, const juce::String& rackName)
{
    auto* device = parent.createNewChildElement("MidiEffectGroupDevice");
    device->setAttribute("Id", "0");
    deviceHeader(*device, rackName, "");
    // Left empty on purpose of the layout: the chains are added by makeKeyNamesRackXml as branch
    // presets outside this device.
    device->createNewChildElement("Branches");
    value(*device, "IsBranchesListVisible", "true");
    value(*device, "IsReturnBranchesListVisible", "false");
    value(*device, "IsRangesEditorVisible", "true");
    value(*device, "AreDevicesVisible", "false");
    value(*device, "NumVisibleMacroControls", 8);
    // Writes 16 controls, although the line above shows 8; the series below have the same 16
    // entries, so the indexes match.
    for (int n = 0; n < kMacros; ++n)
        macroParameter(*device, "MacroControls." + juce::String(n));
    // Element numbers start at 0 and the shown names at 1, so MacroDisplayNames.0 reads "Macro 1"
    // and MacroDisplayNames.15 reads "Macro 16".
    numbered(*device, "MacroDisplayNames.", [](int n) { return "Macro " + juce::String(n + 1); });
    numbered(*device, "MacroDefaults.", [](int) { return juce::String(-1); });
    numbered(*device, "MacroAnnotations.", [](int) { return juce::String(); });
    numbered(*device, "ForceDisplayGenericValue.", [](int) { return juce::String("false"); });
    value(*device, "AreMacroControlsVisible", "false");
    value(*device, "IsAutoSelectEnabled", "false");

    auto* selector = device->createNewChildElement("ChainSelector");
    value(*selector, "LomId", 0);
    auto* keyMidi = selector->createNewChildElement("KeyMidi");
    value(*keyMidi, "PersistentKeyString", "");
    value(*keyMidi, "IsNote", "false");
    value(*keyMidi, "Channel", 16);
    value(*keyMidi, "NoteOrController", 1);
    value(*keyMidi, "LowerRangeNote", -1);
    value(*keyMidi, "UpperRangeNote", -1);
    value(*keyMidi, "ControllerMapMode", 0);
    // Position 0 lies inside the selector range 0 to 127 that branchPreset gives each chain, so
    // the selector shuts none out and the key alone decides.
    value(*selector, "Manual", 0);
    minMax(*selector, "MidiControllerRange", 0, 127);
    lockedTarget(*selector, "AutomationTarget");
    lockedTarget(*selector, "ModulationTarget");

    // As an unsigned number the pattern is 3221225472; less 4294967296 that is -1073741824, the
    // form written here.
    value(*device, "ChainSelectorRelativePosition", kChainSelectorRest);
    value(*device, "ViewsToRestoreWhenUnfolding", 1);
    device->createNewChildElement("ReturnBranches");
    value(*device, "BranchesSplitterProportion", "0.5");
    value(*device, "ShowBranchesInSessionMixer", "false");
    numbered(*device, "MacroColor.", [](int) { return juce::String(-1); });
    device->createNewChildElement("ChainsListWrapper")->setAttribute("LomId", "0");
    device->createNewChildElement("ReturnChainsListWrapper")->setAttribute("LomId", "0");
    device->createNewChildElement("MacroVariations")->createNewChildElement("MacroSnapshots");
    numbered(*device, "ExcludeMacroFromRandomization.", [](int) { return juce::String("false"); });
    numbered(*device, "ExcludeMacroFromSnapshots.", [](int) { return juce::String("false"); });
    value(*device, "AreMacroVariationsControlsVisible", "false");
    value(*device, "ChainSelectorFilterMidiCtrl", "false");
    value(*device, "RangeTypeIndex", 0);
    value(*device, "ShowsZonesInsteadOfNoteNames", "true");
}

// The index gives the chain its Id and the key its zone. They are passed separately because the
// Ids start at 0 whatever the base key is.
void branchPreset(juce::XmlElement& parent, int index, const juce::String& text, int key)
{
    auto* branch = parent.createNewChildElement("MidiEffectBranchPreset");
    branch->setAttribute("Id", juce::String(index));
    value(*branch, "Name", text);
    value(*branch, "IsSoloed", "false");
    // With no device in it, the chain passes its notes on unchanged.
    branch->createNewChildElement("DevicePresets");

    // The chain's mixer is a preset of its own inside the branch, with its own header, switch and
    // reference.
    auto* preset = branch->createNewChildElement("MixerPreset")->createNewChildElement("AbletonDevicePreset");
    preset->setAttribute("Id", "0");
    value(*preset, "OverwriteProtectionNumber", 3077);
    auto* mixer = preset->createNewChildElement("Device")->createNewChildElement("MidiBranchMixerDevice");
    mixer->setAttribute("Id", "0");
    // The mixer gets no user name; the lyric words stand in the branch's Name above.
    deviceHeader(*mixer, juce::String(), "MidiBranchMixerDevice");
    switchParameter(*mixer, "Speaker");
    presetReference(*preset->createNewChildElement("PresetRef"), "MidiBranchMixerDevice");

    range(*branch, "BranchSelectorRange", 0, 127);
    value(*branch, "SessionViewBranchWidth", 55);
    value(*branch, "DocumentColorIndex", 15);
    value(*branch, "AutoColored", "true");
    value(*branch, "AutoColorScheme", 0);
    branch->createNewChildElement("SourceContext");
    auto* zones = branch->createNewChildElement("ZoneSettings");
    // Lowest and highest key are the same, which ties the chain to one key.
    range(*zones, "KeyRange", key, key);
    // Starts at 1 because a MIDI note-on with velocity 0 counts as a note-off.
    range(*zones, "VelocityRange", 1, 127);
}

} // namespace

juce::String makeKeyNamesRackXml(const LyricLines& lines, int baseKey, const juce::String& rackName)
{
    juce::XmlElement root("Ableton");
    root.setAttribute("MajorVersion", "5");
    root.setAttribute("MinorVersion", "12.0_12402");
    root.setAttribute("SchemaChangeCount", "1");
    root.setAttribute("Creator", "Quorvane");
    root.setAttribute("Revision", "");

    auto* group = root.createNewChildElement("GroupDevicePreset");
    value(*group, "OverwriteProtectionNumber", 3077);
    groupDevice(*group->createNewChildElement("Device"), xmlSafe(rackName));
    auto* branches = group->createNewChildElement("BranchPresets");
    // An empty line still gets a chain, so line i stays on key baseKey + i and later lines do not
    // slip down.
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
        const auto index = static_cast<int>(i);
        if (static_cast<long long>(baseKey) + index > kHighestKey)
            break;
        const std::string& line = lines.lines[i];
        // The length is passed along with the bytes, so the conversion does not depend on a
        // terminator.
        branchPreset(*branches, index, xmlSafe(juce::String::fromUTF8(line.data(), static_cast<int>(line.size()))),
                     baseKey + index);
    }
    group->createNewChildElement("ReturnBranchPresets");

    juce::XmlElement::TextFormat format;
    // Wide enough that an element's attributes normally stay on one line, and the line feed keeps
    // the text the same on each platform.
    format.lineWrapLength = 100000;
    format.newLineChars = "\n";
    return root.toString(format);
}

// The title takes two routes: exportFileName makes it fit for the file system, while the rack name
// keeps the characters that only file names forbid.
juce::File writeKeyNamesRack(const LyricLines& lines, int baseKey, const juce::String& title, juce::String* failure)
{
    return writeGzipExport(exportFileName(title, " key names.adg"),
                           makeKeyNamesRackXml(lines, baseKey, title + " key names"), failure);
}

} // namespace qo
