#pragma once
// The demo song's lines planned as the line renderer plans them with the
// song's default flow and no line records, and their timed phones, for the
// benchmarks of takes and voice engines.

#include "DemoSong.h"

#include "phones/Lexicon.h"
#include "phones/Lyrics.h"
#include "phones/Text.h"
#include "render/plan/Fitting.h"
#include "render/plan/Flows.h"
#include "render/plan/PhoneTiming.h"
#include "render/take/TakeRenderer.h"
#include "render/score/ScoreRequest.h"

#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace qo::bench {

inline const std::vector<PlannedLine>& demoLines()
{
    static const std::vector<PlannedLine> lines = [] {
        std::ifstream in(std::string(QO_RESOURCES_DIR) + "/cmudict.bin", std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const Lyrics lyrics(std::make_shared<const Lexicon>(std::move(bytes)));
        const ScoreRequest request;
        const FlowPreset& flow = findFlowPreset(request.song.flow);
        std::vector<PlannedLine> planned;
        for (const std::string& text : splitLyricsLines(kDemoLyrics).lines) {
            PlannedLine line;
            line.syllables = syllablesOf(lyrics.pronounceLine(text));
            line.flow = &flow;
            line.bpm = request.bpm;
            line.swing = flow.swing;
            line.delayMs = flow.delayMs;
            line.gate = flow.gate;
            line.feel = request.song.feel;
            line.primary = fitLine(line.syllables, flow, request.bpm, std::nullopt, {}, INT32_MIN);
            line.alternate = line.primary;
            planned.push_back(std::move(line));
        }
        return planned;
    }();
    return lines;
}

/// The timed phones of each demo line at `sampleRate`, every syllable at the
/// pitch of MIDI note `note`.
inline std::vector<std::vector<TimedPhone>> demoPhones(double sampleRate, int note)
{
    const double hz = noteToHz(note);
    std::vector<std::vector<TimedPhone>> out;
    for (const PlannedLine& line : demoLines())
        out.push_back(timePhones(sampleRate, line.syllables, line.primary, 0, line, 0, 0, INT64_MIN, INT64_MAX,
                                 [hz](std::int32_t) { return hz; }));
    return out;
}

} // namespace qo::bench
