#include "voices/FliteEngine.h"
#include "voices/SpeechFixtures.h"
#include "voices/SpellEngine.h"
#include "voices/VoiceRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

namespace {

using qo::Ph;
using qotest::timedLine;

/// A reference that records what it was asked and answers with a tone (or nothing).
class RecordingReference final : public qo::VoiceEngine {
public:
    explicit RecordingReference(bool silent = false) : silent(silent) {}
    std::string id() const override { return "ref"; }
    const std::vector<qo::Voice>& voices() const override { return none; }
    qo::Rendered render(const std::vector<qo::TimedPhone>& phones, const std::string& voiceId, double sampleRate,
                        int) const override
    {
        // render is const, so the recorded values are mutable and written under the lock. The
        // tests read them without it, once render has returned.
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        lastPhones = phones;
        lastVoice = voiceId;
        // Starts 1000 samples before the first phone and ends 2000 after the last, so a take's
        // extent can be told apart from that of the phones. Calling front() needs at least one
        // phone.
        const std::int64_t start = phones.front().start - 1000;
        if (silent)
            return {start, {}};
        std::vector<float> tone(static_cast<std::size_t>(phones.back().end - start + 2000));
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 100.0 * static_cast<double>(i) / sampleRate));
        return {start, tone};
    }

    bool silent;
    // A member because voices() returns a reference, which must stay valid after the call.
    std::vector<qo::Voice> none;
    mutable std::mutex mutex;
    mutable int calls = 0;
    mutable std::vector<qo::TimedPhone> lastPhones;
    mutable std::string lastVoice;
};

// The pitches 130 and 150 both differ from the flat 100 Hz, so a phone passed on unchanged would
// show.
std::vector<qo::TimedPhone> aLine()
{
    return timedLine({{Ph::M, 8000, 10000, 0, 0, true, 130.0}, {Ph::AA, 10000, 20000, 0, 0, true, 130.0},
                      {Ph::S, 22000, 25000, 1, 1, false, 150.0}});
}

TEST(SpellEngine, IsTheOneSpellerVoice)
{
    const qo::SpellEngine engine(std::make_shared<const RecordingReference>(), "ref/x");
    EXPECT_EQ(engine.id(), "chip");
    ASSERT_EQ(engine.voices().size(), 1u);
    EXPECT_EQ(engine.voices()[0].id, "chip/speller");
    EXPECT_EQ(engine.voices()[0].name, "SPELLER");
    EXPECT_EQ(engine.voices()[0].engine, "LPC CHIP");
    EXPECT_EQ(engine.voices()[0].homeNote, 43);
}

TEST(SpellEngine, NoPhonesGiveNoSamplesWithoutAskingTheReference)
{
    const auto ref = std::make_shared<const RecordingReference>();
    const qo::SpellEngine engine(ref, "ref/x");
    const auto take = engine.render({}, "chip/speller", 44100.0, 1);
    EXPECT_EQ(take.start, 0);
    EXPECT_TRUE(take.samples.empty());
    // The engine has to return before the call: the reference reads the first and last phone,
    // which an empty line does not have.
    EXPECT_EQ(ref->calls, 0);
}

TEST(SpellEngine, ASilentReferenceGivesItsStartAndNoSamples)
{
    const qo::SpellEngine engine(std::make_shared<const RecordingReference>(true), "ref/x");
    const auto take = engine.render(aLine(), "chip/speller", 44100.0, 1);
    // 8000 - 1000: the start comes from the reference's take even when that holds no samples.
    EXPECT_EQ(take.start, 7000);
    EXPECT_TRUE(take.samples.empty());
}

TEST(SpellEngine, TheReferenceSpeaksTheLineFlatAt100HzAndTheTakeKeepsItsExtent)
{
    const auto ref = std::make_shared<const RecordingReference>();
    const qo::SpellEngine engine(ref, "ref/x");
    const auto line = aLine();
    // Kept for comparison, since the flattening has to happen on a copy of the phones.
    const auto copy = line;
    const auto take = engine.render(line, "chip/speller", 44100.0, 1);
    EXPECT_EQ(line, copy) << "the caller's phones stay as they were";
    EXPECT_EQ(ref->lastVoice, "ref/x");
    ASSERT_EQ(ref->lastPhones.size(), line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        EXPECT_EQ(ref->lastPhones[i].f0, 100.0);
        EXPECT_EQ(ref->lastPhones[i].start, line[i].start);
    }
    EXPECT_EQ(take.start, 7000);
    // The reference's own length, 20000 samples: from 1000 before the M to 2000 after the S.
    EXPECT_EQ(take.samples.size(), static_cast<std::size_t>(25000 - 7000 + 2000));
    // Measured inside the AA, clear of its edges at 10000 and 20000.
    EXPECT_GT(qotest::rmsBetween(take, 12000, 19000), 0.01);
    // Every voice id renders the one voice.
    const auto other = engine.render(line, "chip/whatever", 44100.0, 1);
    EXPECT_EQ(other.samples, take.samples);
}

class SpellOverFlite : public testing::Test {
protected:
    // Declared before the engine, because members are initialised in order and the engine is built
    // from this pointer.
    std::shared_ptr<const qo::FliteEngine> flite = std::make_shared<const qo::FliteEngine>();
    qo::SpellEngine engine{flite, "flite/kal"};
};

TEST_F(SpellOverFlite, SingsThePhonesOwnPitch)
{
    for (const double f0 : {98.0, 130.0, 196.0}) {
        const auto line = timedLine({{Ph::AA, 8820, 35280, 0, 0, true, f0}});
        const auto take = engine.render(line, "chip/speller", 44100.0, 7);
        // The window leaves out 4410 samples at each end of the vowel. The reference speaks at 100
        // Hz, so 130 and 196 can only come from the phones.
        EXPECT_NEAR(qotest::pitchBetween(take, 13230, 30870, 44100.0), f0, 0.03 * f0);
    }
}

TEST_F(SpellOverFlite, TheSameSeedGivesTheSameTakeAndOnlyItsLow12BitsCount)
{
    // S and SH are noise frames, which the seed drives.
    const auto line = timedLine({{Ph::S, 4410, 8820, 0, 0}, {Ph::IY, 8820, 17640, 0, 0}, {Ph::SH, 17640, 22050, 0, 0}});
    const auto a = engine.render(line, "chip/speller", 48000.0, 0x2345);
    const auto b = engine.render(line, "chip/speller", 48000.0, 0x2345);
    // 0x2345 and 0x7345 share the low bits 0x345 and must sound alike; 0x2346 differs within them
    // and must not.
    const auto c = engine.render(line, "chip/speller", 48000.0, 0x7345);
    const auto d = engine.render(line, "chip/speller", 48000.0, 0x2346);
    ASSERT_FALSE(a.samples.empty());
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.samples, c.samples);
    EXPECT_NE(a.samples, d.samples);
    // Repeats by hand the flat line that the engine gives its reference, so that start and length
    // can be compared with a direct Flite take at the same rate.
    auto flat = line;
    for (auto& p : flat)
        p.f0 = 100.0;
    const auto reference = flite->render(flat, "flite/kal", 48000.0, 0);
    EXPECT_EQ(a.start, reference.start);
    EXPECT_EQ(a.samples.size(), reference.samples.size());
}

TEST(SpellLineUp, TheChipReencodesTheRegistrysOwnFliteEngine)
{
    const auto registry = qo::makeVoiceRegistry();
    std::vector<std::string> ids;
    for (const auto& e : registry->engines)
        ids.push_back(e->id());
    // The order matters as well as the names: the checks below pick flite and chip by their
    // positions, 3 and 4.
    EXPECT_EQ(ids, (std::vector<std::string>{"formant", "micro", "retro", "flite", "chip", "espeak"}));
    const auto* chip = dynamic_cast<const qo::SpellEngine*>(registry->engines[4].get());
    ASSERT_NE(chip, nullptr);
    // Compares addresses, so a second Flite engine with the same id would fail.
    EXPECT_EQ(&chip->referenceEngine(), registry->engines[3].get());
    // The raw pointers taken above do not add to the count; a further owner would make it 3.
    EXPECT_EQ(registry->engines[3].use_count(), 2) << "held by the registry and by the chip";
}

} // namespace
