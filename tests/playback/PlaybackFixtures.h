#pragma once
// Small hand-made scores and a host transport for sample-exact player tests.

#include "plugin/playback/LinePlayer.h"

#include <cmath>
#include <memory>
#include <vector>

namespace qo::test {

constexpr double kRate = 48000.0;
constexpr double kSpb = 24000.0; // samples per beat at 120 bpm and 48 kHz

/// A mono take whose channel runs from `start` for `length` samples, every
/// sample `value` (so the output shows the gain directly), or, with
/// `impulse`, a single 1 at its first sample.
inline std::shared_ptr<LineTake> makeTake(int64_t start, int64_t length, float value = 1.0f, bool impulse = false)
{
    auto take = std::make_shared<LineTake>();
    take->start = start;
    take->firstPhoneStart = start;
    take->lastPhoneEnd = start + length;
    take->channels.assign(1, std::vector<float>(static_cast<size_t>(length), impulse ? 0.0f : value));
    if (impulse && length > 0)
        take->channels[0][0] = 1.0f;
    take->peak = impulse ? 1.0f : std::fabs(value);
    return take;
}

inline SungSyllable syllable(int64_t start, int64_t vowelStart, int64_t end)
{
    SungSyllable s;
    s.start = start;
    s.vowelStart = vowelStart;
    s.end = end;
    return s;
}

/// A score of lines whose primary takes are given; `alt` = `take` and
/// `next` = -1 unless the test sets them.
inline std::shared_ptr<LineScore> makeScore(const std::vector<std::shared_ptr<LineTake>>& takes, uint64_t serial = 1)
{
    auto score = std::make_shared<LineScore>();
    score->serial = serial;
    for (const auto& take : takes) {
        ScoreLine line;
        line.take = take;
        line.alt = take;
        score->lines.push_back(line);
    }
    return score;
}

inline HostPosition playingAt(double ppq, double bpm = 120.0)
{
    HostPosition pos;
    pos.playing = true;
    pos.ppq = ppq;
    pos.bpm = bpm;
    pos.barStartPpq = std::floor(ppq / 4.0) * 4.0;
    pos.hasBarStart = true;
    return pos;
}

inline HostPosition stopped(double bpm = 120.0)
{
    HostPosition pos;
    pos.bpm = bpm;
    return pos;
}

/// Runs one block of `n` stereo samples through the player and returns both
/// channels.
struct Block {
    std::vector<float> left, right;
};

inline Block runBlock(LinePlayer& player, const LineScore* score, const HostPosition& pos,
                      const std::vector<KeyEvent>& events, int32_t n)
{
    Block b{std::vector<float>(static_cast<size_t>(n)), std::vector<float>(static_cast<size_t>(n))};
    float* channels[2] = {b.left.data(), b.right.data()};
    player.process(score, pos, events.data(), static_cast<int32_t>(events.size()), channels, 2, n);
    return b;
}

inline KeyEvent on(int32_t offset, int32_t key)
{
    return {offset, key, true};
}

inline KeyEvent off(int32_t offset, int32_t key)
{
    return {offset, key, false};
}

inline int activeVoices(const LinePlayer& player)
{
    int count = 0;
    for (const auto& v : player.voices)
        count += v.active ? 1 : 0;
    return count;
}

/// The first voice playing `line`, or null.
inline const PlayerVoice* voiceOf(const LinePlayer& player, int32_t line)
{
    for (const auto& v : player.voices)
        if (v.active && v.line == line)
            return &v;
    return nullptr;
}

inline int64_t firstNonZero(const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return static_cast<int64_t>(i);
    return -1;
}

} // namespace qo::test
