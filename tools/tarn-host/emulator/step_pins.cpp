/*
 * Builds the Expect steps that pin one step's outcome: expectation makes a blank step with the
 * kind and instance set, and each pin then fills in its count or text.
 */
#include "emulator/step_pins.h"

#include <algorithm>

namespace tarn_host {

namespace {

Step expectation(ExpectKind kind, const std::string& instance) {
    Step step;
    step.kind = StepKind::Expect;
    step.expect = kind;
    step.instance = instance;
    return step;
}

} // namespace

std::vector<Step> commandPins(const std::vector<std::string>& commands, bool whole,
                              const std::string& instance) {
    std::vector<Step> pins;
    // The count covers every command, including repeats and any beyond MAX_PINS.
    if (whole) {
        Step count = expectation(ExpectKind::Commands, instance);
        count.count = static_cast<int32_t>(commands.size());
        pins.push_back(count);
    }
    std::vector<std::string> listed;
    for (const std::string& command : commands) {
        // Repeats are dropped, with at most MAX_PINS distinct texts. For example, A, B, A gives
        // commands 3, sent A, sent B, last A.
        if (listed.size() == MAX_PINS) {
            break;
        }
        if (std::find(listed.begin(), listed.end(), command) == listed.end()) {
            listed.push_back(command);
            Step sent = expectation(ExpectKind::Sent, instance);
            sent.text = command;
            pins.push_back(sent);
        }
    }
    // When whole is true and no commands were sent, only the count of 0 is pinned.
    if (whole && !commands.empty()) {
        Step last = expectation(ExpectKind::Last, instance);
        last.text = commands.back();
        pins.push_back(last);
    }
    return pins;
}

Step replyPin(const std::optional<std::string>& reply, const std::string& instance) {
    Step pin = expectation(reply ? ExpectKind::Reply : ExpectKind::NoReply, instance);
    // A no-reply pin keeps an empty text.
    pin.text = reply.value_or("");
    return pin;
}

} // namespace tarn_host
