#pragma once

namespace qo {

/// Lines, takes, clips and the bar-locked effects count in bars of four
/// quarter-note beats, whatever meter the host reports: a line keeps the
/// length it was written at when the song's meter changes.
inline constexpr double kBeatsPerBar = 4.0;

} // namespace qo
