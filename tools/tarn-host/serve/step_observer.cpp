/*
 * Builds the Observation of one played step: the step window's commands with resource paths
 * masked, the reply when the step is a message, the current values of main-panel properties that
 * the addressed instance set by TP commands, and the device states that changed. The constructor
 * snapshots the states and seen compares against that snapshot.
 */
#include "serve/step_observer.h"

#include <algorithm>
#include <optional>
#include <string>

#include "emulator/resource_mask.h"
#include "protocol/command_parser.h"

namespace tarn_host {

StepObserver::StepObserver(const Session& session) : session_(session) {
    before_ = deviceStates();
}

std::vector<int32_t> StepObserver::deviceStates() const {
    std::vector<int32_t> states;
    const GpiDevice& device = session_.host().device();
    // Indices run from FIRST_INDEX to LAST_INDEX inclusive. Slot i of the vector therefore holds
    // index FIRST_INDEX + i, which seen relies on when it reports changes.
    for (int32_t index = GpiDevice::FIRST_INDEX; index <= GpiDevice::LAST_INDEX; ++index) {
        states.push_back(device.state(index));
    }
    return states;
}

Observation StepObserver::seen(const Step& step) const {
    Observation seen;
    const Traffic& traffic = session_.traffic();
    for (const std::string& command : traffic.windowCommands()) {
        seen.commands.push_back(maskResourcePath(command, session_.resources()));
    }
    seen.message = step.kind == StepKind::Message;
    if (seen.message) {
        seen.reply = session_.runner().lastReply();
    }
    // The properties the addressed instance set on panel 1, as they are now, each once.
    const EmulatedHost::Instance* instance = session_.host().addressed();
    const Panel* panel = instance == nullptr ? nullptr : instance->panel(EmulatedHost::MAIN_PANEL);
    for (const TrafficEntry& entry : traffic.window()) {
        // When no instance is addressed, panel is null, so the test stops before instance->name()
        // is reached. Entries of other instances and non-command entries are skipped.
        if (panel == nullptr || !entry.isCommand || entry.instance != instance->name()) {
            continue;
        }
        const ParsedCommand parsed = parseCommand(entry.command);
        if (!parsed.ok() || parsed.word != CommandWord::TP ||
            parsed.panel != EmulatedHost::MAIN_PANEL || panel->control(parsed.control) == nullptr) {
            continue;
        }
        // The value is read from the panel as it is now, not from the command. A property set
        // twice in the step is listed once, with its final value.
        const std::optional<std::string> value = panel->get(parsed.control, parsed.property);
        const bool known = std::any_of(
            seen.properties.begin(), seen.properties.end(), [&parsed](const auto& property) {
                return property.control == parsed.control && property.name == parsed.property;
            });
        if (value && !known) {
            seen.properties.push_back({parsed.control, parsed.property, *value});
        }
    }
    const std::vector<int32_t> after = deviceStates();
    for (size_t i = 0; i < after.size() && i < before_.size(); ++i) {
        // Only changed slots are reported, as the index and its new state: slot 2 changing from 0
        // to 1 adds (FIRST_INDEX + 2, 1).
        if (after[i] != before_[i]) {
            seen.states.emplace_back(GpiDevice::FIRST_INDEX + static_cast<int32_t>(i), after[i]);
        }
    }
    return seen;
}

} // namespace tarn_host
