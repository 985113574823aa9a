/*
 * Keeps a song as a tree and turns it into render requests: the root holds the lyrics and
 * song-wide settings, and one child record per lyric line holds that line's own. A line and its
 * record belong together only by position and exact text, so after the lyrics change a lookup may
 * find nothing until the records are synced. Writing a line syncs first; reading never alters the
 * tree and falls back to a record with the text alone. Numbers are brought into range as they are
 * read out, not as they are stored.
 */
#include "plugin/SongTree.h"

#include "dsp/Meter.h"

#include "phones/Text.h"
#include "render/plan/Flows.h"
#include "render/plan/Fitting.h"
#include "render/score/Score.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace qo::song {

namespace ids {
// These strings are the names a song is stored under, so renaming one makes values in saved songs
// read as missing.
const juce::Identifier Quorvane { "Quorvane" }, Lines { "Lines" }, Line { "Line" }, Memory { "Memory" },
    Note { "Note" };
const juce::Identifier version { "version" }, title { "title" }, lyrics { "lyrics" }, flow { "flow" },
    voice { "voice" }, effect { "effect" }, motion { "motion" }, space { "space" }, feel { "feel" },
    gate { "gate" }, note { "note" }, baseKey { "baseKey" }, draggedClip { "draggedClip" }, follow { "follow" },
    editorWidth { "editorWidth" };
const juce::Identifier text { "text" }, lineFlow { "lineFlow" }, bars { "bars" }, locks { "locks" },
    notes { "notes" }, stutters { "stutters" }, holds { "holds" }, key { "key" }, start { "start" }, end { "end" };
} // namespace ids

const char* const kDemoLyrics =
    "I am the voice of the machine\nEvery word right on the beat\nTurn the dial, push the key\nQuorvane, talk to me";

namespace {

// Bounds for per-line values read back from a saved song. A hand-edited or
// corrupted project must not make a render allocate without bound.
constexpr int kMaxSlotsPerBar = 16;
// Locks may reach this bound in either direction, holds only upward from zero.
constexpr int kMaxStep = qo::kMaxLineBars * kMaxSlotsPerBar;
constexpr int kMaxNoteOffset = 127;
constexpr int kMaxStutter = 16;

// A missing property gives an empty string, so callers need no test of their own.
std::string textOf(const juce::var& v) { return v.toString().toStdString(); }

// Values outside the range move to the nearest bound and keep their entry: with 0 to 16, 40
// becomes 16 and -3 becomes 0.
std::map<int, int> clampedValues(std::map<int, int> map, int lo, int hi)
{
    for (auto& [key, value] : map)
        value = std::clamp(value, lo, hi);
    return map;
}

// Presence is what counts, so a title left empty or a feel of zero in a loaded song is kept.
void setDefault(juce::ValueTree& tree, const juce::Identifier& id, const juce::var& value)
{
    if (!tree.hasProperty(id))
        tree.setProperty(id, value, nullptr);
}

} // namespace

// Reading stops at the first character that is not part of the number: "12abc" gives 12, and "abc"
// gives 0.
int readInt(const juce::String& text)
{
    const char* p = text.toRawUTF8();
    // strtoll sets errno on overflow but never clears it, so a stale ERANGE would otherwise pass
    // for a failure here.
    errno = 0;
    const long long v = std::strtoll(p, nullptr, 10);
    if (errno == ERANGE)
        return v < 0 ? INT_MIN : INT_MAX;
    // Values that fit 64 bits but not 32 saturate too: 3000000000 becomes 2147483647.
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

juce::ValueTree create()
{
    juce::ValueTree tree(ids::Quorvane);
    addDefaults(tree);
    return tree;
}

void addDefaults(juce::ValueTree& tree)
{
    setDefault(tree, ids::version, 1);
    setDefault(tree, ids::title, "Quorvane");
    setDefault(tree, ids::lyrics, juce::String::fromUTF8(kDemoLyrics));
    // The first preset is the default, so the preset list must not be empty.
    setDefault(tree, ids::flow, juce::String(qo::flowPresets().front().id));
    setDefault(tree, ids::voice, "formant/unit1");
    setDefault(tree, ids::effect, "dry");
    setDefault(tree, ids::motion, "none");
    setDefault(tree, ids::space, "none");
    setDefault(tree, ids::feel, 0.0);
    // A negative gate or note means "not set": makeScoreRequest passes on only a gate above 0 and
    // a note of 0 or more.
    setDefault(tree, ids::gate, -1.0);
    setDefault(tree, ids::note, -1);
    setDefault(tree, ids::baseKey, 36);
    setDefault(tree, ids::editorWidth, 1000);
    setDefault(tree, ids::follow, true);
    if (!tree.getChildWithName(ids::Memory).isValid())
        tree.appendChild(juce::ValueTree(ids::Memory), nullptr);
    if (!tree.getChildWithName(ids::Lines).isValid())
        tree.appendChild(juce::ValueTree(ids::Lines), nullptr);
    // This comes last because the records are built from the lyrics, which may only just have
    // received their default.
    syncLines(tree);
}

std::vector<std::string> lyricLines(const juce::ValueTree& tree)
{
    return qo::splitLyricsLines(textOf(tree[ids::lyrics])).lines;
}

// Only the lyrics are cut here; records of lines that fall away stay until the next syncLines.
void boundLyrics(juce::ValueTree& tree)
{
    if (!tree.hasProperty(ids::lyrics))
        return;
    const juce::String lyrics = tree[ids::lyrics].toString();
    const std::string bytes = lyrics.toStdString();
    // The line bound is applied first and in bytes, while the character bound below counts
    // characters: an "é" is two bytes but one character.
    const std::size_t kept = qo::fittingLyricsPrefix({}, bytes, {}, static_cast<std::size_t>(kMaxSongLines));
    juce::String bounded = kept < bytes.size() ? juce::String::fromUTF8(bytes.data(), static_cast<int>(kept)) : lyrics;
    // Characters as the box counts them: those of the framework's string.
    if (bounded.length() > kMaxLyricsCharacters)
        bounded = bounded.substring(0, kMaxLyricsCharacters);
    // Both cuts only shorten the text, so an equal byte count shows that nothing was removed.
    if (bounded.getNumBytesAsUTF8() != bytes.size())
        tree.setProperty(ids::lyrics, bounded, nullptr);
}

std::vector<int> matchLines(const std::vector<std::string>& records, const std::vector<std::string>& lines,
                            std::size_t* comparisons)
{
    std::size_t compared = 0;
    std::vector<int> slots(lines.size(), -1);
    std::vector<bool> taken(records.size(), false);
    // Stays false when every line matched in place, which spares building the map.
    bool searchLeft = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i < records.size()) {
            ++compared;
            if (records[i] == lines[i]) {
                slots[i] = static_cast<int>(i);
                taken[i] = true;
                continue;
            }
        }
        searchLeft = true;
    }

    if (searchLeft && !records.empty()) {
        // Each text leads to its untaken records, lowest position first:
        // the map holds the first, `next` chains the rest.
        struct CountedEqual {
            // A pointer, because the map keeps its own copy of this object and the count must
            // still reach the caller's total.
            std::size_t* count;
            bool operator()(std::string_view a, std::string_view b) const
            {
                ++*count;
                return a == b;
            }
        };
        constexpr int kNone = -1;
        // The keys are views into `records`, which outlives the map, so no text is copied.
        std::unordered_map<std::string_view, int, std::hash<std::string_view>, CountedEqual> first(
            0, std::hash<std::string_view>(), CountedEqual { &compared });
        first.reserve(records.size());
        std::vector<int> next(records.size(), kNone);
        // Walking backwards puts the lowest position at the head of each chain: for equal texts at
        // 2 and 5, 5 enters first, then 2 replaces it and next[2] becomes 5.
        for (std::size_t j = records.size(); j-- > 0;) {
            if (taken[j])
                continue;
            auto [at, added] = first.try_emplace(records[j], static_cast<int>(j));
            if (!added) {
                next[j] = at->second;
                at->second = static_cast<int>(j);
            }
        }
        // Once the map is empty no record is left to give, and the remaining lines keep -1.
        for (std::size_t i = 0; i < lines.size() && !first.empty(); ++i) {
            if (slots[i] >= 0)
                continue;
            const auto at = first.find(lines[i]);
            if (at == first.end())
                continue;
            const int j = at->second;
            slots[i] = j;
            // Taking a record moves its text on to the next in the chain, or removes the text, so
            // no record is given to two lines.
            if (next[static_cast<std::size_t>(j)] == kNone)
                first.erase(at);
            else
                at->second = next[static_cast<std::size_t>(j)];
        }
    }
    if (comparisons != nullptr)
        *comparisons = compared;
    return slots;
}

// Records follow their text to its new position with their settings. A line whose text was edited
// gets a fresh record unless an unused one has the new text, and records no line takes are
// dropped.
void syncLines(juce::ValueTree& tree)
{
    const auto lines = lyricLines(tree);
    auto linesNode = tree.getChildWithName(ids::Lines);
    if (!linesNode.isValid()) {
        linesNode = juce::ValueTree(ids::Lines);
        tree.appendChild(linesNode, nullptr);
    }

    const int oldCount = linesNode.getNumChildren();
    std::vector<std::string> oldText;
    oldText.reserve(static_cast<std::size_t>(oldCount));
    for (int i = 0; i < oldCount; ++i)
        oldText.push_back(textOf(linesNode.getChild(i)[ids::text]));
    const std::vector<int> match = matchLines(oldText, lines);

    // The count must match as well: with trailing lines deleted, each remaining line still matches
    // in place, yet records are left over.
    bool same = lines.size() == oldText.size();
    for (std::size_t i = 0; same && i < match.size(); ++i)
        same = match[i] == static_cast<int>(i);
    // Without this return, a tree already in step would be emptied and refilled, and its listeners
    // told of each removal and addition.
    if (same)
        return;

    // A ValueTree is a counted handle to shared data, so holding the records here keeps them and
    // their settings alive while they are detached.
    std::vector<juce::ValueTree> slots(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (match[i] >= 0) {
            slots[i] = linesNode.getChild(match[i]);
        } else {
            slots[i] = juce::ValueTree(ids::Line);
            slots[i].setProperty(ids::text, juce::String::fromUTF8(lines[i].data(), static_cast<int>(lines[i].size())),
                                 nullptr);
        }
    }
    // Detaching comes after collecting, since the matches are child positions, and before
    // appending, since a node can have only one parent.
    linesNode.removeAllChildren(nullptr);
    for (auto& slot : slots)
        linesNode.appendChild(slot, nullptr);
}

// The result shares its data with the tree, so setting a property on it changes the song. An
// invalid tree means no record fits.
juce::ValueTree lineNode(const juce::ValueTree& tree, int index, const std::string& text)
{
    const auto linesNode = tree.getChildWithName(ids::Lines);
    if (!linesNode.isValid() || index < 0 || index >= linesNode.getNumChildren())
        return {};
    auto child = linesNode.getChild(index);
    // If the lyrics changed since the last sync, this position may hold another line's record,
    // whose settings must not be applied to this text.
    if (textOf(child[ids::text]) != text)
        return {};
    return child;
}

// An invalid node is a normal input and gives a line with no settings of its own.
qo::SongLine lineFromTree(const juce::ValueTree& node, const std::string& text)
{
    qo::SongLine line;
    line.text = text;
    if (!node.isValid())
        return line;

    const auto flowId = textOf(node[ids::lineFlow]);
    if (!flowId.empty())
        line.lineFlow = flowId;
    if (node.hasProperty(ids::bars)) {
        // Going through text reads a number the same whether it is held as an integer or, as after
        // loading from XML, as a string. Zero and negative counts leave the bars unset.
        const int bars = readInt(node[ids::bars].toString());
        if (bars > 0)
            line.bars = std::min(bars, qo::kMaxLineBars);
    }
    auto mapOf = [&node](const juce::Identifier& id) {
        return node.hasProperty(id) ? parseIntMap(node[id].toString()) : std::map<int, int> {};
    };
    line.locks = clampedValues(mapOf(ids::locks), -kMaxStep, kMaxStep);
    line.notes = clampedValues(mapOf(ids::notes), -kMaxNoteOffset, kMaxNoteOffset);
    line.stutters = clampedValues(mapOf(ids::stutters), 0, kMaxStutter);
    line.holds = clampedValues(mapOf(ids::holds), 0, kMaxStep);
    return line;
}

qo::SongLine readLine(const juce::ValueTree& tree, int index)
{
    const auto lines = lyricLines(tree);
    if (index < 0 || index >= static_cast<int>(lines.size()))
        return {};
    return lineFromTree(lineNode(tree, index, lines[static_cast<size_t>(index)]), lines[static_cast<size_t>(index)]);
}

// The record replaces all the line's settings, and whatever it leaves unset is removed, so change
// one setting by starting from readLine's result. The record's own text is not used; the lyrics
// decide it.
void writeLine(juce::ValueTree& tree, int index, const qo::SongLine& record)
{
    const auto lines = lyricLines(tree);
    if (index < 0 || index >= static_cast<int>(lines.size()))
        return;
    // The lookup below needs the record at its line's position, and a newly typed line has none
    // until this call.
    syncLines(tree);
    auto node = lineNode(tree, index, lines[static_cast<size_t>(index)]);
    if (!node.isValid())
        return;

    if (record.lineFlow)
        node.setProperty(ids::lineFlow, juce::String::fromUTF8(record.lineFlow->c_str()), nullptr);
    else
        node.removeProperty(ids::lineFlow, nullptr);

    if (record.bars)
        node.setProperty(ids::bars, static_cast<int>(*record.bars), nullptr);
    else
        node.removeProperty(ids::bars, nullptr);

    // An empty map is stored as no property, which lineFromTree reads back as an empty map.
    auto writeMap = [&node](const juce::Identifier& id, const std::map<std::int32_t, std::int32_t>& m) {
        if (m.empty())
            node.removeProperty(id, nullptr);
        else
            node.setProperty(id, formatIntMap(m), nullptr);
    };
    writeMap(ids::locks, record.locks);
    writeMap(ids::notes, record.notes);
    writeMap(ids::stutters, record.stutters);
    writeMap(ids::holds, record.holds);
}

// Each line's flow, notes, stutters and holds stay as they are.
void clearBarsAndLocks(juce::ValueTree& tree)
{
    auto linesNode = tree.getChildWithName(ids::Lines);
    if (!linesNode.isValid())
        return;
    for (int i = 0; i < linesNode.getNumChildren(); ++i) {
        auto child = linesNode.getChild(i);
        child.removeProperty(ids::bars, nullptr);
        child.removeProperty(ids::locks, nullptr);
    }
}

// Tokens without a colon are skipped and a later duplicate key wins: "3:-2 8:1 x 3:5" gives 3:5
// and 8:1.
std::map<int, int> parseIntMap(const juce::String& text)
{
    std::map<int, int> map;
    const auto bytes = text.toStdString();
    for (const auto& token : qo::split(bytes, ' ')) {
        const auto colon = token.find(':');
        if (colon == std::string::npos)
            continue;
        const int key = readInt(juce::String::fromUTF8(token.data(), static_cast<int>(colon)));
        const int value = readInt(juce::String::fromUTF8(token.c_str() + colon + 1));
        map[key] = value;
    }
    return map;
}

// The map's order makes the text depend on its content alone: entries 8:1 and 3:-2 are written as
// "3:-2 8:1".
juce::String formatIntMap(const std::map<int, int>& map)
{
    juce::StringArray tokens;
    for (const auto& [key, value] : map)
        tokens.add(juce::String(key) + ":" + juce::String(value));
    return tokens.joinIntoString(" ");
}

// The request holds copies and no handle to the tree, so later edits to the song do not reach it.
qo::ScoreRequest makeScoreRequest(const juce::ValueTree& tree, double bpm, double sampleRate)
{
    qo::ScoreRequest request;
    // Every number is brought into range here, once, so the renderer never
    // meets a value that overflows its timing or grows a take without bound.
    bpm = qo::playableTempo(bpm);
    request.song.title = textOf(tree[ids::title]);
    request.song.titleCopy = request.song.title;
    request.song.tempo = bpm;
    request.song.flow = textOf(tree[ids::flow]);
    request.song.voice = textOf(tree[ids::voice]);
    request.song.effect = textOf(tree[ids::effect]);
    request.song.motion = textOf(tree[ids::motion]);
    request.song.space = textOf(tree[ids::space]);
    // Feel is a share of the onset and gate a share of the steps: 0 to 1.
    const double feel = static_cast<double>(tree[ids::feel]);
    // The finite test is needed because clamp lets a NaN through unchanged.
    request.song.feel = std::isfinite(feel) ? std::clamp(feel, 0.0, 1.0) : 0.0;
    const double gate = static_cast<double>(tree[ids::gate]);
    // A gate of -1 stays unset, and 2.5 becomes 1.
    if (gate > 0.0 && std::isfinite(gate))
        request.song.gate = std::min(gate, 1.0);
    const int note = static_cast<int>(tree[ids::note]);
    if (note >= 0)
        request.song.note = std::min(note, 127);
    request.lyrics = textOf(tree[ids::lyrics]);
    // Only the lines a score renders need their records; a long song's
    // others are neither built nor copied with every request.
    const auto lines = qo::splitLyricsLines(request.lyrics, static_cast<std::size_t>(qo::kMaxScoreLines)).lines;
    request.song.lines.reserve(lines.size());
    // A line whose record is missing or out of step still gets an entry with its text, so entries
    // and lines keep the same indices.
    for (size_t i = 0; i < lines.size(); ++i)
        request.song.lines.push_back(lineFromTree(lineNode(tree, static_cast<int>(i), lines[i]), lines[i]));
    request.bpm = bpm;
    request.sampleRate = sampleRate;
    return request;
}

// A missing property reads as 0, not as the default of 36 that addDefaults sets.
int baseKeyOf(const juce::ValueTree& tree)
{
    return std::clamp(static_cast<int>(tree[ids::baseKey]), 0, 127);
}

// A missing width reads as 0 and so becomes 750; 5000 becomes 2000.
int editorWidthOf(const juce::ValueTree& tree)
{
    return std::clamp(static_cast<int>(tree[ids::editorWidth]), kMinEditorWidth, kMaxEditorWidth);
}

} // namespace qo::song
