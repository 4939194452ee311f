#include "serve/action.h"

#include <cstdint>
#include <vector>
#include <nlohmann/json.hpp>

#include "common/text_util.h"
#include "emulator/gpi_device.h"
#include "emulator/scenario_syntax.h"

namespace tarn_host {

const ActionKind ActionKind::Scenario{};

namespace {

using nlohmann::json;

constexpr const char* SCENARIO_NAME = "scenario";

// One field of a body: its name, and whether the kind needs it.
struct Field {
    const char* name;
    bool required;
};

// The fields a body of the kind may hold: the step's fields but a path (a page names no path on
// this machine), an index's device, and the instance a step for one instance is for.
std::vector<Field> fieldsOf(ActionKind kind) {
    if (kind.rule() == nullptr) {
        return {{"text", true}};
    }
    std::vector<Field> fields;
    for (const StepField& field : kind.rule()->fields) {
        if (field.type == FieldType::Path) {
            continue;
        }
        fields.push_back({field.name, !field.optional()});
        if (field.type == FieldType::DeviceIndex) {
            fields.push_back({"device", false});
        }
    }
    if (!kind.rule()->hostWide) {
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
                               const std::string& range, int32_t& out) {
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

// A name of an instance, as a scenario writes it after "@" or "instance".
std::optional<Refusal> readInstanceName(const json& body, const char* name, size_t most,
                                        std::string& out) {
    if (std::optional<Refusal> refusal = readText(body, name, most, out)) {
        return refusal;
    }
    if (std::optional<NameFault> fault = instanceNameFault(out)) {
        return refuse(400, fault->message);
    }
    return std::nullopt;
}

// An index of the device given, or without one of the default device, whose indices are known
// here; whether another device has the index is the host's to say.
std::optional<Refusal> readDeviceIndex(const StepField& field, const json& body, Step& step) {
    if (body.contains("device")) {
        if (auto refusal = readInt(body, "device", INT32_MIN, INT32_MAX,
                                   "a device is a 32-bit number", step.device)) {
            return refusal;
        }
        return readInt(body, field.name, field.min, field.max, field.range, step.index);
    }
    step.device = GpiDevice::DEFAULT_NUMBER;
    return readInt(body, field.name, GpiDevice::FIRST_INDEX, GpiDevice::LAST_INDEX,
                   "device " + std::to_string(GpiDevice::DEFAULT_NUMBER) + " has the indices " +
                       std::to_string(GpiDevice::FIRST_INDEX) + " to " +
                       std::to_string(GpiDevice::LAST_INDEX),
                   step.index);
}

// A field of the step, by its type; one left out keeps its value in the blank step.
std::optional<Refusal> readField(const StepField& field, const json& body, Step& step) {
    if (field.optional() && !body.contains(field.name)) {
        return std::nullopt;
    }
    switch (field.type) {
    case FieldType::Word:
    case FieldType::RestText:
        return readText(body, field.name, field.longest, step.*field.text);
    case FieldType::Int:
    case FieldType::State:
        return readInt(body, field.name, field.min, field.max, field.range, step.*field.number);
    case FieldType::Milliseconds: {
        int32_t ms = 0;
        std::optional<Refusal> refusal =
            readInt(body, field.name, field.min, field.max, field.range, ms);
        step.ms = ms;
        return refusal;
    }
    case FieldType::DeviceIndex:
        return readDeviceIndex(field, body, step);
    case FieldType::InstanceName:
        return readInstanceName(body, field.name, field.longest, step.*field.text);
    case FieldType::EveryOrOnce:
        if (!body.at(field.name).is_boolean()) {
            return refuse(400, std::string("'") + field.name +
                                   "' must be true (every MS) or false (once in MS)");
        }
        step.repeating = body.at(field.name).get<bool>();
        return std::nullopt;
    case FieldType::Fault: {
        // Written as a scenario writes it after the word ("TG null", "clear").
        std::string text;
        if (auto refusal = readText(body, field.name, field.longest, text)) {
            return refusal;
        }
        if (std::optional<std::string> wrong = readFieldText(field, text, step)) {
            return refuse(400, *wrong);
        }
        return std::nullopt;
    }
    case FieldType::Path:
    case FieldType::Count:
        break; // no page gives them
    }
    return std::nullopt;
}

// The step's fields from the body, then the rules on their values, as the table has them.
std::optional<Refusal> readStep(const StepRule& rule, const json& body, Step& step) {
    if (!rule.hostWide && body.contains("instance")) {
        if (auto refusal = readInstanceName(body, "instance", MAX_CONTROL_ID, step.instance)) {
            return refusal;
        }
    }
    for (const StepField& field : rule.fields) {
        if (auto refusal = readField(field, body, step)) {
            return refusal;
        }
    }
    for (const StepField& field : rule.fields) {
        if (field.check == nullptr) {
            continue;
        }
        if (std::optional<std::string> wrong = field.check(step)) {
            return refuse(400, *wrong);
        }
    }
    return std::nullopt;
}

// A field the kind does not take, or one it needs that is missing.
std::optional<Refusal> fieldsRefusal(ActionKind kind, const json& object) {
    const std::string name = actionName(kind);
    const std::vector<Field> fields = fieldsOf(kind);
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (const Field& field : fields) {
            known = known || key == field.name;
        }
        if (!known) {
            return refuse(400, name + " takes no field " + quoteText(key));
        }
    }
    for (const Field& field : fields) {
        if (field.required && !object.contains(field.name)) {
            return refuse(400, name + " needs the field '" + field.name + "'");
        }
    }
    return std::nullopt;
}

} // namespace

Action actionOf(ActionKind kind) {
    Action action;
    action.kind = kind;
    if (kind.rule() != nullptr) {
        action.step = blankStep(kind.rule()->kind);
    }
    return action;
}

std::optional<ActionKind> actionKindNamed(std::string_view name) {
    if (name == SCENARIO_NAME) {
        return ActionKind::Scenario;
    }
    const StepRule* rule = stepRuleNamed(name);
    if (rule == nullptr || !rule->onPage) {
        return std::nullopt;
    }
    return ActionKind(*rule);
}

const char* actionName(ActionKind kind) {
    return kind.rule() == nullptr ? SCENARIO_NAME : kind.rule()->syntax.word;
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
    if (std::optional<Refusal> refusal = fieldsRefusal(kind, object)) {
        read.refusal = *refusal;
        return read;
    }
    Action action = actionOf(kind);
    std::optional<Refusal> refusal = kind.rule() == nullptr
                                         ? readText(object, "text", MAX_SCENARIO_BODY, action.text)
                                         : readStep(*kind.rule(), object, action.step);
    if (refusal) {
        read.refusal = *refusal;
        return read;
    }
    read.action = std::move(action);
    return read;
}

} // namespace tarn_host
