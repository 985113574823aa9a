#pragma once
// Synthesis frames of the retro and micro voices: up to 26 Klatt-style
// parameters, each of which may be left unset (a quiet NaN) so that a phone
// target names only what it cares about and the rest comes from the frame
// beneath it. Also the per-phone targets and the abstract frame synthesiser.

#include "phones/Phones.h"

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace qo::retro {

inline constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
inline constexpr int kFrameFields = 26;

/// One synthesis frame. Frequencies and bandwidths in Hz; amplitudes in dB
/// where 60 dB is unit gain and 0 dB or less is silence. A field holding NaN
/// is unset; a new frame has every field unset.
struct Frame {
    double f0 = kUnset;  // pitch; 0 or less: no voicing pulses
    double av = kUnset;  // voicing amplitude
    double ah = kUnset;  // aspiration amplitude (cascade)
    double af = kUnset;  // frication amplitude (parallel)
    double f1 = kUnset, f2 = kUnset, f3 = kUnset, f4 = kUnset, f5 = kUnset;
    double b1 = kUnset, b2 = kUnset, b3 = kUnset, b4 = kUnset, b5 = kUnset;
    double fnp = kUnset, bnp = kUnset; // nasal pole
    double fnz = kUnset, bnz = kUnset; // nasal zero
    double a2 = kUnset, a3 = kUnset, a4 = kUnset, a5 = kUnset, a6 = kUnset; // parallel formant amplitudes
    double ab = kUnset;           // parallel bypass amplitude
    double oq = kUnset;           // open quotient of the glottal period
    double voiceLowpass = kUnset; // cut-off of the one-pole low-pass on the glottal pulse
};

/// The 26 fields in their fixed order, for walking a frame field by field.
const std::array<double Frame::*, kFrameFields>& frameFields();

/// True when every field is set.
bool isComplete(const Frame& frame) noexcept;

/// Every field set: no voicing, neutral formants, nasal pole and zero equal.
const Frame& defaultFrame();
/// Every field unset.
const Frame& emptyFrame();
/// Only the three source amplitudes set, to 0.
const Frame& silenceFrame();
/// The low, muffled voicing of a voiced closure.
const Frame& voiceBarFrame();

Frame vowelFrame(double f1, double f2, double f3, double b1, double b2, double b3, double av);

/// `base` with every field that is set in `overlay` taken from it; only NaN
/// counts as unset, so an overlay's 0 wins.
Frame merge(const Frame& base, const Frame& overlay);

/// out = from + (to - from) * t per field: `tFormant` for pitch, formants,
/// bandwidths, the nasal pair, open quotient and low-pass; `tAmp` for the
/// nine amplitudes. Not clamped, not tested for NaN.
void interpolate(const Frame& from, const Frame& to, double tFormant, double tAmp, Frame& out) noexcept;

enum class TargetKind : std::uint32_t {
    Vowel = 0, Diphthong = 1, Nasal = 2, Liquid = 3, Glide = 4, Stop = 5, Affricate = 6, Fricative = 7, Aspirate = 8
};

/// What the timeline needs to voice one phone.
struct PhoneTarget {
    TargetKind kind = TargetKind::Vowel;
    bool voiced = false;
    /// Time to move from the previous frame into this target.
    std::uint32_t transitionMs = 0;
    /// The steady target: the start of a diphthong, a stop's closure loci, an
    /// affricate's frication.
    Frame frame;
    /// A diphthong's end target.
    std::optional<Frame> glide;
    /// Stops and affricates: nominal closure in ms, weighed against the
    /// aspiration or frication.
    std::uint32_t closure = 0;
    /// Stops: nominal aspiration in ms, also its cap.
    std::uint32_t aspiration = 0;
    /// Affricates: nominal frication in ms.
    std::uint32_t frication = 0;
    /// Stops and affricates: the release burst, laid over `frame`.
    std::optional<Frame> burst;
};

PhoneTarget vowelTarget(std::uint32_t transitionMs, const Frame& frame, const std::optional<Frame>& glide);
PhoneTarget consonantTarget(TargetKind kind, bool voiced, std::uint32_t transitionMs, const Frame& frame);
PhoneTarget stopTarget(bool voiced, const Frame& frame, std::uint32_t closure, std::uint32_t aspiration,
                       const std::optional<Frame>& burst);
PhoneTarget affricateTarget(bool voiced, const Frame& frame, std::uint32_t closure, std::uint32_t frication,
                            const std::optional<Frame>& burst);

/// One target for each of the 39 phones.
const std::map<Ph, PhoneTarget>& phoneTargets();
/// The weaker, centralised AH of unstressed syllables.
const PhoneTarget& reducedAhTarget();
/// The reduced AH for an unaccented AH, else the phone's own target. Throws
/// std::out_of_range for a code outside the inventory.
const PhoneTarget& targetFor(Ph ph, bool accent);

/// Turns complete frames into samples at 22050 Hz, keeping its state from one
/// block to the next.
class FrameSynth {
public:
    virtual ~FrameSynth() = default;
    /// Writes out[offset] .. out[offset + count - 1]; `out` is sized already.
    virtual void synth(const Frame& frame, std::vector<float>& out, int offset, int count) = 0;
};

} // namespace qo::retro
