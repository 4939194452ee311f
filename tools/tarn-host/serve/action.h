// Action: one thing a page asks the host to do, read from the JSON body of a POST request and
// checked on its own: the body's size, the fields, their types, sizes and ranges. An action is a
// scenario step (scenario.h), played by the same ScenarioRunner as run plays it, so that its
// traffic is run's; "scenario" holds the text of many.
//
// What depends on the host's state (is there a script, does the control exist) is checked where
// the action is carried out (host_session.h). A request that fails either check is refused with
// a Refusal: an HTTP status and one line that says what is wrong; nothing is done.
#ifndef TARN_HOST_SERVE_ACTION_H
#define TARN_HOST_SERVE_ACTION_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/scenario.h"

namespace tarn_host {

// The actions, by the name of their request path. Every action but "input", "advance",
// "device", "fault", "instance" and "scenario" may name the instance it is for ("instance");
// one that names none goes to the instance made last.
enum class ActionKind {
    Press,      // a control event: id, event ("1" when not given), message ("" when not given)
    Input,      // an input of a device changes: device (675 when not given), index, state
    Message,    // a script message: text
    Timer,      // a timer notification: timer
    Kind6,      // a notification of kind 6
    Kind7,      // a notification of kind 7
    Delete,     // deletes the script
    Create,     // creates the script again, with the run's resource path
    Scenario,   // plays a scenario: text
    Instance,   // a new instance of the run's module: name
    TimerStart, // the host starts a timer: id, repeating ("every": true), ms
    Advance,    // the host's clock moves on: ms
    Fault,      // the host answers badly: fault as a scenario writes it ("TG null", "clear")
    Device,     // a device declared: device, first, last
};

// The step an action is: its fields are the step's (event "1" unless given). The step's own
// kind is set from the action's by stepOf(); "scenario" keeps its steps' text in text.
struct Action : Step {
    Action() {
        event = "1";
        device = 675;
    }
    ActionKind kind = ActionKind::Kind6; // hides Step::kind, which stepOf() sets
};

// The scenario step an action is.
Step stepOf(const Action& action);

struct Refusal {
    int status;         // 400 malformed, 404 unknown control, 409 not now, 413 too large ...
    std::string reason; // one line, no line end
};

// Limits: a request body (a scenario's may be larger), a script message and the message text
// of a control event, an event text, a control id.
constexpr size_t MAX_BODY = 16 * 1024;
constexpr size_t MAX_SCENARIO_BODY = 1024 * 1024;
constexpr size_t MAX_MESSAGE = 4096;
constexpr size_t MAX_EVENT = 256;
constexpr size_t MAX_CONTROL_ID = 256;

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
