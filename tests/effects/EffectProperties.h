#pragma once
// The property check that every effect joins: silence, an impulse and
// full-scale noise at 8, 44.1, 48 and 192 kHz, starting before and after a bar
// line, give finite output of the right length, and the same output from
// several threads at once.
//
// Every row of the three preset lists joins automatically. An effect that is
// not (or not only) reachable through a preset row joins from its own test
// file with one line at namespace scope:
//
//     static const bool joined = qo::testing::joinEffectProperties(
//         "Comb slap", [] { return std::make_shared<qo::fx::Comb>(4.0, 0.55, 0.5, 1, 0.3); });

#include "effects/Effect.h"

#include <functional>
#include <memory>
#include <string>

namespace qo::testing {

bool joinEffectProperties(std::string name, std::function<std::shared_ptr<const Effect>()> make);
bool joinStereoEffectProperties(std::string name, std::function<std::shared_ptr<const StereoEffect>()> make);

} // namespace qo::testing
