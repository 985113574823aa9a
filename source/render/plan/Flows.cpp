/*
 * Turns a fixed list of rows into the flow presets and looks them up by id. The first request for
 * the table builds a preset from each row, checks its bar patterns and keeps the whole list until
 * the program ends, so lookups hand out references into one vector that no longer changes. A
 * malformed pattern throws on that first request, before a caller has any preset in hand. The
 * first row doubles as the answer for an id the table does not have.
 */
#include "render/plan/Flows.h"

#include <iterator>
#include <stdexcept>
#include <utility>

namespace qo {

// Strings and bars come in by value and are moved into place, so temporaries cost no copy. Swing,
// delay, gate and the remaining tuning fields are not arguments; the caller assigns them
// afterwards, as `buildFlowPresets` does for each row.
FlowPreset::FlowPreset(std::string id_, std::string name_, std::vector<std::string> bars_,
                       std::int32_t minSyllables, std::int32_t maxSyllables,
                       std::int32_t minBpm_, std::int32_t maxBpm_)
    : id(std::move(id_)), name(std::move(name_)), bars(std::move(bars_)),
      minSyllablesPerBar(minSyllables), maxSyllablesPerBar(maxSyllables),
      minBpm(minBpm_), maxBpm(maxBpm_)
{
}

// Returns the preset itself so that setters can be chained on one object.
FlowPreset& FlowPreset::setReference(std::string text)
{
    reference = std::move(text);
    return *this;
}

FlowPreset& FlowPreset::setFamily(std::string patternId)
{
    family = std::move(patternId);
    return *this;
}

// Repeats the patterns endlessly in both directions, so a line of any length has a pattern for
// each bar. With two patterns, index 5 gives the second (5 % 2 = 1), and index -1, the bar before
// the line, also gives the second: -1 % 2 is -1, plus 2 is 1. At least one pattern must exist, or
// the remainder divides by zero; `checkFlowPreset` ensures that for the table.
const std::string& FlowPreset::bar(std::int32_t index) const
{
    // Signed on purpose: against an unsigned count a negative index would turn into a huge
    // positive one before the remainder is taken.
    const auto count = static_cast<std::int64_t>(bars.size());
    const auto wrapped = ((static_cast<std::int64_t>(index) % count) + count) % count;
    return bars[static_cast<std::size_t>(wrapped)];
}

// Hands back the preset it was given, so the check can wrap an argument. It throws rather than
// repairs, because the fitting derives its steps per beat from the bar length and needs it to be
// the same in each bar.
const FlowPreset& checkFlowPreset(const FlowPreset& preset)
{
    // A preset without bars gets length 0, which skips the loop and is then refused by the length
    // test below.
    const std::size_t length = preset.bars.empty() ? 0 : preset.bars.front().size();
    for (const auto& bar : preset.bars)
        if (bar.size() != length)
            throw std::logic_error(preset.id + ": bars of different lengths");
    // Both lengths divide into four beats: 16 slots give four steps a beat, 12 give three.
    if (length != 16 && length != 12)
        throw std::logic_error(preset.id + ": slots per bar must be 16 or 12");
    return preset;
}

namespace {

// One line of the table, filled by position: the fields must stay in the order of the columns
// below. Neighbours of the same type, such as `swing`, `delayMs` and `gate`, would swap without a
// compile error.
struct FlowRow {
    const char* id;
    const char* name;
    std::vector<std::string> bars;
    std::int32_t minSyllablesPerBar, maxSyllablesPerBar, minBpm, maxBpm;
    double swing, delayMs, gate;
    std::int32_t maxPickupSteps;
    bool wordsOnBeat;
    double emptyStepCost, minSyllableMs;
    const char* family;
    const char* reference;
};

std::vector<FlowPreset> buildFlowPresets()
{
    // id, name, bars, syllables per bar min/max, BPM min/max, swing, delayMs,
    // gate, maxPickupSteps, wordsOnBeat, emptyStepCost, minSyllableMs, family,
    // reference. The first row is the default flow.
    const FlowRow rows[] = {
        {"robot8", "ROBOT 8THS", {"X.x.X.x.X.x.R.x."}, 4, 8, 110, 140, 0.5, 0.0, 0.7, 2, false, 10.0, 120.0, "electro1",
         "Straight eighth notes, a syllable on every other step: stiff, even robot speech over a plain electro beat."},
        {"wordbeat", "WORD PER BEAT", {"X.x.X.x.X.x.R.x."}, 4, 8, 115, 140, 0.5, 0.0, 0.6, 0, true, 10.0, 120.0, "electro1",
         "One word on each beat, nothing before the bar line: slow and deliberate, like a machine counting aloud."},
        {"callresp", "CALL AND RESPONSE", {"X.x.X.x.X.x.R...", "....X.x.X.x.R..."}, 4, 7, 115, 140, 0.5, 0.0, 0.75, 1, false, 2.0, 120.0, "electro1",
         "A phrase in the first bar answered by a later one in the second, in the manner of a chanted call and response."},
        {"electro332", "ELECTRO 3+3+2", {"X.xX.xX.X.xX.xR."}, 6, 10, 105, 140, 0.52, 0.0, 0.8, 3, false, 2.0, 120.0, "electro2",
         "Accents grouped three, three and two across the bar: a syncopated, driving electro rhythm."},
        {"countdown", "COUNTDOWN", {"X...X...X...R.x.", "X...X...X..R..x."}, 3, 5, 128, 136, 0.5, 0.0, 0.55, 0, false, 12.0, 120.0, "electro2",
         "Sparse words on the downbeats with wide rests between, like an announcer counting down."},
        {"mantra", "MANTRA", {"X.x.r..pX.x.R..p"}, 5, 8, 128, 142, 0.5, 0.0, 0.8, 1, false, 6.0, 120.0, "electro2",
         "A repeating chant with a soft rhyme in mid-bar and a passing step before each half."},
        {"backbeat", "BACKBEAT POP", {"..x.X.x...x.X.x.", "..x.X.x...x.R.x."}, 4, 6, 128, 138, 0.53, 0.0, 0.7, 0, false, 8.0, 120.0, "electro2",
         "Words leaning on beats two and four, the way a pop vocal sits over a backbeat."},
        {"dotted", "DOTTED DRIVE", {"X..X..X..X..X.R.", "X..X..X..X.X..R."}, 5, 6, 130, 142, 0.5, 0.0, 0.9, 1, false, 6.0, 120.0, "electro2",
         "A dotted-eighth pulse across the bar that pushes forward against the beat."},
        {"shuffle", "SHUFFLE BOT", {"X.xX.xX.xR.p"}, 5, 8, 128, 140, 0.5, 0.0, 0.75, 1, false, 2.0, 120.0, "electro2",
         "Triplet swing on a twelve-step bar: a loping, bouncing delivery."},
        {"command", "COMMAND", {"X.x.R.x.x....ppp"}, 3, 6, 130, 142, 0.5, 0.0, 0.65, 3, false, 8.0, 150.0, "electro2",
         "Short barked orders at the top of the bar, then a quick run of passing steps into the next."},
        {"couplet", "OLD-SCHOOL COUPLET", {"X.x.X.x.X.xrR..."}, 6, 9, 95, 115, 0.5, 0.0, 0.85, 3, false, 2.0, 120.0, "electro1",
         "Even eighth-note rap in the early hip-hop manner, rhyming near the end of each bar."},
        {"boombap", "BOOM BAP LAID BACK", {"XxXxXxXxXxXrRxXx"}, 8, 13, 84, 100, 0.56, 15.0, 0.9, 3, false, 2.0, 120.0, "boombap",
         "Dense sixteenths, swung and laid back behind a dusty hip-hop drum beat."},
        {"pickup", "PICKUP FLOW", {"X.xxX.x.XxxrR.pp"}, 8, 12, 85, 100, 0.54, 10.0, 0.9, 3, false, 2.0, 120.0, "boombap",
         "Lines that start before the bar line and roll into the beat, swung and laid back."},
        {"rapid16", "16TH RAPID FIRE", {"XxxxXxxxXxxxRxxx"}, 12, 16, 80, 100, 0.5, 0.0, 0.95, 3, false, 2.0, 120.0, "boombap",
         "Every sixteenth filled: fast, breathless double-time rap."},
        {"triplet", "TRIPLET FLOW", {"XxxXxxXxxRxx"}, 9, 12, 120, 150, 0.5, 0.0, 0.9, 3, false, 2.0, 120.0, "halftime",
         "Rolling triplet rap, three syllables to every beat."},
        {"halftime", "HALF-TIME TRAP", {"X.x.x.xxX.x.x.xx", "X.x.x.xxR...x.xx"}, 6, 10, 130, 160, 0.5, 0.0, 0.85, 3, false, 2.0, 120.0, "halftime",
         "Half-time trap feel: eighth notes with quick sixteenth doubles and a long gap after the rhyme."},
        {"stutter", "STUTTER SNAP", {"Xx..Xx..Xx..Rx.."}, 6, 8, 130, 150, 0.5, 0.0, 0.6, 3, false, 4.0, 95.0, "electro2",
         "Clipped pairs of syllables with rests between: choppy and snappy."},
    };

    std::vector<FlowPreset> table;
    table.reserve(std::size(rows));
    for (const auto& row : rows) {
        FlowPreset preset(row.id, row.name, row.bars, row.minSyllablesPerBar, row.maxSyllablesPerBar,
                          row.minBpm, row.maxBpm);
        preset.swing = row.swing;
        preset.delayMs = row.delayMs;
        preset.gate = row.gate;
        preset.maxPickupSteps = row.maxPickupSteps;
        preset.wordsOnBeat = row.wordsOnBeat;
        preset.emptyStepCost = row.emptyStepCost;
        preset.minSyllableMs = row.minSyllableMs;
        // In the row the family stands before the reference; naming the setters keeps the two
        // strings apart.
        preset.setReference(row.reference).setFamily(row.family);
        table.push_back(checkFlowPreset(preset));
    }
    return table;
}

} // namespace

const std::vector<FlowPreset>& flowPresets()
{
    // Built by the first caller, while others arriving at the same time wait for it. If a row
    // throws, nothing is kept and the next call builds again.
    static const std::vector<FlowPreset> table = buildFlowPresets();
    return table;
}

// Compares ids exactly, case included, and takes the first match. The result points into the
// shared table, so it stays valid after the call.
const FlowPreset& findFlowPreset(const std::string& id)
{
    const auto& table = flowPresets();
    for (const auto& preset : table)
        if (preset.id == id)
            return preset;
    // An unknown or empty id gets `robot8`, so callers need no failure path; the front exists
    // because the table has rows.
    return table.front();
}

} // namespace qo
