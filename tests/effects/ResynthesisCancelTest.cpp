// The re-synthesising effects (vocoder, talkbox, speech chip) are the slow
// ones; an abandoned render must not wait for them to finish a long take.

#include "dsp/RenderCancel.h"
#include "effects/LpcChip.h"
#include "effects/Talkbox.h"
#include "effects/Vocoder.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qo {
namespace {

struct CancelCase {
    const char* name;
    std::shared_ptr<const Effect> (*make)();
    /// At most this many voice queries before the effect notices.
    size_t maxQueries;
};

const CancelCase cancelCases[] = {
    {"Vocoder", [] { return std::shared_ptr<const Effect>(std::make_shared<fx::Vocoder>(fx::vocoderDefaults(fx::CarrierKind::Saw))); }, 8192},
    {"Talkbox", [] { return std::shared_ptr<const Effect>(std::make_shared<fx::Talkbox>(fx::CarrierKind::Pulse, 24, 0.6, 0)); }, 8192},
    {"LpcChip", [] { return std::shared_ptr<const Effect>(std::make_shared<fx::LpcChip>(8)); }, 128},
};

class ResynthesisCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(ResynthesisCancel, AnAbandonedRenderStopsEarlyWithSilenceOfTheTakesLength)
{
    // Ten seconds of voice; the render is abandoned from the start. The
    // effect notices within its first chunk of work: it asks the voice's
    // noise and pitch only for that chunk, and hands back silence of the
    // take's length, which nobody will play.
    const double sr = 48000.0;
    const auto in = testing::sine(150.0, 0.5, sr, 480000);
    size_t queries = 0;
    FxContext context = testing::makeContext(sr);
    context.noiseAt = [&queries](int64_t) {
        ++queries;
        return 0.0;
    };
    context.pitchAt = [&queries](int64_t) {
        ++queries;
        return 150.0;
    };
    const auto effect = GetParam().make();
    const std::function<bool()> abandoned = [] { return true; };
    std::vector<float> out;
    {
        RenderCancelScope scope(abandoned);
        out = effect->process(in, context);
    }
    EXPECT_EQ(out, std::vector<float>(in.size(), 0.0f));
    EXPECT_LE(queries, GetParam().maxQueries);

    // Without the question the same take is rendered in full.
    queries = 0;
    const auto full = effect->process(in, context);
    EXPECT_GT(queries, GetParam().maxQueries);
    EXPECT_GT(testing::peakOf(full), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Effects, ResynthesisCancel, ::testing::ValuesIn(cancelCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qo
