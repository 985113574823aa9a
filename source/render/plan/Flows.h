#pragma once
// Flow presets: the rhythms a lyric line can follow. A flow is one step
// string per bar plus the numbers that steer the fitting, the phone timing
// and the preview drums. The table is fixed at build time.

#include <cstdint>
#include <string>
#include <vector>

namespace qo {

/// One flow. Step characters: 'X' accent, 'x' ordinary, 'p' passing,
/// '.' rest, 'R' rhyme target, 'r' soft rhyme target.
struct FlowPreset {
    std::string id;
    std::string name;
    std::vector<std::string> bars;          ///< one step string per bar, all 16 or all 12 long
    std::int32_t minSyllablesPerBar = 4;    ///< sets the largest bar count the fitting tries
    std::int32_t maxSyllablesPerBar = 8;    ///< sets the smallest bar count the fitting tries
    std::int32_t minBpm = 110;
    std::int32_t maxBpm = 130;
    double swing = 0.5;                     ///< 0.5 is straight; larger delays the off sixteenths
    double delayMs = 0.0;                   ///< lay-back of every syllable
    double gate = 0.85;                     ///< share of a syllable's steps that it sounds
    std::int32_t maxPickupSteps = 3;        ///< steps a line may start before its first bar line
    bool wordsOnBeat = false;               ///< a word starting off the beat costs 2.0
    double emptyStepCost = 2.0;             ///< cost of a syllable on a '.' step
    double minSyllableMs = 120.0;           ///< shortest comfortable syllable
    std::string reference;                  ///< plain words on the style, for the flow tooltip
    std::string family = "electro1";        ///< drum pattern the preview plays with this flow

    FlowPreset(std::string id, std::string name, std::vector<std::string> bars,
               std::int32_t minSyllablesPerBar, std::int32_t maxSyllablesPerBar,
               std::int32_t minBpm, std::int32_t maxBpm);

    FlowPreset& setReference(std::string text);
    FlowPreset& setFamily(std::string patternId);

    /// The bar string at `index`, read cyclically in both directions: the
    /// flow repeats over long lines, and pickup steps (bar -1) read its last bar.
    const std::string& bar(std::int32_t index) const;

    /// Steps per bar: the length of the first bar string (16 or 12).
    std::int32_t slotsPerBar() const { return static_cast<std::int32_t>(bars.front().size()); }
};

/// Throws std::logic_error when the bar strings differ in length or their
/// length is neither 16 nor 12 (a flow without bars counts as length 0).
/// Returns its argument so a table row can be checked on its way in.
const FlowPreset& checkFlowPreset(const FlowPreset& preset);

/// The 17 built-in flows, the default first. Built once, read-only afterwards.
const std::vector<FlowPreset>& flowPresets();

/// Exact, case-sensitive id lookup; the first preset when no id matches,
/// so a song with an unknown or empty flow id still renders.
const FlowPreset& findFlowPreset(const std::string& id);

} // namespace qo
