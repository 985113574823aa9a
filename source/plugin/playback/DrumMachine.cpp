/*
 * Synthesises eight drum sounds into sample vectors and plays them from a step pattern. Preparing
 * renders the sounds for one rate and empties the hit slots; until then the vectors are empty and
 * hits end unheard. Each block first turns the beats it covers into hits in free slots, then mixes
 * every active slot, so a new hit can sound in the block that scheduled it. The beat up to which
 * hits are scheduled passes from block to block and keeps neighbouring blocks from playing a hit
 * twice.
 */
#include "plugin/playback/DrumMachine.h"

#include "dsp/Dsp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace qo {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

/// The drums' own noise: a 32-bit linear congruential generator, so every
/// sound is the same at every rate and on every machine.
struct Lcg {
    uint32_t x;

    double next() noexcept
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
        x = x * 1103515245u + 12345u;
        // The top 24 bits become a fraction from 0 up to but not including 1; the low bits of such
        // a generator repeat too soon to be used. A value of 8388608 gives 0.5, and so 0.0 after
        // the scaling below.
        const double u = static_cast<double>(x >> 8) * (1.0 / 16777216.0);
        return 2.0 * u - 1.0;
    }
};

bool usableRate(double sampleRate) noexcept
{
    // Beyond a few MHz the sounds would run to billions of samples.
    return std::isfinite(sampleRate) && sampleRate > 0.0 && sampleRate < 1.0e7;
}

// Truncates: 0.3 s at 11025 Hz gives 3307 samples. The rate must have passed usableRate, as a
// negative or NaN product has no defined conversion to a size.
size_t lengthOf(double seconds, double sampleRate) noexcept
{
    return static_cast<size_t>(sampleRate * seconds);
}

std::vector<float> kick(double sr)
{
    std::vector<float> out(lengthOf(0.6, sr));
    // The fixed seed makes each call render the same noise.
    Lcg noise{11};
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sr;
        // The pitch sweeps down from 168 Hz to 48 Hz: the beater's thud.
        const double f = 48.0 + 120.0 * std::exp(-t / 0.03);
        // The phase is summed because the frequency moves: it is 168 Hz at first and about 92 Hz
        // after 30 ms, and a sine of frequency times time would sweep wrongly.
        phase += kTwoPi * f / sr;
        const double click = std::exp(-t / 0.0015) * noise.next() * 0.3;
        const double body = std::exp(-t / 0.42) * std::sin(phase);
        // The tanh rounds off the sum of click and body and holds the output within ±0.9.
        out[i] = static_cast<float>(std::tanh((click + body) * 1.6) * 0.9);
    }
    return out;
}

std::vector<float> snare(double sr)
{
    std::vector<float> out(lengthOf(0.3, sr));
    Lcg noise{22};
    auto hp = dsp::highPass(1800.0, 0.7, sr);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sr;
        const double y = hp.process(noise.next());
        // Both tones keep their pitch, so their phase comes straight from the time. The shell dies
        // away about twice as fast as the noise, which leaves the noise as the tail.
        const double shell = (std::sin(kTwoPi * 185.0 * t) * 0.6 + std::sin(kTwoPi * 330.0 * t) * 0.4) *
                             std::exp(-t / 0.06) * 0.55;
        out[i] = static_cast<float>((shell + std::exp(-t / 0.13) * y * 0.8) * 0.8);
    }
    return out;
}

std::vector<float> clap(double sr)
{
    std::vector<float> out(lengthOf(0.35, sr));
    Lcg noise{33};
    auto bp = dsp::bandPass(1150.0, 1.2, sr);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sr;
        const double y = bp.process(noise.next());
        // Three hands a few milliseconds apart, then the room.
        double bursts = 0.0;
        // A burst counts only from its own start: before it the exponent would be positive and the
        // burst louder than 1. At 11 ms the first has fallen to about 0.16 as the second enters at
        // 1.
        for (const double at : {0.0, 0.011, 0.022})
            if (t >= at)
                bursts += std::exp(-(t - at) / 0.006);
        const double tail = t >= 0.03 ? 0.7 * std::exp(-(t - 0.03) / 0.12) : 0.0;
        out[i] = static_cast<float>((tail + bursts) * y * 2.2);
    }
    return out;
}

std::vector<float> cowbell(double sr)
{
    std::vector<float> out(lengthOf(0.4, sr));
    auto bp = dsp::bandPass(2640.0, 2.5, sr);
    double a = 0.0;
    double b = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sr;
        a += 540.0 / sr;
        // Keeps the phase in 0 to 1, even where one step is longer than a whole cycle.
        a -= std::floor(a);
        b += 800.0 / sr;
        b -= std::floor(b);
        // Two squares at 540 and 800 Hz add up to −2, 0 or 2 before the band-pass.
        const double square = (b < 0.5 ? 1.0 : -1.0) + (a < 0.5 ? 1.0 : -1.0);
        const double y = bp.process(square);
        // A fast decay for the strike and a slower one for the ring; their weights add up to 1 at
        // the start.
        out[i] = static_cast<float>((std::exp(-t / 0.012) * 0.6 + std::exp(-t / 0.11) * 0.4) * y * 1.4);
    }
    return out;
}

std::vector<float> click(double sr)
{
    std::vector<float> out(lengthOf(0.06, sr));
    auto bp = dsp::bandPass(1700.0, 3.0, sr);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sr;
        // Three samples strike the filter; after them its input is zero and only its own ringing
        // is heard.
        const double y = bp.process(i < 3 ? 1.0 : 0.0);
        out[i] = static_cast<float>(std::exp(-t / 0.008) * std::sin(kTwoPi * 480.0 * t) * 0.3 +
                                    std::exp(-t / 0.012) * y * 6.0);
    }
    return out;
}

std::vector<float> tom(double sr)
{
    std::vector<float> out(lengthOf(0.45, sr));
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sr;
        // The pitch falls from 170 Hz towards 110 Hz, so the phase is summed as in the kick.
        const double f = 110.0 + 60.0 * std::exp(-t / 0.05);
        phase += kTwoPi * f / sr;
        out[i] = static_cast<float>(std::exp(-t / 0.2) * std::sin(phase) * 0.8);
    }
    return out;
}

} // namespace

// Indexed by sound number, so the order must match makeDrumSound and the rows' numbers. A
// half-level closed hat plays at 0.5 x 0.28 = 0.14, times the caller's gain.
const std::array<float, 8> drumSoundGains = {0.9f, 0.55f, 0.5f, 0.28f, 0.25f, 0.3f, 0.5f, 0.5f};

DrumPattern::DrumPattern(std::string id_, std::string name_, const std::vector<DrumRow>& rows, int32_t minBpm_,
                         int32_t maxBpm_)
    : id(std::move(id_)), name(std::move(name_)), minBpm(minBpm_), maxBpm(maxBpm_)
{
    // A sound named twice keeps its last row. One not named keeps an empty string, which the
    // scheduler skips.
    for (const auto& row : rows)
        if (row.sound >= 0 && row.sound < static_cast<int32_t>(steps.size()))
            steps[static_cast<size_t>(row.sound)] = row.steps;
}

// The table is built on the first call, which allocates; later calls return the same one, so
// references into it stay valid while the program runs.
const std::vector<DrumPattern>& drumPatterns()
{
    // Sounds: 0 kick, 1 snare, 2 clap, 3 closed hat, 4 open hat, 5 cowbell,
    // 6 click, 7 tom.
    static const std::vector<DrumPattern> patterns = {
        {"electro1", "ELECTRO 1", {{0, "x.....x...x....."}, {2, "....x.......x..."}, {3, "x.o.x.o.x.o.x.o."}, {5, "..o.....o.o...o."}}, 110, 130},
        {"electro2", "ELECTRO 2", {{0, "x..x..x...x..x.."}, {1, "....x.......x..."}, {3, "xoxoxoxoxoxoxo.."}, {4, "..............x."}}, 115, 135},
        {"boombap", "BOOM BAP", {{0, "x.......x.x....."}, {1, "....x.......x..."}, {3, "x.x.x.x.x.x.x.x."}, {6, ".......o......o."}}, 84, 100},
        {"halftime", "HALF TIME", {{0, "x......x..x....."}, {1, "........x......."}, {3, "xoxoxoxoxoxoxxxx"}}, 130, 160},
        {"house", "HOUSE", {{0, "x...x...x...x..."}, {2, "....x.......x..."}, {4, "..x...x...x...x."}, {3, "o.o.o.o.o.o.o.o."}}, 118, 128},
        {"techno", "TECHNO", {{0, "x...x...x...x..."}, {3, "oxooxoxooxoxoxox"}, {6, "......o.......o."}, {7, "...........o...."}}, 125, 140},
        {"click", "CLICK", {{6, "x...o...o...o..."}}, 40, 240},
    };
    return patterns;
}

const DrumPattern& findDrumPattern(const std::string& id)
{
    const auto& patterns = drumPatterns();
    for (const auto& p : patterns)
        if (p.id == id)
            return p;
    return patterns.front();
}

std::vector<float> makeHat(double decay, double gain, double sampleRate)
{
    // Written as a negation so that a NaN decay is refused too.
    if (!usableRate(sampleRate) || !(decay > 0.0) || !std::isfinite(decay))
        return {};
    // Six inharmonic squares: the classic analogue-machine cymbal ring.
    static constexpr std::array<double, 6> freqs = {349.01, 517.4799999999999, 628.32, 888.59, 918.0, 1360.0};
    std::array<double, 6> phases{};
    // Rate times five first: (5 x 0.045) x 48000 would truncate to 10799.
    std::vector<float> out(static_cast<size_t>(sampleRate * 5.0 * decay));
    auto bp = dsp::bandPass(7600.0, 1.4, sampleRate);
    auto hp = dsp::highPass(6200.0, 0.7, sampleRate);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        double sum = 0.0;
        for (size_t o = 0; o < freqs.size(); ++o) {
            phases[o] += freqs[o] / sampleRate;
            if (phases[o] >= 1.0)
                phases[o] -= 1.0;
            sum += phases[o] < 0.5 ? 1.0 : -1.0;
        }
        // Dividing by six keeps the sum of the squares within ±1 before the filters.
        const double y = hp.process(bp.process(sum / 6.0));
        out[i] = static_cast<float>(std::exp(-t / decay) * y * 1.6 * gain);
    }
    return out;
}

std::vector<float> makeDrumSound(uint32_t index, double sampleRate)
{
    if (!usableRate(sampleRate))
        return {};
    switch (index) {
    case 0: return kick(sampleRate);
    case 1: return snare(sampleRate);
    case 2: return clap(sampleRate);
    // Closed and open hat differ in decay and gain alone: the first lasts 0.225 s, the second 1.6
    // s.
    case 3: return makeHat(0.045, 1.0, sampleRate);
    case 4: return makeHat(0.32, 0.8, sampleRate);
    case 5: return cowbell(sampleRate);
    case 6: return click(sampleRate);
    case 7: return tom(sampleRate);
    default: return {};
    }
}

void DrumMachine::prepare(double sampleRate)
{
    for (uint32_t i = 0; i < kSounds; ++i)
        sounds_[i] = makeDrumSound(i, sampleRate);
    // Positions count samples of the old sounds, so no hit may live on into the new ones.
    for (auto& hit : hits_)
        hit = DrumHit{};
    // Minus infinity stands for nothing scheduled yet: the first running block then starts from
    // its own beat.
    scheduledUntil = -std::numeric_limits<double>::infinity();
}

// A slot becomes free when the mixing in process reaches the end of its sound, so scheduling finds
// the slots freed by earlier blocks.
bool DrumMachine::addHit(int32_t sound, int32_t position, float gain) noexcept
{
    for (auto& hit : hits_) {
        if (!hit.active) {
            hit = DrumHit{sound, position, gain, true};
            return true;
        }
    }
    return false;
}

// Visits the sixteenths around the block and starts those whose swung time falls in it. Steps are
// counted from beat 0, so a pattern begins at each multiple of four beats, whatever bar the host
// is in.
void DrumMachine::schedule(const DrumPattern& pattern, double beat, double samplesPerBeat, double swing,
                           float gain, int32_t sampleCount) noexcept
{
    const double end = beat + sampleCount / samplesPerBeat;
    // Beyond this the sixteenth counter no longer fits an integer exactly;
    // no song runs that long.
    constexpr double kFar = 1.0e12;
    // The negated comparisons also turn away NaN and infinite beats, before the conversions to
    // integers below.
    if (!(std::fabs(beat) < kFar) || !(std::fabs(end) < kFar))
        return;
    // A swing of 0.5 is straight; 0.6 moves each odd sixteenth 0.05 beats later, from 0.25 to
    // 0.30.
    const double swingShift = (swing - 0.5) * 0.5;
    // The position is counted less the latency in beats, which grows when
    // the tempo falls: the position then steps forward past hits no block
    // has played. They play at once, late by that step, rather than never.
    // A gap longer than a bar is a move of the clock, not a tempo change.
    constexpr double kCatchUpBeats = 4.0;
    // With hits scheduled up to beat 8.0 and a block at 8.1, the search starts at 8.0. After a
    // stop the gap is infinite and it starts at the block's own beat.
    const double from =
        scheduledUntil < beat && beat - scheduledUntil <= kCatchUpBeats ? scheduledUntil : beat;
    // One sixteenth early, so a late-swung sixteenth of the previous block's
    // last position is not missed.
    const auto first = static_cast<int64_t>(std::floor(4.0 * from)) - 1;
    const auto last = static_cast<int64_t>(std::ceil(4.0 * end));
    for (int64_t k = first; k <= last; ++k) {
        const double t = static_cast<double>(k) * 0.25 + (k % 2 != 0 ? swingShift : 0.0);
        // A hit the last block already scheduled is not played twice when the
        // position steps back (the latency, counted in beats, shrinks when
        // the tempo rises).
        if (!(from <= t && t < end) || t < scheduledUntil)
            continue;
        // The remainder of a negative number is negative in C++: −1 must become step 15, not index
        // −1.
        const auto step = static_cast<size_t>(((k % 16) + 16) % 16);
        // A caught-up hit lies before the block and gets offset 0. At 24000 samples per beat, one
        // 0.01 beats in gets 240. Rounding may give the block's full length; the hit then starts
        // on the next block's first sample.
        const auto offset = static_cast<int32_t>(std::lround(std::max(t - beat, 0.0) * samplesPerBeat));
        for (int32_t i = 0; i < kSounds; ++i) {
            const auto& row = pattern.steps[static_cast<size_t>(i)];
            if (row.size() != 16)
                continue;
            const char c = row[step];
            const float level = c == 'x' ? 1.0f : c == 'o' ? 0.5f : 0.0f;
            // A rest must not take a slot.
            if (level == 0.0f)
                continue;
            // With every slot sounding, further hits of this block are dropped.
            if (!addHit(i, -offset, level * drumSoundGains[static_cast<size_t>(i)] * gain))
                return;
        }
    }
}

void DrumMachine::process(const DrumPattern& pattern, bool running, double beat, double samplesPerBeat,
                          double swing, float gain, float* const* channels, int32_t channelCount,
                          int32_t sampleCount) noexcept
{
    if (sampleCount <= 0)
        return;
    if (running && std::isfinite(samplesPerBeat) && samplesPerBeat > 0.0) {
        // Must come before the mark below moves on, as it compares each hit with where the last
        // block ended.
        schedule(pattern, beat, samplesPerBeat, swing, gain, sampleCount);
        scheduledUntil = std::max(scheduledUntil, beat + sampleCount / samplesPerBeat);
    } else if (!running) {
        // Forgotten on a stop, so that a start from an earlier beat is not taken for hits already
        // played.
        scheduledUntil = -std::numeric_limits<double>::infinity();
    }

    // Runs whether or not the clock does, which lets sounding hits ring out after a stop.
    for (auto& hit : hits_) {
        if (!hit.active)
            continue;
        const auto& sound = sounds_[static_cast<size_t>(hit.sound)];
        const auto len = static_cast<int64_t>(sound.size());
        const int64_t p = hit.position;
        const int64_t stop = std::min<int64_t>(sampleCount, len - p);
        // A hit at −240 in a block of 512 writes samples 240 to 511 from the first 272 of its
        // sound, and carries on at 272. The upper bound ends the loop early where the sound runs
        // out.
        for (int64_t j = std::max<int64_t>(-p, 0); j < stop; ++j) {
            const float s = sound[static_cast<size_t>(p + j)] * hit.gain;
            for (int32_t ch = 0; ch < channelCount; ++ch)
                channels[ch][j] += s;
        }
        // Still negative if the hit has not begun. A position kept is below the sound's length, at
        // most 16 million samples at the rates allowed, so it fits 32 bits.
        const int64_t next = p + sampleCount;
        if (next >= len)
            hit.active = false;
        else
            hit.position = static_cast<int32_t>(next);
    }
}

} // namespace qo
