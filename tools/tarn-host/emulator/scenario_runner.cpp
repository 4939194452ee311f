/*
 * Plays parsed scenario steps one at a time against an EmulatedHost and writes what happens to a
 * Traffic log. play addresses the step's instance and then either checks an expectation (check,
 * evaluate, then one of the checkX methods, which read the traffic window, the last reply, a panel
 * or a device) or acts. act leaves the window open for steps that only set things up and otherwise
 * opens a new window, runs carryOut and ends the host step. Several members carry state between
 * calls: lastReply_ and lastReplyFrom_ from a message step, scriptPaths_ for "<resources>"
 * masking, awaiting_ across a failed reload, and the held, failed and warnings counters. start
 * comes before the first play.
 */
#include "emulator/scenario_runner.h"

#include <algorithm>

#include "common/text_util.h"
#include "emulator/resource_mask.h"
#include "emulator/step_table.h"

namespace tarn_host {

bool ScenarioRunner::start(bool createsItself, bool makesInstances) {
    // Opening the window before creating means the creation's traffic forms the window that
    // expectations written before any action look at.
    traffic_.startWindow();
    // The default path is noted even when the scenario creates its own script, so "<resources>"
    // can still mask it.
    notePath(resourcePath_);
    if (makesInstances) {
        host_.nameInstances();
    }
    // With createsItself true the short-circuit skips host_.create entirely and the run starts
    // successfully with no script yet.
    return createsItself || host_.create(*module_, resourcePath_);
}

bool ScenarioRunner::play(const Step& step) {
    // The reader checked that a named instance exists.
    host_.address(step.instance);
    if (step.kind == StepKind::Expect) {
        // An expectation never stops the run: whether it holds or fails, check only counts and
        // logs it.
        check(step);
        return true;
    }
    return act(step);
}

bool ScenarioRunner::makeInstance(const Step& step) {
    // Without a path, the instance uses the run's module and default resource path, just as the
    // first script does.
    if (!step.pathGiven) {
        notePath(resourcePath_);
        return host_.createInstance(step.name, *module_, resourcePath_);
    }
    std::string resources;
    // When no finder is set, every "instance NAME PATH" step ends up on the warning path below.
    ScriptModule* module = findModule_ ? findModule_(step.path, resources) : nullptr;
    if (module == nullptr) {
        traffic_.add({TrafficEntry::Kind::Warning, 0,
                      "instance " + step.name + ": the module " + quoteText(step.path) +
                          " is not at hand here; nothing made"});
        // Returns true, so a module that is missing only warns and the run goes on.
        return true;
    }
    notePath(resources);
    return host_.createInstance(step.name, *module, resources);
}

bool ScenarioRunner::reload(const std::string& path) {
    traffic_.startWindow();
    lastReply_.reset();
    reloadError_.clear();
    // Those a reload that failed deleted first, then those alive now, the one made last last.
    std::vector<Remade> remade = std::move(awaiting_);
    awaiting_.clear();
    // Entries from this index onward are the living instances, and only those are destroyed below;
    // the awaiting ones are already gone.
    const size_t deletedBefore = remade.size();
    // The instance made last is held back from the loop and appended after it, so it is created
    // again last of all. Example: awaiting holds A; the host holds B, C and D, where C was made
    // last and D is dead. remade then becomes A, B, C, and only B and C are destroyed.
    const EmulatedHost::Instance* last = host_.lastMade();
    auto remember = [this, &remade](const EmulatedHost::Instance& instance) {
        remade.push_back({instance.name(),
                          instance.module() == module_ ? nullptr : instance.module(),
                          instance.resources()});
    };
    for (const auto& instance : host_.instances()) {
        if (instance->alive() && instance.get() != last) {
            remember(*instance);
        }
    }
    if (last != nullptr && last->alive()) {
        remember(*last);
    }
    traffic_.add({TrafficEntry::Kind::Note, 0,
                  "reload: the scripts are deleted and the module is loaded again" +
                      (path.empty() ? std::string() : " from " + quoteText(path))});
    for (size_t i = deletedBefore; i < remade.size(); ++i) {
        host_.address(remade[i].name);
        host_.destroy();
    }
    host_.address("");
    // Cleared before loading, so a failed load leaves the runner with no module. carryOut's Create
    // step would then dereference null, and only another reload can restore a module.
    module_ = nullptr;
    ScriptModule* loaded = nullptr;
    if (loadModule_) {
        loaded = loadModule_(path, reloadError_);
    } else {
        reloadError_ = "this host cannot load the module again";
    }
    if (loaded == nullptr) {
        // Covers a loader that returned null without writing an error.
        if (reloadError_.empty()) {
            reloadError_ = "the module did not load";
        }
        traffic_.add({TrafficEntry::Kind::Warning, 0, "reload: " + reloadError_});
        // Every deleted instance, including older awaiting ones, waits for the next reload that
        // does load.
        awaiting_ = std::move(remade);
        if (reloadSink_) {
            reloadSink_(false);
        }
        return false;
    }
    module_ = loaded;
    traffic_.add({TrafficEntry::Kind::Note, 0,
                  "reload: the module is loaded; " + std::to_string(remade.size()) +
                      (remade.size() == 1 ? " script" : " scripts") + " to make again"});
    bool made = true;
    for (const Remade& instance : remade) {
        ScriptModule& module = instance.module == nullptr ? *loaded : *instance.module;
        notePath(instance.resources);
        // createInstance is on the left of && so it is called for every instance, even after an
        // earlier one failed; the result is false if any one failed.
        made = host_.createInstance(instance.name, module, instance.resources) && made;
    }
    if (reloadSink_) {
        reloadSink_(true);
    }
    return made;
}

void ScenarioRunner::notePath(const std::string& path) {
    // Empty paths and duplicates are ignored, so each path is masked at most once per command.
    if (path.empty() ||
        std::find(scriptPaths_.begin(), scriptPaths_.end(), path) != scriptPaths_.end()) {
        return;
    }
    // Longest first, so that a path within another is masked only where the longer one is not.
    auto at =
        std::find_if(scriptPaths_.begin(), scriptPaths_.end(),
                     [&path](const std::string& other) { return other.size() < path.size(); });
    // The new path goes in front of the first shorter path, which keeps the list ordered longest
    // first and keeps equal lengths in the order they were noted. Example: ["/a/bc", "/a"] plus
    // "/a/b" becomes ["/a/bc", "/a/b", "/a"].
    scriptPaths_.insert(at, path);
}

bool ScenarioRunner::act(const Step& step) {
    // Setup steps add their traffic to the window of the previous action, so expectations written
    // after them still see that action.
    if (keepsWindow(step.kind)) {
        keepWindow(step);
        return true;
    }
    traffic_.startWindow();
    // Cleared so that a reply expectation after a non-message step finds no reply instead of a
    // stale one.
    lastReply_.reset();
    const bool played = carryOut(step);
    // The answers given for this step are for it alone.
    host_.endStep();
    return played;
}

bool ScenarioRunner::carryOut(const Step& step) {
    switch (step.kind) {
    case StepKind::Create:
        notePath(step.pathGiven ? step.path : resourcePath_);
        // A Create step's own path replaces the default for this script only; resourcePath_ itself
        // is not changed.
        return host_.create(*module_, step.pathGiven ? step.path : resourcePath_);
    case StepKind::Instance:
        return makeInstance(step);
    case StepKind::Reload:
        // An empty path tells the loader to reload from the module's own file.
        return reload(step.pathGiven ? step.path : std::string());
    case StepKind::Advance:
        host_.advance(static_cast<uint64_t>(step.ms));
        break;
    case StepKind::Press:
        host_.press(step.id, step.event, step.message);
        break;
    case StepKind::PressEach:
        host_.pressEach(step.event, step.message);
        break;
    case StepKind::Input:
        host_.input(step.device, step.index, step.state);
        break;
    case StepKind::Report:
        host_.report(step.device, step.index, step.state);
        break;
    case StepKind::Message:
        lastReply_ = host_.message(step.text);
        // The reply is remembered together with the instance it came from, so checkReply can
        // reject an "@NAME" expectation aimed at a different instance.
        lastReplyFrom_ = host_.addressed()->name();
        break;
    case StepKind::Timer:
        host_.timer(step.timer);
        break;
    case StepKind::Kind6:
        host_.kind6();
        break;
    case StepKind::Kind7:
        host_.kind7();
        break;
    case StepKind::Delete:
        host_.destroy();
        break;
    // Any other kind does nothing here and counts as played.
    default:
        break;
    }
    return true;
}

// A step that changes nothing an expectation looks at: the window stays the last action's.
void ScenarioRunner::keepWindow(const Step& step) {
    switch (step.kind) {
    case StepKind::Show:
        show_();
        break;
    case StepKind::Device: {
        std::string error;
        // A device the host refuses becomes a warning in the current window, not a stop.
        if (!host_.declareDevice(step.device, step.first, step.last, error)) {
            traffic_.add({TrafficEntry::Kind::Warning, 0, "device: " + error});
        }
        break;
    }
    case StepKind::Fault:
        if (step.faultClear) {
            host_.clearFaults();
        } else {
            host_.fault(step.fault);
        }
        break;
    case StepKind::TimerStart:
        host_.startTimer(step.timer, step.repeating, static_cast<uint64_t>(step.ms));
        break;
    case StepKind::Answer:
        // The answer is marked as null only when the scenario wrote exactly "null" as its form.
        host_.answerNext(HostAnswer{step.answerTo, step.answerHow == "null", step.text});
        break;
    default:
        break;
    }
}

void ScenarioRunner::check(const Step& step) {
    std::optional<std::string> failure = evaluate(step);
    std::string what = step.source + " (line " + std::to_string(step.line) + ")";
    if (failure) {
        ++failed_;
        // Once a scenario file is set, a failure is named "FILE:LINE"; an expectation that holds
        // keeps "(line N)".
        if (!scenarioFile_.empty()) {
            what = step.source + " (" + scenarioFile_ + ":" + std::to_string(step.line) + ")";
        }
        traffic_.add({TrafficEntry::Kind::ExpectationFailed, 0, what + ": " + *failure});
    } else {
        ++held_;
        traffic_.add({TrafficEntry::Kind::ExpectationHeld, 0, what});
        // Warnings are counted once per window. Example: two held "expect warnings 2" steps after
        // the same action add 2, not 4. Failed expectations add nothing.
        if (step.expect == ExpectKind::Warnings && warningsWindow_ != step.actionLine) {
            warningsExpected_ += static_cast<size_t>(step.count);
            warningsWindow_ = step.actionLine;
        }
    }
    if (expectationSink_) {
        expectationSink_(step, failure);
    }
}

namespace {

std::string listCommands(const std::vector<std::string>& commands) {
    if (commands.empty()) {
        return "sent no command";
    }
    std::string text = "sent " + std::to_string(commands.size()) + " command" +
                       (commands.size() == 1 ? "" : "s") + ": ";
    // At most six commands are quoted. Example: with 8 commands the text is "sent 8 commands: "
    // followed by six quoted commands and ", ...".
    size_t shown = std::min<size_t>(commands.size(), 6);
    for (size_t i = 0; i < shown; ++i) {
        text += (i == 0 ? "" : ", ") + quoteText(commands[i]);
    }
    if (shown < commands.size()) {
        text += ", ...";
    }
    return text;
}

} // namespace

std::string ScenarioRunner::windowName(const Step& step) {
    // An actionLine of 0 means no action has run yet, so the window is the one start opened.
    return step.actionLine == 0 ? std::string("the creation of the script")
                                : "the step at line " + std::to_string(step.actionLine);
}

std::optional<std::string> ScenarioRunner::evaluate(const Step& step) const {
    switch (step.expect) {
    case ExpectKind::Sent:
    case ExpectKind::NotSent:
    case ExpectKind::Last:
    case ExpectKind::Commands:
        return checkCommands(step);
    case ExpectKind::Reply:
    case ExpectKind::NoReply:
        return checkReply(step);
    case ExpectKind::Property:
        return checkProperty(step);
    case ExpectKind::State:
    case ExpectKind::Watched:
    case ExpectKind::Unwatched:
        return checkDevice(step);
    case ExpectKind::Warnings:
    case ExpectKind::Violations:
        return checkCount(step);
    }
    // Reached only for a value outside the listed kinds, which counts as holding.
    return std::nullopt;
}

// sent, not-sent, last, commands (and nothing): the commands of the window.
std::optional<std::string> ScenarioRunner::checkCommands(const Step& step) const {
    std::vector<std::string> commands =
        traffic_.windowCommands(step.instance.empty() ? nullptr : &step.instance);
    // An expectation that writes "<resources>" is compared with the commands as a transcript
    // shows them; one that writes the path itself, with the commands as they were sent.
    if (step.text.find(RESOURCES_MASK) != std::string::npos) {
        for (std::string& command : commands) {
            for (const std::string& path : scriptPaths_) {
                // Every noted path is masked in every command, longest first.
                command = maskResourcePath(command, path);
            }
        }
    }
    const std::string stepName = windowName(step);
    const bool found = std::find(commands.begin(), commands.end(), step.text) != commands.end();
    switch (step.expect) {
    case ExpectKind::Sent:
        if (!found) {
            return stepName + " did not send it; it " + listCommands(commands);
        }
        return std::nullopt;
    case ExpectKind::NotSent:
        if (found) {
            return stepName + " sent it";
        }
        return std::nullopt;
    case ExpectKind::Last:
        if (commands.empty()) {
            return stepName + " sent no command";
        }
        if (commands.back() != step.text) {
            return "the last command of " + stepName + " was " + quoteText(commands.back());
        }
        return std::nullopt;
    default:
        // This branch is Commands: it checks only how many commands there were, not which ones.
        if (commands.size() != static_cast<size_t>(step.count)) {
            return stepName + " " + listCommands(commands);
        }
        return std::nullopt;
    }
}

// reply, no-reply: the script's reply to the message before.
std::optional<std::string> ScenarioRunner::checkReply(const Step& step) const {
    // lastReplyFrom_ is set only by a message step, so this compares against the most recent
    // message's target.
    if (!step.instance.empty() && step.instance != lastReplyFrom_) {
        return "the message went to " + lastReplyFrom_ + ", not to " + step.instance;
    }
    if (step.expect == ExpectKind::NoReply) {
        if (lastReply_) {
            return "the script replied " + quoteText(*lastReply_);
        }
        return std::nullopt;
    }
    if (!lastReply_) {
        return "the script gave no reply";
    }
    if (*lastReply_ != step.text) {
        return "the reply was " + quoteText(*lastReply_);
    }
    return std::nullopt;
}

// property: a control of the main panel.
std::optional<std::string> ScenarioRunner::checkProperty(const Step& step) const {
    const Panel* panel = host_.panel(EmulatedHost::MAIN_PANEL);
    if (panel == nullptr) {
        return std::string("no panel '") + EmulatedHost::MAIN_PANEL + "' is loaded";
    }
    // The checks run in order, panel, then control, then property, then value, so each failure
    // names the first thing missing.
    if (panel->control(step.id) == nullptr) {
        return "panel '" + panel->id() + "' has no control '" + step.id + "'";
    }
    std::optional<std::string> value = panel->get(step.id, step.property);
    if (!value) {
        return "controls have no property '" + step.property + "'";
    }
    if (*value != step.value) {
        return step.id + " " + step.property + " is " + quoteText(*value);
    }
    return std::nullopt;
}

// state, watched, unwatched: an index of the device.
std::optional<std::string> ScenarioRunner::checkDevice(const Step& step) const {
    const GpiDevice* found = host_.device(step.device);
    if (found == nullptr) {
        return "there is no device " + std::to_string(step.device);
    }
    const GpiDevice& device = *found;
    const EmulatedHost::Instance* instance = host_.addressed();
    // With no instance addressed, watching is tested for serial 0.
    const uint32_t watcher = instance == nullptr ? 0 : instance->serial();
    const std::string index =
        step.device == GpiDevice::DEFAULT_NUMBER
            ? "index " + std::to_string(step.index)
            : "index " + std::to_string(step.device) + ":" + std::to_string(step.index);
    switch (step.expect) {
    case ExpectKind::State: {
        int32_t state = device.state(step.index);
        if (state != step.state) {
            return index + " is in state " + std::to_string(state);
        }
        return std::nullopt;
    }
    case ExpectKind::Watched:
        if (!device.watched(step.index, watcher)) {
            return index + " is not watched";
        }
        return std::nullopt;
    default:
        if (device.watched(step.index, watcher)) {
            return index + " is watched";
        }
        return std::nullopt;
    }
}

// warnings, violations: the host's entries of that kind in the window.
std::optional<std::string> ScenarioRunner::checkCount(const Step& step) const {
    // Every kind except Warnings counts violations.
    const TrafficEntry::Kind kind = step.expect == ExpectKind::Warnings
                                        ? TrafficEntry::Kind::Warning
                                        : TrafficEntry::Kind::Violation;
    const size_t n = traffic_.windowCount(kind, step.instance.empty() ? nullptr : &step.instance);
    if (n != static_cast<size_t>(step.count)) {
        return windowName(step) + " gave " + std::to_string(n);
    }
    return std::nullopt;
}

} // namespace tarn_host
