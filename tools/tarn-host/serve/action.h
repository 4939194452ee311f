// Action: one thing a page asks the host to do, read from the JSON body of a POST request and
// checked on its own: the body's size, the fields, their types, sizes and ranges.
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

namespace tarn_host {

enum class ActionKind {
    Press,    // a control event: id, event ("1" when not given), message ("" when not given)
    Input,    // an input of the device changes: index (1 to 256), state (0 to 255)
    Message,  // a script message: text
    Timer,    // a timer notification: timer
    Kind6,    // a notification of kind 6
    Kind7,    // a notification of kind 7
    Delete,   // deletes the script
    Create,   // creates the script again, with the run's resource path
    Scenario, // plays a scenario: text
};

struct Action {
    ActionKind kind = ActionKind::Kind6;
    std::string id;
    std::string event = "1";
    std::string message;
    std::string text;
    int32_t index = 0;
    int32_t state = 0;
    int32_t timer = 0;
};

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
