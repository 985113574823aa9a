// A seeded sweep of model hosts, each case drawn from its seed, every line
// judged against the tempo map as HostReportsTest judges its named cases:
// a line lands on the first bar line at or after its key (a key within
// 1/960 of a beat after a bar line is on it), within 0.5 ms of the map's
// sample for that bar (within 10 ms for a bar line heard less than 0.75 s
// and the latency after the label where the host started or located), and
// stays there while it plays; no line sounds on a bar where none is due;
// nothing is louder than one take. In a loop whose held key the host sends again at each wrap,
// every pass resumes the stanza with the right line on the loop's first
// bar; without it, the first wrap lets go of the key and no later pass
// sounds.
//
// The hosts: exact reports labelled at the MIDI, Ardour 7.3's (beats
// rounded to 1/1920, a ramp's start tempo, labels at the output), and
// either with a sample position that never moves; at 44.1, 48, 96 and
// 192 kHz; blocks of fixed lengths from 1 to 8,192 samples or of random
// lengths. One gtest case per group of cases and rate, so that the CTest
// line names the group that failed:
//
// - tempoChangesNearKeyedBars: steps and ramps within a beat before or
//   after a bar line keyed on it or just after it, or reached by a held
//   stanza;
// - loops: split at the loop's end or not, wrapping anywhere in a block
//   (one or two samples before its edge, on it), the held key sent again at
//   each wrap or not, across ramps and steps;
// - keysAfterStartsAndLocates: keys on a bar line or just after it, right
//   after playback starts or the host locates;
// - keysInBlocksOfNoSamples: a host hands each block's keys over in a call
//   of no samples right before it; such a key counts as sent at the next
//   block's first sample;
// - stanzasThroughTempoMaps: a held stanza and later keys through maps of
//   steps and ramps anywhere.
//
// What no clock can know is left out, and only that: see `unknowable`.
//
// Each case prints, when it fails, one line with its seed and every
// parameter. QO_HOST_SWEEP_CASES sets the number of cases per group and
// rate; QO_HOST_SWEEP_SEED plays only the case of that seed (in the group
// and at the rate that drew it) and prints what it heard; with
// QO_HOST_SWEEP_SHOW set, every failing case is listed, and every case with
// a line whose place was left out.

#include "playback/TempoMapHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iomanip>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define QO_SWEEP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define QO_SWEEP_SANITIZED 1
#endif
#endif

namespace qo::test {
namespace {

/// Cases per group at 48 kHz; fewer at higher rates, whose cases cost
/// more, and a few dozen under a sanitizer.
#ifdef QO_SWEEP_SANITIZED
constexpr int kDefaultCases = 24;
#else
constexpr int kDefaultCases = 800;
#endif

/// A key read this far after a bar line is on it: the host's rounding.
constexpr double kOnTheBar = 1.0 / 960.0;
constexpr double kBarBeats = 4.0;
/// Where a line must land at 48 kHz, and before the clock has seen 0.75 s.
constexpr double kOnTheSample48k = 24.0;
constexpr double kEarlyReach48k = 480.0;
constexpr double kMeasuredAfterSeconds = 0.75;
/// A key let go this long before its line's bar is over, as `keyOn` does.
constexpr double kLetGoBefore = 0.0625;

enum class Group { tempoChanges, loops, startsAndLocates, emptyBlocks, stanzas };

const char* groupName(Group g)
{
    switch (g) {
    case Group::tempoChanges:
        return "tempoChangesNearKeyedBars";
    case Group::loops:
        return "loops";
    case Group::startsAndLocates:
        return "keysAfterStartsAndLocates";
    case Group::emptyBlocks:
        return "keysInBlocksOfNoSamples";
    case Group::stanzas:
        return "stanzasThroughTempoMaps";
    }
    return "?";
}

struct Host {
    const char* name;
    bool ardour;   ///< beats rounded to 1/1920, a ramp's start tempo
    bool atOutput; ///< blocks labelled at their output
    bool frozen;   ///< the same sample position with every block
};
constexpr Host kHosts[] = {
    {"exact", false, false, false},
    {"ardour", true, true, false},
    {"exactFrozenSamplePosition", false, false, true},
    {"ardourFrozenSamplePosition", true, true, true},
};

using Point = TempoMap::Point;

/// One case of the sweep: all it takes to play it again.
struct Case {
    Group group = Group::tempoChanges;
    double rate = kRate;
    uint32_t seed = 0;
    Host host = kHosts[0];
    int32_t block = 1024; ///< 0: random lengths from `shortest` to `longest`
    int32_t shortest = 64;
    int32_t longest = 2048;
    std::vector<Point> map;
    std::vector<MapKey> keys;
    double midiStart = 0.0;   ///< the beat where the host's MIDI starts
    int64_t startLabel = -1;  ///< the first block's label, when a loop places it
    double locateAt = -1.0;   ///< the label's beat where the host locates
    double locateTo = 0.0;    ///< and the beat its MIDI resumes at
    HostLoop loop;
    int32_t wrapOffset = -1;  ///< where the MIDI first wraps in its block (fixed blocks)
    bool emptyBlocks = false;
    double endBeat = 0.0;     ///< the run's end, as `playTempoMap` takes it
};

std::string beats(double b)
{
    std::ostringstream s;
    s << std::setprecision(10) << b;
    return s.str();
}

/// One line with the seed and every parameter of a case.
std::string describe(const Case& c)
{
    std::ostringstream s;
    s << "seed " << c.seed << " (" << groupName(c.group) << ", " << c.rate / 1000.0 << " kHz): " << c.host.name
      << ", ";
    if (c.block > 0)
        s << "blocks of " << c.block;
    else
        s << "random blocks of " << c.shortest << ".." << c.longest;
    s << "; map";
    for (const auto& p : c.map) {
        s << " " << beats(p.beat) << ":" << beats(p.bpm);
        if (p.ramped)
            s << (p.rampTo > 0.0 ? " ramp to " + beats(p.rampTo) + "," : " ramp,");
    }
    s << "; keys";
    for (const auto& k : c.keys)
        s << " " << k.key << "@" << beats(k.on) << "-" << beats(k.off);
    s << "; MIDI from " << beats(c.midiStart);
    if (c.locateAt >= 0.0)
        s << ", locate at label beat " << beats(c.locateAt) << " to MIDI beat " << beats(c.locateTo);
    if (c.loop.start >= 0.0) {
        s << ", loop " << beats(c.loop.start) << "-" << beats(c.loop.end)
          << (c.loop.splitAtEnd ? " split" : " not split") << (c.loop.resendHeldKeys ? ", key sent again" : "");
        if (c.wrapOffset >= 0)
            s << ", MIDI first wraps " << c.wrapOffset << " into its block";
        s << ", first label " << c.startLabel;
    }
    if (c.emptyBlocks)
        s << ", keys in blocks of no samples";
    s << "; to beat " << beats(c.endBeat);
    return s.str();
}

// ---------------------------------------------------------------------------
// Drawing cases.

struct Draw {
    std::mt19937 rng;
    explicit Draw(uint32_t seed) : rng(seed) {}
    double real(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
    int integer(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); }
    bool chance(double p) { return real(0.0, 1.0) < p; }
    template <class T>
    T pick(std::initializer_list<T> list)
    {
        return *(list.begin() + integer(0, static_cast<int>(list.size()) - 1));
    }
};

bool tinyBlocks(const Case& c)
{
    return c.block > 0 ? c.block < 32 : c.longest <= 64;
}

int32_t longestBlock(const Case& c)
{
    return c.block > 0 ? c.block : c.longest;
}

void drawBlocks(Draw& d, Case& c, double tinyChance)
{
    if (d.chance(tinyChance)) {
        if (d.chance(0.7)) {
            c.block = d.pick<int32_t>({1, 2, 3, 5, 7, 16});
        } else {
            c.block = 0;
            c.shortest = 1;
            c.longest = d.pick<int32_t>({8, 64});
        }
        return;
    }
    if (d.chance(0.25)) {
        c.block = 0;
        const auto range = d.pick<std::pair<int32_t, int32_t>>({{32, 1024}, {64, 2048}, {256, 8192}, {1, 8192}});
        c.shortest = range.first;
        c.longest = range.second;
        return;
    }
    c.block = d.pick<int32_t>({32, 64, 100, 128, 256, 441, 480, 512, 1000, 1024, 1536, 2048, 3000, 4096, 8192});
}

Host drawHost(Draw& d)
{
    const double r = d.real(0.0, 1.0);
    return r < 0.35 ? kHosts[0] : r < 0.7 ? kHosts[1] : r < 0.85 ? kHosts[2] : kHosts[3];
}

double drawTempo(Draw& d)
{
    return d.chance(0.4) ? d.pick<double>({60.0, 90.0, 100.0, 120.0, 140.0, 150.0, 180.0, 200.0}) : d.real(60.0, 200.0);
}

double otherTempo(Draw& d, double from)
{
    for (;;) {
        const double to = d.chance(0.3) ? d.pick<double>({60.0, 90.0, 100.0, 120.0, 150.0, 180.0, 200.0, 240.0})
                                        : d.real(60.0, 240.0);
        if (std::fabs(to - from) >= 10.0)
            return to;
    }
}

/// A beat offset from a bar line, mostly within the latency either side.
double nearOffset(Draw& d)
{
    const double r = d.real(0.0, 1.0);
    if (r < 0.3)
        return d.pick<double>({-1.0, 1.0}) * d.pick<double>({0.01, 0.02, 0.04, 0.1, 0.25, 0.3});
    if (r < 0.75)
        return d.real(-0.35, 0.35);
    return d.real(-1.0, 1.0);
}

/// A key's distance after a bar line that puts it on the next one.
double afterOffset(Draw& d)
{
    return d.chance(0.6) ? d.pick<double>({1.0 / 32.0, 1.0 / 16.0, 0.1}) : d.real(1.0 / 32.0, 0.1);
}

/// Builds a map from a first tempo and changes laid one after another:
/// steps, and ramps from the tempo reached to another (some returning to
/// it afterwards, "a tempo").
struct MapBuilder {
    std::vector<Point> points;
    double tempo;
    explicit MapBuilder(double first) : points{{0.0, first, false}}, tempo(first) {}
    double last() const { return points.back().beat; }
    bool step(double at, double to)
    {
        if (at <= last() + 1e-6)
            return false;
        points.push_back({at, to, false});
        tempo = to;
        return true;
    }
    bool ramp(double from, double to, double target, bool aTempo = false)
    {
        if (from <= last() + 1e-6 || to <= from + 0.05)
            return false;
        if (aTempo) {
            points.push_back({from, tempo, true, target});
        } else {
            points.push_back({from, tempo, true});
            tempo = target;
        }
        points.push_back({to, tempo, false});
        return true;
    }
};

/// A change near bar line `x`: a step, or a ramp ending on it, starting
/// near it or spanning it.
void changeNear(Draw& d, MapBuilder& m, double x)
{
    const double to = otherTempo(d, m.tempo);
    const int kind = d.integer(0, 3);
    if (kind == 0 || kind == 1) {
        m.step(x + nearOffset(d), to);
    } else if (kind == 2) {
        const double shape = d.real(0.0, 1.0);
        double a = 0.0;
        double b = 0.0;
        if (shape < 0.35) { // ends on the bar line, or near it
            b = x + (d.chance(0.5) ? 0.0 : nearOffset(d));
            a = b - d.real(0.1, 2.0);
        } else if (shape < 0.7) { // begins near it
            a = x + nearOffset(d);
            b = a + d.real(0.25, 8.0);
        } else { // spans it
            a = x - d.real(0.1, 4.0);
            b = x + d.real(0.1, 4.0);
        }
        m.ramp(std::max(a, 0.5), b, to, d.chance(0.2));
    } else { // a short one around it
        m.ramp(std::max(x + nearOffset(d) - d.real(0.0, 0.3), 0.5), x + d.real(0.05, 1.0), to, d.chance(0.2));
    }
}

/// The end of a run: `after` seconds after bar line `bar` is heard.
double endAfter(const TempoMap& map, const Case& c, double bar, double after)
{
    return map.beatAt(map.timeAt(bar) + after * c.rate + latencyAt(c.rate));
}

/// Keys around bar line `x`: on it (line 4, or a stanza reaching it), just
/// after it (line 5, due on the next), and on the bar line before it.
void keysAround(Draw& d, Case& c, double x, bool allowEarlier)
{
    enum { keyed, chained, stanzaFrom, none };
    int onX = d.pick<int>({keyed, keyed, keyed, chained, chained, stanzaFrom, none});
    if (!allowEarlier && onX == chained)
        onX = keyed;
    const bool after = onX == none || d.chance(0.5);
    const double longer = after ? 0.0 : (d.chance(0.5) ? 4.0 : 0.0);
    if (onX == keyed)
        c.keys.push_back(MapKey{40, x, x + kBarBeats - kLetGoBefore});
    else if (onX == chained)
        c.keys.push_back(MapKey{36, x - kBarBeats, x + kBarBeats + longer - kLetGoBefore});
    else if (onX == stanzaFrom)
        c.keys.push_back(MapKey{36, x, x + kBarBeats + longer - kLetGoBefore});
    if (after) {
        const double a = x + afterOffset(d);
        c.keys.push_back(MapKey{41, a, x + 2.0 * kBarBeats - kLetGoBefore});
    }
    if (allowEarlier && onX != chained && x >= 2.0 * kBarBeats && d.chance(0.3))
        c.keys.push_back(MapKey{42, x - kBarBeats, x - kLetGoBefore});
}

double firstKey(const Case& c)
{
    double first = 1e9;
    for (const auto& k : c.keys)
        first = std::min(first, k.on);
    return first;
}

double lastKeyEnd(const Case& c)
{
    double last = 0.0;
    for (const auto& k : c.keys)
        last = std::max(last, k.off);
    return last;
}

/// The last bar line any key may start a line on.
double lastBar(const Case& c)
{
    double last = 0.0;
    for (const auto& k : c.keys) {
        const double bar = std::ceil((k.on - kOnTheBar) / kBarBeats) * kBarBeats;
        last = std::max(last, k.key - 36 <= 3 ? std::max(bar, std::floor(k.off / kBarBeats) * kBarBeats) : bar);
    }
    return last;
}

/// The beat where a host's MIDI starts `seconds` before beat `b`.
double secondsBefore(const TempoMap& map, const Case& c, double b, double seconds)
{
    return map.beatAt(std::max(map.timeAt(b) - seconds * c.rate, 0.0));
}

void drawStart(Draw& d, Case& c, const TempoMap& map)
{
    const double first = firstKey(c);
    if (tinyBlocks(c))
        c.midiStart = std::max(first - d.real(0.05, 1.0), 0.25);
    else if (d.chance(0.15))
        c.midiStart = secondsBefore(map, c, first, d.real(0.0, 0.5));
    else
        c.midiStart = std::max(first - d.real(1.0, 8.0), 0.25);
}

Case tempoChangeCase(Draw& d, Case c)
{
    drawBlocks(d, c, 0.08);
    const double x = d.pick<double>({8.0, 12.0, 16.0, 20.0});
    MapBuilder m(drawTempo(d));
    if (d.chance(0.2)) // an earlier change, far from the bar line
        changeNear(d, m, x - kBarBeats);
    changeNear(d, m, x);
    if (d.chance(0.25)) // and one near the bar line after it
        changeNear(d, m, x + kBarBeats);
    c.map = m.points;
    keysAround(d, c, x, !tinyBlocks(c));
    const TempoMap map(c.rate, c.map);
    drawStart(d, c, map);
    c.endBeat = endAfter(map, c, lastBar(c), tinyBlocks(c) ? 0.3 : 2.0);
    return c;
}

Case stanzaCase(Draw& d, Case c)
{
    drawBlocks(d, c, 0.0);
    MapBuilder m(drawTempo(d));
    const int changes = d.integer(1, 4);
    double at = d.real(1.0, 6.0);
    for (int i = 0; i < changes && at < 28.0; ++i) {
        const double to = otherTempo(d, m.tempo);
        if (d.chance(0.4)) {
            m.step(at, to);
            at += d.real(0.5, 8.0);
        } else {
            const double length = d.real(0.25, 12.0);
            m.ramp(at, at + length, to, d.chance(0.2));
            at += length + d.real(0.0, 6.0);
        }
    }
    c.map = m.points;
    c.keys.push_back(MapKey{36, 4.0, 20.0 - kLetGoBefore});
    c.keys.push_back(MapKey{41, 20.0, 24.0 - kLetGoBefore});
    if (d.chance(0.5))
        c.keys.push_back(MapKey{42, 24.0 + afterOffset(d), 32.0 - kLetGoBefore});
    else
        c.keys.push_back(MapKey{42, 24.0, 28.0 - kLetGoBefore});
    c.midiStart = d.real(0.25, 3.5);
    const TempoMap map(c.rate, c.map);
    c.endBeat = endAfter(map, c, lastBar(c), 2.0);
    return c;
}

Case startCase(Draw& d, Case c, bool emptyBlocks)
{
    drawBlocks(d, c, emptyBlocks ? 0.05 : 0.03);
    if (!emptyBlocks && d.chance(0.4))
        c.block = d.pick<int32_t>({1024, 2048, 4096, 8192});
    c.emptyBlocks = emptyBlocks;
    const double x = d.pick<double>({8.0, 12.0, 16.0, 20.0, 24.0});
    const double t0 = drawTempo(d);
    MapBuilder m(t0);
    switch (d.integer(0, 4)) {
    case 0:
        break;
    case 1: // a step well before: the sample position no longer vouches for the tempo
        m.step(d.real(1.0, x - 2.0), otherTempo(d, t0));
        break;
    case 2: // a ramp from near the bar line
        m.ramp(x + d.pick<double>({0.0, 0.0, -0.25, 0.25}), x + d.real(4.0, 32.0), otherTempo(d, t0));
        break;
    case 3: // the start inside a ramp
        m.ramp(x - d.real(2.0, 12.0), x + d.real(4.0, 24.0), otherTempo(d, t0));
        break;
    default: // emptyBlocks: a change anywhere near
        changeNear(d, m, x);
        break;
    }
    c.map = m.points;
    keysAround(d, c, x, false);
    const TempoMap map(c.rate, c.map);
    const double first = firstKey(c);
    // Where the MIDI starts: on the first key, or before it by up to 0.75 s.
    const double r = d.real(0.0, 1.0);
    double midi = first;
    if (r < 0.5)
        midi = secondsBefore(map, c, first, d.real(0.0, kMeasuredAfterSeconds));
    else if (r < 0.75)
        midi = first - d.pick<double>({0.05, 0.1, 0.3, 0.4});
    if (emptyBlocks && d.chance(0.5))
        midi = std::max(first - d.real(1.0, 8.0), 0.25);
    const int32_t shift = c.host.atOutput ? latencyAt(c.rate) : 0;
    // Where the labels must reach for the last line to be heard long enough.
    const double labelEnd = map.timeAt(lastBar(c)) + (tinyBlocks(c) ? 0.3 : 2.0) * c.rate + latencyAt(c.rate);
    if (emptyBlocks || tinyBlocks(c) || d.chance(0.5)) {
        c.midiStart = midi;
        c.endBeat = map.beatAt(labelEnd);
        return c;
    }
    // A locate: the MIDI resumes at `midi`, from a label the host reached
    // before any key's MIDI, in the song before the keys or after them.
    c.locateTo = midi;
    const double locateLabel = std::round(map.timeAt(map.beatAt(std::llround(map.timeAt(midi)) - shift)));
    if (midi > 12.0 && d.chance(0.6)) {
        c.midiStart = midi - d.real(7.0, 10.0);
        c.locateAt = c.midiStart + d.real(1.0, 2.5);
        c.endBeat = map.beatAt(labelEnd);
    } else {
        // The run counts the samples played: those before the locate, and
        // those after it to where the labels must reach.
        c.midiStart = lastKeyEnd(c) + d.real(1.0, 6.0);
        c.locateAt = c.midiStart + d.real(1.0, 4.0);
        c.endBeat = map.beatAt(map.timeAt(c.locateAt) + longestBlock(c) + (labelEnd - locateLabel));
    }
    return c;
}

Case loopCase(Draw& d, Case c)
{
    const bool tiny = d.chance(0.05);
    drawBlocks(d, c, tiny ? 1.0 : 0.0);
    const double loopStart = d.pick<double>({8.0, 12.0, 16.0});
    const int bars = tiny ? 1 : d.integer(1, 3);
    double loopEnd = loopStart + kBarBeats * bars;
    if (d.chance(0.2))
        loopEnd -= d.pick<double>({0.5, 0.25});
    const double keyBar = loopStart - kBarBeats * d.integer(1, loopStart >= 12.0 ? 2 : 1);
    double t0 = tiny ? d.real(120.0, 200.0) : drawTempo(d);
    if (d.chance(0.3))
        t0 = 120.0;
    MapBuilder m(t0);
    switch (tiny ? 0 : d.integer(0, 4)) {
    case 0:
    case 1:
        break;
    case 2: // a ramp across the loop, as the loop or through it
        if (d.chance(0.5))
            m.ramp(loopStart, loopEnd, otherTempo(d, t0));
        else
            m.ramp(loopStart - d.real(0.5, 6.0), loopEnd + d.real(-2.0, 4.0), otherTempo(d, t0));
        break;
    case 3: // a step inside the loop
        m.step(d.real(loopStart + 0.1, loopEnd - 0.1), otherTempo(d, t0));
        break;
    default: // a ramp inside the loop
        m.ramp(d.real(loopStart, loopEnd - 1.0), loopEnd - d.real(0.0, 0.9), otherTempo(d, t0));
        break;
    }
    c.map = m.points;
    c.keys.push_back(MapKey{36, keyBar, 1000.0});
    c.loop = HostLoop{loopStart, loopEnd, d.chance(0.4), d.chance(0.7)};
    const TempoMap map(c.rate, c.map);
    const int32_t shift = c.host.atOutput ? latencyAt(c.rate) : 0;
    const double midi = std::max(keyBar - (tiny ? d.real(0.05, 0.5) : d.real(0.25, 4.0)), 0.25);
    int64_t label = std::llround(map.timeAt(midi)) - shift;
    const int64_t loopTo = std::llround(map.timeAt(loopEnd));
    if (c.block > 0) {
        // Where the MIDI first wraps in its block: one or two samples before
        // the block's edge, on it, just after it, or anywhere.
        const int32_t n = c.block;
        const int32_t pickOffset = d.integer(0, 5);
        int32_t w = d.integer(0, n - 1);
        if (pickOffset <= 1)
            w = n - 1 - pickOffset;
        else if (pickOffset == 2)
            w = 0;
        else if (pickOffset == 3)
            w = std::min(1, n - 1);
        w = std::clamp(w, 0, n - 1);
        const int64_t wrapLabel = loopTo - shift; // the label whose block's MIDI begins at the wrap
        const int64_t q = (wrapLabel - w - label + n - 1) / n;
        label = wrapLabel - w - q * n;
        c.wrapOffset = w;
    }
    // The MIDI starts before the key, and the label at no less than 0.
    while (label + shift > std::llround(map.timeAt(keyBar)))
        label -= c.block > 0 ? c.block : 1;
    while (label < 0)
        label += c.block > 0 ? c.block : 1;
    c.startLabel = label;
    c.midiStart = map.beatAt(static_cast<double>(label + shift));
    // Two to five passes, of no more than 16 s in all.
    const double loopSamples = map.timeAt(loopEnd) - map.timeAt(loopStart);
    const int most = std::clamp(static_cast<int>(16.0 * c.rate / loopSamples), 2, 5);
    const int passes = tiny ? 2 : d.integer(2, most);
    c.endBeat = map.beatAt(map.timeAt(loopEnd) + passes * loopSamples + 0.1 * c.rate + latencyAt(c.rate));
    return c;
}

Case drawCase(Group g, double rate, uint32_t seed)
{
    Draw d(seed);
    Case c;
    c.group = g;
    c.rate = rate;
    c.seed = seed;
    c.host = drawHost(d);
    switch (g) {
    case Group::tempoChanges:
        c = tempoChangeCase(d, c);
        break;
    case Group::loops:
        c = loopCase(d, c);
        break;
    case Group::startsAndLocates:
        c = startCase(d, c, false);
        break;
    case Group::emptyBlocks:
        c = startCase(d, c, true);
        break;
    case Group::stanzas:
        c = stanzaCase(d, c);
        break;
    }
    // The first label lies at or after the song's first sample.
    if (c.startLabel < 0) {
        const TempoMap map(rate, c.map);
        c.midiStart = std::max(c.midiStart, map.beatAt(latencyAt(rate) + 1.0));
    }
    return c;
}

// ---------------------------------------------------------------------------
// Judging.

/// The bar line a key read at `beat` starts its line on.
double barOf(double beat)
{
    return std::ceil((beat - kOnTheBar) / kBarBeats) * kBarBeats;
}

/// A line due on a bar line.
struct Due {
    int32_t line;
    double bar;
    double from = 0.0; ///< the beat of the key it is due from
};

std::string lineAt(int32_t line, double bar)
{
    return "line " + std::to_string(line) + " on beat " + beats(bar);
}

/// The lines the keys ask for: a key starts its line on its bar line; a
/// key of the stanza (lines 0 to 3) held over the next bar line runs into
/// the next line. `keyBeat` gives the beat each key counts at. Of two keys
/// on one bar line (keys handed over in one block of no samples), the
/// later one's line plays.
std::vector<Due> dueLines(const Case& c, const std::vector<double>& keyBeat)
{
    std::vector<Due> due;
    std::vector<double> from;
    for (size_t i = 0; i < c.keys.size(); ++i) {
        const MapKey& k = c.keys[i];
        const int32_t line = k.key - 36;
        const double bar = barOf(keyBeat[i]);
        auto add = [&](int32_t l, double b) {
            for (size_t j = 0; j < due.size(); ++j)
                if (std::fabs(due[j].bar - b) < 0.01) {
                    if (from[j] < k.on)
                        due[j] = Due{l, b, k.on}, from[j] = k.on;
                    return;
                }
            due.push_back({l, b, k.on});
            from.push_back(k.on);
        };
        add(line, bar);
        if (line <= 3)
            for (int32_t next = line + 1; next <= 3 && bar + kBarBeats * (next - line) < k.off; ++next)
                add(next, bar + kBarBeats * (next - line));
    }
    return due;
}

/// The map with every change from point `j` on taken away: the section
/// before it runs on (a ramp at its slope, to no less than 20 bpm).
std::vector<Point> withoutChangesFrom(const std::vector<Point>& points, size_t j)
{
    std::vector<Point> kept(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(j));
    Point& p = kept.back();
    if (p.ramped) {
        const double to = p.rampTo > 0.0 ? p.rampTo : points[j].bpm;
        const double slope = (to - p.bpm) / (points[j].beat - p.beat);
        double until = points[j].beat + 64.0;
        if (slope < 0.0)
            until = std::min(until, p.beat + (20.0 - p.bpm) / slope);
        p.rampTo = 0.0;
        if (until > points[j].beat)
            kept.push_back({until, p.bpm + slope * (until - p.beat), false});
        else
            p.ramped = false;
    }
    return kept;
}

/// The map as it is before beat `b`, and steady from there at `bpm`.
/// The map's points before beat `b`, a ramp running there cut off at the
/// tempo it reaches.
std::vector<Point> pointsBefore(const TempoMap& map, const std::vector<Point>& points, double b)
{
    std::vector<Point> kept;
    for (const auto& p : points)
        if (p.beat < b)
            kept.push_back(p);
    if (!kept.empty() && kept.back().ramped)
        kept.back().rampTo = map.tempoAt(b);
    return kept;
}

std::vector<Point> steadyFrom(const TempoMap& map, const std::vector<Point>& points, double b, double bpm)
{
    std::vector<Point> kept = pointsBefore(map, points, b);
    kept.push_back({b, bpm, false});
    return kept;
}

struct Reported {
    double beat;
    double bpm;
};

Reported reportOf(const TempoMap& map, double label, bool ardour)
{
    const double b = map.beatAt(label);
    if (ardour)
        return {std::round(b * 1920.0) / 1920.0, map.sectionTempoAt(b)};
    return {b, map.tempoAt(b)};
}

/// The run as the judge reads it.
struct Heard {
    const Case& c;
    const TempoMap& map;
    const MapRun& run;
    int32_t latency;
    /// Where each block is heard (on the samples played on from the start).
    int64_t heardStart(const HostBlock& b) const { return c.host.atOutput ? b.unrolled : b.unrolled - latency; }
    /// The last block with samples whose output holds unrolled sample `t`.
    int blockHearing(double t) const
    {
        int found = -1;
        for (size_t i = 0; i < run.blocks.size(); ++i) {
            const HostBlock& b = run.blocks[i];
            if (b.samples > 0 && heardStart(b) <= t && t < heardStart(b) + b.samples)
                found = static_cast<int>(i);
        }
        return found;
    }
    int64_t heardEnd() const
    {
        const HostBlock& b = run.blocks.back();
        return heardStart(b) + b.samples;
    }
};

/// The maps an exact host reports alike at every label up to block `last`
/// that differ from `h.map` only between the two labels around timeline
/// sample `t`: from the earlier one's tempo to the later one's by a step,
/// by a ramp into the later label, by a ramp out of the earlier one, or by a
/// dip beyond both and back at either end.
/// The samples at `rate` a ramp linear in the beat takes over `beats`, from
/// `from` to `to` bpm.
double rampSamples(double rate, double beats, double from, double to)
{
    if (beats <= 0.0)
        return 0.0;
    const double perBeat = 60.0 * rate; // samples per beat at 1 bpm
    const double k = (to - from) / beats;
    return std::fabs(k) < 1e-12 ? beats * perBeat / from : perBeat / k * std::log1p(k * beats / from);
}

std::vector<TempoMap> betweenLabels(const Heard& h, int last, double t)
{
    std::vector<TempoMap> maps;
    double lp = -std::numeric_limits<double>::infinity();
    double ln = std::numeric_limits<double>::infinity();
    for (int i = 0; i <= last; ++i) {
        const double label = static_cast<double>(h.run.blocks[static_cast<size_t>(i)].label);
        if (label <= t)
            lp = std::max(lp, label);
        else
            ln = std::min(ln, label);
    }
    if (!std::isfinite(lp) || !std::isfinite(ln))
        return maps;
    const TempoMap& map = h.map;
    const auto& points = h.c.map;
    const double bl = map.beatAt(lp);
    const double bn = map.beatAt(ln);
    const double tl = map.tempoAt(bl);
    const double tn = map.tempoAt(bn);
    // Only where the map itself changes between them: a ramp that runs on
    // through both is measured by the labels before.
    const bool changes =
        std::any_of(points.begin(), points.end(), [&](const Point& p) { return p.beat > bl && p.beat < bn; });
    if (!(bn > bl) || !changes)
        return maps;
    const double span = ln - lp;
    const double perBeat = 60.0 * h.c.rate; // samples per beat at 1 bpm
    // The map before `bl` and from `bn` on, with `mid` between.
    auto with = [&](std::vector<Point> mid) {
        std::vector<Point> kept = pointsBefore(map, points, bl);
        kept.insert(kept.end(), mid.begin(), mid.end());
        size_t i = 0;
        while (i + 1 < points.size() && points[i + 1].beat <= bn)
            ++i;
        const Point& p = points[i];
        Point from{bn, tn, false};
        if (p.ramped && i + 1 < points.size()) {
            from.ramped = true;
            from.rampTo = p.rampTo > 0.0 ? p.rampTo : points[i + 1].bpm;
        }
        kept.push_back(from);
        for (const auto& q : points)
            if (q.beat > bn)
                kept.push_back(q);
        return TempoMap(h.c.rate, kept);
    };
    // Where between `bl` and `bn` the change lies for the samples to add up,
    // found by halving: `samplesAt(x)` moves one way with `x`.
    auto solve = [&](const std::function<double(double)>& samplesAt) {
        double lo = bl;
        double hi = bn;
        const double gLo = samplesAt(lo) - span;
        const double gHi = samplesAt(hi) - span;
        if (!(std::isfinite(gLo) && std::isfinite(gHi)) || (gLo > 0.0) == (gHi > 0.0))
            return std::numeric_limits<double>::quiet_NaN();
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            ((samplesAt(mid) - span > 0.0) == (gLo > 0.0) ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    };
    // The beat may have fallen behind both reported tempos (or run ahead of
    // both) somewhere between them: a dip to the slowest tempo the map has
    // between them, or a rise to the fastest, as long as takes the samples,
    // at either end.
    double slowest = std::min(tl, tn);
    double fastest = std::max(tl, tn);
    for (int i = 0; i <= 64; ++i) {
        const double t = map.tempoAt(bl + (bn - bl) * i / 64.0);
        slowest = std::min(slowest, t);
        fastest = std::max(fastest, t);
    }
    for (const double td : {slowest, fastest}) {
        if (std::fabs(td - tl) < 1e-6 || std::fabs(td - tn) < 1e-6)
            continue;
        // At the end: tl until bn - d, then td. At the start: td from just
        // after bl (which reports tl) until bl + d, then tn.
        const double atEnd = (span / perBeat - (bn - bl) / tl) / (1.0 / td - 1.0 / tl);
        if (atEnd > 0.0 && atEnd < bn - bl)
            maps.push_back(with({{bl, tl, false}, {bn - atEnd, td, false}}));
        const double atStart = (span / perBeat - (bn - bl) / tn) / (1.0 / td - 1.0 / tn);
        if (atStart > 1e-6 && atStart < bn - bl)
            maps.push_back(with({{bl, tl, false}, {bl + 1e-6, td, false}, {bl + atStart, tn, false}}));
    }
    if (std::fabs(tl - tn) < 1e-6)
        return maps;
    const double step = solve([&](double x) { return (x - bl) * perBeat / tl + (bn - x) * perBeat / tn; });
    if (step > bl && step < bn)
        maps.push_back(with({{bl, tl, false}, {step, tn, false}}));
    const double into =
        solve([&](double x) { return (x - bl) * perBeat / tl + rampSamples(h.c.rate, bn - x, tl, tn); });
    if (into > bl && into < bn)
        maps.push_back(with({{bl, tl, false}, {into, tl, true, tn}}));
    const double outOf =
        solve([&](double y) { return rampSamples(h.c.rate, y - bl, tl, tn) + (bn - y) * perBeat / tn; });
    if (outOf > bl && outOf < bn)
        maps.push_back(with({{bl, tl, true, tn}, {outOf, tn, false}}));
    return maps;
}

/// The maps Ardour reports alike at every label up to block `last` after a
/// start at timeline sample `fresh` inside a ramp: a ramp from the start
/// tempo it reports there that set out anywhere in the beat before the
/// start, at whatever slope takes it through the next label's beat (the
/// map before it steady at the tempo that keeps the start's beat where it
/// is). Where three labels or more are seen, the set-out beats whose ramps
/// pass through the last of them too.
std::vector<TempoMap> rampsThroughAStart(const Heard& h, double fresh, int last)
{
    std::vector<TempoMap> maps;
    const double b0 = h.map.beatAt(fresh);
    const double sr = h.map.sectionTempoAt(b0);
    if (std::fabs(sr - h.map.tempoAt(b0)) < 1e-9)
        return maps;
    double next = -1.0;
    double newest = -1.0;
    for (int i = 0; i <= last; ++i) {
        const double label = static_cast<double>(h.run.blocks[static_cast<size_t>(i)].label);
        if (label <= fresh)
            continue;
        if (next < 0.0 || label < next)
            next = label;
        newest = std::max(newest, label);
    }
    if (next < 0.0)
        return maps;
    const double perBeat = 60.0 * h.c.rate;
    // The map that sets out from `ts` at `k` bpm per beat, or none where no
    // steady tempo before it brings the start's beat to its sample.
    auto build = [&](double ts, double k) -> std::optional<TempoMap> {
        const double at0 = sr + k * (b0 - ts);
        if (!(at0 > 1.0))
            return std::nullopt;
        const double before = fresh - rampSamples(h.c.rate, b0 - ts, sr, at0);
        if (!(before > 0.0) || !(ts > 0.0))
            return std::nullopt;
        double until = ts + 64.0;
        if (k < 0.0)
            until = std::min(until, ts + (20.0 - sr) / k);
        if (!(until > b0))
            return std::nullopt;
        return TempoMap(h.c.rate, {{0.0, ts * perBeat / before, false}, {ts, sr, true}, {until, sr + k * (until - ts), false}});
    };
    auto beatThere = [&](double ts, double k, double t) {
        const auto m = build(ts, k);
        return m ? m->beatAt(t) : -std::numeric_limits<double>::infinity();
    };
    // The slope through the next label's beat, from `ts`.
    const double bNext = h.map.beatAt(next);
    auto slopeFrom = [&](double ts) {
        double lo = -2000.0;
        double hi = 2000.0;
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            (beatThere(ts, mid, next) < bNext ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    };
    const double bNewest = h.map.beatAt(newest);
    auto offAtNewest = [&](double ts) { return beatThere(ts, slopeFrom(ts), newest) - bNewest; };
    constexpr int kSteps = 16;
    double lastTs = 0.0;
    double lastOff = 0.0;
    for (int i = 0; i < kSteps; ++i) {
        const double ts = b0 - 1.0 + (1.0 - 1e-6) * i / (kSteps - 1);
        if (ts <= 0.0)
            continue;
        if (auto m = build(ts, slopeFrom(ts)))
            maps.push_back(*m);
        const double off = newest > next ? offAtNewest(ts) : 0.0;
        if (i > 0 && std::isfinite(off) && std::isfinite(lastOff) && (off > 0.0) != (lastOff > 0.0)) {
            double lo = lastTs;
            double hi = ts;
            for (int j = 0; j < 50; ++j) {
                const double mid = 0.5 * (lo + hi);
                ((offAtNewest(mid) > 0.0) == (lastOff > 0.0) ? lo : hi) = mid;
            }
            if (auto m = build(0.5 * (lo + hi), slopeFrom(0.5 * (lo + hi))))
                maps.push_back(*m);
        }
        lastTs = ts;
        lastOff = off;
    }
    return maps;
}

/// The map held steady from the last label seen at or before `t`, where it
/// changes between that label and the one before it; none elsewhere.
std::optional<TempoMap> heldFromTheLastLabel(const Heard& h, int last, double t)
{
    double lp = -std::numeric_limits<double>::infinity();
    double ln = -std::numeric_limits<double>::infinity();
    for (int i = 0; i <= last; ++i) {
        const double label = static_cast<double>(h.run.blocks[static_cast<size_t>(i)].label);
        if (label > t)
            continue;
        if (label > ln) {
            lp = ln;
            ln = label;
        } else if (label > lp && label < ln) {
            lp = label;
        }
    }
    if (!std::isfinite(lp))
        return std::nullopt;
    const double bl = h.map.beatAt(lp);
    const double bn = h.map.beatAt(ln);
    const auto& points = h.c.map;
    if (!std::any_of(points.begin(), points.end(), [&](const Point& p) { return p.beat > bl && p.beat < bn; }))
        return std::nullopt;
    return TempoMap(h.c.rate, steadyFrom(h.map, points, bn, h.map.tempoAt(bn)));
}

/// What no clock can know. A clock knows of the host only what the host
/// has reported: the beat and the tempo at the label of each block given so
/// far (Ardour's beat rounded to 1/1920, its tempo a ramp's start tempo).
/// A line sounds from its bar line on, so the player must place that bar
/// line in the block in which it is heard, when the clock has seen the
/// labels up to that block's; or in an earlier block, where a map the host
/// reported alike up to that one's label puts the bar line in it. A host
/// that labels at its output labels that block where it is heard: a tempo
/// change between its label and the bar line (inside the block in which
/// the bar line is heard) is not yet reported. Nor, for a host that labels at its MIDI, is one past the label
/// of a block longer than the latency. Which bar line a key falls on is no
/// such thing: a key's line may wait a quarter of a bar past the bar line
/// before the player must say, and by then the host has reported the beats
/// around the key.
///
/// Precisely: a line's place is left out when a tempo map that the host
/// would have reported alike, at every label the clock had seen when the
/// bar line was heard, puts that bar line further from the map's sample for
/// it than the line must land. The maps tried: this map with its changes
/// from one of them on taken away (the section before running on); for an
/// exact host, where this map changes between the two labels seen around
/// the bar line, a step, a ramp into the later label or a ramp out of the
/// earlier one between them, from the one's tempo to the other's, or a dip
/// to the slowest tempo between them (a rise to the fastest) at either end,
/// and, where it changes between the last two labels seen before the bar
/// line, the tempo at the later one held from there; for
/// Ardour, a ramp from one of the map's ramp starts at any other slope
/// whose beats round alike, or setting out anywhere before the first label
/// after that start (back to the label before it, where the tempo before it
/// held at its start tempo): Ardour reports neither a ramp's slope nor its
/// start, and its rounded beats show little of either; and, since the last
/// start or locate, the map steady at the tempo Ardour reported there (a
/// ramp's start tempo, when it started inside one), and, started inside a
/// ramp, a ramp from that tempo that set out anywhere in the beat before,
/// at a slope that reaches the labels since alike. Only the line's place
/// is left out: it must still land on its own bar, and so must every other
/// line. What the host reported before a locate back, later in the song
/// than the bar line, rules out no map: one may part from this map before
/// the bar line and meet it again before those labels. A loop's later passes repeat
/// what the clock has seen before.
template <class Counts>
bool someMapAlike(const Heard& h, double bar, double heardAt, double fresh, Counts counts)
{
    const int last = h.blockHearing(heardAt);
    if (last < 0)
        return false;
    const auto& points = h.c.map;
    const double want = h.map.timeAt(bar);
    // The block where the clock last started afresh: what the host reported
    // before a locate back lies later in the song than the bar line, and a
    // map may part from this one before the bar line and meet it again
    // before those labels.
    int located = 0;
    for (int i = 1; i <= last && h.c.loop.start < 0.0; ++i) {
        const HostBlock& a = h.run.blocks[static_cast<size_t>(i - 1)];
        if (h.run.blocks[static_cast<size_t>(i)].label != a.label + a.samples)
            located = i;
    }
    // Whether the host reports `other` as it reports the map at every label
    // the clock has seen, from `from` on (the two are one map before it).
    // Where `other` puts the bar line in an earlier block, the player had to
    // begin the line there, having seen the labels up to that block's only.
    // The latest labels differ the most: they are read first.
    auto alike = [&](const TempoMap& other, double from) {
        int seen = last;
        const double otherHeard = other.timeAt(bar);
        if (otherHeard < heardAt) {
            const int k = h.blockHearing(otherHeard);
            if (k >= 0)
                seen = std::min(seen, k);
        }
        for (int i = seen; i >= 0; --i) {
            const double label = static_cast<double>(h.run.blocks[static_cast<size_t>(i)].label);
            if (label < from || (i < located && label > std::max(heardAt, otherHeard)))
                continue;
            const Reported a = reportOf(h.map, label, h.c.host.ardour);
            const Reported b = reportOf(other, label, h.c.host.ardour);
            if (std::fabs(a.beat - b.beat) > 1e-9 || std::fabs(a.bpm - b.bpm) > 1e-9)
                return false;
        }
        return true;
    };
    auto tooFar = [&](const TempoMap& other) { return counts(other); };
    for (size_t j = 1; j < points.size(); ++j) {
        const double change = h.map.timeAt(points[j].beat);
        if (change >= want)
            break;
        // The changes from this one on, not yet reported.
        const TempoMap without(h.c.rate, withoutChangesFrom(points, j));
        if (tooFar(without) && alike(without, change - 1.0))
            return true;
        // A ramp the host reports by its start tempo shows only in its
        // rounded beats: any slope from its start that rounds to the same
        // beats at every label seen is as good as its own.
        if (!h.c.host.ardour || !points[j].ramped || j + 1 >= points.size())
            continue;
        const Point& p = points[j];
        // The ramp setting out from `from` at `slope`, on from the map's
        // earlier changes (held at its start tempo from its own start on,
        // where it sets out later).
        auto ramp = [&](double slope, double from) {
            std::vector<Point> kept(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(j));
            if (from > p.beat)
                kept.push_back({p.beat, p.bpm, false});
            double until = from + 64.0;
            if (slope < 0.0)
                until = std::min(until, from + (20.0 - p.bpm) / slope);
            kept.push_back({from, p.bpm, true});
            kept.push_back({until, p.bpm + slope * (until - from), false});
            return TempoMap(h.c.rate, kept);
        };
        // Whether the furthest slope either way from `own` that the beats
        // still allow puts the bar line too far.
        auto reaches = [&](double own, double from) {
            for (double direction : {-1.0, 1.0}) {
                double good = own;
                double bad = own;
                double step = std::max(std::fabs(own), 1.0) * 0.01;
                bool bounded = false;
                for (int i = 0; i < 40 && !bounded; ++i) {
                    const double slope = own + direction * step;
                    if (std::fabs(slope) > 2000.0 || !alike(ramp(slope, from), change - 1.0)) {
                        bad = slope;
                        bounded = true;
                    } else {
                        good = slope;
                        step *= 2.0;
                    }
                }
                for (int i = 0; bounded && i < 30; ++i) {
                    const double mid = 0.5 * (good + bad);
                    (alike(ramp(mid, from), change - 1.0) ? good : bad) = mid;
                }
                if (tooFar(ramp(good, from)))
                    return true;
            }
            return false;
        };
        const double to = p.rampTo > 0.0 ? p.rampTo : points[j + 1].bpm;
        const double own = (to - p.bpm) / (points[j + 1].beat - p.beat);
        if (!alike(ramp(own, p.beat), change - 1.0))
            continue; // the ramp has ended where the clock saw it
        if (reaches(own, p.beat))
            return true;
        // Nor do its beats show where between two labels it set out, from
        // the tempo held before it: a later start at a steeper slope (or an
        // earlier one at a gentler) reaches the first label after it alike.
        double before = -std::numeric_limits<double>::infinity();
        double after = std::numeric_limits<double>::infinity();
        for (int i = 0; i <= last; ++i) {
            const double label = static_cast<double>(h.run.blocks[static_cast<size_t>(i)].label);
            const double b = h.map.beatAt(label);
            if (b <= p.beat)
                before = std::max(before, b);
            else
                after = std::min(after, b);
        }
        if (!std::isfinite(before) || !std::isfinite(after))
            continue;
        const bool heldBefore = j >= 1 && !points[j - 1].ramped && points[j - 1].bpm == p.bpm;
        const double earliest = heldBefore ? std::max(before, points[j - 1].beat) : p.beat;
        const double afterAt = h.map.timeAt(after);
        for (int k = 1; k < 8; ++k) {
            const double from = earliest + (after - earliest) * k / 8.0;
            // The slope that reaches the first label after it on its beat.
            double lo = -2000.0;
            double hi = 2000.0;
            for (int i = 0; i < 50; ++i) {
                const double mid = 0.5 * (lo + hi);
                (ramp(mid, from).beatAt(afterAt) < after ? lo : hi) = mid;
            }
            const double slope = 0.5 * (lo + hi);
            if (alike(ramp(slope, from), change - 1.0) && reaches(slope, from))
                return true;
        }
    }
    if (!h.c.host.ardour) {
        // Between two labels an exact host reports, the tempo may have
        // stepped, ramped into the later one's tempo, or ramped out of the
        // earlier one's and held: each takes the samples between them and
        // reports both alike, and no clock that has seen only those two can
        // tell them apart.
        for (const TempoMap& other : betweenLabels(h, last, want))
            if (tooFar(other) && alike(other, -std::numeric_limits<double>::infinity()))
                return true;
        // Nor does a label tell how the tempo moves on from it. Where the
        // map changed between the last two labels seen, before the bar
        // line, no two spans yet show a ramp's slope: the tempo at the last
        // label may as well hold from there.
        if (const auto held = heldFromTheLastLabel(h, last, want))
            if (tooFar(*held) && alike(*held, -std::numeric_limits<double>::infinity()))
                return true;
    }
    if (h.c.host.ardour) {
        // Since a start or locate, Ardour's tempo is a ramp's start tempo.
        const double b = h.map.beatAt(fresh);
        if (b < bar) {
            const TempoMap steady(h.c.rate, steadyFrom(h.map, points, b, h.map.sectionTempoAt(b)));
            if (tooFar(steady) && alike(steady, fresh))
                return true;
            // Started inside a ramp: neither its start nor its slope is
            // reported, only the tempo it set out at.
            for (const TempoMap& other : rampsThroughAStart(h, fresh, last))
                if (tooFar(other) && alike(other, fresh))
                    return true;
        }
    }
    return false;
}

bool unknowable(const Heard& h, double bar, double heardAt, double reach, double fresh)
{
    const double want = h.map.timeAt(bar);
    return someMapAlike(h, bar, heardAt, fresh,
                        [&](const TempoMap& other) { return std::fabs(other.timeAt(bar) - want) > reach; });
}

/// Whether, when the bar line a key starts its line on is heard, the host
/// has reported nothing that tells that the key lies on it: a map it would
/// have reported alike reads the key off that bar line. A player must then
/// either begin the line or wait to learn the key's bar line, and no clock
/// can do both; the line may begin late, though on its own bar.
bool keysBarUnknown(const Heard& h, double bar, double keyAt, double fresh)
{
    const double heardAt = h.map.timeAt(bar);
    return someMapAlike(h, bar, heardAt, fresh,
                        [&](const TempoMap& other) { return barOf(other.beatAt(keyAt)) != bar; });
}

/// Whether, when `bar` is heard, a map the host would have reported alike
/// reads the key at `keyAt` on it, and puts that bar line within `reach` of
/// `landedAt` (or this map does): a line begun there, before the host shows
/// the key lies after it, is begun where any player would.
bool keyReadOnBar(const Heard& h, double bar, double keyAt, double fresh, double landedAt, double reach)
{
    const double heardAt = h.map.timeAt(bar);
    const bool hereOnPlace = std::fabs(landedAt - heardAt) <= reach;
    return someMapAlike(h, bar, heardAt, fresh, [&](const TempoMap& other) {
        return std::fabs(barOf(other.beatAt(keyAt)) - bar) < 0.01
               && (hereOnPlace || std::fabs(landedAt - other.timeAt(bar)) <= reach);
    });
}

struct Verdict {
    std::vector<std::string> faults; ///< empty when the case passed
    std::vector<std::string> kinds;  ///< one word for each fault
    int unknowableLines = 0;
    std::vector<std::string> leftOut; ///< the lines whose place was not judged
    void fault(const std::string& kind, const std::string& what)
    {
        kinds.push_back(kind);
        faults.push_back(what);
    }
};

std::string signedSamples(double x)
{
    std::ostringstream s;
    s << std::showpos << std::llround(x);
    return s.str();
}

void judgePeak(const Case& c, const TempoMap& map, const MapRun& run, Verdict& v)
{
    if (run.heard.empty())
        return;
    const auto loudest = std::max_element(run.heard.begin(), run.heard.end());
    if (*loudest > kLevel * (1.0f + 1e-5f)) {
        // Where, on the song's timeline (a loop's passes run on from its end).
        const double at = static_cast<double>(loudest - run.heard.begin());
        std::ostringstream s;
        s << "peak " << *loudest << " louder than one take (" << kLevel << ") at sample " << at;
        if (c.loop.start < 0.0)
            s << " (beat " << std::round(map.beatAt(at) * 1000.0) / 1000.0 << ")";
        v.fault("stacks", s.str());
    }
}

/// The label where the clock last started afresh (the start, or a locate)
/// before `heardAt`.
double freshBefore(const Case& c, const MapRun& run, double heardAt)
{
    double fresh = static_cast<double>(run.blocks.front().label);
    for (size_t i = 1; i < run.blocks.size(); ++i) {
        const HostBlock& b = run.blocks[i];
        const HostBlock& a = run.blocks[i - 1];
        if (c.loop.start < 0.0 && b.label != a.label + a.samples && static_cast<double>(b.label) <= heardAt)
            fresh = static_cast<double>(b.label);
    }
    return fresh;
}

Verdict judgeLines(const Case& c, const TempoMap& map, const MapRun& run, int32_t latency)
{
    Verdict v;
    const Heard h{c, map, run, latency};
    const double scale = c.rate / kRate;
    // Each key counts where the host sent it: at its own sample, or, handed
    // over in a block of no samples, at the next block's first sample.
    std::vector<double> keyBeat;
    for (const auto& k : c.keys) {
        const int64_t at = std::llround(map.timeAt(k.on));
        int sent = 0;
        double counted = k.on;
        for (const auto& b : run.blocks)
            if (b.samples > 0 && b.midi <= at && at < b.midi + b.samples) {
                ++sent;
                if (c.emptyBlocks)
                    counted = map.beatAt(static_cast<double>(b.midi));
            }
        if (sent != 1)
            v.fault("badCase", "key " + std::to_string(k.key) + " at beat " + beats(k.on) + " sent "
                                   + std::to_string(sent) + " times");
        keyBeat.push_back(counted);
    }
    const double heardEnd = static_cast<double>(h.heardEnd()) - 0.05 * c.rate;
    std::vector<Due> due;
    for (const Due& d : dueLines(c, keyBeat))
        if (map.timeAt(d.bar) < heardEnd)
            due.push_back(d);

    // How far from the map a line on `bar` may land.
    auto reachOf = [&](double bar) {
        const double at = map.timeAt(bar);
        const bool early = at - latency - freshBefore(c, run, at) < kMeasuredAfterSeconds * c.rate;
        return (early ? kEarlyReach48k : kOnTheSample48k) * scale;
    };
    for (const Due& d : due) {
        const double want = map.timeAt(d.bar);
        const double fresh = freshBefore(c, run, want);
        const double reach = reachOf(d.bar);
        // Where the line's key was sent, if it was keyed on this bar line
        // (not run on from the stanza's line before).
        std::optional<double> keyAt;
        for (size_t i = 0; i < c.keys.size() && !keyAt; ++i)
            if (c.keys[i].key - 36 == d.line && std::fabs(barOf(keyBeat[i]) - d.bar) < 0.01)
                keyAt = map.timeAt(keyBeat[i]);
        const Landing* l = landingOf(run, d.line, d.bar);
        if (l == nullptr) {
            // On another bar, or silent.
            const Landing* other = nullptr;
            for (const auto& x : run.landings)
                if (x.line == d.line)
                    other = &x;
            if (other != nullptr
                && std::none_of(due.begin(), due.end(), [&](const Due& e) {
                       return e.line == other->line && std::fabs(e.bar - other->bar) < 0.01;
                   })) {
                // When the bar line before its own was heard, and its line
                // would have had to begin there, the host may have reported
                // nothing yet that tells the key lies after it: a map it
                // would have reported alike puts the key on that bar line.
                // A line begun there stays there, on its place.
                // A line begun there stays there, where that map put the bar
                // line.
                const double otherFresh = freshBefore(c, run, map.timeAt(other->bar));
                if (other->bar < d.bar && keyAt
                    && keyReadOnBar(h, other->bar, *keyAt, otherFresh, other->at, reachOf(other->bar))) {
                    ++v.unknowableLines;
                    v.leftOut.push_back(lineAt(d.line, d.bar) + " lands on beat " + beats(other->bar));
                    continue;
                }
                v.fault("wrongBar", lineAt(d.line, d.bar) + " lands on beat " + beats(other->bar) + " instead");
                continue;
            }
            // Its bar line taken by the line of a key sent after the one it
            // is due from, where a map the host would have reported alike
            // read that key on it when it was heard: that line begun there,
            // this one gives way to it, as a later key's line does.
            const Landing* taker = nullptr;
            for (const auto& x : run.landings)
                if (x.line != d.line && std::fabs(x.bar - d.bar) < 0.01)
                    taker = &x;
            bool gaveWay = false;
            for (size_t i = 0; taker != nullptr && i < c.keys.size() && !gaveWay; ++i)
                gaveWay = c.keys[i].key - 36 == taker->line && c.keys[i].on > d.from
                          && std::fabs(barOf(keyBeat[i]) - d.bar) >= 0.01
                          && keyReadOnBar(h, d.bar, map.timeAt(keyBeat[i]), fresh, taker->at, reach);
            if (gaveWay) {
                ++v.unknowableLines;
                v.leftOut.push_back(lineAt(d.line, d.bar) + " gives way to line " + std::to_string(taker->line));
                continue;
            }
            v.fault("silent", lineAt(d.line, d.bar) + " never sounds");
            continue;
        }
        const double off = l->at - want;
        // A line whose place no clock could know when it was heard may
        // stay where it landed, but move no further from the map.
        double stays = reach;
        const bool placeUnknown = unknowable(h, d.bar, want, reach, fresh);
        bool landedOff = false;
        if (placeUnknown) {
            ++v.unknowableLines;
            v.leftOut.push_back(lineAt(d.line, d.bar) + " lands " + signedSamples(off) + " samples off");
            stays = std::max(reach, std::fabs(off));
        } else if (std::fabs(off) > reach) {
            v.fault(off > 0.0 ? "late" : "early",
                    lineAt(d.line, d.bar) + " lands " + signedSamples(off) + " samples off (reach "
                        + signedSamples(reach) + ")");
            landedOff = true;
        }
        // Its key came on or before its bar line (or it ran on from the
        // stanza's line before): the line begins whole, its first sample
        // heard, not faded in from inside its take; unless no clock could
        // know where that take begins.
        // (A key the host had not yet shown to lie on its bar line when that
        // bar line was heard may begin its line late.)
        auto keyUnknown = [&] { return keyAt && keysBarUnknown(h, d.bar, *keyAt, fresh); };
        for (const auto& s : run.starts)
            if (!placeUnknown && s.line == d.line && std::fabs(s.bar - d.bar) < 0.01) {
                if (s.intoTake > 0 && !keyUnknown())
                    v.fault("cutIn", lineAt(d.line, d.bar) + " begins " + std::to_string(s.intoTake)
                                         + " samples into its take");
                break;
            }
        // (Where it lands off already, it is heard off while it plays.)
        if (landedOff)
            continue;
        for (const auto& p : run.worstPlaces)
            if (p.line == d.line && std::fabs(p.bar - d.bar) < 0.01 && std::fabs(p.at - want) > stays)
                v.fault("movedOff", lineAt(d.line, d.bar) + " is heard " + signedSamples(p.at - want)
                                        + " samples off while it plays");
    }
    for (const auto& l : run.landings) {
        const bool isDue = std::any_of(due.begin(), due.end(), [&](const Due& d) {
            return d.line == l.line && std::fabs(d.bar - l.bar) < 0.01;
        });
        const bool ownLineElsewhere = std::any_of(due.begin(), due.end(), [&](const Due& d) {
            return d.line == l.line && landingOf(run, d.line, d.bar) == nullptr;
        });
        if (!isDue && !ownLineElsewhere && map.timeAt(l.bar) < heardEnd)
            v.fault("notDue", lineAt(l.line, l.bar) + " sounds where none is due");
    }
    judgePeak(c, map, run, v);
    return v;
}

Verdict judgeLoop(const Case& c, const TempoMap& map, const MapRun& run, int32_t latency)
{
    Verdict v;
    const Heard h{c, map, run, latency};
    const double scale = c.rate / kRate;
    const MapKey& key = c.keys.front();
    const double loopFrom = std::llround(map.timeAt(c.loop.start));
    const double loopTo = std::llround(map.timeAt(c.loop.end));
    const double loopLength = loopTo - loopFrom;
    // The passes heard whole.
    const int passes = static_cast<int>(std::floor((static_cast<double>(h.heardEnd()) - loopTo) / loopLength));
    const double fresh = static_cast<double>(run.blocks.front().label);

    std::vector<Due> stanza;
    for (int32_t line = 0; line <= 3; ++line)
        stanza.push_back({line, key.on + kBarBeats * line});
    for (int pass = 0; pass <= passes; ++pass) {
        std::vector<Due> due;
        for (const Due& d : stanza) {
            const bool inPass = pass == 0 ? d.bar < c.loop.end - 1e-9
                                          : c.loop.resendHeldKeys && d.bar >= c.loop.start - 1e-9
                                                && d.bar < c.loop.end - 1e-9;
            if (inPass)
                due.push_back(d);
        }
        std::vector<Landing> starts;
        for (const auto& s : run.starts)
            if (s.startedIn == pass)
                starts.push_back(s);
        const std::string where = "pass " + std::to_string(pass) + ": ";
        for (const Due& d : due) {
            const double want = map.timeAt(d.bar);
            const bool early = pass == 0 && want - latency - fresh < kMeasuredAfterSeconds * c.rate;
            const double reach = (early ? kEarlyReach48k : kOnTheSample48k) * scale;
            int count = 0;
            const Landing* first = nullptr;
            const Landing* again = nullptr;
            for (const auto& s : starts)
                if (s.line == d.line && std::fabs(s.bar - d.bar) < 0.01) {
                    ++count;
                    (first == nullptr ? first : again) = &s;
                }
            if (count == 0) {
                std::string others;
                for (const auto& s : starts)
                    if (std::fabs(s.bar - d.bar) < 0.01)
                        others += " " + std::to_string(s.line);
                v.fault(others.empty() ? "silent" : "wrongLine",
                        where + lineAt(d.line, d.bar)
                            + (others.empty() ? " never sounds" : " is not heard, but line" + others));
                continue;
            }
            if (again != nullptr)
                v.fault("startsOver", where + lineAt(d.line, d.bar)
                                          + " starts again, placed as if its bar line were beat "
                                          + beats(std::round(map.beatAt(again->at) * 1000.0) / 1000.0));
            // On the samples played on from the start: the loop's pass
            // `pass` begins where the song wrapped for the pass-th time.
            auto unrolled = [&](double at, int inPass) {
                return inPass == 0 ? at : loopTo + (inPass - 1) * loopLength + (at - loopFrom);
            };
            const double heardAt = unrolled(want, pass);
            if (pass == 0 && unknowable(h, d.bar, heardAt, reach, fresh)) {
                ++v.unknowableLines;
                v.leftOut.push_back(lineAt(d.line, d.bar) + " lands "
                                    + signedSamples(unrolled(first->at, first->pass) - heardAt) + " samples off");
                continue;
            }
            const double off = unrolled(first->at, first->pass) - heardAt;
            if (std::fabs(off) > reach)
                v.fault(off > 0.0 ? "late" : "early",
                        where + lineAt(d.line, d.bar) + " lands " + signedSamples(off) + " samples off");
        }
        for (const auto& s : starts) {
            const bool isDue = std::any_of(due.begin(), due.end(), [&](const Due& d) {
                return d.line == s.line && std::fabs(d.bar - s.bar) < 0.01;
            });
            const bool sameBar = std::any_of(due.begin(), due.end(),
                                             [&](const Due& d) { return std::fabs(d.bar - s.bar) < 0.01; });
            if (!isDue && !sameBar)
                v.fault("notDue", where + lineAt(s.line, s.bar) + " sounds where none is due");
        }
    }
    const int releases = c.loop.resendHeldKeys ? 0 : 1;
    if (run.releases != releases)
        v.fault("releases", "the held key is forgotten " + std::to_string(run.releases) + " times, not "
                                + std::to_string(releases));
    judgePeak(c, map, run, v);
    return v;
}

struct Outcome {
    Verdict verdict;
    MapRun run;
};

Outcome play(const Case& c)
{
    const TempoMap map(c.rate, c.map);
    const auto score = barLines(c.rate);
    const int32_t latency = latencyAt(c.rate);
    const int32_t shift = c.host.atOutput ? latency : 0;
    MapHostOptions o;
    o.ardour = c.host.ardour;
    o.labelsAtOutput = c.host.atOutput;
    o.frozenSampleTime = c.host.frozen;
    o.block = c.block;
    o.seed = c.seed;
    o.shortestRandom = c.shortest;
    o.longestRandom = c.longest;
    o.rate = c.rate;
    o.loop = c.loop;
    o.keysInEmptyBlocks = c.emptyBlocks;
    o.startSample = c.startLabel >= 0 ? c.startLabel : std::llround(map.timeAt(c.midiStart)) - shift;
    if (c.locateAt >= 0.0) {
        o.locateAtBeat = c.locateAt;
        o.locateToBeat = map.beatAt(static_cast<double>(std::llround(map.timeAt(c.locateTo)) - shift));
    }
    Outcome out;
    out.run = playTempoMap(map, *score, c.keys, c.endBeat, o, latency);
    out.verdict = c.loop.start >= 0.0 ? judgeLoop(c, map, out.run, latency) : judgeLines(c, map, out.run, latency);
    return out;
}

// ---------------------------------------------------------------------------

struct SweepParam {
    Group group;
    double rate;
};

std::string sweepName(const SweepParam& p)
{
    return std::string(groupName(p.group)) + "_at" + std::to_string(static_cast<int>(p.rate / 100.0 + 0.5) / 10)
           + (static_cast<int>(p.rate) % 1000 != 0 ? "_1" : "") + "kHz";
}

/// The faults this build still has, per group and rate, at the default count
/// of cases, each below what the last release failed. They are open: a
/// change may lower these counts and must not raise them. A sanitizer's
/// smaller count plays the first of the same cases; a count or a seed set
/// by hand reports every fault it finds as a failure.
const std::map<std::string, int>& openFaults()
{
    static const std::map<std::string, int> counts{
        {"keysAfterStartsAndLocates_at192kHz", 0},
        {"keysAfterStartsAndLocates_at44_1kHz", 0},
        {"keysAfterStartsAndLocates_at48kHz", 0},
        {"keysAfterStartsAndLocates_at96kHz", 0},
        {"keysInBlocksOfNoSamples_at192kHz", 0},
        {"keysInBlocksOfNoSamples_at44_1kHz", 0},
        {"keysInBlocksOfNoSamples_at48kHz", 0},
        {"keysInBlocksOfNoSamples_at96kHz", 1},
        {"loops_at192kHz", 0},
        {"loops_at44_1kHz", 0},
        {"loops_at48kHz", 0},
        {"loops_at96kHz", 0},
        {"stanzasThroughTempoMaps_at192kHz", 0},
        {"stanzasThroughTempoMaps_at44_1kHz", 0},
        {"stanzasThroughTempoMaps_at48kHz", 2},
        {"stanzasThroughTempoMaps_at96kHz", 0},
        {"tempoChangesNearKeyedBars_at192kHz", 1},
        {"tempoChangesNearKeyedBars_at44_1kHz", 0},
        {"tempoChangesNearKeyedBars_at48kHz", 0},
        {"tempoChangesNearKeyedBars_at96kHz", 0},
    };
    return counts;
}

void PrintTo(const SweepParam& p, std::ostream* os)
{
    *os << sweepName(p);
}

int casesWanted(double rate)
{
    const char* env = std::getenv("QO_HOST_SWEEP_CASES");
    if (env != nullptr && std::atoi(env) > 0)
        return std::atoi(env);
    return rate < 50000.0 ? kDefaultCases : rate < 100000.0 ? kDefaultCases * 3 / 4 : kDefaultCases / 2;
}

/// The seed of case `i` of a group at a rate: every group and rate draws
/// its own cases.
uint32_t seedOf(Group g, double rate, int i)
{
    const int rateIndex = rate < 45000.0 ? 0 : rate < 50000.0 ? 1 : rate < 100000.0 ? 2 : 3;
    return static_cast<uint32_t>(1 + static_cast<int>(g) * 10'000'000 + rateIndex * 1'000'000 + i);
}

class HostSweep : public ::testing::TestWithParam<SweepParam> {};

TEST_P(HostSweep, EveryLineLandsWhereTheTempoMapPutsIt)
{
    const SweepParam& p = GetParam();
    const char* only = std::getenv("QO_HOST_SWEEP_SEED");
    std::vector<uint32_t> seeds;
    if (only != nullptr) {
        const auto seed = static_cast<uint32_t>(std::strtoul(only, nullptr, 10));
        const uint32_t first = seedOf(p.group, p.rate, 0);
        if (seed < first || seed >= first + 1'000'000)
            GTEST_SKIP() << "seed " << seed << " is drawn by another group or rate";
        seeds.push_back(seed);
    } else {
        const int count = casesWanted(p.rate);
        for (int i = 0; i < count; ++i)
            seeds.push_back(seedOf(p.group, p.rate, i));
    }

    int failed = 0;
    int withUnknowable = 0;
    int unknowableLines = 0;
    std::map<std::string, int> kinds;
    std::vector<std::string> shown;
    const size_t kShown = std::getenv("QO_HOST_SWEEP_SHOW") != nullptr ? 100000 : 12;
    for (uint32_t seed : seeds) {
        const Case c = drawCase(p.group, p.rate, seed);
        const Outcome out = play(c);
        const Verdict& v = out.verdict;
        unknowableLines += v.unknowableLines;
        withUnknowable += v.unknowableLines > 0 ? 1 : 0;
        if (only != nullptr) {
            std::printf("%s\n landings:%s\n", describe(c).c_str(), describe(out.run).c_str());
            for (const auto& s : out.run.starts)
                std::printf("  start: line %d on beat %g at %.1f, pass %d, started in pass %d\n", s.line, s.bar, s.at,
                            s.pass, s.startedIn);
            for (const auto& f : v.faults)
                std::printf("  %s\n", f.c_str());
            for (const auto& l : v.leftOut)
                std::printf("  not judged to the sample, no clock can know its place: %s\n", l.c_str());
        }
        if (std::getenv("QO_HOST_SWEEP_SHOW") != nullptr && !v.leftOut.empty())
            std::printf("left out: %s\n    -> %s\n", describe(c).c_str(), v.leftOut.front().c_str());
        if (v.faults.empty())
            continue;
        ++failed;
        std::vector<std::string> seen;
        for (const auto& k : v.kinds)
            if (std::find(seen.begin(), seen.end(), k) == seen.end()) {
                seen.push_back(k);
                ++kinds[k];
            }
        if (shown.size() < kShown) {
            std::string faults;
            for (size_t i = 0; i < v.faults.size() && i < 3; ++i)
                faults += (i > 0 ? "; " : "") + v.faults[i];
            shown.push_back(describe(c) + "\n    -> " + faults);
        }
    }
    std::ostringstream summary;
    summary << failed << " of " << seeds.size() << " " << sweepName(p) << " cases failed";
    if (!kinds.empty()) {
        summary << " (";
        bool first = true;
        for (const auto& [kind, count] : kinds) {
            summary << (first ? "" : ", ") << kind << " " << count;
            first = false;
        }
        summary << ")";
    }
    summary << "; " << withUnknowable << " cases had " << unknowableLines
            << " lines whose place no clock can know when they are heard, not judged to the sample";
    std::printf("%s\n", summary.str().c_str());
    std::ostringstream details;
    for (const auto& s : shown)
        details << "\n  " << s;
    const bool byHand = std::getenv("QO_HOST_SWEEP_CASES") != nullptr || only != nullptr;
    const auto open = openFaults().find(sweepName(p));
    const int allowed = !byHand && open != openFaults().end() ? open->second : 0;
    EXPECT_LE(failed, allowed) << summary.str() << details.str();
}

std::vector<SweepParam> sweepParams()
{
    std::vector<SweepParam> params;
    for (Group g : {Group::tempoChanges, Group::loops, Group::startsAndLocates, Group::emptyBlocks, Group::stanzas})
        for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
            params.push_back({g, rate});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Sweep, HostSweep, ::testing::ValuesIn(sweepParams()),
                         [](const auto& info) { return sweepName(info.param); });

/// Cases of the sweep that once failed, each for a fault of its own, kept
/// so that they pass whatever the counts of open faults allow.
struct PinnedCase {
    const char* name;
    Group group;
    double rate;
    uint32_t seed;
};

void PrintTo(const PinnedCase& p, std::ostream* os)
{
    *os << p.name;
}

class HostSweepPinned : public ::testing::TestWithParam<PinnedCase> {};

TEST_P(HostSweepPinned, EveryLineLandsWhereTheTempoMapPutsIt)
{
    const PinnedCase& p = GetParam();
    const Case c = drawCase(p.group, p.rate, p.seed);
    const Outcome out = play(c);
    std::string faults;
    for (const auto& f : out.verdict.faults)
        faults += "\n  " + f;
    EXPECT_TRUE(out.verdict.faults.empty()) << describe(c) << faults;
}

// The judge leaves out a bar line only where no clock can place it. An
// exact host in blocks of 8,192: a ramp that starts between the two labels
// around the bar line could as well be a step there, and the two put the
// bar line 50 samples apart; a ramp already running through the label
// before is measured, and its bar line is judged to the sample.
TEST(HostSweepJudge, LeavesOutABarLineOnlyWhereTheTempoChangesBetweenTheLabelsAroundIt)
{
    const Case c = drawCase(Group::tempoChanges, 44100.0, 744);
    ASSERT_FALSE(c.host.ardour);
    const Outcome between = play(c);
    ASSERT_EQ(between.verdict.leftOut.size(), 1u) << describe(c);
    EXPECT_EQ(between.verdict.leftOut.front().rfind("line 0 on beat 16 lands", 0), 0u)
        << between.verdict.leftOut.front();
    EXPECT_TRUE(between.verdict.faults.empty());

    Case through = c;
    ASSERT_EQ(through.map.size(), 3u);
    through.map[1].beat = 15.5; // before the label at 15.63
    const Outcome measured = play(through);
    EXPECT_TRUE(measured.verdict.leftOut.empty()) << describe(through) << measured.verdict.leftOut.front();
    EXPECT_TRUE(measured.verdict.faults.empty()) << describe(through);
}

// A key on its bar line inside a ramp that Ardour reports by its start
// tempo: when the bar line is heard, the rounded beats the host has
// reported leave the key as well after it, and the line that waits to
// learn its bar line may begin late, though on its bar. Without the ramp
// the key is known to lie on its bar line, and its line begins whole.
TEST(HostSweepJudge, LetsALineBeginLateOnlyWhereTheKeysBarLineIsUnknownWhenItIsHeard)
{
    const Case c = drawCase(Group::startsAndLocates, 48000.0, 21004279);
    ASSERT_TRUE(c.host.ardour);
    const Outcome ramp = play(c);
    ASSERT_FALSE(ramp.run.starts.empty());
    EXPECT_GT(ramp.run.starts.front().intoTake, 0);
    EXPECT_TRUE(ramp.verdict.faults.empty()) << describe(c);

    Case steady = c;
    steady.map = {{0.0, c.map.front().bpm, false}};
    const Outcome known = play(steady);
    ASSERT_FALSE(known.run.starts.empty());
    EXPECT_EQ(known.run.starts.front().intoTake, 0);
    EXPECT_TRUE(known.verdict.faults.empty()) << describe(steady);
}

/// Plays `c`, whose one line the judge leaves out as `leftOut` says, and
/// nothing else found.
Outcome playLeavingOut(const Case& c, const std::string& leftOut)
{
    Outcome o = play(c);
    EXPECT_EQ(o.verdict.leftOut, std::vector<std::string>{leftOut}) << describe(c);
    EXPECT_TRUE(o.verdict.faults.empty()) << describe(c);
    return o;
}

/// `c` with the change at map point `point` moved to `beat`, where the host
/// reports it in time: played, it passes.
std::pair<Case, Outcome> playWithChangeAt(const Case& c, size_t point, double beat)
{
    Case moved = c;
    moved.map.at(point).beat = beat;
    Outcome o = play(moved);
    EXPECT_TRUE(o.verdict.faults.empty()) << describe(moved);
    return {moved, o};
}

/// How many faults of `kind` the judge finds in `run` with line `line`
/// moved to land `off` samples from bar `bar`.
long faultsWithLineMoved(const Case& c, MapRun run, int32_t line, double bar, double off, const std::string& kind)
{
    const TempoMap map(c.rate, c.map);
    for (auto& l : run.landings)
        if (l.line == line && std::fabs(l.bar - bar) < 0.01)
            l.at = map.timeAt(bar) + off;
    const Verdict v = judgeLines(c, map, run, latencyAt(c.rate));
    return std::count(v.kinds.begin(), v.kinds.end(), kind);
}

// A start at beat 19.9 inside a ramp from 66 bpm that steps back to 66
// at 19.906, in blocks of 4,096 that Ardour labels at its output,
// reporting 66 throughout. When bar 20 is heard the clock has seen three
// labels, and a ramp from 66 that set out before the start at 190 bpm per
// beat, running on, reaches all three alike: it puts bar 20 1,800 samples
// earlier, and the key on bar 20 after it. The line on bar 20 may begin
// late, and its place is left out. Where the host reports the tempo it
// plays at from the start, that line begun late is a fault.
TEST(HostSweepJudge, LetsALineBeginLateAfterAStartInsideARampOnlyWhereARampFromBeforeTheStartReachesTheLabelsAlike)
{
    const Case c = drawCase(Group::startsAndLocates, 48000.0, 21000357);
    ASSERT_TRUE(c.host.ardour);
    const Outcome ramp = playLeavingOut(c, "line 4 on beat 20 lands +0 samples off");
    const auto begun = std::find_if(ramp.run.starts.begin(), ramp.run.starts.end(),
                                    [](const auto& s) { return s.line == 4 && s.bar == 20.0; });
    ASSERT_NE(begun, ramp.run.starts.end());
    EXPECT_GT(begun->intoTake, 0);

    Case steady = c;
    steady.map = {{0.0, c.map.front().bpm, false}};
    const Outcome known = play(steady);
    EXPECT_TRUE(known.verdict.faults.empty()) << describe(steady);
    MapRun late = known.run;
    for (auto& s : late.starts)
        if (s.line == 4 && s.bar == 20.0)
            s.intoTake = begun->intoTake;
    const TempoMap map(steady.rate, steady.map);
    const Verdict v = judgeLines(steady, map, late, latencyAt(steady.rate));
    EXPECT_EQ(std::count(v.kinds.begin(), v.kinds.end(), "cutIn"), 1) << describe(steady);
}

// A key a 32nd after bar 12, sent just after a step up from 78 to 150
// bpm that Ardour reports only at its next label, a block of 8,192 later:
// along what the host had reported when bar 12 was heard, the key lay on
// it, and its line had to begin there. It may land on bar 12 instead of
// 16, on its place. With the step five beats earlier, reported in time, it
// lands on bar 16.
TEST(HostSweepJudge, LetsAKeyLandOnTheBarBeforeItsOwnOnlyWhereNothingReportedWhenThatBarIsHeardShowsItAfter)
{
    const Case c = drawCase(Group::tempoChanges, 48000.0, 1004277);
    ASSERT_TRUE(c.host.ardour);
    ASSERT_EQ(c.keys.size(), 1u);
    const Outcome late = playLeavingOut(c, "line 5 on beat 16 lands on beat 12");
    ASSERT_EQ(late.run.landings.size(), 1u);
    EXPECT_DOUBLE_EQ(late.run.landings.front().bar, 12.0);

    const auto [reported, known] = playWithChangeAt(c, 1, 6.9);
    ASSERT_EQ(known.run.landings.size(), 1u);
    EXPECT_DOUBLE_EQ(known.run.landings.front().bar, 16.0);
    // There, a line on bar 12 is on the wrong bar.
    const TempoMap map(reported.rate, reported.map);
    MapRun onTwelve = known.run;
    onTwelve.landings.front().bar = 12.0;
    onTwelve.landings.front().at = map.timeAt(12.0);
    const Verdict wrong = judgeLines(reported, map, onTwelve, latencyAt(reported.rate));
    EXPECT_EQ(std::count(wrong.kinds.begin(), wrong.kinds.end(), "wrongBar"), 1) << describe(reported);
}

// A stanza held from bar 12, and key 41 sent 0.09 beat after bar 16, just
// after a step up from 69.9 to 214.7 bpm that Ardour reports only at its
// next label, once bar 16 is heard. Along what the host had reported then,
// the key lay before bar 16 and took it from the stanza: line 5 begins
// where 69.9 bpm put bar 16, and line 1 gives way to it. With the step half
// a beat earlier, reported in time, line 1 plays on bar 16 and line 5 on
// bar 20; there, line 5 on bar 16 in place of line 1 is on the wrong bar,
// and line 1 is silent.
TEST(HostSweepJudge, LetsALaterKeyTakeAStanzasBarOnlyWhereNothingReportedWhenItIsHeardShowsTheKeyAfterIt)
{
    const Case c = drawCase(Group::tempoChanges, 48000.0, 1000035);
    ASSERT_TRUE(c.host.ardour);
    const Outcome late = play(c);
    EXPECT_EQ(late.verdict.leftOut, (std::vector<std::string>{"line 1 on beat 16 gives way to line 5",
                                                              "line 5 on beat 20 lands on beat 16"}))
        << describe(c);
    EXPECT_TRUE(late.verdict.faults.empty()) << describe(c);

    const auto [reported, known] = playWithChangeAt(c, 1, 15.4);
    const TempoMap map(reported.rate, reported.map);
    MapRun taken = known.run;
    ASSERT_NE(std::find_if(taken.landings.begin(), taken.landings.end(),
                           [](const Landing& l) { return l.line == 1 && l.bar == 16.0; }),
              taken.landings.end());
    std::erase_if(taken.landings, [](const Landing& l) { return l.line == 1; });
    for (auto& l : taken.landings)
        if (l.line == 5) {
            EXPECT_DOUBLE_EQ(l.bar, 20.0);
            l.bar = 16.0;
            l.at = map.timeAt(16.0);
        }
    const Verdict wrong = judgeLines(reported, map, taken, latencyAt(reported.rate));
    EXPECT_EQ(std::count(wrong.kinds.begin(), wrong.kinds.end(), "wrongBar"), 1) << describe(reported);
    EXPECT_EQ(std::count(wrong.kinds.begin(), wrong.kinds.end(), "silent"), 1) << describe(reported);
}

// An exact host loops bars 8 to 16 in blocks of 8,192, not split at the
// loop's end, over a step down from 188 to 81 bpm at 15.63, resending the
// held key at each wrap. The line on bar 12 is released at one wrap and
// fades out on a tail, which keeps the place it stopped at; the next pass
// plays the same take through that place. That is one start in each pass,
// not a restart.
TEST(HostSweepJudge, CountsEachLineOnceInAPassThatPlaysThroughWhereAnEarlierPassesTailFadedOut)
{
    const Case c = drawCase(Group::loops, 48000.0, 11005803);
    ASSERT_FALSE(c.host.ardour);
    const Outcome o = play(c);
    std::map<std::tuple<int32_t, double, int>, int> starts;
    for (const auto& s : o.run.starts)
        ++starts[{s.line, s.bar, s.startedIn}];
    ASSERT_GE(starts.size(), 6u) << describe(c);
    for (const auto& [which, count] : starts)
        EXPECT_EQ(count, 1) << "line " << std::get<0>(which) << " on beat " << std::get<1>(which) << " in pass "
                            << std::get<2>(which) << "; " << describe(c);
    EXPECT_TRUE(o.verdict.faults.empty()) << describe(c);
}

// Lines whose place the judge leaves out, and the same case with the
// change moved where the host reports it in time: there, a line that far
// off is a fault.
struct LeftOutCase {
    std::string name;
    Group group;
    double rate;
    uint32_t seed;
    std::string leftOut;
    size_t point;   ///< the map point moved
    double movedTo; ///< to this beat
    int32_t line;
    double bar;
    double off;
    std::string kind;
};

void PrintTo(const LeftOutCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostSweepLeftOut : public ::testing::TestWithParam<LeftOutCase> {};

TEST_P(HostSweepLeftOut, OnlyWhereNoClockCouldKnowItsPlace)
{
    const LeftOutCase& t = GetParam();
    const Case c = drawCase(t.group, t.rate, t.seed);
    ASSERT_LT(t.point, c.map.size());
    playLeavingOut(c, t.leftOut);
    const auto [reported, known] = playWithChangeAt(c, t.point, t.movedTo);
    EXPECT_EQ(faultsWithLineMoved(reported, known.run, t.line, t.bar, t.off, t.kind), 1) << describe(reported);
}

INSTANTIATE_TEST_SUITE_P(
    Judge, HostSweepLeftOut,
    ::testing::Values(
        // A step down from 211 to 97 bpm 0.1 beat before bar 12, in blocks
        // of 3,000 that Ardour labels at its output: the step lies inside
        // the block whose label comes before it, and along everything
        // reported until then, bar 12 is heard in that block. The line had
        // to begin there, 1,549 samples early, though the next label reports
        // the step before the bar line's true place is heard. Moved half a
        // beat earlier, the step is reported in time.
        LeftOutCase{"lineBegunInTheBlockBeforeAStepJustBeforeItsBarLine_at48kHz", Group::stanzas, 48000.0,
                    41000234, "line 2 on beat 12 lands -1549 samples off", 3, 11.4, 2, 12.0, -1549.0, "early"},
        // A ramp up from 78.6 bpm that sets out 0.16 beat before bar 16, in
        // blocks of 8,192 at 96 kHz that Ardour labels at its output,
        // reporting 78.6 throughout: the labels inside the ramp before the
        // bar line is heard show how far the beat has run, not where
        // between the first of them and the label before it the ramp set
        // out. A later, steeper ramp reaches them alike and puts the bar
        // line 1,186 samples from where this one does. Set out half a beat
        // earlier, the ramp has labels inside it to show its slope.
        LeftOutCase{"rampSetOutBetweenTwoLabels_at96kHz", Group::tempoChanges, 96000.0, 2000011,
                    "line 4 on beat 16 lands +1186 samples off", 2, 15.3, 4, 16.0, 1186.0, "late"},
        // A locate back from bar 21 to beat 11.7, at 60 bpm, with a step up
        // to 222 bpm 0.03 beat before bar 12 that Ardour reports only at the
        // label after it, once bar 12 is heard. What the host reported
        // before the locate, at 222 bpm, lies later in the song: a map may
        // hold 60 past bar 12 and meet this one again before it. Bar 12
        // lands where 60 bpm puts it, 2,098 samples late. Moved before the
        // locate's target, the step is reported from its first label.
        LeftOutCase{"stepJustBeforeTheBarLineAfterALocateBack_at96kHz", Group::startsAndLocates, 96000.0,
                    22000540, "line 4 on beat 12 lands +2098 samples off", 1, 11.0, 4, 12.0, 2098.0, "late"},
        // An exact host in blocks of 3,000, reporting 180 bpm at two labels
        // two blocks apart: between them a ramp down to 78 over 0.14 beat
        // and a step back, around bar 16, with one label inside the ramp.
        // The labels show how far the beat fell behind, not where: the same
        // dip at either end of the last block takes the same samples, and
        // puts bar 16 229 samples from where this one does. (The player
        // takes the ramp the labels before it show to run on, and lands on
        // the sample: the map it took for the likeliest is this one.) Set
        // out half a beat earlier, the ramp has labels inside it.
        LeftOutCase{"dipBetweenTwoExactLabelsOfOneTempo_at48kHz", Group::tempoChanges, 48000.0, 1000352,
                    "line 4 on beat 16 lands +0 samples off", 2, 15.45, 4, 16.0, 229.0, "late"},
        // An exact host whose sample position stands still, in blocks of
        // 8,192 at 44.1 kHz: a ramp up from 63.8 bpm sets out between the
        // last two labels before bar 20, both at or before it. The later one
        // gives the tempo the ramp has reached, not that it runs on: held
        // from there, as a step between the two would leave it, the tempo
        // puts bar 20 28 samples later, where the line lands. Set out half a
        // beat earlier, the ramp has two spans inside it to show its slope.
        LeftOutCase{"rampSetOutJustBeforeTheLastLabel_at44_1kHz", Group::tempoChanges, 44100.0, 1568,
                    "line 1 on beat 20 lands +28 samples off", 1, 19.4, 1, 20.0, 28.0, "late"}),
    [](const ::testing::TestParamInfo<LeftOutCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Sweep, HostSweepPinned,
    ::testing::Values(
        // A stanza held through tempo steps that a host labelling at its
        // output reports late: the clock's readings span both tempos, and
        // the host's movement over them is no locate.
        PinnedCase{"stanzaHeldThroughStepsReportedLate_at96kHz", Group::stanzas, 96000.0, 42000134},
        PinnedCase{"stanzaHeldThroughStepsReportedLate_at192kHz", Group::stanzas, 192000.0, 43000212},
        // A tempo step that carries the block's MIDI past the loop's end
        // in one block wraps there, and the held key is let go.
        PinnedCase{"stepCarriesTheMidiPastTheLoopsEnd_at44_1kHz", Group::loops, 44100.0, 10000289},
        // A host that rounds its beat labels a block just before the loop's
        // end on it, and the next one wrapped: the label's wrap is no
        // locate, and the held key plays on (a steady tempo whose sample
        // position never moves; a ramp into the loop's end); that block's
        // MIDI lies after the wrap (a step just after the loop start).
        PinnedCase{"labelRoundedOntoTheLoopsEnd_frozen_at44_1kHz", Group::loops, 44100.0, 10000301},
        PinnedCase{"labelRoundedOntoTheLoopsEnd_ramp_at44_1kHz", Group::loops, 44100.0, 10000237},
        PinnedCase{"labelRoundedOntoTheLoopsEnd_midiAfterTheWrap_at48kHz", Group::loops, 48000.0, 11000301},
        // A key read just after its bar line until the clock sees a ramp
        // that a rounding host reports late; decided on the bar line a few
        // hundred samples before its take begins, the line before it fades
        // out in time all the same.
        PinnedCase{"lineBeforeAKeyDecidedLateStillFadesInTime_at192kHz", Group::tempoChanges, 192000.0, 3000257},
        PinnedCase{"lineBeforeAKeyDecidedLateStillFadesInTime_at48kHz", Group::stanzas, 48000.0, 41000656},
        // A key read a hair after its bar line, within what the clock says
        // it may read late, is decided on it in time for the cut of the line
        // before it and for its own first sample.
        PinnedCase{"keyReadAHairLateDecidedInTimeForTheCutBeforeIt_at192kHz", Group::stanzas, 192000.0, 43000092},
        PinnedCase{"keyReadAHairLateBeginsWhole_afterAStart_at44_1kHz", Group::startsAndLocates, 44100.0, 20000177},
        PinnedCase{"keyReadAHairLateBeginsWhole_longBlocks_at48kHz", Group::startsAndLocates, 48000.0, 21000037},
        // The same through a ramp a rounding host reports by its start tempo,
        // where the fitted curve moves the key by about twice what the clock
        // says it may be off: decided on its bar line in time to begin whole.
        PinnedCase{"keyReadAHairLateInARampBeginsWhole_afterAStart_at192kHz", Group::startsAndLocates, 192000.0,
                   23000202},
        PinnedCase{"keyReadAHairLateInARampBeginsWhole_at96kHz", Group::tempoChanges, 96000.0, 2000331},
        // A locate into a steep ramp that a rounding host reports by its
        // start tempo: its beats move at more than twice that tempo, which
        // is no locate on every block, and the keys sent after the locate
        // sound.
        PinnedCase{"locateIntoARampReportedByItsStartTempo_at44_1kHz", Group::startsAndLocates, 44100.0, 20000325},
        PinnedCase{"locateIntoARampReportedByItsStartTempo_frozen_at48kHz", Group::startsAndLocates, 48000.0,
                   21000073},
        // A bar line placed afresh a few samples earlier than the block
        // before said: the take begins whole, not faded in.
        PinnedCase{"takeBeginsWholeAfterItsBarMovesEarlier_tempoStep_at96kHz", Group::tempoChanges, 96000.0,
                   2000366},
        PinnedCase{"takeBeginsWholeAfterItsBarMovesEarlier_stanza_at96kHz", Group::stanzas, 96000.0, 42000481},
        // A ramp that a rounding host reports by its start tempo, read at
        // 44.1 kHz: the line lands as at 48 kHz. And blocks of one sample
        // just after the curve bent: two readings a few samples apart tell
        // the rounding, not the rate, and the key is not read a beat late.
        PinnedCase{"lineInARampReportedByItsStartTempo_at44_1kHz", Group::tempoChanges, 44100.0, 562},
        PinnedCase{"blocksOfOneSampleJustAfterTheCurveBends_at44_1kHz", Group::tempoChanges, 44100.0, 489},
        // A steep ramp that a rounding host reports by its start tempo, ended
        // by a step back to that tempo a tenth of a beat before a held
        // stanza's bar line: the line lands along the reported tempo, not
        // along the curve measured through the ramp.
        PinnedCase{"rampEndedByAStepBackToItsReportedTempo_at96kHz", Group::stanzas, 96000.0, 42000036},
        // The same in blocks of 8,192, with one label between the step and
        // the bar line: the line lands along the reported tempo from that
        // label on.
        PinnedCase{"rampEndedByAStepBackToItsReportedTempo_longBlocks_at48kHz", Group::stanzas, 48000.0, 41000215},
        // A steep ramp that a rounding host reports by its start tempo, in
        // long blocks that leave only a few labels inside it: the clock
        // follows its bend from the third reading since the beat left its
        // tempo (a held stanza's line on the bar the ramp runs into, 757
        // samples early along a straight line through them; and a key on
        // the bar line where a ramp down ends in a step back, read after it
        // and never heard).
        PinnedCase{"steepRampInLongBlocksFollowedFromFewLabels_at48kHz", Group::tempoChanges, 48000.0, 1000727},
        PinnedCase{"steepRampInLongBlocksFollowedFromFewLabels_keyOnItsEnd_at192kHz", Group::tempoChanges, 192000.0,
                   3000180},
        // A ramp down from 190 to 66 bpm that a rounding host reports by
        // its start tempo, which the clock took for ended where its fit
        // lagged the ramp and switched to the reported tempo: the host's
        // beat moved at less than half that tempo over the next block, no
        // locate, and the held stanza plays on.
        PinnedCase{"rampTakenForEndedIsNoLocateOverTheNextBlock_at48kHz", Group::stanzas, 48000.0, 41000299},
        // A ramp up to 240 bpm that a rounding host reports by its start
        // tempo, then 240 reported, then a gentle ramp down it reports as
        // 240: the clock measures the gentle ramp from the readings since
        // 240 only, and a key on the bar line inside it begins its line
        // whole, not 2,071 samples into its take.
        PinnedCase{"rampAfterANewReportedTempoMeasuredFromThatTempo_at44_1kHz", Group::stanzas, 44100.0, 40000129},
        // A ramp up from a steady tempo that a rounding host reports by that
        // tempo, a bar line a fifth of a beat into it: from the second label
        // after the beat leaves the steady tempo, the clock follows the ramp
        // from that tempo on, and the line lands on the bar line (224
        // samples late before, along a straight line through the few
        // readings since); and a key on the bar line where a short ramp
        // down from a steady tempo ends in a step back, whose line began
        // 12,946 samples into its take.
        PinnedCase{"rampFromAHeldTempoFollowedFromThatTempo_at192kHz", Group::tempoChanges, 192000.0, 3000173},
        PinnedCase{"rampFromAHeldTempoFollowedFromThatTempo_keyAfterIt_at44_1kHz", Group::tempoChanges, 44100.0, 348},
        // A ramp up at 210 bpm per beat from a steady 90, reported as 90,
        // with bar 20 0.4 beat into it: followed from 90 on, not by a
        // curve held to the bend a free curve may take, which lagged it and
        // put the bar line 230 samples late.
        PinnedCase{"rampSteeperThanAFreeCurveFollowedFromItsStartTempo_at48kHz", Group::tempoChanges, 48000.0, 1000206},
        // A line whose cut of the line before came late fades in across that
        // line's fade, which falls no faster than a quarter of a fade: a
        // step just before the bar line that a host labelling at its output
        // reports after the cut was made (the two lines summed to 0.56); and
        // a key decided in the block its line should already sound in,
        // which began whole under the held line (summed to twice a take).
        PinnedCase{"lineBegunUnderALateCutFadesInAcrossIt_step_at44_1kHz", Group::tempoChanges, 44100.0, 302},
        PinnedCase{"lineBegunUnderALateCutFadesInAcrossIt_lateKey_at48kHz", Group::stanzas, 48000.0, 41000063},
        // A steep ramp that a rounding host reports by its start tempo: the
        // curve fitted through the readings bends away from the newest of
        // them, and the position handed on stays within its rounding (a
        // line on the bar after the ramp; one keyed inside it, with a stack
        // where the line before it overlapped).
        PinnedCase{"positionThroughARampStaysWithinTheLabelsRounding_at96kHz", Group::tempoChanges, 96000.0,
                   2000240},
        PinnedCase{"positionThroughARampStaysWithinTheLabelsRounding_stanza_at48kHz", Group::stanzas, 48000.0,
                   41000486},
        PinnedCase{"positionThroughARampStaysWithinTheLabelsRounding_stanza_at192kHz", Group::stanzas, 192000.0,
                   43000031},
        // A ramp that ends inside the latency before a loop's end: the host
        // wraps later than the curve says, and the key it sends again there
        // resumes the stanza on the loop start's line.
        PinnedCase{"keySentAgainAtAWrapARampsEndDelays_at48kHz", Group::loops, 48000.0, 11000149},
        // A step down just before the loop's end that a host labelling at
        // its output reports after the clock has wrapped: the host sends the
        // key again thousands of samples after the clock's wrap, and the
        // stanza resumes on the loop start's line, not from its first.
        PinnedCase{"keySentAgainWellAfterTheClocksWrapResumesTheStanza_at96kHz", Group::loops, 96000.0, 12000260},
        // The key sent again at the wrap shows where the host's loop start
        // lies: the line resumed there lands on it, not where the clock's
        // curve reached the loop's end (a rounding host, a ramp before the
        // end; and an exact host whose ramp runs into the end).
        PinnedCase{"loopStartLiesWhereTheKeyIsSentAgain_ardour_at48kHz", Group::loops, 48000.0, 11000135},
        PinnedCase{"loopStartLiesWhereTheKeyIsSentAgain_exact_at48kHz", Group::loops, 48000.0, 11000060},
        // A ramp into the loop's end that the clock reads a little slow puts
        // its wrap some samples after the host's: the key the host sends
        // again at its own wrap, let go and struck on one sample, shows where
        // the loop start lies, and the stanza resumes there on every pass.
        PinnedCase{"keySentAgainJustBeforeTheClocksWrap_at48kHz", Group::loops, 48000.0, 11000355},
        PinnedCase{"keySentAgainJustBeforeTheClocksWrap_longBlocks_at48kHz", Group::loops, 48000.0, 11000637},
        // The same, the pair in the block before the clock's wrap: that wrap
        // is the same one, and lets no key go.
        PinnedCase{"keySentAgainInTheBlockBeforeTheClocksWrap_at44_1kHz", Group::loops, 44100.0, 10000146},
        PinnedCase{"keySentAgainInTheBlockBeforeTheClocksWrap_at96kHz", Group::loops, 96000.0, 12000329},
        // A step up inside the latency before the loop's end that the host
        // has yet to report: it wraps up to a latency before the clock, and
        // the key it sends again there is its wrap.
        PinnedCase{"keySentAgainALatencyBeforeTheClocksWrap_step_at44_1kHz", Group::loops, 44100.0, 10000156},
        PinnedCase{"keySentAgainALatencyBeforeTheClocksWrap_step_at48kHz", Group::loops, 48000.0, 11000286},
        // A step up to 2.4 times the tempo, 0.7 beat before the loop's end,
        // that the host has yet to report at the label a latency before the
        // block it wraps on the last sample of: the clock's curve reaches the
        // loop's end 21,000 samples on, and the key sent again there is the
        // host's wrap, not a key struck afresh that let the stanza go.
        PinnedCase{"keySentAgainLongBeforeTheClocksWrap_stepUp_at48kHz", Group::loops, 48000.0, 11000063},
        // A host whose sample position stays at its first label, in blocks
        // of 5: the first blocks' beats lie within a tick of that stale
        // position and were taken for exact, pinning the clock's beat
        // samples off; at a later pass's end the label's wrap looked like a
        // locate, and the held key was let go.
        PinnedCase{"frozenSamplePositionNamesNoExactBeat_loop_at48kHz", Group::loops, 48000.0, 11000978},
        // A ramp down into a loop's end, in blocks of 8,192 that Ardour
        // labels at its output: the clock wraps 3 samples before a block's
        // end, a hair early, and the next label puts the MIDI 34 samples
        // short of the loop's end again. That is the same wrap, within its
        // reach: wrapping again let the held key go on every pass.
        PinnedCase{"wrapWithinTheLastWrapsReachIsThatWrap_at96kHz", Group::loops, 96000.0, 12001049},
        // An exact host that splits its blocks at the loop's end, with a
        // ramp down ending just before it: the clock's curve falls short of
        // the end, and the label on the loop start is the wrap, not a
        // locate that restarted the stanza from its first line.
        PinnedCase{"labelOnTheLoopStartAfterARampIsTheWrap_at44_1kHz", Group::loops, 44100.0, 10002427},
        // A key read 0.0012 beat after bar 8 in a ramp, decided on bar 8
        // within the clock's error, is remembered there: at each wrap of a
        // loop 12-16 the stanza resumes on line 1, not on its first line.
        PinnedCase{"keyDecidedOnItsBarIsRememberedThere_at48kHz", Group::loops, 48000.0, 11001208},
        // A host that splits its blocks at the loop's end sends the key
        // again on a block's first sample, before the clock's wrap.
        PinnedCase{"keySentAgainOnTheFirstSampleBeforeTheClocksWrap_at96kHz", Group::loops, 96000.0, 12000362},
        // A ramp into the loop's end the clock reads a little fast: the host
        // wraps some blocks of 32 after the clock, and the key held across the
        // loop start is held until it strikes it again there.
        PinnedCase{"keyHeldUntilTheHostsWrapAfterTheClocks_at96kHz", Group::loops, 96000.0, 12000592},
        // A step down inside the latency before the loop's end that the host
        // has yet to report: the clock wraps early, and again once it learns
        // of the step; the key stays held for the host's own wrap.
        PinnedCase{"keyHeldUntilTheHostsWrapAfterAStepDown_at44_1kHz", Group::loops, 44100.0, 10000040},
        // The clock wraps a hair before the host's loop start, and the key
        // the host sends again on it resumes the stanza on the loop start's
        // line, not on the line before it.
        PinnedCase{"keySentAgainJustAfterTheClocksWrap_at48kHz", Group::loops, 48000.0, 11000136},
        // A line started inside the block whose output passes its bar line
        // is heard there: the next block, which may report a tempo step,
        // places it no more and crosses it over no further.
        PinnedCase{"lineStartedInTheBlockItsBarIsHeardIn_exact_at48kHz", Group::tempoChanges, 48000.0, 1000355},
        PinnedCase{"lineStartedInTheBlockItsBarIsHeardIn_ardour_at48kHz", Group::tempoChanges, 48000.0, 1000129},
        // A step to more than twice the tempo, or to less than half of it,
        // inside the block a key comes in, before the host reports it: the
        // key waits to be placed rather than take the bar line it missed.
        PinnedCase{"stepToOverTwiceTheTempoBeforeAKey_exact_at44_1kHz", Group::tempoChanges, 44100.0, 31},
        PinnedCase{"stepToUnderHalfTheTempoBeforeAKey_at48kHz", Group::tempoChanges, 48000.0, 1000527},
        // A ramp that runs into a steady tempo between two exact reports:
        // the reports' curves touch where their tempos meet, and a key on
        // the bar line after the ramp's end reads on it.
        PinnedCase{"rampRunsIntoASteadyTempoBetweenTwoExactReports_at48kHz", Group::tempoChanges, 48000.0,
                   1000533},
        // Two exact reports of one steady tempo after a ramp's end, the
        // first still taken for a point on the ramp: the tempo between
        // them is the steady one, and the next bar line lies on it.
        PinnedCase{"steadyTempoBetweenTwoExactReportsAfterARamp_at48kHz", Group::stanzas, 48000.0, 41000647},
        // A ramp far steeper than a free curve may bend (178 down to 69 bpm
        // within 0.4 of a beat), reported exactly in short blocks, ending in
        // a step back on a keyed bar line: the key reads on that bar line
        // between the reports around the step, along the ramp's own curve.
        PinnedCase{"keyWhereASteepExactRampStepsBack_at44_1kHz", Group::tempoChanges, 44100.0, 2327},
        // A wrap early in a long block restarts the held stanza's line on
        // the loop start in the slot of the same line's last pass, whose
        // fade ends inside the block: the judge sees the line begin again.
        PinnedCase{"lineRestartedInTheSlotOfItsLastPass_exact_at44_1kHz", Group::loops, 44100.0, 10003152},
        // Blocks split at the loop's end, a steep ramp down ending in the
        // last block before it: the clock's curve, bent along the ramp,
        // falls short of the loop's end, and the label on the loop start is
        // still the wrap, not a locate that restarts the stanza.
        PinnedCase{"loopEndJustAfterASteepRampEnded_exact_at44_1kHz", Group::loops, 44100.0, 10001035},
        // An exact host whose beats fell on ticks until a step just after a
        // keyed bar line: the beats before the step place that bar line.
        PinnedCase{"stepAfterAKeyedBarAfterBeatsOnTicks_exactFrozen_at96kHz", Group::tempoChanges, 96000.0,
                   2000748},
        // A short ramp into a keyed bar line that an exact host in long
        // blocks reports once inside it: the key, which the step between the
        // reports around it reads a few ticks late, plays on its bar line.
        PinnedCase{"shortRampIntoAKeyedBar_exactFrozen_at44_1kHz", Group::tempoChanges, 44100.0, 1875},
        PinnedCase{"shortRampIntoAKeyedBar_exact_at44_1kHz", Group::stanzas, 44100.0, 40002476},
        // Ardour's ramp from 62 up to 100 bpm on a bar line, reported as 62,
        // in blocks of 8,192: one label lies inside it, and the key a
        // thirty-second after that bar line, read along the ramp that label
        // shows, waits for the next.
        PinnedCase{"keyJustAfterARampReportedOnce_ardour_at44_1kHz", Group::tempoChanges, 44100.0, 432},
        // An exact host reports a ramp down that ends on a keyed bar line
        // once inside it and once after, steady: the two reports meet in a
        // step, and the key plays on its bar line, on its place.
        PinnedCase{"keyOnTheBarLineARampEndsOn_exact_at48kHz", Group::tempoChanges, 48000.0, 1000855},
        // Started by an exact host inside a ramp down that steps back up on
        // a keyed bar line: between the two reports around the key the tempo
        // dipped below both, and the key still plays on its bar line.
        PinnedCase{"keyWhereTheTempoDippedBetweenTwoReports_exact_at48kHz", Group::tempoChanges, 48000.0, 1002808},
        // A ramp up, set out from a held tempo just before an exact report,
        // steps back to it just after the keyed bar line it runs through:
        // the tempo rose past both reports around the key, and the ramp that
        // the report before them shows places the key on its bar line.
        PinnedCase{"keyWhereTheTempoRosePastTwoReports_exact_at44_1kHz", Group::tempoChanges, 44100.0, 1058},
        // A ramp down sets out just after an exact report and runs through a
        // keyed bar line: the report after the key lies inside it, its slope
        // shown only by the report after that. Read along that slope back to
        // where it sets out, the key lies on its bar line, and its line
        // sounds.
        PinnedCase{"keyInARampSetOutJustAfterAReport_exact_at48kHz", Group::tempoChanges, 48000.0, 1005308},
        // A block of one sample set out half a sample before the loop's end,
        // and the label after it lay a hair before the loop start: the wrap,
        // not a locate that restarts the stanza.
        PinnedCase{"labelAHairBeforeTheLoopStart_exactFrozen_at96kHz", Group::loops, 96000.0, 12002853},
        // Ardour's ramp down from 180 bpm, reported as 180, steps back to it
        // 0.02 beat before the bar line a held stanza's next line is on, in
        // random blocks: one label just past the step, a few ticks ahead of
        // the ramp, shows it, and the line lands on its bar line.
        PinnedCase{"rampDownSteppingBackJustBeforeABar_ardour_at96kHz", Group::tempoChanges, 96000.0, 2000517},
        // Ardour's long ramp up from 88 bpm, reported as 88 and measured,
        // steps back to it 0.15 beat before a keyed bar line; one label lies
        // just past the step, a few ticks behind the ramp's curve.
        PinnedCase{"rampUpSteppingBackBeforeAKeyedBar_ardour_at96kHz", Group::tempoChanges, 96000.0, 2001524},
        // Ardour's tempo steps up 0.006 beat before a bar line inside a
        // loop; the label before that bar line, in blocks of 3,000, reports
        // the old tempo. From the second pass on, the first pass shows where
        // the step lay, and the stanza's line lands on its bar line.
        PinnedCase{"stepJustBeforeABarInsideALoop_ardourFrozen_at44_1kHz", Group::loops, 44100.0, 10000484},
        // The same for a ramp down that Ardour reports by its start tempo,
        // set out a third of a beat before the bar line, in blocks of 8,192.
        PinnedCase{"rampJustBeforeABarInsideALoop_ardourFrozen_at96kHz", Group::loops, 96000.0, 12001561},
        // A step just before the loop's end, in blocks of 100: the host's
        // wrap, which its key sent again shows, comes before the clock's, and
        // the beats the last pass showed ahead of the clock are read a loop
        // back with it, not placed where the next pass's lines lie.
        PinnedCase{"stepJustBeforeTheLoopsEnd_ardour_at44_1kHz", Group::loops, 44100.0, 10000755},
        // Ardour's ramp down from 180 bpm, reported as 180, sets out 0.31
        // beat before a bar line inside a loop and ends just before the
        // loop's end, where the clock's wrap lies some ticks off. The line
        // on that bar line, started only after the block it is heard in, is
        // placed from where the last pass put the beats behind the label.
        PinnedCase{"rampJustBeforeABarInsideALoop_ardour_at44_1kHz", Group::loops, 44100.0, 10002283},
        // Ardour's ramp down from 240 bpm, reported as 240, sets out 0.26
        // beat before a held stanza's bar line, in blocks of 1,536. The last
        // label before it already lies a tick and a half behind the held
        // tempo, and one label after it lies 0.07 beat before the bar line:
        // the ramps that explain both set out between the two, not at the
        // latest, and the line lands on its bar line.
        PinnedCase{"rampSetOutBetweenTwoLabelsJustBeforeABar_ardour_at44_1kHz", Group::stanzas, 44100.0,
                   40000529},
        // Two keys, on bar 20 and a 32nd after it, sent in one block of
        // 8,192 as Ardour starts inside a steep ramp up that ends just before
        // that bar line (or, long after a start, in a ramp up that sets out
        // 0.28 beat before it):
        // the clock reads both before the bar line, the second within its
        // error of it. The second waits for the next label, which puts it
        // after the bar line; the first's line plays on bar 20, the
        // second's on bar 24.
        PinnedCase{"keyAfterAKeyedBarRightAfterAStartInARamp_ardour_at44_1kHz", Group::startsAndLocates, 44100.0,
                   20004639},
        PinnedCase{"keyAfterAKeyedBarInARampSetOutBeforeIt_ardour_at48kHz", Group::tempoChanges, 48000.0, 1003867},
        // Started in a steady 240 bpm that Ardour's sample position does
        // not vouch for yet: the second key reads a 25th of a beat after the
        // first's bar line, within the error the clock still allows a late
        // key, but the first key holds that bar line: the second plays on
        // the next.
        PinnedCase{"keyAfterAKeyedBarRightAfterAStart_ardour_at44_1kHz", Group::startsAndLocates, 44100.0,
                   20001698},
        // Ardour's ramp down from 198 bpm, reported as 198, ends on a held
        // stanza's bar line; the last label before it lies a few ticks off
        // the curve the clock fitted, which lags so steep a ramp. The few
        // readings since cannot measure a curve, and a line through them
        // runs at the ramp's rate halfway back: the ramp's slope, kept, puts
        // the bar line on its sample.
        PinnedCase{"labelJustOffASteepRampsCurveBeforeABar_ardour_at96kHz", Group::tempoChanges, 96000.0,
                   2000004},
        // Ardour's 120 bpm steps to 197 0.09 beat after a key a 32nd after a
        // keyed bar line, in blocks of 4,096: that key waits for the next
        // bar line. Read back along the 197 that the label after the step
        // reports, it lay before the keyed bar line and took it; the labels
        // around the step put it after, where it lies.
        PinnedCase{"keyBeforeAStepReadBackAcrossIt_ardour_at48kHz", Group::startsAndLocates, 48000.0, 21001206},
        // A short ramp down (120 to 90 bpm, 196 to 75) around a keyed bar
        // line, reported by its start tempo: the key, read along the held
        // tempo, lay after that bar line and waited; the labels around the
        // new tempo reported after the ramp put it on that bar line, and its
        // line plays there.
        PinnedCase{"keyOnABarInAShortRampDown_ardour_at44_1kHz", Group::tempoChanges, 44100.0, 1420},
        PinnedCase{"keyOnABarInAShortRampDown_ardourFrozen_at48kHz", Group::tempoChanges, 48000.0, 1000902},
        // A stanza's key held from bar 8 and a second key a 30th of a beat
        // after bar 12, as a ramp Ardour reports by its start tempo runs
        // past that bar line, in blocks of 8,192: the clock, not yet sure of
        // the ramp, read the second key a 250th of a beat after bar 12,
        // close enough to count as on it, and its line took that bar line
        // from the stanza's, which never sounded. It waits for the next
        // label, which puts it after bar 12, and plays on bar 16.
        PinnedCase{"keyJustAfterAHeldStanzasBarInARamp_ardour_at44_1kHz", Group::tempoChanges, 44100.0, 4394},
        // Two keys, on bar 24 and a 19th or a 32nd of a beat after it, as
        // Ardour starts, or locates, into a ramp up: the second read within
        // four steps of the host's grid after the first's bar line.
        PinnedCase{"keyJustAfterAKeyedBarInAShortRamp_ardour_at44_1kHz", Group::startsAndLocates, 44100.0,
                   20003608},
        PinnedCase{"keyJustAfterAKeyedBarAfterALocateIntoARamp_ardour_at48kHz", Group::startsAndLocates, 48000.0,
                   21005799},
        // A loop over 16 to 28 at 60 bpm, the tempo stepping to 204 0.49
        // beat before its end, blocks of 8,192 split there: the clock took
        // Ardour's label on the loop start for a locate, a latency after the
        // host had sent the held key again at its wrap, and the stanza fell
        // silent on every pass after the first.
        PinnedCase{"tempoLeapJustBeforeTheLoopsEnd_ardour_at48kHz", Group::loops, 48000.0, 11005051},
        // The same, 167 to 219 bpm 0.32 beat before the end of a loop over
        // 16 to 20: the key sent again on the first sample of a block in
        // which the clock wraps later, and the clock's label on the loop
        // start in the block after. And 120 to 200 bpm 0.2 beat before the
        // end of a loop over 12 to 16, in random blocks split at the loop's
        // end.
        PinnedCase{"tempoLeapJustBeforeTheLoopsEndOnABlocksEdge_ardour_at48kHz", Group::loops, 48000.0, 11011866},
        PinnedCase{"tempoLeapJustBeforeTheLoopsEndInRandomBlocks_ardour_at44_1kHz", Group::loops, 44100.0,
                   10010557},
        // Ardour, its sample position frozen, starts a stanza keyed on bar 4
        // in a steady 160 bpm that ramps down to 69 from 3.55 to 4.09, in
        // blocks of 8,192. The clock follows a ramp it fitted from the held
        // tempo until the label after the ramp reports 69; read back along
        // that tempo from there, the key lay a 110th of a beat after bar 4,
        // and the whole stanza played a bar late. The labels around the new
        // tempo put the key on bar 4.
        PinnedCase{"keyOnABarAtTheEndOfASteepRampDown_ardourFrozen_at48kHz", Group::stanzas, 48000.0, 41005358},
        // A loop over a ramp from 70 to 191 bpm (16 to 20), Ardour's label
        // wrapping onto the 70 it reports throughout, in random blocks: the
        // clock fitted the ramp run again from the loop's start through the
        // last label of the pass before, a curve of some 700 bpm, put a wrap
        // half a beat into the pass, and let go of the held key there; the
        // stanza's line faded out. It fits the curve from the wrapped label.
        PinnedCase{"loopOverARampWrappingOntoItsStartTempo_ardour_at48kHz", Group::loops, 48000.0, 11003269},
        // Ardour's ramp from 155 up to 228 bpm, reported as 155, ends in a
        // step back to 155 at 10.49; half a beat on a ramp up sets out
        // again, and a held stanza's line lies on bar 12 (blocks of 8,192,
        // the sample position frozen). The fit through the last label
        // before the step, which lies on the ramp left, put that line 201
        // samples late.
        PinnedCase{"rampAgainAfterAStepBackToItsStartTempo_ardourFrozen_at48kHz", Group::stanzas, 48000.0,
                   41004715},
        // Two keys sent in blocks of no samples, on bar 8 and a 16th after
        // it, while Ardour (its sample position frozen, random blocks of 64
        // to 2,048) steps from 140 to 180 bpm at 7.93, which it reports in
        // the block after the one in which a line's cut before bar 8 would
        // begin. Along 140, both keys read before bar 8; decided 10 ms
        // before the bar line, as if a line sounded that the take would
        // have to cut, the second key took bar 8 from the first, whose line
        // never sounded. With no line sounding, the keys wait until the bar
        // line is heard, and the label of the step puts the second after
        // it.
        PinnedCase{"secondKeyAfterAStepReportedJustBeforeTheBar_ardourFrozen_at96kHz", Group::emptyBlocks, 96000.0,
                   32003562},
        // A key 0.044 beat after bar 20 while Ardour (random blocks of 64 to
        // 2,048) steps from 60 up to 222 bpm at 19.98. Along 60 it read
        // before bar 20 and, decided in the block in which a line's cut
        // would begin, played on bar 20 instead of 24; the stanza before
        // had ended. It waits for the label of the step.
        PinnedCase{"keyAfterAStepUpJustBeforeTheBar_ardour_at48kHz", Group::tempoChanges, 48000.0, 1005993},
        // A key a 32nd after bar 16, sent in a block of no samples, while
        // Ardour (blocks of 2,048) steps from 72 up to 133 bpm at 15.98:
        // along 72 it read just after bar 16, on it by the clock's error,
        // and played there instead of on bar 20. It waits for the label of
        // the step, which puts it after bar 16.
        PinnedCase{"keyJustAfterABarAfterAStepUp_ardour_at44_1kHz", Group::emptyBlocks, 44100.0, 30004198},
        // A key on bar 20 while Ardour (blocks of 480) steps from 150 down
        // to 136 bpm at 19.99: along 150 it reads two ticks after bar 20,
        // on or after it as the host's rounding of the bar start falls.
        // Held back for the labels until its take is heard, it found its bar
        // line after it there and began late; on it when a cut would have
        // begun, and moved by no label since, it plays on it.
        PinnedCase{"keyTwoTicksAfterItsBarBeforeAStepDown_ardour_at48kHz", Group::tempoChanges, 48000.0, 1008839},
        // Keys on bar 20 and a 32nd after it, sent in blocks of no samples,
        // while Ardour (its sample position frozen, blocks of 1,000 at 192
        // kHz) steps from 80 up to 184 bpm at 19.975. The first key was
        // decided on bar 20 before the step's label came; its line, due on
        // that bar and not yet sounding, counted as one the second key's
        // take would cut, and the second was decided then too, on bar 20:
        // the first key's line never sounded. A line on the key's own bar
        // line is given way to, not cut: the second key waits for the label.
        PinnedCase{"secondKeyWhileTheFirstsLineIsDueOnItsBar_ardourFrozen_at192kHz", Group::emptyBlocks, 192000.0,
                   33002638},
        // A key on bar 12 just after a start at 11.7, while Ardour (blocks
        // of 2,048) ramps from 169 down to 109 bpm from 11.82, reporting
        // 169: along it the key read 0.0011 beat after bar 12 when its take
        // was heard, off it by the clock's own reckoning, and the line began
        // 966 samples into its take once the next label put it on. Within
        // four steps of the host's grid then, it is decided on its bar line.
        PinnedCase{"keyOnABarAsARampDownSetsOutAfterAStart_ardour_at44_1kHz", Group::startsAndLocates, 44100.0,
                   20003994},
        // A stanza's key on bar 12 while Ardour (blocks of 1,024) ramps from
        // 173 down to 96 bpm from 11.88, reporting 173: decided on its bar
        // line when its take was heard, the bar line placed along 173 lay
        // 59 samples before the key. A key taken to lie on its bar line
        // though read after it shows where that bar line lies.
        PinnedCase{"stanzaKeyOnABarAsARampDownSetsOut_ardour_at44_1kHz", Group::tempoChanges, 44100.0, 9072},
        // A key on bar 20 as the stanza before it ends, while Ardour (blocks
        // of 3,000) ramps from 219 down to 180 bpm from 19.6, reporting
        // 219: the last line of the stanza still sounds, and when its cut
        // would begin the key read a tick after bar 20, off it by the
        // clock's reckoning; the next label put it on, and its line began
        // 1,142 samples into its take. No key holds a stanza that may reach
        // bar 20: the key is decided on it when the cut begins.
        PinnedCase{"keyOnABarAsARampDownSetsOutAfterAStanza_ardour_at48kHz", Group::stanzas, 48000.0, 41001034},
        // A key on bar 8 while Ardour (blocks of 441) ramps from 157 down to
        // 79 bpm from 7.93, reporting 157, and a line on bar 4 still
        // sounds: decided on bar 8 when the cut began, its bar line was
        // placed at the key, then along the curve again in the blocks before
        // it was heard, and the line landed 24 samples early. The bar line
        // its key showed stays there.
        PinnedCase{"keyOnABarWhileALineSoundsAsARampDownSetsOut_ardour_at44_1kHz", Group::tempoChanges, 44100.0,
                   1316},
        // A stanza held on from bar 16 and a key a 32nd after bar 20, while
        // Ardour (its sample position frozen, blocks of 512) steps from 78
        // up to 229 bpm at 19.99: along 78 the key read a tick after bar 20
        // when the cut would begin. Decided on it there, it would silence
        // the stanza's line on bar 20; it waits for the step's label.
        PinnedCase{"keyAfterABarAStanzaReachesAsTheTempoStepsUp_ardourFrozen_at44_1kHz", Group::tempoChanges,
                   44100.0, 3863},
        // Ardour (blocks of 8,192) started at 13.9, ramps from 140 up to 210
        // bpm from 15.09, reporting 140: four labels held 140 before the
        // beats left it, too few for the clock to fit the ramp from that
        // tempo, and the straight line it fitted through two labels put bar
        // 16, where the key lay, 278 samples late. Three are enough;
        // a ramp from a tempo held so briefly is fitted once two labels
        // have left it.
        PinnedCase{"rampUpFromATempoHeldFourLabels_ardour_at48kHz", Group::tempoChanges, 48000.0, 1004673},
        // Ardour (random blocks) started at 19.6 at 199 bpm, ramps down from
        // 19.78 to 167 bpm and steps back to 199 at 20.06, reporting 199:
        // one label after the step back, fitted as a ramp from the tempo
        // held for four labels before it, read the key on bar 20 as 0.004
        // beat after it, and its line, due on bar 24 then, never sounded.
        PinnedCase{"stepBackAfterARampFromATempoHeldFourLabels_ardour_at48kHz", Group::startsAndLocates, 48000.0,
                   21006235},
        // Ardour (random blocks, 192 kHz) ramps from 66 up to 145 bpm over
        // bar 16, reporting 66: the key on bar 16 read 0.0014 beat after it,
        // within what the clock said it might read late, and was decided on
        // it; its bar line, placed along the curve, lay 192 samples before
        // the key, and the line began that early.
        PinnedCase{"keyReadJustAfterItsBarInARampUp_ardour_at192kHz", Group::tempoChanges, 192000.0, 3001365},
        // Ardour (its sample position frozen, random blocks) ramps from 90
        // up to 150 bpm from 15.68, reporting 90: the key on bar 16 read
        // 0.004 beat before it, within what the clock said it might read
        // early, and the bar line, placed along the curve, lay 105 samples
        // after the key.
        PinnedCase{"keyReadJustBeforeItsBarInARampUp_ardourFrozen_at44_1kHz", Group::tempoChanges, 44100.0, 3540},
        // Ardour (its sample position frozen, blocks of 8,192) started at
        // 23.7 inside a gentle ramp from 181 down to 167 bpm, reporting 181:
        // in the block its take began, the key on bar 24 read 0.0042 beat
        // after it (a hair over four steps of the grid, well inside what the
        // clock said it might read late), waited, and its line began 4,007
        // samples into its take.
        PinnedCase{"keyReadAfterItsBarInTheLastBlockAfterAStart_ardourFrozen_at48kHz", Group::startsAndLocates,
                   48000.0, 21002865},
        // Ardour (random blocks, 192 kHz) started at 11.94 inside a ramp from
        // 195 down to 154 bpm: in the block its take began, the key on bar
        // 12 read 0.0068 beat after it, within twice what the clock said it
        // might read late; it waited and began 1,550 samples into its take.
        PinnedCase{"keyReadAfterItsBarInTheLastBlockInARampDown_ardour_at192kHz", Group::startsAndLocates, 192000.0,
                   23001713},
        // Ardour (its sample position frozen, blocks of 8,192) reports 78.9
        // bpm through a ramp up to 120, then 120 where it ends at 19.03, then
        // 159 after a step at 19.49. The first jump, from a tempo that no
        // longer explained the beats, and the step agreed as two spans of one
        // ramp: the clock ran on up to 208 bpm, read the key on bar 20 0.063
        // beat after it, and its line began 735 samples into its take.
        PinnedCase{"stepAfterARampReportedByItsStartTempo_ardourFrozen_at48kHz", Group::stanzas, 48000.0, 41003906},
        // Ardour (blocks of 8,192) reports 237 bpm through a ramp down to 157
        // over bar 20, soon after a ramp up steeper than the clock had
        // measured: in the block its take began, the key on bar 20 read
        // 0.015 beat after it, well inside what the clock said it might read
        // late; it waited and began 3,705 samples into its take.
        PinnedCase{"keyReadAfterItsBarInTheLastBlockAfterASteepRamp_ardour_at44_1kHz", Group::stanzas, 44100.0,
                   40002819},
        // Ardour (blocks of 8,192) reports 162.8 bpm through a ramp down to
        // 81.5 that ends at 10.91 in a step back to 162.8. The beat had just
        // left the ramp's curve, and the clock followed a line through the
        // readings since with the ramp's slope kept; the next label, far
        // ahead of that line and where a switch to the reported tempo puts
        // it, was fitted as a ramp back up to 194 bpm, and the line held
        // into bar 12 began 3,178 samples early.
        PinnedCase{"stepBackAfterARampFollowedByALine_ardour_at44_1kHz", Group::stanzas, 44100.0, 40007724},
        // Ardour (blocks of 8,192) ramps from 143.9 up to 159.1 bpm and steps
        // back to 143.9 at 22.87, the tempo it reported throughout. Four
        // readings after the step explained that tempo to their rounding,
        // yet until a fifth the clock let the steepest ramp it allows bend
        // the beat over half of them: it said it might read a key 0.07 beat
        // late, and the key a 32nd of a beat after bar 24, read to the sample,
        // played on bar 24 instead of 28.
        PinnedCase{"keyAfterItsBarOnceTheReportedTempoHeldAgain_ardour_at48kHz", Group::stanzas, 48000.0, 41010934},
        // The same with its sample position frozen: a ramp from 182.5 down to
        // 120 bpm steps back at 22.34, and the key a 16th of a beat after bar
        // 24, read as 24.0625, was put on bar 24, the clock allowing it 0.108
        // late.
        PinnedCase{"keyASixteenthAfterItsBarOnceTheReportedTempoHeldAgain_ardourFrozen_at44_1kHz", Group::stanzas,
                   44100.0, 40001949},
        // Ardour, its sample position frozen (blocks of 1,536), reports 160.8
        // bpm through a ramp up to 192.3 that ends at 7.98, then 192.3. The
        // clock had measured the ramp; the tempo the host reported at its end
        // agreed with the curve's to 0.04 bpm, yet the two reports around the
        // key a 32nd of a beat after bar 8 counted as a change the tempo may
        // have gone past both of, and the key was put on bar 8, not 12.
        PinnedCase{"keyAfterItsBarWhereARampsEndIsReported_ardourFrozen_at44_1kHz", Group::emptyBlocks, 44100.0,
                   30009278},
        // Ardour, its sample position frozen (random blocks), reports 153.9
        // bpm through a ramp down to 60 that ends at 8.11 in a step back to
        // 153.9. The key a 16th of a beat after bar 8 read so along the
        // ramp's curve; once the clock saw the step, it ran the reported
        // tempo back across it from the label after, read the key 0.013 beat
        // before bar 8, and its line played on bar 8, not 12.
        PinnedCase{"keyBeforeAStepBackAfterARamp_ardourFrozen_at48kHz", Group::tempoChanges, 48000.0, 1009887},
        // Keys on bar 16 and 0.036 beat after it, each sent in a block of no
        // samples before the block it falls in, the second 13 samples after
        // the bar line, from a start on bar 16 (Ardour, its sample position
        // frozen, 96 kHz, random blocks of 1 to 8,192). The block after the
        // second empty block reported the first block's sample position
        // again, which the clock took, after a block of no samples, for the
        // exact beat of its label: 13 samples early. The tempo no longer
        // held, the clock allowed a ramp, the second key waited for the
        // readings, and its line began 3,304 samples into its take while
        // the first key's line sounded where none was due.
        PinnedCase{"secondKeyOnTheBarAfterAFrozenPositionsEmptyBlock_ardourFrozen_at96kHz", Group::emptyBlocks,
                   96000.0, 32007347},
        // Ardour (random blocks of 64 to 2,048, 44.1 kHz) ramps from 64.6 up
        // to 136.8 bpm over the quarter of a beat before bar 20, about 300
        // bpm per beat, reported by its start tempo, and steps back at
        // 20.06. The labels inside the ramp measured its slope; the clock
        // held the slope it fitted to two thirds of that, and the stanza's
        // line held into bar 20 landed 49 samples late.
        PinnedCase{"lineInsideASteepRampMeasuredByItsLabels_ardour_at44_1kHz", Group::tempoChanges, 44100.0, 4594},
        // Ardour (blocks of 4,096, 44.1 kHz) ramps down from 200 bpm at 7.4
        // bpm per beat from beat 7.38, reported by its start tempo; its first
        // label inside the ramp, at 7.72, lies three or four of its ticks off
        // the held tempo. The clock allowed those readings the rounding of a
        // grid twice as coarse as the host's, fitted no ramp, and ran on at
        // the tempo of the block before: the stanza's line held into bar 8
        // landed 40 samples early.
        PinnedCase{"lineOnTheFirstBarLineOfAGentleRampInLongBlocks_ardour_at44_1kHz", Group::stanzas, 44100.0,
                   40001331},
        // Ardour (blocks of 1,536, 44.1 kHz) ramps down from 200 to 66 bpm
        // over beats 12.6 to 23.96, reported by its start tempo, and steps
        // back to 200 there; key 42 comes a 32nd of a beat after bar 24. The
        // first label past the step lay a few ticks behind the ramp's
        // measured curve, which the clock took for the curve's lag rather
        // than the step, and ran the ramp on for one more block: it read the
        // key before bar 24, and line 6 played there instead of on bar 28.
        PinnedCase{"keyJustAfterABarWhereALongRampStepsBack_ardour_at44_1kHz", Group::stanzas, 44100.0, 40006125},
        // Ardour (blocks of 2,048, 44.1 kHz) ramps down from 200 to 180 bpm,
        // steps back to 200 at beat 7.11, and from 7.52 ramps down steeply
        // to 73 at 8.44, all reported as 200. The label after the first
        // past the step lay two thirds of a tick beyond where a switch at
        // that first label would put it; taken for such a switch, the held
        // tempo was known from one label too few to follow the steep ramp
        // from it, and the stanza's line on bar 8 landed 108 samples early.
        PinnedCase{"lineInASteepRampSoonAfterAStepBack_ardour_at44_1kHz", Group::tempoChanges, 44100.0, 4671},
        // Ardour (blocks of 8,192, 44.1 kHz) ramps down from 180 bpm at beat
        // 14.5 to 74 at 16, reported by its start tempo. At the fifth label
        // inside it the labels the clock fitted reached back across its
        // start, and their rate fell to less than two fifths across them;
        // the cube worked out from their parabola, taken off them, fitted a
        // ramp too steep, and the line on bar 16 landed 157 samples late.
        PinnedCase{"lineOnTheBarARampEndsOnThatMoreThanHalvesItsTempo_ardour_at44_1kHz", Group::tempoChanges,
                   44100.0, 3719},
        // Playback starts on beat 20, inside a ramp from 62 to 147 bpm over
        // three quarters of a beat (Ardour, blocks of 8,192, 48 kHz), the
        // key on bar 20 in the first block. At the second label the clock's
        // curve was the straight line through the two, which read the key
        // 0.0053 beat after the bar line where the clock allowed 0.0032: its
        // line went to bar 24, where the key was already let go, and never
        // sounded.
        PinnedCase{"keyOnTheBarAtAStartInsideASteepRamp_ardour_at48kHz", Group::startsAndLocates, 48000.0,
                   21002639},
        // The same at 44.1 kHz from a host whose sample position stands
        // still: playback from 11.95, inside a ramp from 90 to 153 bpm over
        // 0.38 beat, the key on bar 12.
        PinnedCase{"keyOnTheBarAtAStartInsideASteepRamp_frozen_at44_1kHz", Group::startsAndLocates, 44100.0,
                   20005781},
        // Ardour steps from 187.5 to 60 bpm at 12.015, between two labels
        // each steady at its tempo; the key a 32nd of a beat after bar 12
        // reads exactly there, and along the chord through the two labels
        // before bar 12. Left waiting a quarter of a bar, it was taken as a
        // late key for bar 12, as far after it as the chord allowed; its
        // line belongs on bar 16.
        PinnedCase{"keyAThirtySecondAfterAStepDownBetweenTwoLabels_ardour_at44_1kHz", Group::tempoChanges,
                   44100.0, 7432},
        // A ramp from 90 to 195 bpm into beat 20.34, followed by the clock
        // through Ardour's rounded labels (a frozen sample position, random
        // blocks, 48 kHz). At the label that reports its end, the ramp's
        // curve from the label before ran into the new tempo a few samples
        // off that label's: taken for a tempo that went one way and back,
        // the labels around the change were not handed on, and the key
        // counted a 130th of a beat after bar 20, read back along the new
        // tempo across the ramp, read 0.03 beat before it and played on it.
        PinnedCase{"keyAfterTheBarInARampWhoseEndIsReportedRoundedOff_ardourFrozen_at48kHz", Group::emptyBlocks,
                   48000.0, 31009571},
        // Ardour ramps from 118 to 144 bpm into bar 12 (blocks of 1,024,
        // 44.1 kHz) and a key counts 0.004 beat after the bar line. The
        // ramp's curve from the label before its end runs into the tempo
        // reported after it: no tempo went past both labels' between them,
        // and allowing for one would put the key on bar 12.
        PinnedCase{"keyAHairAfterTheBarWhereARampRunsIntoTheReportedTempo_ardour_at44_1kHz", Group::emptyBlocks,
                   44100.0, 30002968}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qo::test
