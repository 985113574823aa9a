#pragma once
// A host as DAWs behave, for property tests of the player: it plays, stops,
// jumps back and forward, loops (sending held keys again at the loop start),
// changes tempo every few blocks anywhere in 20 ... 999 bpm and hands over
// blocks of odd sizes, while keys are pressed, held, sent again and
// released. A hostile host does worse besides: it ramps the tempo, nudges
// the position under and over the jump threshold, freezes it while it
// plays, reports positions that are not numbers, presses chords of more
// keys than the player has voices and places keys outside their block.
// A host that reports as Ardour 7.3 does gives a ramp's start tempo all
// through it and rounds every beat it reports to 1/1920 of a quarter note.

#include "playback/PlaybackFixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace qo::test {

class RandomHost {
public:
    struct Options {
        int32_t sampleRate = 48000;
        int32_t baseKey = 36;
        int32_t keys = 5;      ///< keys base ... base + keys - 1 are pressed
        bool hostile = false;
        bool ardour = false;   ///< ramps reported by their start tempo, beats rounded
    };

    RandomHost(uint32_t seed, Options options) : rng(seed), opt(options) {}
    RandomHost(uint32_t seed, int32_t baseKey) : RandomHost(seed, Options{48000, baseKey, 5, false, false}) {}

    struct Step {
        HostPosition position;
        std::vector<KeyEvent> events;
        int32_t samples = 0;
    };

    /// The next block. Without `keysDown` no key goes down (the host only
    /// lets go of keys and resends none), so a test can wait for silence
    /// while the transport goes on misbehaving.
    Step next(bool keysDown = true)
    {
        Step step;
        step.samples = chance(0.7) ? 64 << below(5) : 1 + below(2047);

        if (--tempoLeft <= 0) {
            target = 20.0 + 979.0 * unit();
            if (!opt.hostile || chance(0.5))
                bpm = target;
            rampFrom = bpm;
            tempoLeft = 1 + below(20);
        }
        if (opt.hostile && bpm != target) // a ramp: a little closer every block
            bpm += std::clamp(target - bpm, -2.0, 2.0);
        bool resend = false;
        if (playing && chance(1.0 / 60.0)) {
            ppq = 48.0 * unit(); // back or forward
            resend = chance(0.7);
        }
        if (chance(1.0 / 150.0))
            playing = !playing;
        if (chance(1.0 / 90.0)) {
            looping = !looping;
            loopStart = 4.0 * below(8);
            loopEnd = loopStart + 1.0 + below(16);
        }
        if (playing && looping && ppq >= loopEnd) {
            ppq = loopStart + std::fmod(ppq - loopEnd, loopEnd - loopStart);
            resend = true;
        }
        if (resend && keysDown)
            for (int32_t key = 0; key < 128; ++key)
                if (held[static_cast<size_t>(key)] && chance(0.8))
                    step.events.push_back(on(0, key));

        bool frozenNow = false;
        bool notANumber = false;
        if (opt.hostile) {
            if (playing && chance(0.02)) // under and over the jump threshold of 0.001 beat
                ppq += (chance(0.5) ? -1.0 : 1.0) * 0.002 * unit();
            if (frozenLeft == 0 && chance(0.005))
                frozenLeft = 1 + below(200);
            frozenNow = frozenLeft > 0;
            if (frozenNow)
                --frozenLeft;
            notANumber = chance(0.005);
        }

        if (keysDown && chance(0.06)) {
            const int32_t key = opt.baseKey + below(opt.keys);
            held[static_cast<size_t>(key)] = true;
            step.events.push_back(on(offset(step.samples), key));
        }
        if (keysDown && opt.hostile && chance(0.005)) {
            // A chord of more keys than the player has voices.
            for (int32_t k = 0; k < 10; ++k) {
                const int32_t key = opt.baseKey + below(opt.keys);
                held[static_cast<size_t>(key)] = true;
                step.events.push_back(on(offset(step.samples), key));
            }
        }
        if (chance(keysDown ? 0.04 : 0.3)) {
            const int32_t key = opt.baseKey + below(opt.keys);
            if (held[static_cast<size_t>(key)]) {
                held[static_cast<size_t>(key)] = false;
                step.events.push_back(off(offset(step.samples), key));
            }
        }
        std::stable_sort(step.events.begin(), step.events.end(),
                         [](const KeyEvent& a, const KeyEvent& b) { return a.sampleOffset < b.sampleOffset; });

        if (playing) {
            step.position = playingAt(ppq, bpm);
            if (opt.ardour) {
                step.position.ppq = std::round(ppq * 1920.0) / 1920.0;
                step.position.bpm = rampFrom;
            }
            step.position.looping = step.position.hasLoop = looping;
            step.position.loopStart = loopStart;
            step.position.loopEnd = loopEnd;
            if (notANumber)
                step.position.ppq = chance(0.5) ? std::numeric_limits<double>::quiet_NaN()
                                                : std::numeric_limits<double>::infinity();
            if (!frozenNow)
                ppq += step.samples / (opt.sampleRate * 60.0 / bpm);
        } else {
            step.position = stopped(opt.ardour ? rampFrom : bpm);
        }
        return step;
    }

    bool anyHeld() const { return std::find(held.begin(), held.end(), true) != held.end(); }

private:
    double unit() { return static_cast<double>(rng() >> 8) / 16777216.0; }
    int32_t below(int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); }
    bool chance(double p) { return unit() < p; }

    /// A key's offset in a block; a hostile host now and then places it
    /// outside the block, before it or far past it.
    int32_t offset(int32_t samples)
    {
        if (opt.hostile && chance(0.05))
            return chance(0.5) ? -below(1000) : samples + below(std::numeric_limits<int32_t>::max() - samples);
        return below(samples);
    }

    std::mt19937 rng;
    Options opt;
    bool playing = true;
    double ppq = 0.0;
    double bpm = 120.0;
    double target = 120.0;
    double rampFrom = 120.0; ///< the tempo the ramp under way began at
    int tempoLeft = 5;
    bool looping = false;
    double loopStart = 0.0;
    double loopEnd = 8.0;
    int32_t frozenLeft = 0;
    std::array<bool, 128> held{};
};

} // namespace qo::test
