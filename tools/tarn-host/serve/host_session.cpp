#include "serve/host_session.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <nlohmann/json.hpp>

#include "protocol/command_parser.h"
#include "common/text_util.h"
#include "emulator/panel_view.h"
#include "emulator/resource_mask.h"
#include "emulator/scenario_runner.h"
#include "emulator/scenario_writer.h"
#include "emulator/transcript.h"
#include "serve/script_examples.h"
#include "session/host_svg.h"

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

// Now, as a recording's header names it.
std::string nowText() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[64] = "";
    if (gmtime_r(&now, &utc) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    }
    return text;
}
// How long the script's reply to "_commands" is waited for.
constexpr std::chrono::milliseconds EXAMPLES_LIMIT{2000};
Answer noModule(const std::string& error) {
    return Answer::refusal(409, "no module is loaded (" + error +
                                    "); serve loads it again when its file changes");
}

} // namespace

HostSession::HostSession(ScriptModule& module, std::string resources, LiveFeed& feed,
                         std::function<void(const TrafficEntry&)> echo,
                         std::function<void(const EmulatedHost&)> show,
                         ScenarioRunner::ModuleFinder findModule)
    : modulePath_(module.path()), resources_(std::move(resources)), feed_(feed),
      echo_(std::move(echo)), show_(std::move(show)), host_(traffic_),
      runner_(
          host_, traffic_, module, resources_, [this] { show_(host_); }, std::move(findModule)),
      recording_(module.path(), nowText()) {
    traffic_.addSink([this](const TrafficEntry& entry) { onEntry(entry); });
    listed_ = recordingJson();
}

bool HostSession::create() {
    if (runner_.module() == nullptr) {
        return false;
    }
    const std::vector<int32_t> before = deviceStates();
    const bool made = host_.create(*runner_.module(), resources_);
    if (made) {
        Step creation;
        creation.kind = StepKind::Create;
        recording_.startWithCreation(observe(creation, before));
        publishRecording();
    }
    settle();
    if (made) {
        learnExamples();
    }
    return made;
}

void HostSession::learnExamples() {
    if (!learnt_ && runner_.module() != nullptr) {
        learnt_ = true;
        messages_ = askCommands(*runner_.module(), resources_, EXAMPLES_LIMIT);
    }
}

bool HostSession::playStartScenario(const Scenario& scenario) {
    if (scenario.makesInstances) {
        host_.nameInstances();
    }
    recording_.startWithScenario(scenario);
    publishRecording();
    const bool played = playSteps(scenario, false);
    settle();
    if (played) {
        learnExamples();
    }
    return played;
}

bool HostSession::playSteps(const Scenario& scenario, bool record) {
    for (const Step& step : scenario.steps) {
        const bool made =
            record && step.kind != StepKind::Expect ? playRecorded(step) : playStep(step);
        if (!made) {
            return false;
        }
    }
    return true;
}

bool HostSession::playRecorded(const Step& step) {
    const std::vector<int32_t> before = deviceStates();
    const bool made = playStep(step);
    recording_.add(step, observe(step, before));
    return made;
}

bool HostSession::playStep(const Step& step) {
    const bool played = runner_.play(step);
    if (step.kind == StepKind::Reload) {
        settle();
        announceReload();
    }
    return played;
}

void HostSession::setModuleLoader(ScenarioRunner::ModuleLoader loader, std::string path) {
    runner_.setModuleLoader(std::move(loader));
    modulePath_ = std::move(path);
    recording_.nameModule(modulePath_);
}

bool HostSession::reload(const std::string& path) {
    const std::vector<int32_t> before = deviceStates();
    runner_.reload(path);
    host_.address("");
    settle();
    if (moduleLoaded()) {
        // A reload of the served file goes into the recording as the step that does the same,
        // so that a replay deletes and makes the scripts where the session did. A failed one is
        // not a step: the next good reload makes the scripts again.
        Step step;
        step.kind = StepKind::Reload;
        recording_.add(step, observe(step, before));
        publishRecording();
        learnt_ = false;
        learnExamples();
    }
    announceReload();
    return moduleLoaded();
}

void HostSession::announceReload() {
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    moduleShown_ = {{"t", "module"},
                    {"state", moduleLoaded() ? "reloaded" : "failed"},
                    {"error", runner_.reloadError()},
                    {"path", modulePath_},
                    {"at", at.count()}};
    publish(text(moduleShown_));
    if (reloadHook_) {
        reloadHook_(moduleLoaded());
    }
}

void HostSession::finish() {
    host_.finish();
    settle();
}

// What a step needs of the host as it is now: the host's admission of it, its refusal answered
// with the HTTP status of its kind.
std::optional<Answer> HostSession::refusalOf(const Step& step) {
    if (std::optional<StepRefusal> refusal = admitStep(step, host_)) {
        return Answer::refusal(httpStatusOf(refusal->kind), refusal->reason);
    }
    return std::nullopt;
}

Answer HostSession::perform(const Action& action) {
    if (!moduleLoaded()) {
        return noModule(runner_.reloadError());
    }
    if (action.kind == ActionKind::Scenario) {
        return performScenario(action);
    }
    const Step step = stepOf(action);
    if (std::optional<Answer> refusal = refusalOf(step)) {
        host_.address("");
        return *refusal;
    }
    const bool made = playRecorded(step);
    publishRecording();
    host_.address("");
    settle();
    if (!made) {
        return Answer::refusal(500,
                               std::string(FACTORY_NAME) + " returned null: there is no script");
    }
    json result = {{"ok", true}};
    if (step.kind == StepKind::Message) {
        const std::optional<std::string>& reply = runner_.lastReply();
        result["reply"] = reply ? json(*reply) : json(nullptr);
    }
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
        if (step.kind == StepKind::Reload && step.pathGiven) {
            return Answer::refusal(400, "scenario:" + std::to_string(step.line) +
                                            ": a scenario from the page may not name a module "
                                            "file for reload (serve's own module is loaded again)");
        }
        if ((step.kind == StepKind::Create || step.kind == StepKind::Instance) && step.pathGiven) {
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
    if (first.kind == StepKind::Create && host_.hasScript()) {
        return Answer::refusal(409, "the scenario begins with create, but a script exists "
                                    "(delete it first)");
    }
    if (!scenario->createsItself && !host_.hasScript()) {
        return Answer::refusal(409, "there is no script: a scenario must then begin with create");
    }
    if (scenario->makesInstances) {
        host_.nameInstances();
    }
    const size_t heldBefore = runner_.expectationsHeld();
    const size_t failedBefore = runner_.expectationsFailed();
    const bool played = playSteps(*scenario, true);
    publishRecording(); // once for the scenario: a storm of steps is one change of the list
    host_.address("");
    settle();
    if (!played && !moduleLoaded()) {
        return noModule(runner_.reloadError());
    }
    if (!played) {
        return Answer::refusal(500, std::string(FACTORY_NAME) +
                                        " returned null: the scenario stopped there");
    }
    json result = {{"ok", true},
                   {"held", runner_.expectationsHeld() - heldBefore},
                   {"failed", runner_.expectationsFailed() - failedBefore}};
    return Answer::json(text(result));
}

// Recording ---------------------------------------------------------------------------------

std::vector<int32_t> HostSession::deviceStates() const {
    std::vector<int32_t> states;
    const GpiDevice& device = host_.device();
    for (int32_t index = GpiDevice::FIRST_INDEX; index <= GpiDevice::LAST_INDEX; ++index) {
        states.push_back(device.state(index));
    }
    return states;
}

Observation HostSession::observe(const Step& step, const std::vector<int32_t>& statesBefore) const {
    Observation seen;
    for (const std::string& command : traffic_.windowCommands()) {
        seen.commands.push_back(maskResourcePath(command, resources_));
    }
    seen.message = step.kind == StepKind::Message;
    if (seen.message) {
        seen.reply = runner_.lastReply();
    }
    // The properties the addressed instance set on panel 1, as they are now, each once.
    const EmulatedHost::Instance* instance = host_.addressed();
    const Panel* panel = instance == nullptr ? nullptr : instance->panel(EmulatedHost::MAIN_PANEL);
    for (const TrafficEntry& entry : traffic_.window()) {
        if (panel == nullptr || !entry.isCommand || entry.instance != instance->name()) {
            continue;
        }
        const ParsedCommand parsed = parseCommand(entry.command);
        if (!parsed.ok() || parsed.word != CommandWord::TP ||
            parsed.panel != EmulatedHost::MAIN_PANEL || panel->control(parsed.control) == nullptr) {
            continue;
        }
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
    for (size_t i = 0; i < after.size() && i < statesBefore.size(); ++i) {
        if (after[i] != statesBefore[i]) {
            seen.states.emplace_back(GpiDevice::FIRST_INDEX + static_cast<int32_t>(i), after[i]);
        }
    }
    return seen;
}

void HostSession::publishRecording() {
    std::string listed = recordingJson();
    {
        std::lock_guard<std::mutex> lock(listedMutex_);
        listed_ = std::move(listed);
    }
    publish(text({{"t", "recording"}}));
}

std::string HostSession::recordingListed() const {
    std::lock_guard<std::mutex> lock(listedMutex_);
    return listed_;
}

std::string HostSession::recordingJson() const {
    json steps = json::array();
    const std::vector<Recording::Entry>& entries = recording_.entries();
    const size_t first = entries.size() > RECORDING_LISTED ? entries.size() - RECORDING_LISTED : 0;
    for (size_t i = first; i < entries.size(); ++i) {
        const Recording::Entry& entry = entries[i];
        json pins = json::array();
        for (const Step& pin : recording_.pinsOf(entry)) {
            pins.push_back(writeStep(pin).value_or("?"));
        }
        std::string line = Recording::stepLine(entry);
        if (entry.implicit) {
            line = "(the script is created)";
        }
        json item = {{"step", entry.number}, {"line", line}, {"expect", pins}};
        if (entry.isComment) {
            item["comment"] = true;
        } else if (entry.setup) {
            item["setup"] = true;
        } else {
            item["pin"] = pinLevelName(entry.pin);
        }
        steps.push_back(item);
    }
    return text({{"steps", steps}, {"earlier", first}, {"dropped", recording_.dropped()}});
}

Answer HostSession::recordingComment(const std::string& comment) {
    if (!recording_.comment(comment)) {
        return Answer::refusal(400, "a comment is one line of at most " +
                                        std::to_string(Recording::MAX_COMMENT) + " bytes");
    }
    publishRecording();
    return Answer::json(text({{"ok", true}}));
}

Answer HostSession::recordingPin(size_t step, PinLevel level) {
    if (!recording_.setPin(step, level)) {
        return Answer::refusal(404, "the recording has no step " + std::to_string(step) +
                                        " (the steps are numbered from 1; a set-up step has no "
                                        "pins)");
    }
    publishRecording();
    return Answer::json(text({{"ok", true}}));
}

Answer HostSession::recordingRestart() {
    recording_.restart(nowText());
    publishRecording();
    return Answer::json(text({{"ok", true}}));
}

void HostSession::settle() {
    publishDevice();
    publishHost();
    publishScript();
}

void HostSession::publishHost() {
    json event = hostJson(false);
    event["t"] = "host";
    std::string shown = text(event);
    if (shown != host_shown_) {
        host_shown_ = shown;
        publish(shown);
    }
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
        publishCommandEffect(entry);
    }
    // The host notes every change of the device (GR, GU, GP, GS, an input) as it makes it.
    if (entry.kind == TrafficEntry::Kind::Note) {
        publishDevice();
    }
}

// The line of a command comes after the host carried it out: what it changed is in place.
void HostSession::publishCommandEffect(const TrafficEntry& entry) {
    ParsedCommand parsed = parseCommand(entry.command);
    const EmulatedHost::Instance* instance = host_.instance(entry.instance);
    if (!parsed.ok() || instance == nullptr) {
        return;
    }
    switch (parsed.word) {
    case CommandWord::TP:
        publishControl(*instance, parsed.panel, parsed.control);
        break;
    case CommandWord::PS:
        publishPanel(*instance, parsed.panel);
        break;
    default:
        break;
    }
}

void HostSession::publishControl(const EmulatedHost::Instance& instance, const std::string& panelId,
                                 const std::string& controlId) {
    const Panel* panel = instance.panel(panelId);
    const Control* control = panel != nullptr ? panel->control(controlId) : nullptr;
    if (control == nullptr) {
        return;
    }
    json event = {{"t", "control"},
                  {"panel", panelId},
                  {"id", controlId},
                  {"text", panel->value(*control, LABEL_PROPERTY)},
                  {"sheet", panel->value(*control, SHEET_PROPERTY)}};
    if (host_.namesInstances()) {
        event["instance"] = instance.name();
    }
    publish(text(event));
}

void HostSession::publishPanel(const EmulatedHost::Instance& instance, const std::string& panelId) {
    const Panel* panel = instance.panel(panelId);
    if (panel != nullptr) {
        json event = {{"t", "panel"}, {"panel", panelJson(*panel)}};
        if (host_.namesInstances()) {
            event["instance"] = instance.name();
        }
        publish(text(event));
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
    const EmulatedHost::Instance* last = host_.addressed();
    std::vector<std::pair<int32_t, int32_t>> ranges =
        device.watchedRanges(last == nullptr ? 0 : last->serial());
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
        {"module", modulePath_},
        {"moduleLoaded", moduleLoaded()},
        {"moduleError", moduleLoaded() ? std::string() : runner_.reloadError()},
        {"reload", moduleShown_},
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
          {"watched", rangesJson(device.watchedRanges(
                          host_.addressed() == nullptr ? 0 : host_.addressed()->serial()))},
          {"states", states}}},
        {"lines", lines},
        {"earlier", lines_ - tail_.size()},
        {"host", hostJson(true)},
        {"examples", examplesJson(host_.panels(), messages_)},
    };
    return text(snapshot);
}

std::string HostSession::svg() const {
    return drawHostSvg(host_);
}

// The host as a whole: its clock, the instances in creation order (name, whether alive, their
// timers, and with panels their panels whole), the one made last, whether lines name instances,
// the faults in force and the devices.
json HostSession::hostJson(bool withPanels) const {
    json instances = json::array();
    for (const auto& instance : host_.instances()) {
        json timers = json::array();
        for (const auto& [id, timer] : instance->timers()) {
            timers.push_back({{"id", id}, {"due", timer.due}, {"period", timer.period}});
        }
        json entry = {{"name", instance->name()}, {"alive", instance->alive()}, {"timers", timers}};
        if (withPanels) {
            json panels = json::array();
            for (const auto& [id, panel] : instance->panels()) {
                panels.push_back(panelJson(panel));
            }
            entry["panels"] = panels;
        }
        instances.push_back(entry);
    }
    json devices = json::array();
    for (const auto& [number, device] : host_.devices()) {
        devices.push_back({{"number", number}, {"first", device.first()}, {"last", device.last()}});
    }
    const EmulatedHost::Instance* last = host_.lastMade();
    return {{"clock", host_.now()},
            {"instances", instances},
            {"lastMade", last == nullptr ? std::string() : last->name()},
            {"named", host_.namesInstances()},
            {"faults", host_.faults()},
            {"devices", devices}};
}
} // namespace tarn_host
