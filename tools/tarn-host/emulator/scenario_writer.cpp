#include "emulator/scenario_writer.h"

#include <cstdio>

namespace tarn_host {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool isControl(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (isControl(c)) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

bool hasControl(const std::string& text) {
    for (char c : text) {
        if (isControl(c)) {
            return true;
        }
    }
    return false;
}

bool writable(const std::string& text) {
    return text.find('\0') == std::string::npos;
}

bool nameWritable(const std::string& name) {
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return !name.empty();
}

std::string deviceIndex(const Step& step) {
    const std::string index = std::to_string(step.index);
    return step.device == 675 ? index : std::to_string(step.device) + ":" + index;
}

std::string pressLine(const Step& step) {
    std::string line = "press " + scenarioWord(step.id);
    if (!step.message.empty()) {
        return line + " " + scenarioWord(step.event) + " " + scenarioWord(step.message);
    }
    return step.event == "1" ? line : line + " " + scenarioWord(step.event);
}

std::string expectLine(const Step& step) {
    switch (step.expect) {
    case ExpectKind::Sent:
        return "expect sent " + scenarioRestText(step.text);
    case ExpectKind::NotSent:
        return "expect not-sent " + scenarioRestText(step.text);
    case ExpectKind::Last:
        return "expect last " + scenarioRestText(step.text);
    case ExpectKind::Commands:
        return step.count == 0 ? std::string("expect nothing")
                               : "expect commands " + std::to_string(step.count);
    case ExpectKind::Reply:
        return "expect reply " + scenarioRestText(step.text);
    case ExpectKind::NoReply:
        return "expect no-reply";
    case ExpectKind::Property:
        return "expect property " + scenarioWord(step.id) + " " + scenarioWord(step.property) +
               " " + scenarioRestText(step.value);
    case ExpectKind::State:
        return "expect state " + deviceIndex(step) + " " + std::to_string(step.state);
    case ExpectKind::Watched:
        return "expect watched " + deviceIndex(step);
    case ExpectKind::Unwatched:
        return "expect unwatched " + deviceIndex(step);
    case ExpectKind::Warnings:
        return "expect warnings " + std::to_string(step.count);
    case ExpectKind::Violations:
        return "expect violations " + std::to_string(step.count);
    }
    return "expect nothing";
}

std::string faultLine(const Step& step) {
    return step.faultClear ? std::string("fault clear") : "fault " + faultText(step.fault);
}

std::string stepLine(const Step& step) {
    switch (step.kind) {
    case StepKind::Create:
        return step.pathGiven ? "create " + scenarioRestText(step.path) : std::string("create");
    case StepKind::Press:
        return pressLine(step);
    case StepKind::Input:
        return "input " + deviceIndex(step) + " " + std::to_string(step.state);
    case StepKind::Report:
        return "report " + std::to_string(step.device) + " " + std::to_string(step.index) + " " +
               std::to_string(step.state);
    case StepKind::Message:
        return "message " + scenarioRestText(step.text);
    case StepKind::Timer:
        return "timer " + std::to_string(step.timer);
    case StepKind::Kind6:
        return "kind6";
    case StepKind::Kind7:
        return "kind7";
    case StepKind::Show:
        return "show";
    case StepKind::Delete:
        return "delete";
    case StepKind::Expect:
        return expectLine(step);
    case StepKind::Instance:
        return step.pathGiven ? "instance " + step.name + " " + scenarioRestText(step.path)
                              : "instance " + step.name;
    case StepKind::Device:
        return "device " + std::to_string(step.device) + " " + std::to_string(step.first) + " " +
               std::to_string(step.last);
    case StepKind::TimerStart:
        return "timer-start " + std::to_string(step.timer) +
               (step.repeating ? " every " : " once ") + std::to_string(step.ms);
    case StepKind::Advance:
        return "advance " + std::to_string(step.ms);
    case StepKind::Fault:
        return faultLine(step);
    case StepKind::Reload:
        return step.pathGiven ? "reload " + scenarioRestText(step.path) : std::string("reload");
    }
    return "show";
}

} // namespace

std::string scenarioRestText(const std::string& text) {
    bool bare = !text.empty() && text[0] != '"' && text[0] != '#' && !isBlank(text[0]) &&
                !isBlank(text.back()) && !hasControl(text);
    for (size_t i = 1; bare && i < text.size(); ++i) {
        bare = !(text[i] == '#' && isBlank(text[i - 1]));
    }
    return bare ? text : quoted(text);
}

std::string scenarioWord(const std::string& text) {
    bool bare = !text.empty() && text[0] != '"' && text[0] != '#' && !hasControl(text);
    for (char c : text) {
        bare = bare && !isBlank(c);
    }
    return bare ? text : quoted(text);
}

std::optional<std::string> writeStep(const Step& step) {
    for (const std::string* text : {&step.path, &step.id, &step.event, &step.message, &step.text,
                                    &step.property, &step.value}) {
        if (!writable(*text)) {
            return std::nullopt;
        }
    }
    if ((!step.instance.empty() && !nameWritable(step.instance)) ||
        (step.kind == StepKind::Instance && !nameWritable(step.name))) {
        return std::nullopt;
    }
    const std::string line = stepLine(step);
    return step.instance.empty() ? line : "@" + step.instance + " " + line;
}

} // namespace tarn_host
