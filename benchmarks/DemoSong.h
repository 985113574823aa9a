#pragma once
// Songs the render benchmarks share: the song a fresh instance opens with,
// long songs whose flow starts lines before the bar line, so that alternate
// takes render too, and a word too long for any line.

#include <string>

namespace qo::bench {

/// The song tree's default lyrics.
inline const std::string kDemoLyrics = "I am the voice of the machine\nEvery word right on the beat\nTurn the dial, push the key\nQuorvane, talk to me";

/// `count` lines for the "pickup" flow, eight to a stanza; the lines that
/// open with a little word ("and", "it", "a") start in the pickup.
inline std::string pickupSong(int count)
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
    for (int i = 0; i < count; ++i) {
        lyrics += verses[i % 8];
        lyrics += i % 8 == 7 ? "\n\n" : "\n";
    }
    return lyrics;
}

/// Thirty-two lines of `pickupSong`.
inline std::string longPickupSong() { return pickupSong(32); }

/// One word of 20,000 letters, far more syllables than the longest line holds.
inline std::string twentyThousandLetterWord()
{
    std::string word;
    for (int i = 0; i < 20000; ++i)
        word += "ab"[i % 2];
    return word;
}

} // namespace qo::bench
