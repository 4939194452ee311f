// Action: one thing a page asks the host to do, read from the JSON body of a POST request to
// /api/NAME and checked on its own: the body's size, the fields, their types, sizes and ranges.
// An action is a scenario step, the step whose word is NAME, for every word the table of steps
// lets a page ask for (step_table.h); its fields are the step's, read and checked by the table,
// and it is played by the same ScenarioRunner as run plays it, so that its traffic is run's. The
// one action that is no step, "scenario", holds the text of many.
//
// A body that fails these checks is refused with a Refusal: an HTTP status and one line that says
// what is wrong; nothing is done. What depends on the host's state (is there a script, does the
// control exist) is the host's admission of the step (step_admission.h), asked where the action
// is carried out (host_session.h).
#ifndef TARN_HOST_SERVE_ACTION_H
#define TARN_HOST_SERVE_ACTION_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/step.h"
#include "emulator/step_table.h"

namespace tarn_host {

// What a request path names: the step of a word, or a whole scenario. A step that is not the
// host's as a whole may name the instance it is for (the field "instance"); one that names none
// goes to the instance made last.
class ActionKind {
public:
    static const ActionKind Scenario;
    // The action that is a step of this word.
    explicit constexpr ActionKind(const StepRule& rule) : rule_(&rule) {}
    // The step's entry in the table; null for Scenario.
    const StepRule* rule() const { return rule_; }
    bool operator==(const ActionKind& other) const { return rule_ == other.rule_; }
    bool operator!=(const ActionKind& other) const { return rule_ != other.rule_; }

private:
    constexpr ActionKind() = default;
    const StepRule* rule_ = nullptr;
};

struct Action {
    ActionKind kind = ActionKind::Scenario;
    Step step;        // the step it is; its fields the step's (an event "1" unless given)
    std::string text; // Scenario: the scenario's text
};

// An action of the kind with the fields a request may leave out at their values: the step's
// blank (step_table.h).
Action actionOf(ActionKind kind);
// The scenario step an action is.
inline const Step& stepOf(const Action& action) {
    return action.step;
}

struct Refusal {
    int status;         // 400 malformed, 404 unknown control, 409 not now, 413 too large ...
    std::string reason; // one line, no line end
};

// Limits: a request body (a scenario's may be larger). The limits of the texts of a step are the
// table's (step_table.h).
constexpr size_t MAX_BODY = 16 * 1024;
constexpr size_t MAX_SCENARIO_BODY = 1024 * 1024;

// The kind an action is named by in its request path ("press", "input", "kind6" ...).
std::optional<ActionKind> actionKindNamed(std::string_view name);
const char* actionName(ActionKind kind);
// The largest body the kind takes.
size_t maxBodyOf(ActionKind kind);

// Reads the action from a request body; a Refusal when the body is too large, no JSON object,
// has a field that the kind does not take, misses one it needs, or holds a value of the wrong
// type, size or range.
struct ActionRead {
    std::optional<Action> action;
    Refusal refusal{400, ""};
};
ActionRead readAction(ActionKind kind, std::string_view body);

} // namespace tarn_host

#endif
