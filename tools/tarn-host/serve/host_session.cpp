#include "serve/host_session.h"

#include <nlohmann/json.hpp>

#include "common/command_parser.h"
#include "common/text_util.h"
#include "emulator/panel_view.h"
#include "emulator/scenario_runner.h"
#include "emulator/transcript.h"

namespace tarn_host {

namespace {

using nlohmann::json;

// JSON text of a value; bytes that are no UTF-8 (a label, a path) become U+FFFD.
std::string text(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

const char* kindName(TrafficEntry::Kind kind) {
    switch (kind) {
    case TrafficEntry::Kind::ToScript:
        return "to-script";
    case TrafficEntry::Kind::ToHost:
        return "to-host";
    case TrafficEntry::Kind::Note:
        return "note";
    case TrafficEntry::Kind::Warning:
        return "warning";
    case TrafficEntry::Kind::Violation:
        return "violation";
    case TrafficEntry::Kind::ExpectationHeld:
        return "ok";
    case TrafficEntry::Kind::ExpectationFailed:
        return "failed";
    }
    return "note";
}

json controlJson(const Panel& panel, const Control& control) {
    return {{"id", control.id},
            {"type", control.type},
            {"group", control.group},
            {"row", control.row},
            {"column", control.column},
            {"text", panel.value(control, LABEL_PROPERTY)},
            {"sheet", panel.value(control, SHEET_PROPERTY)}};
}

json panelJson(const Panel& panel) {
    const Layout& layout = panel.layout();
    json sheets = json::array();
    for (const Sheet& sheet : layout.sheets) {
        sheets.push_back(
            {{"name", sheet.name}, {"fill", sheet.fill}, {"ink", sheet.ink}, {"mark", sheet.mark}});
    }
    json groups = json::array();
    for (const Group& group : layout.groups) {
        groups.push_back({{"name", group.name},
                          {"title", group.title},
                          {"rows", group.rows},
                          {"columns", group.columns}});
    }
    json controls = json::array();
    for (const Control& control : layout.controls) {
        controls.push_back(controlJson(panel, control));
    }
    return {{"id", panel.id()},
            {"title", layout.title},
            {"sheets", sheets},
            {"groups", groups},
            {"controls", controls}};
}

json rangesJson(const std::vector<std::pair<int32_t, int32_t>>& ranges) {
    json out = json::array();
    for (const auto& [first, last] : ranges) {
        out.push_back({first, last});
    }
    return out;
}

Answer noScript() {
    return Answer::refusal(409, "there is no script: it was deleted (create it again first)");
}

} // namespace

HostSession::HostSession(ScriptModule& module, std::string resources, LiveFeed& feed,
                         std::function<void(const TrafficEntry&)> echo,
                         std::function<void(const EmulatedHost&)> show)
    : module_(module), resources_(std::move(resources)), feed_(feed), echo_(std::move(echo)),
      show_(std::move(show)), host_(traffic_) {
    traffic_.addSink([this](const TrafficEntry& entry) { onEntry(entry); });
}

bool HostSession::create() {
    const bool made = host_.create(module_, resources_);
    settle();
    return made;
}

bool HostSession::playStartScenario(const Scenario& scenario) {
    ScenarioRunner runner(host_, traffic_, module_, resources_, [this] { show_(host_); });
    const bool played = playSteps(runner, scenario);
    settle();
    return played;
}

bool HostSession::playSteps(ScenarioRunner& runner, const Scenario& scenario) {
    for (const Step& step : scenario.steps) {
        if (!runner.play(step)) {
            return false;
        }
    }
    return true;
}

void HostSession::finish() {
    host_.finish();
    settle();
}

bool HostSession::knowsControl(const std::string& id) const {
    for (const auto& [panelId, panel] : host_.panels()) {
        if (panel.control(id) != nullptr) {
            return true;
        }
    }
    return false;
}

Answer HostSession::perform(const Action& action) {
    const bool needsScript = action.kind != ActionKind::Input &&
                             action.kind != ActionKind::Create &&
                             action.kind != ActionKind::Scenario;
    if (needsScript && !host_.hasScript()) {
        return noScript();
    }
    json result = {{"ok", true}};
    switch (action.kind) {
    case ActionKind::Press:
        if (!knowsControl(action.id)) {
            return Answer::refusal(404, "no panel has a control " + quoteText(action.id));
        }
        host_.press(action.id, action.event, action.message);
        break;
    case ActionKind::Input:
        host_.input(action.index, action.state);
        break;
    case ActionKind::Message: {
        std::optional<std::string> reply = host_.message(action.text);
        result["reply"] = reply ? json(*reply) : json(nullptr);
        break;
    }
    case ActionKind::Timer:
        host_.timer(action.timer);
        break;
    case ActionKind::Kind6:
        host_.kind6();
        break;
    case ActionKind::Kind7:
        host_.kind7();
        break;
    case ActionKind::Delete:
        host_.destroy();
        break;
    case ActionKind::Create:
        if (host_.hasScript()) {
            return Answer::refusal(409, "a script exists already (delete it first)");
        }
        if (!host_.create(module_, resources_)) {
            settle();
            return Answer::refusal(500, std::string(FACTORY_NAME) +
                                            " returned null: there is no script");
        }
        break;
    case ActionKind::Scenario:
        return performScenario(action);
    }
    settle();
    return Answer::json(text(result));
}

// A scenario from a page: checked whole against the host as it is now, then played. Its
// "create" steps use the run's resource path: a page names no path on this machine.
Answer HostSession::performScenario(const Action& action) {
    std::string error;
    std::optional<Scenario> scenario = parseScenario(action.text, "scenario", error);
    if (!scenario) {
        return Answer::refusal(400, error);
    }
    if (scenario->steps.empty()) {
        return Answer::refusal(400, "the scenario has no step");
    }
    for (const Step& step : scenario->steps) {
        if (step.kind == StepKind::Create && step.pathGiven) {
            return Answer::refusal(400, "scenario:" + std::to_string(step.line) +
                                            ": a scenario from the page may not name a path for "
                                            "create (the script is made with the run's path)");
        }
    }
    const Step& first = scenario->steps.front();
    if (first.kind == StepKind::Expect) {
        return Answer::refusal(400, "scenario:" + std::to_string(first.line) +
                                        ": an expectation before the first step has nothing to "
                                        "look at here");
    }
    if (scenario->createsItself && host_.hasScript()) {
        return Answer::refusal(409, "the scenario begins with create, but a script exists "
                                    "(delete it first)");
    }
    if (!scenario->createsItself && !host_.hasScript()) {
        return Answer::refusal(409, "there is no script: a scenario must then begin with create");
    }
    ScenarioRunner runner(host_, traffic_, module_, resources_, [this] { show_(host_); });
    const bool played = playSteps(runner, *scenario);
    settle();
    if (!played) {
        return Answer::refusal(500, std::string(FACTORY_NAME) +
                                        " returned null: the scenario stopped there");
    }
    json result = {
        {"ok", true}, {"held", runner.expectationsHeld()}, {"failed", runner.expectationsFailed()}};
    return Answer::json(text(result));
}

void HostSession::settle() {
    publishDevice();
    publishScript();
}

// Publishing --------------------------------------------------------------------------------

void HostSession::publish(const std::string& event) {
    feed_.publish(event);
}

void HostSession::onEntry(const TrafficEntry& entry) {
    if (echo_) {
        echo_(entry);
    }
    if (std::optional<std::string> crossing = transcriptLine(entry, resources_)) {
        transcript_.append(*crossing);
    }
    std::string line = formatEntry(entry, false);
    switch (entry.kind) {
    case TrafficEntry::Kind::ToScript:
    case TrafficEntry::Kind::ToHost:
        ++crossings_;
        break;
    case TrafficEntry::Kind::ExpectationHeld:
        ++held_;
        break;
    case TrafficEntry::Kind::ExpectationFailed:
        ++failed_;
        break;
    default:
        break;
    }
    publish(text({{"t", "line"}, {"k", kindName(entry.kind)}, {"s", line}}));
    tail_.emplace_back(entry.kind, std::move(line));
    ++lines_;
    if (tail_.size() > SNAPSHOT_LINES) {
        tail_.pop_front();
    }
    if (entry.isCommand) {
        publishCommandEffect(entry.command);
    }
    // The host notes every change of the device (GR, GU, GP, GS, an input) as it makes it.
    if (entry.kind == TrafficEntry::Kind::Note) {
        publishDevice();
    }
}

// The line of a command comes after the host carried it out: what it changed is in place.
void HostSession::publishCommandEffect(const std::string& command) {
    ParsedCommand parsed = parseCommand(command);
    if (!parsed.ok()) {
        return;
    }
    switch (parsed.word) {
    case CommandWord::TP:
        publishControl(parsed.panel, parsed.control);
        break;
    case CommandWord::PS:
        publishPanel(parsed.panel);
        break;
    default:
        break;
    }
}

void HostSession::publishControl(const std::string& panelId, const std::string& controlId) {
    const Panel* panel = host_.panel(panelId);
    const Control* control = panel != nullptr ? panel->control(controlId) : nullptr;
    if (control == nullptr) {
        return;
    }
    publish(text({{"t", "control"},
                  {"panel", panelId},
                  {"id", controlId},
                  {"text", panel->value(*control, LABEL_PROPERTY)},
                  {"sheet", panel->value(*control, SHEET_PROPERTY)}}));
}

void HostSession::publishPanel(const std::string& panelId) {
    const Panel* panel = host_.panel(panelId);
    if (panel != nullptr) {
        publish(text({{"t", "panel"}, {"panel", panelJson(*panel)}}));
    }
}

void HostSession::publishDevice() {
    const GpiDevice& device = host_.device();
    json changed = json::array();
    for (int32_t index = GpiDevice::FIRST_INDEX; index <= GpiDevice::LAST_INDEX; ++index) {
        const int32_t state = device.state(index);
        if (states_[static_cast<size_t>(index)] != state) {
            states_[static_cast<size_t>(index)] = state;
            changed.push_back({index, state});
        }
    }
    std::vector<std::pair<int32_t, int32_t>> ranges = device.watchedRanges();
    const bool rangesChanged = ranges != ranges_;
    if (changed.empty() && !rangesChanged) {
        return;
    }
    ranges_ = std::move(ranges);
    publish(text({{"t", "device"}, {"watched", rangesJson(ranges_)}, {"states", changed}}));
}

void HostSession::publishScript() {
    if (alive_ != host_.hasScript()) {
        alive_ = host_.hasScript();
        publish(text({{"t", "script"}, {"alive", alive_}}));
    }
}

// What a page is given when it opens ---------------------------------------------------------

std::string HostSession::snapshot() const {
    json panels = json::array();
    for (const auto& [id, panel] : host_.panels()) {
        panels.push_back(panelJson(panel));
    }
    const GpiDevice& device = host_.device();
    json states = json::array();
    for (int32_t index = GpiDevice::FIRST_INDEX; index <= GpiDevice::LAST_INDEX; ++index) {
        states.push_back(device.state(index));
    }
    json lines = json::array();
    for (const auto& [kind, line] : tail_) {
        lines.push_back({kindName(kind), line});
    }
    json snapshot = {
        {"seq", feed_.last()},
        {"module", module_.path()},
        {"resources", resources_},
        {"alive", host_.hasScript()},
        {"counts",
         {{"crossings", crossings_},
          {"warnings", host_.warnings()},
          {"violations", host_.violations()},
          {"held", held_},
          {"failed", failed_}}},
        {"panels", panels},
        {"device",
         {{"number", device.number()},
          {"first", GpiDevice::FIRST_INDEX},
          {"last", GpiDevice::LAST_INDEX},
          {"watched", rangesJson(device.watchedRanges())},
          {"states", states}}},
        {"lines", lines},
        {"earlier", lines_ - tail_.size()},
    };
    return text(snapshot);
}

std::string HostSession::svg() const {
    std::vector<const Panel*> panels;
    for (const auto& [id, panel] : host_.panels()) {
        panels.push_back(&panel);
    }
    return drawPanelsSvg(panels);
}

} // namespace tarn_host
