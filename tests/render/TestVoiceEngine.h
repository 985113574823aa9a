#pragma once
// A stand-in voice engine for the renderer and worker tests: a plain tone
// over the phones, quick and deterministic, that counts its calls and can be
// told to be slow, to stall or to fail, so cancellation and failures can be
// staged.

#include "dsp/RenderCancel.h"
#include "voices/VoiceEngine.h"
#include "voices/VoiceRegistry.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace qo::test {

class TestVoiceEngine final : public VoiceEngine {
public:
    /// "test/tone" sounds at once, "test/slow" takes 20 ms a take,
    /// "test/boom" throws std::bad_alloc, "test/stall" works until the
    /// render is abandoned (a minute at most), "test/nan" sounds NaN.
    TestVoiceEngine()
        : list{{"test/tone", "TONE", "TEST", "A sine tone.", 60},
               {"test/slow", "SLOW", "TEST", "A sine tone that takes its time.", 60},
               {"test/boom", "BOOM", "TEST", "Runs out of memory.", 60},
               {"test/stall", "STALL", "TEST", "Never done until told to stop.", 60},
               {"test/nan", "NAN", "TEST", "Not a number.", 60}}
    {
    }

    std::string id() const override { return "test"; }
    const std::vector<Voice>& voices() const override { return list; }

    Rendered render(const std::vector<TimedPhone>& phones, const std::string& voiceId, double sampleRate,
                    int seed) const override
    {
        calls.fetch_add(1);
        if (voiceId == "test/boom")
            throw std::bad_alloc();
        if (voiceId == "test/slow")
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (voiceId == "test/stall") {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!renderCancelled() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stoppedByCancel = renderCancelled();
        }
        Rendered out;
        if (phones.empty())
            return out;
        out.start = phones.front().start;
        const std::int64_t length = phones.back().end - out.start;
        out.samples.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, length)));
        const double hz = 110.0 + static_cast<double>(static_cast<unsigned>(seed) % 64);
        for (std::size_t i = 0; i < out.samples.size(); ++i)
            out.samples[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979 * hz * static_cast<double>(i) / sampleRate));
        if (voiceId == "test/nan" && !out.samples.empty())
            out.samples[out.samples.size() / 2] = std::numeric_limits<float>::quiet_NaN();
        return out;
    }

    mutable std::atomic<int> calls{0};
    /// A "test/stall" take ended because its render was abandoned.
    mutable std::atomic<bool> stoppedByCancel{false};

private:
    std::vector<Voice> list;
};

struct TestRegistry {
    std::shared_ptr<TestVoiceEngine> engine = std::make_shared<TestVoiceEngine>();
    std::shared_ptr<const VoiceRegistry> registry =
        std::make_shared<const VoiceRegistry>(std::vector<std::shared_ptr<const VoiceEngine>>{engine});
};

} // namespace qo::test
