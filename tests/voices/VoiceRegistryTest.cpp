/*
 * Checks how a registry gathers voices from its engines, looks them up by id and picks the engine
 * for an id, then pins down the real line-up. The first group of tests builds registries from stub
 * engines, so expected ids and pointers are known exactly. The second group builds the real
 * engines through makeVoiceRegistry and checks their order, voices and links to one another,
 * ending with the process-wide shared registry. Many checks compare addresses rather than values,
 * because callers must get the registry's own voices and engines, not equal copies.
 */
#include "voices/SpeechLock.h"
#include "voices/SpellEngine.h"
#include "voices/VoiceRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// A stand-in engine with a fixed id and voice list; it renders nothing.
class StubEngine final : public qo::VoiceEngine {
public:
    // The parameter hides the member of the same name and has been moved from by the time the body
    // runs, so the loop must read this->engineId. Engine "alpha" with own id "one" yields the
    // voice id "alpha/one".
    StubEngine(std::string engineId, std::vector<std::string> ownIds) : engineId(std::move(engineId))
    {
        for (const auto& own : ownIds)
            list.push_back(qo::Voice{this->engineId + "/" + own, own, "STUB", "A stub voice", 50});
    }
    std::string id() const override { return engineId; }
    const std::vector<qo::Voice>& voices() const override { return list; }
    qo::Rendered render(const std::vector<qo::TimedPhone>&, const std::string&, double, int) const override
    {
        return {};
    }

private:
    std::string engineId;
    std::vector<qo::Voice> list;
};

std::vector<std::string> idsOf(const std::vector<qo::Voice>& voices)
{
    std::vector<std::string> ids;
    for (const auto& v : voices)
        ids.push_back(v.id);
    return ids;
}

// Three engines chosen so that one id, "alpha", is the beginning of another, "alphabet". The
// registry is declared last because members are initialised in declaration order and it takes the
// three pointers.
struct StubLineUp {
    std::shared_ptr<const StubEngine> a = std::make_shared<const StubEngine>("alpha", std::vector<std::string>{"one", "two"});
    std::shared_ptr<const StubEngine> b = std::make_shared<const StubEngine>("beta", std::vector<std::string>{"x"});
    std::shared_ptr<const StubEngine> c = std::make_shared<const StubEngine>("alphabet", std::vector<std::string>{"one"});
    qo::VoiceRegistry registry{{a, b, c}};
};

TEST(VoiceRegistry, CopiesVoicesEngineByEngineInOrder)
{
    StubLineUp s;
    EXPECT_EQ(idsOf(s.registry.voices),
              (std::vector<std::string>{"alpha/one", "alpha/two", "beta/x", "alphabet/one"}));
    ASSERT_EQ(s.registry.engines.size(), 3u);
    // The registry keeps the very engine it was given, in the same position.
    EXPECT_EQ(s.registry.engines[1].get(), s.b.get());
}

TEST(VoiceRegistry, FindIsExactAndCaseSensitive)
{
    StubLineUp s;
    const qo::Voice* two = s.registry.find("alpha/two");
    ASSERT_NE(two, nullptr);
    // The result points into the registry's own voice list, so it must not be used after the
    // registry is gone.
    EXPECT_EQ(two, &s.registry.voices[1]);
    for (const char* miss : {"Alpha/two", "alpha/two ", "alpha", "alpha/", "", "alpha/tw"})
        EXPECT_EQ(s.registry.find(miss), nullptr) << '"' << miss << '"';
}

// Both engines offer "dup/v"; the lookup must settle on the entry at index 0, which came from the
// first engine.
TEST(VoiceRegistry, FindReturnsTheEarlierEngineOfADuplicate)
{
    auto first = std::make_shared<const StubEngine>("dup", std::vector<std::string>{"v"});
    auto second = std::make_shared<const StubEngine>("dup", std::vector<std::string>{"v"});
    qo::VoiceRegistry registry{{first, second}};
    EXPECT_EQ(registry.find("dup/v"), &registry.voices[0]);
}

TEST(VoiceRegistry, EngineForMatchesTheIdAndSlashOrFallsBackToTheFirst)
{
    StubLineUp s;
    struct Case {
        const char* id;
        const qo::VoiceEngine* expected;
    };
    // An engine matches when its id plus a slash begins the voice id. "alphabetic/one" begins with
    // neither "alpha/" nor "alphabet/", so it falls back to the first engine, as do "beta" without
    // its slash and "BETA/x" in the wrong case.
    const Case cases[] = {
        {"beta/x", s.b.get()},
        {"beta/no-such-voice", s.b.get()},  // the engine is chosen by prefix only
        {"beta/", s.b.get()},
        {"alphabet/one", s.c.get()},        // "alpha/" is not a prefix of "alphabet/"
        {"alphabetic/one", s.a.get()},
        {"alpha", s.a.get()},
        {"beta", s.a.get()},
        {"", s.a.get()},
        {"BETA/x", s.a.get()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(&s.registry.engineFor(c.id), c.expected) << '"' << c.id << '"';
}

TEST(VoiceRegistry, RefusesALineUpWithoutEngines)
{
    EXPECT_THROW(qo::VoiceRegistry({}), std::invalid_argument);
    EXPECT_THROW(qo::VoiceRegistry({nullptr}), std::invalid_argument);
}

TEST(VoiceRegistry, EnginesOutliveTheRegistryWhileHeldElsewhere)
{
    auto engine = std::make_shared<const StubEngine>("solo", std::vector<std::string>{"v"});
    {
        qo::VoiceRegistry registry{{engine}};
        // One reference is the local pointer, the other the registry's list; the voices copied
        // into the registry hold no reference to their engine.
        EXPECT_EQ(engine.use_count(), 2);
    }
    EXPECT_EQ(engine.use_count(), 1);
    EXPECT_EQ(engine->voices().front().id, "solo/v");
}

TEST(VoiceLineUp, FormantVoicesComeFirstWithTheirHomeNotes)
{
    const auto registry = qo::makeVoiceRegistry();
    ASSERT_FALSE(registry->engines.empty());
    EXPECT_EQ(registry->engines.front()->id(), "formant");

    struct Expected {
        const char* id;
        const char* name;
        int homeNote;
    };
    const Expected formant[] = {{"formant/unit1", "UNIT ONE", 48},
                                {"formant/allophone", "ALLOPHONE", 47},
                                {"formant/robovox", "ROBOVOX", 45},
                                {"formant/tinman", "TIN MAN", 57},
                                {"formant/deepunit", "DEEP UNIT", 40}};
    // Stops the test here if the list is short, since the loop below indexes the first five voices
    // unchecked.
    ASSERT_GE(registry->voices.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const qo::Voice& v = registry->voices[i];
        EXPECT_EQ(v.id, formant[i].id);
        EXPECT_EQ(v.name, formant[i].name);
        EXPECT_EQ(v.engine, "FORMANT");
        EXPECT_EQ(v.homeNote, formant[i].homeNote);
        EXPECT_FALSE(v.description.empty());
        EXPECT_EQ(registry->find(formant[i].id), &v);
    }
    EXPECT_EQ(registry->voices[0].description, "A clean synthesizer voice, steady and clear");
    EXPECT_EQ(registry->find("Formant/unit1"), nullptr);
    EXPECT_EQ(registry->find("formant"), nullptr);
    EXPECT_EQ(&registry->engineFor("nobody/knows"), registry->engines.front().get());
    EXPECT_EQ(&registry->engineFor("formantish/unit1"), registry->engines.front().get());
}

TEST(VoiceLineUp, EnginesFollowTheLineUpOrder)
{
    // Later engines join in this order; whichever have landed keep it.
    const std::vector<std::string> order = {"formant", "micro", "retro", "flite", "chip", "espeak"};
    const auto registry = qo::makeVoiceRegistry();
    // A cursor into the order that never moves back. With formant then retro, it matches at 0,
    // skips micro at 1 and matches at 2. An unknown, repeated or misplaced engine runs it to the
    // end, and the assertion fails.
    std::size_t next = 0;
    for (const auto& engine : registry->engines) {
        while (next < order.size() && order[next] != engine->id())
            ++next;
        ASSERT_LT(next, order.size()) << engine->id() << " is out of line-up order";
        ++next;
    }
    // The registry's voices are the engines' voices, engine by engine.
    std::vector<std::string> expected;
    for (const auto& engine : registry->engines)
        for (const auto& v : engine->voices())
            expected.push_back(v.id);
    EXPECT_EQ(idsOf(registry->voices), expected);
}

TEST(VoiceLineUp, SixEnginesInOrderWithFortyNineVoices)
{
    struct Expected {
        const char* id;
        std::size_t voices;
    };
    const Expected lineUp[] = {{"formant", 5}, {"micro", 5}, {"retro", 18}, {"flite", 1}, {"chip", 1}, {"espeak", 19}};
    const auto registry = qo::makeVoiceRegistry();
    ASSERT_EQ(registry->engines.size(), std::size(lineUp));
    for (std::size_t i = 0; i < std::size(lineUp); ++i) {
        EXPECT_EQ(registry->engines[i]->id(), lineUp[i].id) << "position " << i;
        EXPECT_EQ(registry->engines[i]->voices().size(), lineUp[i].voices) << lineUp[i].id;
    }
    // The sum of the table's counts: 5 + 5 + 18 + 1 + 1 + 19.
    ASSERT_EQ(registry->voices.size(), 49u);
    EXPECT_EQ(registry->voices.front().id, "formant/unit1");

    // Every voice is found under its own id and rendered by its own engine.
    for (const auto& engine : registry->engines)
        for (const auto& voice : engine->voices()) {
            EXPECT_EQ(registry->find(voice.id)->id, voice.id);
            EXPECT_EQ(&registry->engineFor(voice.id), engine.get()) << voice.id;
        }
}

TEST(VoiceLineUp, TheChipEngineReEncodesTheRegistrysOwnFliteEngine)
{
    const auto registry = qo::makeVoiceRegistry();
    ASSERT_EQ(registry->engines.size(), 6u);
    // The pointer form of the cast gives null for another engine type, so a changed position 4
    // fails the next assertion instead of throwing.
    const auto* chip = dynamic_cast<const qo::SpellEngine*>(registry->engines[4].get());
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(&chip->referenceEngine(), registry->engines[3].get());
    // Held twice: by the registry's list and by the chip engine.
    EXPECT_EQ(registry->engines[3].use_count(), 2);
}

TEST(VoiceLineUp, BuildingTheLineUpNeverCallsIntoTheSpeechLibraries)
{
    // Every call into Flite or eSpeak NG is made under the speech lock. While
    // it is held here, a line-up whose construction called into either
    // library would wait for it and not finish.
    std::unique_lock<std::mutex> held(qo::speechMutex);
    // The async policy forces a separate thread; a deferred task would not start during the timed
    // wait. It builds a new line-up because the shared one may already exist, and then no
    // constructor would run.
    auto build = std::async(std::launch::async, [] { return qo::makeVoiceRegistry(); });
    const bool built = build.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Must come before the result is fetched: get(), and the destructor of a future from
    // std::async, wait for the task, which could be blocked on this very lock.
    held.unlock();
    EXPECT_TRUE(built) << "an engine constructor waited for the speech lock";
    EXPECT_FALSE(build.get()->voices.empty());
}

TEST(VoiceLineUp, SharedIsOneRegistryForTheProcess)
{
    const auto first = qo::VoiceRegistry::shared();
    // The count is taken as a baseline because other holders of the shared registry may exist; one
    // more call must add exactly one.
    const long before = first.use_count();
    const auto second = qo::VoiceRegistry::shared();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first.use_count(), before + 1);
}

} // namespace
