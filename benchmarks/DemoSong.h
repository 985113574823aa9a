#pragma once
// Songs the render benchmarks share: the song a fresh instance opens with,
// and a long song whose flow starts lines before the bar line, so that
// alternate takes render too.

#include <string>

namespace qo::bench {

/// The song tree's default lyrics.
inline const std::string kDemoLyrics = "I am the voice of the machine\nEvery word right on the beat\nTurn the dial, push the key\nQuorvane, talk to me";

/// Thirty-two lines for the "pickup" flow; the lines that open with a little
/// word ("and", "it", "a") start in the pickup.
inline std::string longPickupSong()
{
    static const char* const verses[] = {
        "I am the voice of the machine",
        "and the lights go down on the city tonight",
        "the machine is a friend of mine",
        "and I never sleep, I never stop",
        "it is the beat that keeps me moving",
        "a signal from the tower in the rain",
        "in the heat of the night we ride",
        "and the wires hum a song for me",
    };
    std::string lyrics;
    for (int i = 0; i < 32; ++i) {
        lyrics += verses[i % 8];
        lyrics += i % 8 == 7 ? "\n\n" : "\n";
    }
    return lyrics;
}

} // namespace qo::bench
