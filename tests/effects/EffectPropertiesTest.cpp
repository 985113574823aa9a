/*
 * Runs effects through a grid of sample rates, inputs and start positions, checking output length
 * and finiteness, then compares concurrent runs on one shared effect object. Effects arrive by two
 * routes. Those joined by a function call are stored as factories during static initialisation and
 * are built inside a single test, while preset rows become one parameterised test case each. Both
 * routes end in the same mono and stereo checks.
 */
#include "EffectProperties.h"

#include "effects/Dynamics.h"
#include "effects/FilterEffects.h"
#include "effects/FxPresets.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <thread>

namespace qo::testing {
namespace {

// Holds a factory rather than an effect, so joining during static initialisation only stores a
// callable and the effect is built when the test runs.
struct MonoEntry {
    std::string name;
    std::function<std::shared_ptr<const Effect>()> make;
};

struct StereoEntry {
    std::string name;
    std::function<std::shared_ptr<const StereoEffect>()> make;
};

// The list is a function-local static because other test files join during their own static
// initialisation, in an unspecified order relative to this file. It is constructed on the first
// call, so a join can't reach it too early.
std::vector<MonoEntry>& monoEntries()
{
    static std::vector<MonoEntry> entries;
    return entries;
}

std::vector<StereoEntry>& stereoEntries()
{
    static std::vector<StereoEntry> entries;
    return entries;
}

} // namespace

// The return value carries no result; it lets a namespace-scope constant be initialised by the
// call, which is what makes the join run before main. Nothing locks the list, so joins belong in
// static initialisation and not in threads.
bool joinEffectProperties(std::string name, std::function<std::shared_ptr<const Effect>()> make)
{
    monoEntries().push_back({std::move(name), std::move(make)});
    return true;
}

bool joinStereoEffectProperties(std::string name, std::function<std::shared_ptr<const StereoEffect>()> make)
{
    stereoEntries().push_back({std::move(name), std::move(make)});
    return true;
}

namespace {

// The simple effects in settings beyond the ones the presets use.
const bool joined[] = {
    joinEffectProperties("Level -20", [] { return std::make_shared<fx::Level>(-20.0); }),
    joinEffectProperties("Compressor fast", [] { return std::make_shared<fx::Compressor>(-16.0, 4.0, 1.0, 60.0); }),
    joinEffectProperties("Drive 2.5", [] { return std::make_shared<fx::Drive>(2.5); }),
    joinEffectProperties("Crusher 11025/8", [] { return std::make_shared<fx::Crusher>(11025, 8); }),
    joinEffectProperties("Gate stutter", [] { return std::make_shared<fx::Gate>("xx.xx.x.xx.xx.x."); }),
    joinEffectProperties("Eq 400/3200", [] { return std::make_shared<fx::Eq>(400.0, 3200.0); }),
    joinEffectProperties("Comb slap", [] { return std::make_shared<fx::Comb>(4.0, 0.55, 0.5, 1, 0.3); }),
    joinEffectProperties("Flanger 2", [] { return std::make_shared<fx::Flanger>(2.0); }),
    joinEffectProperties("Phaser 1", [] { return std::make_shared<fx::Phaser>(1.0); }),
    joinEffectProperties("RingMod 30/2.5", [] { return std::make_shared<fx::RingMod>(30.0, 2.5); }),
};

struct Input {
    const char* name;
    std::vector<float> samples;
};

// A quarter of a second at the given rate, for example 2000 samples at 8 kHz and 48000 at 192 kHz.
// The impulse sits a third of the way in, leaving silence before it and room for a tail after it.
std::vector<Input> inputsFor(double sampleRate)
{
    const auto n = static_cast<size_t>(sampleRate / 4.0);
    std::vector<float> impulse(n, 0.0f);
    impulse[n / 3] = 1.0f;
    return {{"silence", std::vector<float>(n, 0.0f)}, {"impulse", impulse}, {"noise", noise(1.0, n)}};
}

/// A context like the take renderer's, with syllable spans inside the buffer.
FxContext contextFor(double sampleRate, int64_t startSample, size_t n)
{
    FxContext context = makeContext(sampleRate, 120.0, startSample);
    // A fixed seed, so that an effect drawing on it can give equal output in the threaded
    // comparison.
    context.seed = 1234;
    const auto length = static_cast<int64_t>(n);
    // Spans are song positions, so the start is added. With 12000 samples from −5000, the first
    // syllable is −3500 to −2000 and the last 1000 to 4000, inside the buffer in both cases.
    context.firstSyllableSpans = {{startSample + length / 8, startSample + length / 4}};
    context.lastSyllableSpans = {{startSample + length / 2, startSample + 3 * length / 4}};
    return context;
}

/// The common rates, and the far ends where filters tuned for the common
/// rates reach or pass Nyquist (8 kHz) or must stay stable at tiny angles
/// (192 kHz).
constexpr double kSampleRates[] = {8000.0, 44100.0, 48000.0, 192000.0};

/// Before the bar line (the buffer crosses sample 0, as a take with a lead-in
/// does) and well after it, off the sixteenth grid.
constexpr int64_t starts[] = {-5000, 3 * 96000 + 777};

bool allFinite(const std::vector<float>& x)
{
    for (float v : x)
        if (!std::isfinite(v))
            return false;
    return true;
}

/// Runs `run` on four threads at once and checks each result against `expected`.
template <typename Result, typename Run>
void expectSameFromThreads(const Result& expected, Run run)
{
    constexpr int threadCount = 4;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them; no lock is needed.
    std::vector<Result> results(threadCount);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run. The other
    // captures are references, which stay valid because the threads are joined before this
    // function returns.
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] { results[static_cast<size_t>(t)] = run(); });
    for (auto& thread : threads)
        thread.join();
    // Equality is exact, with no tolerance, and a NaN would fail it even if every run produced the
    // same one. Comparing to a bool keeps a failure from printing thousands of samples.
    for (const auto& result : results)
        EXPECT_TRUE(result == expected);
}

void checkMono(const std::string& name, const Effect& effect)
{
    SCOPED_TRACE(name);
    // Empty input with a default context must give empty output, so an effect can't rely on a
    // first sample being there.
    EXPECT_TRUE(effect.process({}, FxContext{}).empty());
    for (double sampleRate : kSampleRates) {
        for (const auto& input : inputsFor(sampleRate)) {
            for (int64_t start : starts) {
                SCOPED_TRACE(::testing::Message() << input.name << " at " << sampleRate << " Hz from " << start);
                const auto context = contextFor(sampleRate, start, input.samples.size());
                const auto out = effect.process(input.samples, context);
                // A failed ASSERT leaves this function only: the remaining checks of this effect
                // are skipped, but the caller goes on to the next one.
                ASSERT_EQ(out.size(), input.samples.size());
                ASSERT_TRUE(allFinite(out));
            }
        }
    }
    const double sampleRate = 48000.0;
    const auto in = noise(1.0, 12000, 99u);
    // The reference is computed on this thread before the others start. They then share the same
    // effect object, so any state that process kept between or during calls could show up as a
    // difference.
    const auto expected = effect.process(in, contextFor(sampleRate, starts[0], in.size()));
    // Each thread owns its context, as each render thread does.
    expectSameFromThreads(expected, [&] { return effect.process(in, contextFor(sampleRate, starts[0], in.size())); });
}

void checkStereo(const std::string& name, const StereoEffect& effect)
{
    SCOPED_TRACE(name);
    // One channel with no samples, not zero channels. The output must still have two channels,
    // both empty.
    const auto empty = effect.process({{}}, FxContext{});
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_TRUE(empty[0].empty() && empty[1].empty());
    for (double sampleRate : kSampleRates) {
        for (const auto& input : inputsFor(sampleRate)) {
            for (int64_t start : starts) {
                SCOPED_TRACE(::testing::Message() << input.name << " at " << sampleRate << " Hz from " << start);
                const auto context = contextFor(sampleRate, start, input.samples.size());
                // Runs with one channel and with two, because a stereo effect accepts either and
                // must return two in both cases.
                for (const auto& channels : {std::vector<std::vector<float>>{input.samples},
                                             std::vector<std::vector<float>>{input.samples, input.samples}}) {
                    const auto out = effect.process(channels, context);
                    ASSERT_EQ(out.size(), 2u);
                    for (const auto& channel : out) {
                        ASSERT_EQ(channel.size(), input.samples.size());
                        ASSERT_TRUE(allFinite(channel));
                    }
                }
            }
        }
    }
    const double sampleRate = 48000.0;
    // The sides get different noise, so a run that swapped or mixed them would not match the
    // reference.
    const std::vector<std::vector<float>> in{noise(1.0, 12000, 99u), noise(1.0, 12000, 7u)};
    const auto expected = effect.process(in, contextFor(sampleRate, starts[0], in[0].size()));
    expectSameFromThreads(expected,
                          [&] { return effect.process(in, contextFor(sampleRate, starts[0], in[0].size())); });
}

TEST(EffectPropertiesTest, EveryJoinedEffect)
{
    // The temporary pointer returned by the factory lives until the end of the call statement,
    // which keeps the effect alive for the whole check.
    for (const auto& entry : monoEntries())
        checkMono(entry.name, *entry.make());
    for (const auto& entry : stereoEntries())
        checkStereo(entry.name, *entry.make());
}

/// One case a preset row, so that no case runs for minutes under a
/// sanitiser on a busy machine: some rows' effects are long there.
struct PresetRow {
    const char* list;
    // The row is kept as a list function and an index, so copying the test parameter copies no
    // preset. The index must come from the same list's size.
    const std::vector<FxPreset>& (*rows)();
    size_t index;
};

std::vector<PresetRow> everyPresetRow()
{
    std::vector<PresetRow> rows;
    // The braced list compiles only if its pairs share one type, so a further list needs a
    // function with the same signature as these three.
    for (const auto& [listName, list] : {std::pair{"effect", &effectPresets}, std::pair{"motion", &motionPresets},
                                         std::pair{"space", &spacePresets}})
        for (size_t index = 0; index < list().size(); ++index)
            rows.push_back({listName, list, index});
    return rows;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PresetRow. Without it, failures would show the parameter as raw bytes.
void PrintTo(const PresetRow& p, std::ostream* os)
{
    *os << p.list << " " << p.rows()[p.index].id;
}

class EffectPropertiesOfPreset : public ::testing::TestWithParam<PresetRow> {};

TEST_P(EffectPropertiesOfPreset, EveryPresetRow)
{
    const PresetRow& p = GetParam();
    const FxPreset& row = p.rows()[p.index];
    const std::string name = std::string(p.list) + " " + row.id;
    // Two separate tests rather than an else, so a row that has both a mono and a stereo effect
    // gets both checked.
    if (row.effect)
        checkMono(name, *row.effect);
    if (row.stereo)
        checkStereo(name, *row.stereo);
}

INSTANTIATE_TEST_SUITE_P(Presets, EffectPropertiesOfPreset, ::testing::ValuesIn(everyPresetRow()),
                         [](const ::testing::TestParamInfo<PresetRow>& info) {
                             // Test names may hold only letters, digits and underscores, so other
                             // characters are replaced: an id "a-b" in the space list becomes
                             // "space_a_b". The list name keeps equal ids in different lists
                             // apart, but two ids in one list that differ only in punctuation
                             // would collide, and GoogleTest rejects duplicate names.
                             std::string name = std::string(info.param.list) + "_";
                             for (const char ch : info.param.rows()[info.param.index].id)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
} // namespace qo::testing
