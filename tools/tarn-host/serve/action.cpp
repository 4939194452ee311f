#include "serve/action.h"

#include <cstdint>
#include <vector>
#include <nlohmann/json.hpp>

#include "common/text_util.h"
#include "emulator/gpi_device.h"

namespace tarn_host {

namespace {

using nlohmann::json;

struct KindName {
    ActionKind kind;
    const char* name;
    StepKind step;     // the step the action is
    bool forInstance;  // it may name the instance it is for
};

constexpr KindName KIND_NAMES[] = {
    {ActionKind::Press, "press", StepKind::Press, true},
    {ActionKind::Input, "input", StepKind::Input, false},
    {ActionKind::Message, "message", StepKind::Message, true},
    {ActionKind::Timer, "timer", StepKind::Timer, true},
    {ActionKind::Kind6, "kind6", StepKind::Kind6, true},
    {ActionKind::Kind7, "kind7", StepKind::Kind7, true},
    {ActionKind::Delete, "delete", StepKind::Delete, true},
    {ActionKind::Create, "create", StepKind::Create, true},
    {ActionKind::Scenario, "scenario", StepKind::Expect, false},
    {ActionKind::Instance, "instance", StepKind::Instance, false},
    {ActionKind::TimerStart, "timer-start", StepKind::TimerStart, true},
    {ActionKind::Advance, "advance", StepKind::Advance, false},
    {ActionKind::Fault, "fault", StepKind::Fault, false},
    {ActionKind::Device, "device", StepKind::Device, false},
};

const KindName& entryOf(ActionKind kind) {
    for (const KindName& entry : KIND_NAMES) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    return KIND_NAMES[0];
}

// One field of a body: its name, and whether the kind needs it.
struct Field {
    const char* name;
    bool required;
};

// The fields each kind takes; kinds not listed take none.
struct KindFields {
    ActionKind kind;
    Field fields[3];
};

constexpr KindFields KIND_FIELDS[] = {
    {ActionKind::Press, {{"id", true}, {"event", false}, {"message", false}}},
    {ActionKind::Input, {{"index", true}, {"state", true}, {"device", false}}},
    {ActionKind::Message, {{"text", true}, {nullptr, false}, {nullptr, false}}},
    {ActionKind::Scenario, {{"text", true}, {nullptr, false}, {nullptr, false}}},
    {ActionKind::Timer, {{"id", true}, {nullptr, false}, {nullptr, false}}},
    {ActionKind::Instance, {{"name", true}, {nullptr, false}, {nullptr, false}}},
    {ActionKind::TimerStart, {{"id", true}, {"repeating", true}, {"ms", true}}},
    {ActionKind::Advance, {{"ms", true}, {nullptr, false}, {nullptr, false}}},
    {ActionKind::Fault, {{"fault", true}, {nullptr, false}, {nullptr, false}}},
    {ActionKind::Device, {{"device", true}, {"first", true}, {"last", true}}},
};

std::vector<Field> fieldsOf(ActionKind kind) {
    std::vector<Field> fields;
    for (const KindFields& entry : KIND_FIELDS) {
        for (const Field& field : entry.fields) {
            if (entry.kind == kind && field.name != nullptr) {
                fields.push_back(field);
            }
        }
    }
    if (entryOf(kind).forInstance) {
        fields.push_back({"instance", false});
    }
    return fields;
}

Refusal refuse(int status, std::string reason) {
    return Refusal{status, std::move(reason)};
}

// A text field: a JSON string of at most `most` bytes without NUL (a text that crosses to the
// script ends at its first NUL).
std::optional<Refusal> readText(const json& body, const char* name, size_t most, std::string& out) {
    const json& value = body.at(name);
    if (!value.is_string()) {
        return refuse(400, std::string("'") + name + "' must be a text");
    }
    out = value.get<std::string>();
    if (out.size() > most) {
        return refuse(413, std::string("'") + name + "' is " + std::to_string(out.size()) +
                               " bytes long; at most " + std::to_string(most) + " are taken");
    }
    if (out.find('\0') != std::string::npos) {
        return refuse(400, std::string("'") + name +
                               "' holds a NUL character, which a text to the script cannot carry");
    }
    return std::nullopt;
}

// An integer field within first..last; range says what the range is, in the refusal.
std::optional<Refusal> readInt(const json& body, const char* name, int64_t first, int64_t last,
                               const char* range, int32_t& out) {
    const json& value = body.at(name);
    if (!value.is_number_integer()) {
        return refuse(400, std::string("'") + name + "' must be a whole number");
    }
    const bool huge =
        value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX);
    const int64_t number = huge ? INT64_MAX : value.get<int64_t>();
    if (huge || number < first || number > last) {
        return refuse(400, std::string("'") + name + "' is " + value.dump() +
                               ", out of range: " + range);
    }
    out = static_cast<int32_t>(number);
    return std::nullopt;
}

// A value read as a scenario line ("fault TG null", "instance north"), so that the page's values
// are checked as a scenario's are: the step of the last line, the lines before it declaring
// what it needs (a device it names).
std::optional<Refusal> readAsScenario(const std::string& lines, Step& step) {
    std::string error;
    std::optional<Scenario> scenario = parseScenario(lines + "\n", "action", error);
    if (!scenario || scenario->steps.empty()) {
        const size_t colon = error.find(": ");
        return refuse(400, colon == std::string::npos ? error : error.substr(colon + 2));
    }
    step = scenario->steps.back();
    return std::nullopt;
}

std::optional<Refusal> readFields(ActionKind kind, const json& body, Action& action) {
    if (body.contains("instance")) {
        if (auto refusal = readText(body, "instance", MAX_CONTROL_ID, action.instance)) {
            return refusal;
        }
        Step named;
        if (auto refusal = readAsScenario("instance " + action.instance, named)) {
            return refusal;
        }
    }
    switch (kind) {
    case ActionKind::Press:
        if (auto refusal = readText(body, "id", MAX_CONTROL_ID, action.id)) {
            return refusal;
        }
        if (body.contains("event")) {
            if (auto refusal = readText(body, "event", MAX_EVENT, action.event)) {
                return refusal;
            }
        }
        if (body.contains("message")) {
            return readText(body, "message", MAX_MESSAGE, action.message);
        }
        return std::nullopt;
    case ActionKind::Input:
        action.device = 675;
        if (body.contains("device")) {
            // Whether the device has the index is the host's to say.
            if (auto refusal = readInt(body, "device", INT32_MIN, INT32_MAX,
                                       "a device is a 32-bit number", action.device)) {
                return refusal;
            }
            if (auto refusal = readInt(body, "index", INT32_MIN, INT32_MAX,
                                       "an index is a 32-bit number", action.index)) {
                return refusal;
            }
        } else if (auto refusal =
                       readInt(body, "index", GpiDevice::FIRST_INDEX, GpiDevice::LAST_INDEX,
                               "device 675 has the indices 1 to 256", action.index)) {
            return refusal;
        }
        return readInt(body, "state", 0, 255, "a state is 0 to 255", action.state);
    case ActionKind::Instance:
        if (auto refusal = readText(body, "name", MAX_CONTROL_ID, action.name)) {
            return refusal;
        }
        {
            Step step;
            return readAsScenario("instance " + action.name, step);
        }
    case ActionKind::TimerStart: {
        if (auto refusal = readInt(body, "id", INT32_MIN, INT32_MAX,
                                   "a timer id is a 32-bit number", action.timer)) {
            return refusal;
        }
        if (!body.at("repeating").is_boolean()) {
            return refuse(400, "'repeating' must be true (every MS) or false (once in MS)");
        }
        action.repeating = body.at("repeating").get<bool>();
        int32_t ms = 0;
        if (auto refusal = readInt(body, "ms", 1, INT32_MAX, "1 ms or more", ms)) {
            return refusal;
        }
        action.ms = ms;
        return std::nullopt;
    }
    case ActionKind::Advance: {
        int32_t ms = 0;
        if (auto refusal = readInt(body, "ms", 0, INT32_MAX, "0 ms or more", ms)) {
            return refusal;
        }
        action.ms = ms;
        return std::nullopt;
    }
    case ActionKind::Fault: {
        std::string text;
        if (auto refusal = readText(body, "fault", MAX_EVENT, text)) {
            return refusal;
        }
        // A device fault names a device the page may have declared: its text is read as if
        // the device were; the host says whether it is.
        std::string declared;
        if (text.compare(0, 7, "device ") == 0) {
            const std::string number = text.substr(7, text.find(' ', 7) - 7);
            if (number != "675") {
                declared = "device " + number + " 1 1\n";
            }
        }
        Step step;
        if (auto refusal = readAsScenario(declared + "fault " + text, step)) {
            return refusal;
        }
        action.fault = step.fault;
        action.faultClear = step.faultClear;
        return std::nullopt;
    }
    case ActionKind::Device: {
        if (auto refusal = readInt(body, "device", INT32_MIN, INT32_MAX,
                                   "a device is a 32-bit number", action.device)) {
            return refusal;
        }
        if (auto refusal = readInt(body, "first", INT32_MIN, INT32_MAX,
                                   "an index is a 32-bit number", action.first)) {
            return refusal;
        }
        if (auto refusal = readInt(body, "last", INT32_MIN, INT32_MAX,
                                   "an index is a 32-bit number", action.last)) {
            return refusal;
        }
        Step step;
        return readAsScenario("device " + std::to_string(action.device) + " " +
                                  std::to_string(action.first) + " " + std::to_string(action.last),
                              step);
    }
    case ActionKind::Message:
        return readText(body, "text", MAX_MESSAGE, action.text);
    case ActionKind::Scenario:
        return readText(body, "text", MAX_SCENARIO_BODY, action.text);
    case ActionKind::Timer:
        return readInt(body, "id", INT32_MIN, INT32_MAX, "a timer id is a 32-bit number",
                       action.timer);
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<ActionKind> actionKindNamed(std::string_view name) {
    for (const KindName& entry : KIND_NAMES) {
        if (name == entry.name) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

const char* actionName(ActionKind kind) {
    return entryOf(kind).name;
}

Step stepOf(const Action& action) {
    Step step = action;
    step.kind = entryOf(action.kind).step;
    step.pathGiven = false;
    return step;
}

size_t maxBodyOf(ActionKind kind) {
    return kind == ActionKind::Scenario ? MAX_SCENARIO_BODY : MAX_BODY;
}

ActionRead readAction(ActionKind kind, std::string_view body) {
    ActionRead read;
    const std::string name = actionName(kind);
    if (body.size() > maxBodyOf(kind)) {
        read.refusal =
            refuse(413, "the body of " + name + " is " + std::to_string(body.size()) +
                            " bytes; at most " + std::to_string(maxBodyOf(kind)) + " are taken");
        return read;
    }
    // An action without fields may come with an empty body.
    const bool empty = body.find_first_not_of(" \t\r\n") == std::string_view::npos;
    json object = empty ? json::object() : json::parse(body, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        read.refusal = refuse(400, "the body of " + name + " is no JSON object");
        return read;
    }
    const std::vector<Field> fields = fieldsOf(kind);
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (const Field& field : fields) {
            known = known || key == field.name;
        }
        if (!known) {
            read.refusal = refuse(400, name + " takes no field " + quoteText(key));
            return read;
        }
    }
    for (const Field& field : fields) {
        if (field.required && !object.contains(field.name)) {
            read.refusal = refuse(400, name + " needs the field '" + field.name + "'");
            return read;
        }
    }
    Action action;
    action.kind = kind;
    if (std::optional<Refusal> refusal = readFields(kind, object, action)) {
        read.refusal = *refusal;
        return read;
    }
    read.action = std::move(action);
    return read;
}

} // namespace tarn_host
