#pragma once
// A host with a tempo map of constant and ramped sections, played block by
// block into the host clock and a player, reporting either as Ardour 7.3
// does (a ramp's start tempo all through it, the beat rounded to 1/1920 of
// a quarter note, blocks labelled at their output) or exactly (the tempo at
// each block's first sample, the exact beat). It may give blocks of fixed,
// random or scheduled lengths, report a sample position that never moves,
// loop as hosts do, its MIDI with it, and hand a block's keys over in a
// block of no samples before it; at any sample rate.

#include "plugin/playback/HostClock.h"
#include "playback/PlaybackFixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qo::test {

constexpr int32_t kLatency = 7200; // the plug-in's 0.15 s at 48 kHz
constexpr float kLevel = 0.5f;

/// The plug-in's latency, 0.15 s, at `rate`.
inline int32_t latencyAt(double rate)
{
    return static_cast<int32_t>(std::lround(0.15 * rate));
}

/// Eight lines of one bar, each a constant take of 1.75 s from its bar
/// line, with four syllables; lines 0 to 3 are a stanza that a held key
/// runs through. Rendered for `rate`: the takes last as long at any rate.
inline std::shared_ptr<LineScore> barLines(double rate = kRate)
{
    const double scale = rate / kRate;
    auto at = [scale](int64_t samples) { return static_cast<int64_t>(std::llround(samples * scale)); };
    std::vector<std::shared_ptr<LineTake>> takes;
    for (int i = 0; i < 8; ++i) {
        auto take = makeTake(0, at(84000), kLevel);
        for (int64_t s = 0; s < 4; ++s)
            take->syllables.push_back(syllable(at(s * 20000), at(s * 20000 + 2000), at(s * 20000 + 15000)));
        takes.push_back(take);
    }
    auto score = makeScore(takes);
    score->sampleRate = rate;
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
    int pass = 0;           ///< the pass of a loop it was heard in (0 without a loop)
    /// For a start: the pass of the loop in which the voice began to play
    /// (`pass` is that of its line position 0, which a line started on a
    /// bar before the loop's start puts in an earlier pass).
    int startedIn = 0;
    /// For a start: how far into its take the voice first sounded (0: the
    /// take began whole).
    int64_t intoTake = 0;
};

/// Keys on bar lines, let go a sixteenth of a beat before the line's bar is
/// over (held on, a key runs into the next line of the stanza).
inline MapKey keyOn(int32_t line, double bar, int bars = 1)
{
    return MapKey{36 + line, bar, bar + 4.0 * bars - 0.0625};
}

/// One block as the host gave it: its label on the song's timeline, and on
/// the samples played on from the start (the two differ only once a loop
/// wrapped; without a loop, the label), its length, and the song's sample
/// where its MIDI begins.
struct HostBlock {
    int64_t label = 0;
    int64_t unrolled = 0;
    int32_t samples = 0;
    int64_t midi = 0;
};

struct MapRun {
    std::vector<Landing> landings; ///< in the order the lines first sounded
    std::vector<float> heard;      ///< the output, by timeline sample
    int releases = 0;              ///< blocks in which the player forgot its held keys
    /// Every time a voice began to play inside its take, in order: a line
    /// heard again on a later pass of a loop shows here, not in `landings`.
    std::vector<Landing> starts;
    /// For each line and bar, where its line position 0 lay when it was
    /// heard furthest from the map's sample for the bar (`at` as in a
    /// landing), over every block in which it played inside its take.
    std::vector<Landing> worstPlaces;
    /// Crossovers of voices playing inside their takes: how many, and the
    /// largest move of a line position (samples).
    int crossovers = 0;
    int64_t largestCrossover = 0;
    /// Every block in the order given, blocks of no samples included.
    std::vector<HostBlock> blocks;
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

/// A loop as hosts play one: the transport and its MIDI wrap from the loop's
/// end to its start on the sample, wherever that falls in a block.
struct HostLoop {
    double start = -1.0; ///< the loop's first beat; no loop while negative
    double end = 0.0;
    bool splitAtEnd = false;     ///< the host ends a block where its transport wraps
    /// At the MIDI's first sample after each wrap, a key-off and a key-on of
    /// every key held across the loop's start.
    bool resendHeldKeys = false;
};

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
    /// The range of random block lengths, both ends included.
    int32_t shortestRandom = 64;
    int32_t longestRandom = 2048;
    /// When set, the length of each block by the beat at its label, as a
    /// host that splits blocks at events and automation gives them; 0
    /// leaves it to `block`.
    std::function<int32_t(double labelBeat)> blockAt;
    /// Reports the sample position of the first block with every block.
    bool frozenSampleTime = false;
    /// A loop the host plays as hosts do; the older `loopStart` moves only
    /// the label of the first block past the loop's end.
    HostLoop loop;
    /// The sample rate of the host, the clock and the player (the map and
    /// the score are made for it, and the latency given in its samples).
    double rate = kRate;
    /// The label of the first block on the timeline, when not negative;
    /// else the sample nearest `startBeat`.
    int64_t startSample = -1;
    /// The events of a block come in a block of no samples right before
    /// it, with the same position (hosts may make such a call), at its
    /// first sample.
    bool keysInEmptyBlocks = false;
};

/// Plays `keys` against the tempo map, from timeline sample 0 to `endBeat`,
/// through a host clock and a player with the plug-in's latency, and
/// records where each line first sounds, every start of a voice, how far
/// each line is heard from the map while it plays, and the crossovers. With
/// a loop, `endBeat` counts the samples played as if the host did not loop.
inline MapRun playTempoMap(const TempoMap& map, const LineScore& score, const std::vector<MapKey>& keys,
                           double endBeat, const MapHostOptions& o, int32_t latency)
{
    LinePlayer player;
    player.prepare(o.rate, latency);
    HostClock clock;
    clock.prepare(o.rate, latency, o.labelsAtOutput);
    std::mt19937 rng(o.seed);

    // The host's MIDI: every key on and off at the sample its beat falls on.
    std::multimap<int64_t, KeyEvent> midi;
    for (const auto& k : keys) {
        midi.emplace(std::llround(map.timeAt(k.on)), KeyEvent{0, k.key, true});
        midi.emplace(std::llround(map.timeAt(k.off)), KeyEvent{0, k.key, false});
    }

    // A loop: the song's sample at each sample the host has played on from
    // the start, were it not looping, and the pass of the loop it lies in.
    const bool hostLoops = o.loop.start >= 0.0 && o.loop.start < o.loop.end;
    const int64_t loopFrom = hostLoops ? std::llround(map.timeAt(o.loop.start)) : 0;
    const int64_t loopTo = hostLoops ? std::llround(map.timeAt(o.loop.end)) : 1;
    const int64_t loopLength = std::max<int64_t>(loopTo - loopFrom, 1);
    auto song = [&](int64_t t) { return !hostLoops || t < loopTo ? t : loopFrom + (t - loopTo) % loopLength; };
    auto passOf = [&](int64_t t) { return !hostLoops || t < loopTo ? 0 : 1 + static_cast<int>((t - loopTo) / loopLength); };
    // The first sample at or after `t` where the song wraps.
    auto nextWrap = [&](int64_t t) {
        return t <= loopTo ? loopTo : loopTo + ((t - loopTo + loopLength - 1) / loopLength) * loopLength;
    };
    // Where a line's position 0 heard at `t` lies in the song, and in which
    // pass: a line on the loop's start heard a hair before the wrap (as
    // close as a line must land) belongs to the pass after it.
    const auto snap = static_cast<int64_t>(std::ceil(24.0 * o.rate / kRate));
    auto placeOf = [&](int64_t t) -> std::pair<double, int> {
        if (hostLoops) {
            const int64_t wrap = nextWrap(t + 1);
            if (wrap - t <= snap)
                return {static_cast<double>(loopFrom - (wrap - t)), passOf(wrap)};
        }
        return {static_cast<double>(song(t)), passOf(t)};
    };

    MapRun run;
    // Keys forgotten just before the host's wrap at `forgottenBefore`.
    bool forgotJustBefore = false;
    int64_t forgottenBefore = 0;
    std::array<bool, LinePlayer::kKeys> forgottenKeys{};
    const auto end = static_cast<int64_t>(map.timeAt(endBeat));
    run.heard.assign(static_cast<size_t>(end + 4096), 0.0f);
    std::vector<std::pair<int32_t, double>> seen;
    // The label's timeline sample; the MIDI lies one latency later.
    double timeline =
        o.startSample >= 0 ? static_cast<double>(o.startSample) : std::round(map.timeAt(o.startBeat));
    const auto firstLabel = static_cast<int64_t>(timeline);
    bool located = false;
    for (int64_t played = static_cast<int64_t>(timeline); played < end;) {
        const auto randomSpan = static_cast<uint32_t>(o.longestRandom - o.shortestRandom + 1);
        int32_t n = o.block > 0 ? o.block : static_cast<int32_t>(o.shortestRandom + rng() % randomSpan);
        // With a loop, `timeline` runs on as if the host did not loop.
        const auto unrolled = static_cast<int64_t>(timeline);
        if (o.blockAt) {
            const int32_t given = o.blockAt(map.beatAt(static_cast<double>(song(unrolled))));
            if (given > 0)
                n = given;
        }
        if (hostLoops && o.loop.splitAtEnd) {
            const int64_t wrap = nextWrap(unrolled + 1);
            if (unrolled + n > wrap)
                n = static_cast<int32_t>(wrap - unrolled);
        }
        if (hostLoops)
            timeline = static_cast<double>(song(unrolled));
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
        pos.timeInSamples = o.frozenSampleTime ? firstLabel : static_cast<int64_t>(timeline);
        if (o.loopStart >= 0.0) {
            pos.looping = pos.hasLoop = true;
            pos.loopStart = o.loopStart;
            pos.loopEnd = o.loopEnd;
        }
        if (hostLoops) {
            pos.looping = pos.hasLoop = true;
            pos.loopStart = o.loop.start;
            pos.loopEnd = o.loop.end;
        }

        // Where the block is heard, and where its MIDI lies.
        const auto label = static_cast<int64_t>(timeline);
        const int64_t midiFrom = o.labelsAtOutput ? label + latency : label;
        const int64_t heardAt = o.labelsAtOutput ? label : label - latency;
        std::vector<KeyEvent> events;
        if (!hostLoops) {
            for (auto it = midi.lower_bound(midiFrom); it != midi.end() && it->first < midiFrom + n; ++it) {
                KeyEvent e = it->second;
                e.sampleOffset = static_cast<int32_t>(it->first - midiFrom);
                events.push_back(e);
            }
        } else {
            // The MIDI, stretch by stretch between the wraps, read along
            // the song; the keys held across the loop's start sent again at
            // each wrap, before any other event there.
            const int64_t midiUnrolled = o.labelsAtOutput ? unrolled + latency : unrolled;
            for (int64_t x = midiUnrolled; x < midiUnrolled + n;) {
                const int64_t upTo = std::min(midiUnrolled + n, nextWrap(x + 1));
                const auto offset = static_cast<int32_t>(x - midiUnrolled);
                if (o.loop.resendHeldKeys && x >= loopTo && (x - loopTo) % loopLength == 0)
                    for (const auto& k : keys)
                        if (k.on < o.loop.start && k.off > o.loop.start) {
                            events.push_back(KeyEvent{offset, k.key, false});
                            events.push_back(KeyEvent{offset, k.key, true});
                        }
                const int64_t from = song(x);
                for (auto it = midi.lower_bound(from); it != midi.end() && it->first < from + (upTo - x); ++it) {
                    KeyEvent e = it->second;
                    e.sampleOffset = static_cast<int32_t>(it->first - from + (x - midiUnrolled));
                    events.push_back(e);
                }
                x = upTo;
            }
        }
        // Where the block is heard, on the samples played on from the start
        // (without a loop, on the song's timeline: after a locate, where the
        // host moved to).
        const int64_t heardUnrolled = !hostLoops ? heardAt : o.labelsAtOutput ? unrolled : unrolled - latency;

        const int64_t midiSong = hostLoops ? song(o.labelsAtOutput ? unrolled + latency : unrolled) : midiFrom;
        run.blocks.push_back(HostBlock{label, hostLoops ? unrolled : label, 0, midiSong});
        // One call of the player: its events, the samples it plays, and
        // what it sounded.
        auto play = [&](int32_t count, const std::vector<KeyEvent>& given) {
            // A release of the transport forgets the held keys.
            const auto heldBefore = player.held;
            const auto voicesBefore = player.voices;
            // A tail that faded out keeps the place it stopped at, which a
            // later pass of the same take plays through again: only a tail
            // this block writes is a let-go in it. The player reads nothing
            // of a tail that no longer sounds; this marks those unwritten.
            for (auto& t : player.tails)
                if (!t.active)
                    t.releasing = false;
            const auto out = runBlock(player, &score, clock.process(pos, count), given, count);
            // A key forgotten in the last samples before the host's wrap
            // and sent again on the first after it (where the wrap falls
            // between two of them) was never let go: only a key still
            // forgotten after that counts. Before a rounding host's wrap
            // those last samples reach as far as its beat leaves the wrap
            // open: a clock wraps at the earliest sample that may be the
            // host's.
            const int64_t blockEnd = (o.labelsAtOutput ? unrolled + latency : unrolled) + count;
            const int64_t blockStart = blockEnd - count;
            if (count > 0 && forgotJustBefore && blockEnd > forgottenBefore) {
                forgotJustBefore = false;
                const int64_t at = forgottenBefore - blockStart;
                for (int32_t key = 0; key < LinePlayer::kKeys; ++key)
                    if (forgottenKeys[static_cast<size_t>(key)]
                        && !std::any_of(given.begin(), given.end(), [key, at](const KeyEvent& e) {
                               return e.note == key && e.on && e.sampleOffset >= at && e.sampleOffset <= at + 1;
                           })) {
                        ++run.releases;
                        break;
                    }
            }
            bool forgot = false;
            std::array<bool, LinePlayer::kKeys> forgotten{};
            for (int32_t key = 0; key < LinePlayer::kKeys; ++key) {
                const bool letGo = std::any_of(given.begin(), given.end(),
                                               [key](const KeyEvent& e) { return e.note == key && !e.on; });
                forgotten[static_cast<size_t>(key)] =
                    heldBefore[static_cast<size_t>(key)] && !player.held[static_cast<size_t>(key)] && !letGo;
                forgot = forgot || forgotten[static_cast<size_t>(key)];
            }
            auto open = [&] {
                if (!o.ardour)
                    return 0.0;
                const double bpm = map.tempoAt(map.beatAt(static_cast<double>(song(blockEnd))));
                return std::ceil(60.0 * o.rate / bpm / 1920.0);
            };
            if (forgot && hostLoops && static_cast<double>(nextWrap(blockEnd) - blockEnd) <= 1.0 + open()) {
                forgotJustBefore = true;
                forgottenBefore = nextWrap(blockEnd);
                forgottenKeys = forgotten;
            } else if (forgot) {
                ++run.releases;
            }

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
                // block's end, heard at heardAt + count.
                if (!hostLoops)
                    run.landings.push_back(
                        Landing{v.line, v.startBeat, static_cast<double>(heardAt + count - v.nextPosition)});
                else
                {
                    const auto [at, pass] = placeOf(heardUnrolled + count - v.nextPosition);
                    run.landings.push_back(Landing{v.line, v.startBeat, at, pass});
                }
            }

            // Each voice that plays inside its take: where it began, how far
            // a crossover moved it, and how far from the map it is heard.
            auto inTake = [](const PlayerVoice& v, int64_t position) {
                return v.active && v.sounding && v.take != nullptr && !v.take->channels.empty()
                       && position >= v.take->start
                       && position - v.take->start < static_cast<int64_t>(v.take->channels.front().size());
            };
            for (size_t i = 0; i < player.voices.size(); ++i) {
                const PlayerVoice& v = player.voices[i];
                const PlayerVoice& w = voicesBefore[i];
                if (!inTake(v, v.nextPosition - 1))
                    continue;
                const int64_t zero = heardUnrolled + count - v.nextPosition;
                const auto [hereAt, herePass] = placeOf(zero);
                const Landing here{v.line, v.startBeat, hereAt, herePass};
                // The voice of the last block, unless the player let go of it
                // in this one (a loop's wrap, a locate) and started the same
                // line afresh in its slot: the old one faded on a tail.
                const bool letGo = std::any_of(player.tails.begin(), player.tails.end(), [&](const PlayerVoice& t) {
                    return t.releasing && t.line == w.line && t.take == w.take
                           && std::fabs(t.startBeat - w.startBeat) < 0.01 && t.nextPosition >= w.nextPosition
                           && t.nextPosition - w.nextPosition <= count;
                });
                // A voice whose bar line was heard keeps its place on the
                // axis: one in its slot placed elsewhere is the same line
                // started afresh (its old voice may have faded out on a tail
                // inside the block already).
                const bool same = inTake(w, w.nextPosition) && w.line == v.line && w.take == v.take
                                  && std::fabs(w.startBeat - v.startBeat) < 0.01 && !letGo
                                  && (!w.barHeard || w.barSample == v.barSample);
                if (!same) {
                    run.starts.push_back(here);
                    const int64_t first = std::max({v.take->start, v.soundFrom, v.nextPosition - count});
                    run.starts.back().intoTake = std::max<int64_t>(first - v.take->start, 0);
                    // (A line on the loop's start that begins a hair before
                    // the wrap begins in the pass after it.)
                    const int64_t last = heardUnrolled + std::max(count, 1) - 1;
                    run.starts.back().startedIn = passOf(last);
                    if (hostLoops && herePass > passOf(last) && nextWrap(last + 1) - last <= snap)
                        run.starts.back().startedIn = herePass;
                } else if (v.nextPosition - w.nextPosition != count) {
                    ++run.crossovers;
                    run.largestCrossover = std::max(
                        run.largestCrossover,
                        static_cast<int64_t>(std::llabs(v.nextPosition - w.nextPosition - count)));
                }
                const double off = here.at - map.timeAt(v.startBeat);
                auto worst = std::find_if(run.worstPlaces.begin(), run.worstPlaces.end(), [&](const Landing& l) {
                    return l.line == v.line && std::fabs(l.bar - v.startBeat) < 0.01;
                });
                if (worst == run.worstPlaces.end())
                    run.worstPlaces.push_back(here);
                else if (std::fabs(off) > std::fabs(worst->at - map.timeAt(worst->bar)))
                    *worst = here;
            }

            if (!hostLoops) {
                for (int32_t j = 0; j < count; ++j)
                    if (heardAt + j >= 0 && heardAt + j < static_cast<int64_t>(run.heard.size()))
                        run.heard[static_cast<size_t>(heardAt + j)] = out.left[static_cast<size_t>(j)];
            } else {
                for (int32_t j = 0; j < count; ++j)
                    if (heardUnrolled + j >= 0 && heardUnrolled + j < static_cast<int64_t>(run.heard.size()))
                        run.heard[static_cast<size_t>(heardUnrolled + j)] = out.left[static_cast<size_t>(j)];
            }
        };
        if (o.keysInEmptyBlocks && !events.empty()) {
            std::vector<KeyEvent> first = events;
            for (auto& e : first)
                e.sampleOffset = 0;
            play(0, first);
            run.blocks.push_back(run.blocks.back());
            events.clear();
        }
        run.blocks.back().samples = n;
        play(n, events);
        if (hostLoops)
            timeline = static_cast<double>(unrolled);
        timeline += n;
        played += n;
    }
    return run;
}

} // namespace qo::test
