// Step pins: the expectations that pin what a script did in one step, written after the step
// by the tools that make scenarios from a session (a capture made a scenario, capture/command/):
// how many commands it sent, each command once (at most MAX_PINS of them) and the last one,
// and for a message its reply or that it gave none. Plain steps, for the scenario writer
// (scenario_writer.h); "@NAME" before each when an instance is given.
#ifndef TARN_HOST_EMULATOR_STEP_PINS_H
#define TARN_HOST_EMULATOR_STEP_PINS_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "emulator/step.h"

namespace tarn_host {

// Expectations of one kind after a step, at most.
constexpr size_t MAX_PINS = 64;

// The commands of a step, sent in order: "expect commands N" (or "nothing"), "expect sent" for
// each command once, "expect last". whole false: the step's commands are not all known (it was
// cut short), so only "expect sent" of those known.
std::vector<Step> commandPins(const std::vector<std::string>& commands, bool whole,
                              const std::string& instance = "");

// The reply to a message: "expect reply TEXT", or "expect no-reply" for none.
Step replyPin(const std::optional<std::string>& reply, const std::string& instance = "");

} // namespace tarn_host

#endif
