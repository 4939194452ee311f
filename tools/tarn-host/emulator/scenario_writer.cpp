#include "emulator/scenario_writer.h"

#include "common/text_util.h"
#include "emulator/gpi_device.h"
#include "emulator/scenario_syntax.h"
#include "emulator/step_table.h"

namespace tarn_host {

namespace {

// A text between double quotes as the scenario reader reads it back, byte for byte: its
// escapes, and as \xNN each byte that is no part of a UTF-8 character and each character the
// tools show escaped wherever they show a text (a control, a bidirectional override), since a
// scenario is shown too.
std::string quotedScenarioText(const std::string& text) {
    const std::string escaped = backslashEscaped(
        text, [](unsigned char) { return false; }, false);
    return "\"" + escapeText(escaped, Escape::Controls) + "\"";
}

bool hasControl(const std::string& text) {
    return escapeText(text, Escape::Controls) != text;
}

bool writable(const std::string& text) {
    return text.find('\0') == std::string::npos;
}

// A field as the reader reads it back.
std::string fieldText(const StepField& field, const Step& step) {
    switch (field.type) {
    case FieldType::Word:
        return scenarioWord(step.*field.text);
    case FieldType::RestText:
    case FieldType::Path:
        return scenarioRestText(field.type == FieldType::Path ? step.path : step.*field.text);
    case FieldType::Int:
    case FieldType::State:
    case FieldType::Count:
        return std::to_string(step.*field.number);
    case FieldType::Milliseconds:
        return std::to_string(step.ms);
    case FieldType::DeviceIndex: {
        const std::string index = std::to_string(step.index);
        return step.device == GpiDevice::DEFAULT_NUMBER ? index
                                                        : std::to_string(step.device) + ":" + index;
    }
    case FieldType::InstanceName:
        return step.*field.text;
    case FieldType::EveryOrOnce:
        return step.repeating ? "every" : "once";
    case FieldType::Fault:
        return step.faultClear ? std::string("clear") : faultText(step.fault);
    }
    return std::string();
}

// Whether a field that may be left out is: a path not given, a word at its fallback.
bool leftOut(const StepField& field, const Step& step) {
    if (field.type == FieldType::Path) {
        return !step.pathGiven;
    }
    return field.fallback != nullptr && step.*field.text == field.fallback;
}

// The word and the fields; those left out at the end of the line are not written.
std::string stepLine(const Step& step) {
    if (step.kind == StepKind::Expect && step.expect == ExpectKind::Commands && step.count == 0) {
        return "expect nothing"; // "commands 0" written short
    }
    const StepRule& rule = ruleOf(step);
    std::string line =
        std::string(step.kind == StepKind::Expect ? "expect " : "") + rule.syntax.word;
    size_t written = rule.fields.size();
    while (written > 0 && rule.fields[written - 1].optional() &&
           leftOut(rule.fields[written - 1], step)) {
        --written;
    }
    for (size_t i = 0; i < written; ++i) {
        line += " " + fieldText(rule.fields[i], step);
    }
    return line;
}

} // namespace

std::string scenarioRestText(const std::string& text) {
    bool bare = !text.empty() && text[0] != '"' && text[0] != '#' && !isScenarioSpace(text[0]) &&
                !isScenarioSpace(text.back()) && !hasControl(text);
    for (size_t i = 1; bare && i < text.size(); ++i) {
        bare = !(text[i] == '#' && isScenarioSpace(text[i - 1]));
    }
    return bare ? text : quotedScenarioText(text);
}

std::string scenarioWord(const std::string& text) {
    bool bare = !text.empty() && text[0] != '"' && text[0] != '#' && !hasControl(text);
    for (char c : text) {
        bare = bare && !isScenarioSpace(c);
    }
    return bare ? text : quotedScenarioText(text);
}

std::optional<std::string> writeStep(const Step& step) {
    for (const std::string* text : {&step.path, &step.id, &step.event, &step.message, &step.text,
                                    &step.property, &step.value}) {
        if (!writable(*text)) {
            return std::nullopt;
        }
    }
    if ((!step.instance.empty() && instanceNameFault(step.instance)) ||
        (step.kind == StepKind::Instance && instanceNameFault(step.name))) {
        return std::nullopt;
    }
    const std::string line = stepLine(step);
    return step.instance.empty() ? line : "@" + step.instance + " " + line;
}

} // namespace tarn_host
