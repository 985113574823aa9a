// Between two steady reports whose tempos differ, the samples between them
// place a step exactly, and tell a ramp from one tempo to the other only by
// where it lies. A key read between them lies between where the step reads
// it and where the furthest such ramp does: nearer the step than the
// straight line through the two reports, which takes a tempo that changed
// twice between them.
#include "plugin/playback/Transport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <string>

namespace qo::test {
namespace {

constexpr double kRate = 48000.0;
constexpr double kFrom = 12.0; // the earlier report's beat
constexpr double kTo = 12.5;   // the later one's

/// How the tempo moved between the two reports.
enum class Change { step, rampIntoTheLater, rampOutOfTheEarlier };

struct SpanCase {
    std::string name;
    double fromBpm;
    double toBpm;
    Change change;
    double at; ///< where the step lies, the ramp sets out, or it ends
};

void PrintTo(const SpanCase& c, std::ostream* os)
{
    *os << c.name;
}

/// The tempo map between the reports: the samples from the earlier one to
/// each beat, and back.
struct Between {
    TempoCurve held;  ///< the earlier tempo, from the earlier report
    TempoCurve ramp;  ///< the ramp, where there is one
    double changeAt;  ///< samples from the earlier report to the change's start
    double changeEnd; ///< and to its end
    double heldAfterFrom; ///< beat where the later tempo holds from
    double laterRate;
    double samples; ///< from the earlier report to the later one

    double beatAt(double t) const
    {
        if (t <= changeAt)
            return held.beatAfter(t);
        if (t <= changeEnd)
            return ramp.beatAfter(t - changeAt);
        return heldAfterFrom + laterRate * (t - changeEnd);
    }
};

Between between(const SpanCase& c)
{
    const double r1 = rateOf(c.fromBpm, kRate);
    const double r2 = rateOf(c.toBpm, kRate);
    Between b{};
    b.held = TempoCurve::along(kFrom, r1, 0.0, kRate);
    b.laterRate = r2;
    switch (c.change) {
    case Change::step:
        b.changeAt = b.changeEnd = (c.at - kFrom) / r1;
        b.heldAfterFrom = c.at;
        break;
    case Change::rampIntoTheLater:
        b.changeAt = (c.at - kFrom) / r1;
        b.ramp = TempoCurve::along(c.at, r1, (r2 - r1) / (kTo - c.at), kRate);
        b.changeEnd = b.changeAt + b.ramp.samplesTo(kTo);
        b.heldAfterFrom = kTo;
        break;
    case Change::rampOutOfTheEarlier:
        b.changeAt = 0.0;
        b.ramp = TempoCurve::along(kFrom, r1, (r2 - r1) / (c.at - kFrom), kRate);
        b.changeEnd = b.ramp.samplesTo(c.at);
        b.heldAfterFrom = c.at;
        break;
    }
    b.samples = b.changeEnd + (kTo - b.heldAfterFrom) / r2;
    return b;
}

class BeatSpanBetweenSteadyReports : public ::testing::TestWithParam<SpanCase> {};

TEST_P(BeatSpanBetweenSteadyReports, PutsAKeyBetweenTheStepAndTheFurthestRamp)
{
    const SpanCase& c = GetParam();
    const Between map = between(c);
    const std::array<PastBeat, 2> reports{PastBeat{-map.samples, kFrom, rateOf(c.fromBpm, kRate), 0.0},
                                          PastBeat{0.0, kTo, rateOf(c.toBpm, kRate), 0.0}};
    const BeatSpan span = spanAround(reports.data(), 2, -map.samples, false, kRate);
    ASSERT_TRUE(span.valid && span.hasTo && !span.blended);
    for (int i = 1; i < 16; ++i) {
        const double t = map.samples * i / 16.0;
        const double offset = t - map.samples;
        const double truth = map.beatAt(t);
        const double step = span.beatAt(offset);
        const double ramped = span.rampedBeatAt(offset);
        const double chord = kFrom + (kTo - kFrom) * t / map.samples;
        ASSERT_TRUE(std::isfinite(ramped)) << "at " << i << "/16";
        // The truth lies between the two, either way round (to a hair of a
        // sample's beat).
        const double hair = 1e-9;
        EXPECT_GE(truth, std::min(step, ramped) - hair) << "at " << i << "/16";
        EXPECT_LE(truth, std::max(step, ramped) + hair) << "at " << i << "/16";
        // And the furthest ramp reads it no further from the step than the
        // straight line does.
        EXPECT_LE(std::fabs(ramped - step), std::fabs(chord - step) + hair) << "at " << i << "/16";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Transport, BeatSpanBetweenSteadyReports,
    ::testing::Values(SpanCase{"stepDown", 180.0, 60.0, Change::step, 12.2},
                      SpanCase{"stepUp", 60.0, 180.0, Change::step, 12.3},
                      SpanCase{"rampDownIntoTheLater", 180.0, 60.0, Change::rampIntoTheLater, 12.1},
                      SpanCase{"rampUpIntoTheLater", 90.0, 200.0, Change::rampIntoTheLater, 12.35},
                      SpanCase{"rampDownOutOfTheEarlier", 150.0, 70.0, Change::rampOutOfTheEarlier, 12.4},
                      SpanCase{"rampUpOutOfTheEarlier", 60.0, 240.0, Change::rampOutOfTheEarlier, 12.2}),
    [](const auto& info) { return info.param.name; });

// A host that rounds its beats to 1/1920 reports a ramp's end where the
// clock followed the ramp: the ramp's curve from the earlier report runs into
// the later tempo a few samples off the later report's, by the rounding of
// the earlier beat. The two still meet where the ramp reaches that tempo: a
// key read between them lies on the ramp, not on the later tempo run back
// across it.
TEST(BeatSpan, ARampRunsIntoTheLaterTempoThoughTheEarlierBeatIsRounded)
{
    const double slope = rateOf(120.0, kRate); // 120 bpm per beat
    const TempoCurve ramp = TempoCurve::along(20.0, rateOf(150.0, kRate), slope, kRate);
    const double endBeat = 20.25; // at 180 bpm, held from there
    const double endAt = ramp.samplesTo(endBeat);
    const double r2 = rateOf(180.0, kRate);
    auto truth = [&](double t) { return t <= endAt ? ramp.beatAfter(t) : endBeat + r2 * (t - endAt); };
    const double laterAt = endAt + (20.4 - endBeat) / r2;
    for (const double earlierBeat : {20.1003, 20.1007, 20.1010}) {
        const double earlierAt = ramp.samplesTo(earlierBeat);
        const double rounded = std::round(earlierBeat * 1920.0) / 1920.0;
        const std::array<PastBeat, 2> reports{
            PastBeat{earlierAt - laterAt, rounded, ramp.rateAt(earlierBeat), slope},
            PastBeat{0.0, 20.4, r2, 0.0}};
        const BeatSpan span = spanAround(reports.data(), 2, reports[0].offset, false, kRate);
        ASSERT_TRUE(span.valid && span.hasTo) << earlierBeat;
        EXPECT_FALSE(span.blended) << earlierBeat;
        for (int i = 1; i < 8; ++i) {
            const double t = earlierAt + (laterAt - earlierAt) * i / 8.0;
            EXPECT_NEAR(span.beatAt(t - laterAt), truth(t), 1.0 / 1920.0) << earlierBeat << " at " << i << "/8";
        }
    }
}

} // namespace
} // namespace qo::test
