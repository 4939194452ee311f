/*
 * Plays a parsed scenario against a Host and records the outcome of each expectation in the shared
 * Traffic. run walks the steps in order: act hands each step except an expectation to the host,
 * and check passes each expectation to evaluate. evaluate judges it against the traffic recorded
 * since windowStart_ and against lastReply_, or against the panel and device. Every action except
 * show resets both fields, so consecutive expectations all judge the same latest acting step. A
 * failed expectation is counted and logged; only a creation that fails stops the run.
 */
#include "scenario_runner.h"

#include "text_util.h"

namespace tarn_host {

bool ScenarioRunner::run(const Scenario& scenario) {
    // Opening the window before the implicit creation lets expectations placed ahead of any action
    // judge the creation's traffic, which evaluate calls "the creation of the script".
    windowStart_ = traffic_.size();
    if (!scenario.createsItself && !host_.create(factory_, resourcePath_)) {
        return false;
    }
    // Steps run in written order, so an expectation sees only what the steps before it did.
    for (const Step& step : scenario.steps) {
        if (step.kind == StepKind::Expect) {
            check(step);
        } else if (!act(step)) {
            return false;
        }
    }
    return true;
}

bool ScenarioRunner::act(const Step& step) {
    // Show returns before the window is reset, so expectations after a show still judge the step
    // before it.
    if (step.kind == StepKind::Show) {
        show_();
        return true;
    }
    // Each other action opens a fresh window and clears the reply, so a reply check after a
    // non-message step finds no reply.
    windowStart_ = traffic_.size();
    lastReply_.reset();
    switch (step.kind) {
    case StepKind::Create:
        // A nonzero numbers[0] means the step named its own path; zero falls back to the run's
        // resource path. A false result here makes run stop.
        return host_.create(factory_, step.numbers[0] != 0 ? step.texts[0] : resourcePath_);
    case StepKind::Press:
        host_.press(step.texts[0], step.texts[1], step.texts[2]);
        break;
    case StepKind::Input:
        host_.input(step.numbers[0], step.numbers[1]);
        break;
    case StepKind::Report:
        host_.report(step.numbers[0], step.numbers[1], step.numbers[2]);
        break;
    case StepKind::Message:
        lastReply_ = host_.message(step.texts[0]);
        break;
    case StepKind::Timer:
        host_.timer(step.numbers[0]);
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
    // Listed only so the switch names every enumerator; neither kind reaches this point.
    case StepKind::Show:
    case StepKind::Expect:
        break;
    }
    return true;
}

void ScenarioRunner::check(const Step& step) {
    std::optional<std::string> failure = evaluate(step);
    // The source text and line identify the expectation in both the failure entry and the success
    // entry.
    std::string what = step.source + " (line " + std::to_string(step.line) + ")";
    if (failure) {
        ++failed_;
        traffic_.add({TrafficEntry::Kind::CheckFailed, 0, what + ": " + *failure});
    } else {
        ++held_;
        traffic_.add({TrafficEntry::Kind::CheckOk, 0, what});
    }
}

namespace {

std::string listCommands(const std::vector<std::string>& commands) {
    if (commands.empty()) {
        return "sent no command";
    }
    std::string text = "sent " + std::to_string(commands.size()) + " command" +
                       (commands.size() == 1 ? "" : "s") + ": ";
    // At most six commands are quoted. For example, nine commands give "sent 9 commands: "
    // followed by six quoted ones and ", ...".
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

std::optional<std::string> ScenarioRunner::evaluate(const Step& step) {
    std::vector<std::string> commands = traffic_.commandsSince(windowStart_);
    // actionLine 0 means no action came before the expectation, so the window is the one opened
    // for the creation.
    std::string stepName = step.actionLine == 0
                               ? std::string("the creation of the script")
                               : "the step at line " + std::to_string(step.actionLine);
    // Counts entries of one kind from the window start to the current end of the traffic.
    auto countKind = [&](TrafficEntry::Kind kind) {
        size_t n = 0;
        for (size_t i = windowStart_; i < traffic_.size(); ++i) {
            n += traffic_.entries()[i].kind == kind ? 1 : 0;
        }
        return n;
    };
    switch (step.expect) {
    case ExpectKind::Sent:
    case ExpectKind::NotSent: {
        bool found = false;
        for (const std::string& c : commands) {
            found = found || c == step.texts[0];
        }
        if (step.expect == ExpectKind::Sent && !found) {
            return stepName + " did not send it; it " + listCommands(commands);
        }
        if (step.expect == ExpectKind::NotSent && found) {
            return stepName + " sent it";
        }
        return std::nullopt;
    }
    case ExpectKind::Last:
        if (commands.empty()) {
            return stepName + " sent no command";
        }
        if (commands.back() != step.texts[0]) {
            return "the last command of " + stepName + " was " + quoteText(commands.back());
        }
        return std::nullopt;
    case ExpectKind::Commands:
        // "commands 2" holds only when exactly two commands fall in the window.
        if (commands.size() != static_cast<size_t>(step.numbers[0])) {
            return stepName + " " + listCommands(commands);
        }
        return std::nullopt;
    case ExpectKind::Reply:
        if (!lastReply_) {
            return "the script gave no reply";
        }
        if (*lastReply_ != step.texts[0]) {
            return "the reply was " + quoteText(*lastReply_);
        }
        return std::nullopt;
    case ExpectKind::NoReply:
        if (lastReply_) {
            return "the script replied " + quoteText(*lastReply_);
        }
        return std::nullopt;
    case ExpectKind::Property: {
        // Property checks look only at the main panel. A missing panel, a missing control and an
        // unknown property each give their own message.
        const Panel* panel = host_.panel(Host::MAIN_PANEL);
        if (panel == nullptr) {
            return std::string("no panel '") + Host::MAIN_PANEL + "' is loaded";
        }
        if (panel->control(step.texts[0]) == nullptr) {
            return "panel '" + panel->id() + "' has no control '" + step.texts[0] + "'";
        }
        std::optional<std::string> value = panel->get(step.texts[0], step.texts[1]);
        if (!value) {
            return "controls have no property '" + step.texts[1] + "'";
        }
        if (*value != step.texts[2]) {
            return step.texts[0] + " " + step.texts[1] + " is " + quoteText(*value);
        }
        return std::nullopt;
    }
    case ExpectKind::State: {
        // State and watch checks read the device as it is now, not the traffic of the window.
        int32_t state = host_.device().state(step.numbers[0]);
        if (state != step.numbers[1]) {
            return "index " + std::to_string(step.numbers[0]) + " is in state " +
                   std::to_string(state);
        }
        return std::nullopt;
    }
    case ExpectKind::Watched:
        if (!host_.device().watched(step.numbers[0])) {
            return "index " + std::to_string(step.numbers[0]) + " is not watched";
        }
        return std::nullopt;
    case ExpectKind::Unwatched:
        if (host_.device().watched(step.numbers[0])) {
            return "index " + std::to_string(step.numbers[0]) + " is watched";
        }
        return std::nullopt;
    case ExpectKind::Warnings:
    case ExpectKind::Violations: {
        size_t n = countKind(step.expect == ExpectKind::Warnings ? TrafficEntry::Kind::Warning
                                                                 : TrafficEntry::Kind::Violation);
        if (n != static_cast<size_t>(step.numbers[0])) {
            return stepName + " gave " + std::to_string(n);
        }
        return std::nullopt;
    }
    }
    // Reached only when step.expect holds a value outside the listed enumerators.
    return std::nullopt;
}

} // namespace tarn_host
