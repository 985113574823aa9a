/*
 * Builds, combines and blends the parameter frames that describe speech sounds. Partial frames are
 * laid over one another with merge, where NaN marks a field that lets the lower frame show
 * through, and only complete frames are meant for interpolate. The target builders bundle such
 * frames with timings for the timeline, and targetFor selects the bundle for a phone. The constant
 * frames are created on first use and then shared by reference.
 */
#include "voices/RetroFrames.h"

#include <cmath>

namespace qo::retro {

namespace {

/// Which fields follow the formant fraction of an interpolation (the rest are
/// the amplitudes, which may arrive faster).
constexpr std::array<bool, kFrameFields> kFollowsFormants = {
    true,                                           // f0
    false, false, false,                            // av ah af
    true, true, true, true, true,                   // f1..f5
    true, true, true, true, true,                   // b1..b5
    true, true, true, true,                         // fnp bnp fnz bnz
    false, false, false, false, false, false,       // a2..a6 ab
    true, true,                                     // oq voiceLowpass
};

} // namespace

bool isComplete(const Frame& frame) noexcept
{
    for (auto field : frameFields())
        if (std::isnan(frame.*field))
            return false;
    return true;
}

const Frame& emptyFrame()
{
    static const Frame frame;
    return frame;
}

const Frame& silenceFrame()
{
    static const Frame frame = [] {
        Frame f;
        // Only the sources are silenced. Formants stay unset, so a closure laid over a target
        // keeps that target's mouth shape.
        f.av = f.ah = f.af = 0.0;
        return f;
    }();
    return frame;
}

const Frame& voiceBarFrame()
{
    static const Frame frame = [] {
        Frame f;
        // Laid over a stop's frame, this replaces the first formant but leaves the second and
        // third at the consonant's own loci.
        f.av = 44.0;
        f.f1 = 200.0;
        f.b1 = 120.0;
        f.voiceLowpass = 700.0;
        return f;
    }();
    return frame;
}

Frame vowelFrame(double f1, double f2, double f3, double b1, double b2, double b3, double av)
{
    // The fourth and fifth formants, the nasal pair and the noise amplitudes stay unset, to be
    // filled from the frame beneath.
    Frame f;
    f.f1 = f1;
    f.f2 = f2;
    f.f3 = f3;
    f.b1 = b1;
    f.b2 = b2;
    f.b3 = b3;
    f.av = av;
    return f;
}

Frame merge(const Frame& base, const Frame& overlay)
{
    Frame out = base;
    for (auto field : frameFields())
        if (!std::isnan(overlay.*field))
            out.*field = overlay.*field;
    return out;
}

void interpolate(const Frame& from, const Frame& to, double tFormant, double tAmp, Frame& out) noexcept
{
    const auto& fields = frameFields();
    // The index ties frameFields to kFollowsFormants, so a change of order in one must be made in
    // the other. Each field reads only its own values, so out may be the same object as from or
    // to.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto field = fields[i];
        const double t = kFollowsFormants[i] ? tFormant : tAmp;
        out.*field = from.*field + (to.*field - from.*field) * t;
    }
}

PhoneTarget vowelTarget(std::uint32_t transitionMs, const Frame& frame, const std::optional<Frame>& glide)
{
    PhoneTarget t;
    // The presence of a glide alone decides the kind.
    t.kind = glide ? TargetKind::Diphthong : TargetKind::Vowel;
    t.voiced = true;
    t.transitionMs = transitionMs;
    t.frame = frame;
    t.glide = glide;
    return t;
}

PhoneTarget consonantTarget(TargetKind kind, bool voiced, std::uint32_t transitionMs, const Frame& frame)
{
    PhoneTarget t;
    t.kind = kind;
    t.voiced = voiced;
    t.transitionMs = transitionMs;
    t.frame = frame;
    return t;
}

PhoneTarget stopTarget(bool voiced, const Frame& frame, std::uint32_t closure, std::uint32_t aspiration,
                       const std::optional<Frame>& burst)
{
    PhoneTarget t = consonantTarget(TargetKind::Stop, voiced, 20, frame);
    t.closure = closure;
    t.aspiration = aspiration;
    t.burst = burst;
    return t;
}

PhoneTarget affricateTarget(bool voiced, const Frame& frame, std::uint32_t closure, std::uint32_t frication,
                            const std::optional<Frame>& burst)
{
    PhoneTarget t = consonantTarget(TargetKind::Affricate, voiced, 20, frame);
    t.closure = closure;
    t.frication = frication;
    t.burst = burst;
    return t;
}

const PhoneTarget& targetFor(Ph ph, bool accent)
{
    // Accent matters for AH only. The result refers to a stored target and is not a copy.
    if (ph == Ph::AH && !accent)
        return reducedAhTarget();
    return phoneTargets().at(ph);
}

} // namespace qo::retro
