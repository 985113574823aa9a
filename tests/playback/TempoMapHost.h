#pragma once
// A host with a tempo map of constant and ramped sections, played block by
// block into the host clock and a player, reporting either as Ardour 7.3
// does (a ramp's start tempo all through it, the beat rounded to 1/1920 of
// a quarter note, blocks labelled at their output) or exactly (the tempo at
// each block's first sample, the exact beat).

#include "plugin/playback/HostClock.h"
#include "playback/PlaybackFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qo::test {

constexpr int32_t kLatency = 7200; // the plug-in's 0.15 s at 48 kHz
constexpr float kLevel = 0.5f;

/// Eight lines of one bar, each a constant take of 1.75 s from its bar
/// line, with four syllables; lines 0 to 3 are a stanza that a held key
/// runs through.
inline std::shared_ptr<LineScore> barLines()
{
    std::vector<std::shared_ptr<LineTake>> takes;
    for (int i = 0; i < 8; ++i) {
        auto take = makeTake(0, 84000, kLevel);
        for (int64_t s = 0; s < 4; ++s)
            take->syllables.push_back(syllable(s * 20000, s * 20000 + 2000, s * 20000 + 15000));
        takes.push_back(take);
    }
    auto score = makeScore(takes);
    score->sampleRate = kRate;
    for (int i = 0; i < 3; ++i)
        score->lines[static_cast<size_t>(i)].next = i + 1;
    return score;
}

/// Sections of constant tempo, or ramps whose tempo moves linearly with the
/// beat to the next section's tempo (as Ardour's ramps do).
class TempoMap {
public:
    struct Point {
        double beat;
        double bpm;
        bool ramped;
        /// Where a ramp ends, when not at the next point's tempo (a ramp
        /// followed by "a tempo"); 0 for the next point's.
        double rampTo = 0.0;
    };

    TempoMap(double rate, std::vector<Point> points) : rate(rate), points(std::move(points))
    {
        double t = 0.0;
        for (size_t i = 0; i < this->points.size(); ++i) {
            starts.push_back(t);
            if (i + 1 < this->points.size())
                t += samplesIn(i, this->points[i + 1].beat - this->points[i].beat);
        }
    }

    /// The beat at timeline sample `t`.
    double beatAt(double t) const
    {
        const size_t i = sectionAtTime(t);
        const Point& p = points[i];
        const double k = slope(i);
        const double dt = t - starts[i];
        if (k == 0.0)
            return p.beat + dt * p.bpm / (60.0 * rate);
        return p.beat + p.bpm / k * std::expm1(k * dt / (60.0 * rate));
    }

    /// The timeline sample (fractional) where beat `b` falls.
    double timeAt(double b) const
    {
        size_t i = 0;
        while (i + 1 < points.size() && points[i + 1].beat <= b)
            ++i;
        return starts[i] + samplesIn(i, b - points[i].beat);
    }

    /// The tempo at beat `b`.
    double tempoAt(double b) const
    {
        size_t i = 0;
        while (i + 1 < points.size() && points[i + 1].beat <= b)
            ++i;
        return points[i].bpm + slope(i) * (b - points[i].beat);
    }

    /// The tempo Ardour reports at beat `b`: its section's start tempo.
    double sectionTempoAt(double b) const
    {
        size_t i = 0;
        while (i + 1 < points.size() && points[i + 1].beat <= b)
            ++i;
        return points[i].bpm;
    }

private:
    double slope(size_t i) const
    {
        if (!points[i].ramped || i + 1 >= points.size())
            return 0.0;
        const double to = points[i].rampTo > 0.0 ? points[i].rampTo : points[i + 1].bpm;
        return (to - points[i].bpm) / (points[i + 1].beat - points[i].beat);
    }

    double samplesIn(size_t i, double beats) const
    {
        const double k = slope(i);
        if (k == 0.0)
            return beats * 60.0 * rate / points[i].bpm;
        return 60.0 * rate / k * std::log1p(k * beats / points[i].bpm);
    }

    size_t sectionAtTime(double t) const
    {
        size_t i = 0;
        while (i + 1 < starts.size() && starts[i + 1] <= t)
            ++i;
        return i;
    }

    double rate;
    std::vector<Point> points;
    std::vector<double> starts;
};

/// One key as the host's MIDI region holds it, in beats.
struct MapKey {
    int32_t key;
    double on;
    double off;
};

/// A line as the player first sounded it.
struct Landing {
    int32_t line = -1;
    double bar = 0.0;       ///< the bar line the line started on
    double at = 0.0;        ///< the timeline sample where its line position 0 is heard
};

/// Keys on bar lines, let go a sixteenth of a beat before the line's bar is
/// over (held on, a key runs into the next line of the stanza).
inline MapKey keyOn(int32_t line, double bar, int bars = 1)
{
    return MapKey{36 + line, bar, bar + 4.0 * bars - 0.0625};
}

struct MapRun {
    std::vector<Landing> landings; ///< in the order the lines first sounded
    std::vector<float> heard;      ///< the output, by timeline sample
    int releases = 0;              ///< blocks in which the player forgot its held keys
};

inline std::string describe(const MapRun& run)
{
    std::ostringstream s;
    for (const auto& l : run.landings)
        s << " line " << l.line << " on beat " << l.bar << " at " << l.at << ";";
    return s.str();
}

inline const Landing* landingOf(const MapRun& run, int32_t line, double bar)
{
    for (const auto& l : run.landings)
        if (l.line == line && std::fabs(l.bar - bar) < 0.01)
            return &l;
    return nullptr;
}

struct MapHostOptions {
    bool ardour = true;          ///< Ardour 7.3's reports, else exact ones
    int32_t block = 1024;        ///< block length; 0 for random lengths
    uint32_t seed = 1;           ///< for the random lengths
    double beatsPerBar = 4.0;
    double startBeat = 0.0;      ///< where playback starts
    double locateAtBeat = -1.0;  ///< where the host locates, if it does
    double locateToBeat = 0.0;
    double loopStart = -1.0;     ///< a loop, if the host loops
    double loopEnd = 0.0;
    /// Labels blocks at their output, as Ardour does; else, as most hosts
    /// do, at their MIDI, heard one latency later (delay compensation).
    bool labelsAtOutput = true;
};

/// Plays `keys` against the tempo map, from timeline sample 0 to `endBeat`,
/// through a host clock and a player with the plug-in's latency, and
/// records where each line first sounds.
inline MapRun playTempoMap(const TempoMap& map, const LineScore& score, const std::vector<MapKey>& keys,
                           double endBeat, const MapHostOptions& o, int32_t latency)
{
    LinePlayer player;
    player.prepare(kRate, latency);
    HostClock clock;
    clock.prepare(kRate, latency, o.labelsAtOutput);
    std::mt19937 rng(o.seed);

    // The host's MIDI: every key on and off at the sample its beat falls on.
    std::multimap<int64_t, KeyEvent> midi;
    for (const auto& k : keys) {
        midi.emplace(std::llround(map.timeAt(k.on)), KeyEvent{0, k.key, true});
        midi.emplace(std::llround(map.timeAt(k.off)), KeyEvent{0, k.key, false});
    }

    MapRun run;
    const auto end = static_cast<int64_t>(map.timeAt(endBeat));
    run.heard.assign(static_cast<size_t>(end + 4096), 0.0f);
    std::vector<std::pair<int32_t, double>> seen;
    // The label's timeline sample; the MIDI lies one latency later.
    double timeline = std::round(map.timeAt(o.startBeat));
    bool located = false;
    for (int64_t played = static_cast<int64_t>(timeline); played < end;) {
        const int32_t n = o.block > 0 ? o.block : static_cast<int32_t>(64 + rng() % 1985);
        double labelBeat = map.beatAt(timeline);
        if (o.locateAtBeat >= 0.0 && !located && labelBeat >= o.locateAtBeat) {
            located = true;
            timeline = std::round(map.timeAt(o.locateToBeat));
            labelBeat = map.beatAt(timeline);
        }
        if (o.loopStart >= 0.0 && labelBeat >= o.loopEnd) {
            timeline = std::round(map.timeAt(o.loopStart + labelBeat - o.loopEnd));
            labelBeat = map.beatAt(timeline);
        }
        HostPosition pos;
        pos.playing = true;
        pos.ppq = o.ardour ? std::round(labelBeat * 1920.0) / 1920.0 : labelBeat;
        pos.bpm = o.ardour ? map.sectionTempoAt(labelBeat) : map.tempoAt(labelBeat);
        pos.beatsPerBar = o.beatsPerBar;
        pos.hasBarStart = true;
        pos.barStartPpq = std::floor(labelBeat / o.beatsPerBar + 1e-9) * o.beatsPerBar;
        pos.hasTimeInSamples = true;
        pos.timeInSamples = static_cast<int64_t>(timeline);
        if (o.loopStart >= 0.0) {
            pos.looping = pos.hasLoop = true;
            pos.loopStart = o.loopStart;
            pos.loopEnd = o.loopEnd;
        }

        // Where the block is heard, and where its MIDI lies.
        const auto label = static_cast<int64_t>(timeline);
        const int64_t midiFrom = o.labelsAtOutput ? label + latency : label;
        const int64_t heardAt = o.labelsAtOutput ? label : label - latency;
        std::vector<KeyEvent> events;
        for (auto it = midi.lower_bound(midiFrom); it != midi.end() && it->first < midiFrom + n; ++it) {
            KeyEvent e = it->second;
            e.sampleOffset = static_cast<int32_t>(it->first - midiFrom);
            events.push_back(e);
        }

        // A release of the transport forgets the held keys.
        const auto heldBefore = player.held;
        const auto out = runBlock(player, &score, clock.process(pos, n), events, n);
        bool forgot = false;
        for (int32_t key = 0; key < LinePlayer::kKeys; ++key) {
            const bool letGo = std::any_of(events.begin(), events.end(),
                                           [key](const KeyEvent& e) { return e.note == key && !e.on; });
            forgot = forgot || (heldBefore[static_cast<size_t>(key)] && !player.held[static_cast<size_t>(key)] && !letGo);
        }
        if (forgot)
            ++run.releases;

        for (const auto& v : player.voices) {
            if (!v.active || !v.sounding)
                continue;
            bool known = false;
            for (const auto& s : seen)
                known = known || (s.first == v.line && std::fabs(s.second - v.startBeat) < 0.01);
            if (known)
                continue;
            seen.emplace_back(v.line, v.startBeat);
            // After this block the voice plays `nextPosition` at the
            // block's end, heard at heardAt + n.
            run.landings.push_back(
                Landing{v.line, v.startBeat, static_cast<double>(heardAt + n - v.nextPosition)});
        }
        for (int32_t j = 0; j < n; ++j)
            if (heardAt + j >= 0 && heardAt + j < static_cast<int64_t>(run.heard.size()))
                run.heard[static_cast<size_t>(heardAt + j)] = out.left[static_cast<size_t>(j)];
        timeline += n;
        played += n;
    }
    return run;
}

} // namespace qo::test
