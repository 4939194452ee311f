/*
 * Checks scenario text one line at a time. ScenarioReader::read parses a line into a step, then
 * checkOrder tests it against a model built by the earlier steps: instances made and deleted, the
 * instance made last, declared devices and the last acting step. The reader is also the HostView
 * that admitStep questions, so refusals follow the host's rules and are reworded with the lines
 * where the named things changed. parseScenario feeds a whole text through one reader and keeps
 * the steps it yields; expectations are checked but never applied to the model.
 */
#include "emulator/scenario.h"

#include <algorithm>

#include "common/text_util.h"
#include "emulator/emulated_host.h"
#include "emulator/gpi_device.h"
#include "emulator/scenario_syntax.h"

namespace tarn_host {

namespace {

constexpr const char* MAIN_NAME = EmulatedHost::MAIN_INSTANCE;

std::string madeAt(int line, const char* verb, const char* atStart) {
    return line == 0 ? std::string(atStart)
                     : std::string(verb) + " at line " + std::to_string(line);
}

} // namespace

bool ScenarioReader::read(const std::string& line, std::optional<Step>& step, std::string& error) {
    // The line is counted before parsing, so blank and comment lines also advance the number.
    ++lineNumber_;
    SyntaxError wrong;
    if (!readStepLine(line, lineNumber_, step, wrong)) {
        // The message quotes what the line holds: shown escaped, as every text from a file.
        error = escapeText(name_ + ":" + std::to_string(lineNumber_) + ":" +
                               std::to_string(wrong.column) + ": " + wrong.message,
                           Escape::Controls);
        return false;
    }
    if (!step) {
        return true;
    }
    if (steps_++ == 0) {
        // Without "create" first, the script "main" is made before the first step (unless an
        // "instance" step comes first).
        createsItself_ = step->kind == StepKind::Create || step->kind == StepKind::Instance;
        if (!createsItself_) {
            instances_[MAIN_NAME] = InstanceSeen{true, 0};
            lastMade_ = MAIN_NAME;
        }
    }
    if (!checkOrder(*step, error)) {
        error = escapeText(error, Escape::Controls);
        return false;
    }
    return true;
}

// The host so far ---------------------------------------------------------------------------

bool ScenarioReader::hasInstance(const std::string& name) const {
    return instances_.count(name) != 0;
}

bool ScenarioReader::hasScript(const std::string& name) const {
    // An empty name means the instance made last; a deleted instance stays in the map with alive
    // false, so it exists but has no script.
    auto it = instances_.find(name.empty() ? lastMade_ : name);
    return it != instances_.end() && it->second.alive;
}

std::optional<std::pair<int32_t, int32_t>> ScenarioReader::deviceIndices(int32_t device) const {
    // The default device always answers with the fixed index range, declared or not; other devices
    // answer only after a device step.
    if (device == GpiDevice::DEFAULT_NUMBER) {
        return std::make_pair(GpiDevice::FIRST_INDEX, GpiDevice::LAST_INDEX);
    }
    auto it = devices_.find(device);
    if (it == devices_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<bool> ScenarioReader::hasControl(const std::string&, const std::string&) const {
    return std::nullopt; // the panels are loaded when the scenario runs
}

void ScenarioReader::apply(const Step& step) {
    if (step.kind == StepKind::Device) {
        devices_[step.device] = {step.first, step.last};
    } else if (step.kind == StepKind::Instance) {
        instances_[step.name] = InstanceSeen{true, step.line};
        lastMade_ = step.name;
        // Module paths keep their first-seen order, with duplicates dropped by a linear search.
        if (step.pathGiven &&
            std::find(modulePaths_.begin(), modulePaths_.end(), step.path) == modulePaths_.end()) {
            modulePaths_.push_back(step.path);
        }
    } else if (step.kind == StepKind::Create || step.kind == StepKind::Delete) {
        // A create or delete without @instance acts on the instance made last, or on main when
        // none was made; the instance gains or loses its script at this line.
        const std::string name = step.instance.empty()
                                     ? (lastMade_.empty() ? std::string(MAIN_NAME) : lastMade_)
                                     : step.instance;
        instances_[name] = InstanceSeen{step.kind == StepKind::Create, step.line};
        // lastMade_ is filled only when empty, so a create with an explicit instance does not
        // change which instance later unnamed steps use.
        if (lastMade_.empty()) {
            lastMade_ = name;
        }
    }
    // Steps that keepsWindow accepts leave the last action as it was, so an expectation after them
    // still looks at the acting step before.
    if (!keepsWindow(step.kind)) {
        actionLine_ = step.line;
        actionKind_ = step.kind;
    }
}

// The order of the steps ----------------------------------------------------------------------

std::string ScenarioReader::refusalText(const StepRefusal& refusal, const Step& step,
                                        const std::string& where) const {
    using Rule = StepRefusal::Rule;
    // Names the instance the step acts on as apply would, except that an instance step looks up
    // its own new name; a name not in the map gives changedAt 0.
    const std::string name = step.instance.empty() ? lastMade_ : step.instance;
    auto it = instances_.find(step.kind == StepKind::Instance ? step.name : name);
    const int changedAt = it == instances_.end() ? 0 : it->second.changedAt;
    // The one script of a scenario without instances is "the script"; an instance is named.
    const std::string script =
        makesInstances_ || !step.instance.empty()
            ? "instance '" + (name.empty() ? std::string(MAIN_NAME) : name) + "'"
            : std::string();
    // A device step names its own number; other steps use deviceNamed, and 0 when they name none.
    const int32_t device =
        step.kind == StepKind::Device ? step.device : deviceNamed(step).value_or(0);
    // Without instances and with no @instance, script is empty and the messages say "a script";
    // otherwise they name the instance, main when the name is empty.
    switch (refusal.rule) {
    case Rule::NoInstance:
        // The parenthesis is added only when no instance exists at all, the implicit main
        // included.
        return where + "there is no instance '" + step.instance + "'" +
               (instances_.empty() ? std::string(" (none was made yet)") : std::string());
    case Rule::InstanceExists:
        return where + "instance '" + step.name + "' exists already (" +
               madeAt(changedAt, "made", "made at the start") + ")";
    case Rule::ScriptExists:
        // For example, a second create after the implicit main gives "a script exists already
        // (created at the start); delete it first".
        return where +
               (script.empty() ? std::string("a script exists already (")
                               : script + " has a script already (") +
               madeAt(changedAt, "created", "created at the start") + "); delete it first";
    case Rule::NoScript:
        // An instance in the map without a script was deleted, so changedAt is the delete's line;
        // one not in the map was never created.
        return where +
               (script.empty() ? std::string("there is no script here (")
                               : script + " has no script here (") +
               (it == instances_.end() ? std::string("none created yet")
                                       : "deleted at line " + std::to_string(changedAt)) +
               "); create one first";
    case Rule::DeviceExists:
        return where + "device " + std::to_string(device) + " is declared already";
    case Rule::NoDevice:
        return where + "there is no device " + std::to_string(device) +
               " (declare it first: device " + std::to_string(device) + " FIRST LAST)";
    case Rule::NoIndex:
        // This message carries its own position, the index's column, in place of where.
        return indexText(step, device);
    case Rule::NoControl:
        // A missing control keeps admission's own wording, after where.
        break;
    }
    return where + refusal.reason;
}

// An index the device does not have, named where it was written.
std::string ScenarioReader::indexText(const Step& step, int32_t device) const {
    // Falls back to the default device's range when the device has none declared.
    const std::pair<int32_t, int32_t> range = deviceIndices(device).value_or(
        std::make_pair(GpiDevice::FIRST_INDEX, GpiDevice::LAST_INDEX));
    const std::string which = device == GpiDevice::DEFAULT_NUMBER
                                  ? std::string("the device")
                                  : "device " + std::to_string(device);
    return name_ + ":" + std::to_string(step.line) + ":" + std::to_string(step.indexColumn) +
           ": index " + std::to_string(step.index) + " is no index of " + which + " (" +
           std::to_string(range.first) + " to " + std::to_string(range.second) + ")";
}

// What an "instance" step asks of the order: the host makes it, and the script made at the
// start gives way to the instances.
bool ScenarioReader::checkInstanceStep(const Step& step, const std::string& where,
                                       std::string& error) {
    if (!step.instance.empty()) {
        error =
            where + "@" + step.instance + ": an instance is made by the host, for no one instance";
        return false;
    }
    // Once a step has used the implicit main, instance steps can no longer replace it;
    // usedStartScript_ holds that step's line for the message.
    if (!makesInstances_ && usedStartScript_ != 0) {
        error = where + "a scenario with instance steps starts with no script, but line " +
                std::to_string(usedStartScript_) +
                " used the one made at the start: make the instances first";
        return false;
    }
    auto start = instances_.find(MAIN_NAME);
    if (!makesInstances_ && start != instances_.end() && start->second.changedAt == 0) {
        instances_.erase(start);
        if (lastMade_ == MAIN_NAME) {
            lastMade_.clear();
        }
    }
    makesInstances_ = true;
    return true;
}

// The step in the order of the steps before it. Sets an expectation's actionLine.
bool ScenarioReader::checkOrder(Step& step, std::string& error) {
    const std::string where =
        name_ + ":" + std::to_string(step.line) + ":" + std::to_string(step.column) + ": ";
    if (step.kind == StepKind::Instance) {
        if (!checkInstanceStep(step, where, error)) {
            return false;
        }
    } else {
        // Records the first line that relied on the implicit main: only while no instance step has
        // come, the scenario has not created its own script, and the step is not host-wide.
        if (!makesInstances_ && usedStartScript_ == 0 && !createsItself_ && !hostWide(step)) {
            usedStartScript_ = step.line;
        }
        if (!step.instance.empty() && hostWide(step)) {
            error = where + "@" + step.instance + ": this step is the host's, for no one instance";
            return false;
        }
    }
    // Admission sees the model as it stood before this step, since apply runs only after every
    // check passes.
    if (std::optional<StepRefusal> refusal = admitStep(step, *this)) {
        error = refusalText(*refusal, step, where);
        return false;
    }
    if (step.kind == StepKind::Expect) {
        // Every expectation is tied to the last acting step's line; 0 means only the start came
        // before.
        step.actionLine = actionLine_;
        // reply and noreply need a message as the last acting step; since an expectation is never
        // applied, several expectations can follow one message.
        if ((step.expect == ExpectKind::Reply || step.expect == ExpectKind::NoReply) &&
            (actionLine_ == 0 || actionKind_ != StepKind::Message)) {
            error = where + "expect " + ruleOf(step).syntax.word +
                    " looks at the step before it, which is no message";
            return false;
        }
        return true;
    }
    apply(step);
    return true;
}

std::optional<Scenario> parseScenario(const std::string& text, const std::string& name,
                                      std::string& error) {
    Scenario scenario;
    scenario.name = name;
    ScenarioReader reader(name);
    size_t pos = 0;
    // The <= means the text after the last newline is read as a line even when empty: an empty
    // text gives one blank line, and a text ending in a newline gives a final blank one.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::optional<Step> step;
        if (!reader.read(text.substr(pos, end - pos), step, error)) {
            return std::nullopt;
        }
        if (step) {
            scenario.steps.push_back(std::move(*step));
        }
        pos = end + 1;
    }
    // These are read after the last line, when createsItself also reflects instance steps that
    // came after the first step.
    scenario.createsItself = reader.createsItself();
    scenario.makesInstances = reader.makesInstances();
    return scenario;
}

} // namespace tarn_host
