#pragma once
// The road from timed phones to audio shared by the retro and micro voices:
// the phones become a timeline of segments (silence in gaps, stops and
// affricates split into closure, burst and release, sonorants bending into a
// following obstruent); every 22 samples of a 22050 Hz clock the frame of
// that moment goes to a frame synthesiser; the result is resampled once.

#include "voices/RetroFrames.h"
#include "voices/VoiceEngine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qo::retro {

/// The fixed rate the frame synthesisers run at.
inline constexpr double kInternalRate = 22050.0;
/// Internal samples per frame lookup (about 1 ms).
inline constexpr int kBlock = 22;

/// One voice of the retro family.
struct VoicePreset {
    VoicePreset() = default;
    VoicePreset(std::string id, std::string name, std::string description, std::int32_t homeNote,
                double formantScale, double openQuotient, double lowpass, double flutter);

    /// The voice's own id, without the engine prefix.
    std::string id;
    std::string name;
    std::string description;
    std::int32_t homeNote = 48;
    /// Factor on f2..f5, b1..b3, fnp and fnz, and on f1 together with f1Scale.
    double formantScale = 1.0;
    double f1Scale = 1.0;
    /// The open quotient of every frame.
    double openQuotient = 0.5;
    /// Low-pass on the glottal pulse (Hz) wherever the phone leaves it unset.
    double lowpass = 5000.0;
    /// Above 0: the least aspiration (dB) of every voiced frame.
    double breath = 0.0;
    /// Pitch flutter amount (the synthesiser's).
    double flutter = 0.0;
    /// Voicing becomes aspiration 4 dB lower.
    bool whisper = false;
    /// Semitone offsets for successive syllables, cycling.
    std::vector<std::int32_t> arpeggio;
    /// Vibrato rate (Hz) and peak depth (cents), the synthesiser's.
    double vibratoRate = 0.0;
    double vibratoDepth = 0.0;
};

/// Makes the render's synthesiser; gets the take's start time in seconds.
using SynthFactory = std::function<std::unique_ptr<FrameSynth>(double)>;

/// One stretch of the timeline, in internal samples.
struct Segment {
    double start = 0.0;
    double end = 0.0;
    /// Samples over which the frame moves from `from` to `target`.
    double transition = 0.0;
    Frame target;
    /// When engaged, the frame moves on from `target` to it over the rest.
    std::optional<Frame> glide;
    bool voiced = false;
    double f0 = 0.0;
    /// The previous segment's end frame.
    Frame from;
};

class Timeline {
public:
    /// Lays `phones` out; `origin` is the output sample internal time 0 stands
    /// for, `length` the internal length in samples.
    Timeline(const VoicePreset& preset, const std::vector<TimedPhone>& phones, std::int64_t origin,
             double sampleRate, double length);

    /// The complete frame at internal time t.
    Frame frameAt(double t) const;

    /// The default frame under `frame`, shaped by the preset.
    Frame resolve(const Frame& frame) const;

    const std::vector<Segment>& segmentList() const noexcept { return segments; }

    static constexpr double samplesPerMs = kInternalRate / 1000.0;

private:
    std::vector<double> pitches(const std::vector<TimedPhone>& phones) const;
    void addSegment(double start, double end, double transition, const Frame& target,
                    const std::optional<Frame>& glide, bool voiced, double f0);
    void addPhone(const TimedPhone& phone, const TimedPhone* prev, const TimedPhone* next, double start,
                  double end, double f0);
    void addStop(const PhoneTarget& target, const TimedPhone* next, double start, double end, double f0);
    void addAffricate(const PhoneTarget& target, double start, double end, double f0);
    /// The closure from `start` to `closureEnd`, then the burst.
    void addClosureAndBurst(const PhoneTarget& target, double start, double closureEnd, double burst, double f0);

    const VoicePreset& preset;
    std::vector<Segment> segments;
    std::vector<double> starts;
};

/// Renders `phones` through the synthesiser `makeSynth` makes: 50 ms before
/// the first phone to 50 ms after the latest end, at `sampleRate`.
Rendered renderPhones(const std::vector<TimedPhone>& phones, const VoicePreset& preset, double sampleRate,
                      const SynthFactory& makeSynth);

} // namespace qo::retro
