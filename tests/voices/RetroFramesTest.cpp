// Frames with unset fields, how they are laid over and blended, and the
// per-phone targets of the retro and micro voices.

#include "voices/RetroFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using namespace qo::retro;
using qo::Ph;

/// Field-by-field equality where two NaNs count as equal (both unset).
bool sameFrame(const Frame& a, const Frame& b)
{
    // NaN never equals itself, so == alone would report two unset fields as different. A set field
    // against an unset one still fails, as only one side is NaN.
    for (auto field : frameFields()) {
        const double x = a.*field;
        const double y = b.*field;
        if (!(x == y || (std::isnan(x) && std::isnan(y))))
            return false;
    }
    return true;
}

TEST(RetroFrame, NewFrameHasEveryFieldUnsetAndTheDefaultFrameEverySet)
{
    // Unset is NaN and not 0, because 0 is a real value: an overlay has to be able to switch an
    // amplitude off.
    const Frame fresh;
    for (auto field : frameFields())
        EXPECT_TRUE(std::isnan(fresh.*field));
    EXPECT_TRUE(isComplete(defaultFrame()));
    EXPECT_EQ(defaultFrame().f1, 500.0);
    EXPECT_EQ(defaultFrame().b4, 200.0);
    EXPECT_EQ(defaultFrame().oq, 0.5);
    EXPECT_EQ(defaultFrame().voiceLowpass, 5000.0);
    // The nasal pole and zero cancel by default.
    EXPECT_EQ(defaultFrame().fnp, defaultFrame().fnz);
    EXPECT_EQ(defaultFrame().bnp, defaultFrame().bnz);
}

TEST(RetroFrame, MergeTakesEverySetFieldOfTheOverlayEvenZero)
{
    Frame base = defaultFrame();
    base.av = 60.0;
    Frame overlay;
    overlay.av = 0.0; // a stop's closure silences the voicing it sits on
    overlay.f2 = 1750.0;
    const Frame m = merge(base, overlay);
    EXPECT_EQ(m.av, 0.0);
    EXPECT_EQ(m.f2, 1750.0);
    EXPECT_EQ(m.f1, 500.0);

    EXPECT_TRUE(sameFrame(merge(defaultFrame(), emptyFrame()), defaultFrame()));
    // The default frame sets every field, so nothing of the voice bar beneath it remains.
    EXPECT_TRUE(sameFrame(merge(voiceBarFrame(), defaultFrame()), defaultFrame()));
    // Unset in both stays unset.
    EXPECT_TRUE(std::isnan(merge(emptyFrame(), silenceFrame()).f1));
    // The silence frame sets af but not f1, so laying it over a sound stops the noise and leaves
    // the first formant where it was.
    EXPECT_EQ(merge(emptyFrame(), silenceFrame()).af, 0.0);
}

TEST(RetroFrame, InterpolateMovesFrequenciesAndAmplitudesByTheirOwnFractions)
{
    Frame from = defaultFrame();
    Frame to = defaultFrame();
    to.f1 = 700.0;
    to.f0 = 200.0;
    to.oq = 0.7;
    to.voiceLowpass = 3000.0;
    to.bnz = 300.0;
    to.av = 60.0;
    to.ab = 40.0;
    Frame out;
    // The first fraction moves frequencies, bandwidths, the open quotient and the low-pass, the
    // second the amplitudes. With 0 and 1 the first group must still equal from while av and ab
    // have already reached to, which shows any field placed in the wrong group.
    interpolate(from, to, 0.0, 1.0, out);
    EXPECT_EQ(out.f1, 500.0);
    EXPECT_EQ(out.f0, 0.0);
    EXPECT_EQ(out.oq, 0.5);
    EXPECT_EQ(out.voiceLowpass, 5000.0);
    EXPECT_EQ(out.bnz, 100.0);
    EXPECT_EQ(out.av, 60.0);
    EXPECT_EQ(out.ab, 40.0);

    // F1 goes a quarter of the way, 500 + 0.25 * 200 = 550, and av half of the way from 0 to 60.
    interpolate(from, to, 0.25, 0.5, out);
    EXPECT_DOUBLE_EQ(out.f1, 550.0);
    EXPECT_DOUBLE_EQ(out.av, 30.0);
}

TEST(RetroTargets, UnaccentedAhIsTheReducedTarget)
{
    const PhoneTarget& reduced = targetFor(Ph::AH, false);
    EXPECT_EQ(reduced.transitionMs, 40u);
    EXPECT_EQ(reduced.frame.av, 55.0);
    EXPECT_EQ(reduced.frame.f1, 500.0);
    EXPECT_EQ(reduced.frame.f2, 1500.0);
    EXPECT_EQ(reduced.frame.f3, 2500.0);
    const PhoneTarget& full = targetFor(Ph::AH, true);
    EXPECT_EQ(full.frame.f1, 640.0);
    EXPECT_EQ(full.frame.f2, 1190.0);
    EXPECT_EQ(full.frame.f3, 2390.0);
    // For the other phones the accent makes no difference. Comparing addresses shows that both
    // calls return the same stored target and not merely an equal one.
    for (int code = 0; code < qo::kPhoneCount; ++code) {
        const auto ph = static_cast<Ph>(code);
        if (ph != Ph::AH)
            EXPECT_EQ(&targetFor(ph, false), &targetFor(ph, true)) << qo::phoneName(ph);
    }
}

TEST(RetroTargets, EveryPhoneHasATargetOfItsShape)
{
    // Stops the test on a wrong table size, since the loop looks up a target for each code below
    // kPhoneCount.
    ASSERT_EQ(phoneTargets().size(), static_cast<std::size_t>(qo::kPhoneCount));
    for (int code = 0; code < qo::kPhoneCount; ++code) {
        const auto ph = static_cast<Ph>(code);
        const PhoneTarget& t = targetFor(ph, true);
        // Stops and affricates share a closure and a burst and differ in what follows: a stop has
        // a length of aspiration and an affricate one of frication, never both.
        const bool stopLike = t.kind == TargetKind::Stop || t.kind == TargetKind::Affricate;
        EXPECT_EQ(t.glide.has_value(), t.kind == TargetKind::Diphthong) << qo::phoneName(ph);
        EXPECT_EQ(t.burst.has_value(), stopLike) << qo::phoneName(ph);
        EXPECT_EQ(t.closure > 0, stopLike) << qo::phoneName(ph);
        EXPECT_EQ(t.aspiration > 0, t.kind == TargetKind::Stop) << qo::phoneName(ph);
        EXPECT_EQ(t.frication > 0, t.kind == TargetKind::Affricate) << qo::phoneName(ph);
        // Pitch comes from the phones and the open quotient from the voice.
        EXPECT_TRUE(std::isnan(t.frame.f0) && std::isnan(t.frame.oq)) << qo::phoneName(ph);
        // The timeline's voicing follows the phone inventory.
        EXPECT_EQ(t.voiced, qo::isVoiced(ph)) << qo::phoneName(ph);
        if (stopLike)
            EXPECT_EQ(t.transitionMs, 20u) << qo::phoneName(ph);
    }
    EXPECT_EQ(targetFor(Ph::AW, true).kind, TargetKind::Diphthong);
    EXPECT_EQ(targetFor(Ph::M, true).kind, TargetKind::Nasal);
    EXPECT_EQ(targetFor(Ph::HH, true).kind, TargetKind::Aspirate);
}

TEST(RetroTargets, ChFricationIsShWithoutItsSixthFormant)
{
    // A copy, so that clearing a6 does not touch the shared target of SH.
    Frame sh = targetFor(Ph::SH, true).frame;
    sh.a6 = kUnset;
    EXPECT_TRUE(sameFrame(targetFor(Ph::CH, true).frame, sh));
}

TEST(RetroTargets, ACodeOutsideTheInventoryThrows)
{
    // Codes run from 0, so kPhoneCount is the first one past the end.
    EXPECT_THROW(targetFor(static_cast<Ph>(qo::kPhoneCount), true), std::out_of_range);
}

} // namespace
