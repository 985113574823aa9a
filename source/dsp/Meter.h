#pragma once

#include <algorithm>
#include <cmath>

namespace qo {

/// Lines, takes, clips and the bar-locked effects count in bars of four
/// quarter-note beats, whatever meter the host reports: a line keeps the
/// length it was written at when the song's meter changes.
inline constexpr double kBeatsPerBar = 4.0;

/// The tempo range lines are rendered and played in: what hosts commonly
/// offer. Outside it a take would grow without bound (a slow tempo) or the
/// clocks would stop advancing (an absurdly fast one).
inline constexpr double kMinTempo = 20.0;
inline constexpr double kMaxTempo = 999.0;
/// The tempo used when the host gives none that can be used.
inline constexpr double kDefaultTempo = 120.0;

/// The one tempo rule of rendering and playback: a tempo that is not finite
/// or not above 1 bpm (none, or a placeholder) is the default; any other is
/// held to the range. The score request and the players both apply it, so a
/// score is always rendered at the tempo it is played at.
inline double playableTempo(double bpm) noexcept
{
    if (!std::isfinite(bpm) || !(bpm > 1.0))
        return kDefaultTempo;
    return std::clamp(bpm, kMinTempo, kMaxTempo);
}

} // namespace qo
