/*
 * Carries out serve's side of a session: a page's action is first checked against the host as it
 * is now (refusalOf for one step, scenarioRefusal for a whole scenario) and only then played
 * through the session's ScenarioRunner. Each step played for a page, except an expectation, is
 * added to the recording together with what a StepObserver saw while it ran. After every action
 * the page feed is settled, and the pages are sent the recording's list again where it changed.
 * Reloads, whether asked for directly or played as a step, are announced to the pages and then to
 * the reload hook. The script's examples and description are asked once per loaded module, after
 * its first successful creation or reload.
 */
#include "serve/host_session.h"

#include <chrono>
#include <ctime>
#include <vector>

#include "common/text_util.h"
#include "emulator/scenario_runner.h"
#include "emulator/step_admission.h"
#include "serve/coverage_question.h"
#include "serve/script_examples.h"
#include "serve/step_observer.h"

namespace tarn_host {

namespace {

// Now, as a recording's header names it.
std::string nowText() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[64] = "";
#ifdef _WIN32
    // gmtime_s and gmtime_r are the reentrant forms of gmtime; they take their arguments in
    // opposite order and report success differently (zero versus a non-null pointer).
    const bool split = gmtime_s(&utc, &now) == 0;
#else
    const bool split = gmtime_r(&now, &utc) != nullptr;
#endif
    // When the time cannot be split into its UTC parts, text keeps its empty start, so the header
    // then gets an empty string rather than garbage.
    if (split) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    }
    return text;
}

// How long the script's reply to "_commands" is waited for.
constexpr std::chrono::milliseconds EXAMPLES_LIMIT{2000};

Outcome noModule(const std::string& error) {
    return Outcome::conflict("no module is loaded (" + error +
                             "); serve loads it again when its file changes");
}

// A refusal of a scenario from the page that names its line.
Outcome refusedAt(const Step& step, const std::string& why) {
    return Outcome::invalid("scenario:" + std::to_string(step.line) + ": " + why);
}

} // namespace

// The recording starts with the module's path and the current time; this first listing passes
// false, where every later change of the recording passes true.
HostSession::HostSession(Session& session, PageFeed& pages)
    : session_(session), host_(session.host()), runner_(session.runner()), pages_(pages),
      recording_(session.modulePath(), nowText()) {
    pages_.listRecording(recording_, false);
}

bool HostSession::create() {
    if (runner_.module() == nullptr) {
        return false;
    }
    // Constructed before the factory call so that seen() covers what the script did while it was
    // being made.
    const StepObserver observer(session_);
    const bool made = host_.create(*runner_.module(), session_.resources());
    if (made) {
        Step creation;
        creation.kind = StepKind::Create;
        recording_.startWithCreation(observer.seen(creation));
        recordingChanged();
    }
    // Settled whether or not the factory made a script; the examples are only asked once a script
    // exists.
    settle();
    if (made) {
        learnExamples();
    }
    return made;
}

void HostSession::learnExamples() {
    if (learnt_ || runner_.module() == nullptr) {
        return;
    }
    // Set before asking, so a timed-out or empty answer is not asked again; only a successful
    // reload clears it.
    learnt_ = true;
    pages_.setMessages(askCommands(*runner_.module(), session_.resources(), EXAMPLES_LIMIT));
    CoverageRecord* coverage = session_.coverage();
    if (coverage == nullptr) {
        return;
    }
    if (std::optional<CoverageRecord> description =
            askDescription(*runner_.module(), session_.resources(), EXAMPLES_LIMIT)) {
        // The child's record gets the session's module and loses its sources before the merge, so
        // only what the script told of itself is added; settle lets the pages see the changed
        // coverage.
        description->module = coverage->module;
        description->sources.clear();
        coverage->merge(*description);
        settle();
    }
}

bool HostSession::playStartScenario(const Scenario& scenario) {
    if (scenario.makesInstances) {
        host_.nameInstances();
    }
    // A start scenario goes into the recording whole, so its steps are played with record false
    // and are not added one by one.
    recording_.startWithScenario(scenario);
    recordingChanged();
    const bool played = playSteps(scenario, false);
    settle();
    if (played) {
        learnExamples();
    }
    return played;
}

// Stops at the first step that fails. With record true, the steps create, press, expect play
// create and press through playRecorded and the expectation through playStep alone.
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
    const StepObserver observer(session_);
    const bool made = playStep(step);
    // Added even when made is false, so the recording also holds the step at which the factory
    // returned null.
    recording_.add(step, observer.seen(step));
    return made;
}

bool HostSession::playStep(const Step& step) {
    const bool played = runner_.play(step);
    // A reload reached as a scenario step is settled and announced exactly like reload(), so the
    // pages and the hook see both kinds.
    if (step.kind == StepKind::Reload) {
        settle();
        announceReload();
    }
    return played;
}

bool HostSession::reload(const std::string& path) {
    const StepObserver observer(session_);
    runner_.reload(path);
    // The host's address is emptied after a reload, as after every page action.
    host_.address("");
    settle();
    if (session_.moduleLoaded()) {
        // A reload of the served file goes into the recording as the step that does the same,
        // so that a replay deletes and makes the scripts where the session did. A failed one is
        // not a step: the next good reload makes the scripts again.
        Step step;
        step.kind = StepKind::Reload;
        recording_.add(step, observer.seen(step));
        recordingChanged();
        // Cleared so that the newly loaded module is asked for its commands and description again.
        learnt_ = false;
        learnExamples();
    }
    // Announced on failure too, so the pages and the hook also learn that no module is loaded now.
    announceReload();
    return session_.moduleLoaded();
}

void HostSession::announceReload() {
    pages_.moduleReloaded();
    if (reloadHook_) {
        reloadHook_(session_.moduleLoaded());
    }
}

void HostSession::finish() {
    host_.finish();
    settle();
}

void HostSession::settle() {
    pages_.settle();
}

void HostSession::recordingChanged() {
    pages_.listRecording(recording_, true);
}

// What a step needs of the host as it is now: the host's admission of it, its refusal an
// Outcome of the same kind.
std::optional<Outcome> HostSession::refusalOf(const Step& step) {
    // BadValue leaves the switch by break and becomes the invalid outcome below it.
    const std::optional<StepRefusal> refusal = admitStep(step, host_);
    if (!refusal) {
        return std::nullopt;
    }
    switch (refusal->kind) {
    case StepRefusal::Kind::NotFound:
        return Outcome::missing(refusal->reason);
    case StepRefusal::Kind::Conflict:
        return Outcome::conflict(refusal->reason);
    case StepRefusal::Kind::BadValue:
        break;
    }
    return Outcome::invalid(refusal->reason);
}

Outcome HostSession::perform(const Action& action) {
    // With no module loaded nothing is checked or played; the answer carries the load error.
    if (!session_.moduleLoaded()) {
        return noModule(session_.moduleError());
    }
    if (action.kind == ActionKind::Scenario) {
        return performScenario(action);
    }
    const Step step = stepOf(action);
    if (std::optional<Outcome> refusal = refusalOf(step)) {
        // The address is emptied on the refused path as well as after playing, so both paths leave
        // the host the same.
        host_.address("");
        return *refusal;
    }
    const bool made = playRecorded(step);
    recordingChanged();
    host_.address("");
    settle();
    // Only a factory call can make playing fail here, so a false result is reported as the factory
    // returning null.
    if (!made) {
        return Outcome::failure(std::string(FACTORY_NAME) + " returned null: there is no script");
    }
    // A message step answers with the script's reply, which the runner keeps as its last.
    if (step.kind == StepKind::Message) {
        return Outcome::replied(runner_.lastReply());
    }
    return Outcome::done();
}

std::optional<Outcome> HostSession::scenarioRefusal(const Scenario& scenario) {
    // Checks run in this order: every step's paths, then what the first step may be, then whether
    // a script must already exist. For "create" followed by "press" while a script exists, the
    // create check answers with a conflict.
    if (scenario.steps.empty()) {
        return Outcome::invalid("the scenario has no step");
    }
    for (const Step& step : scenario.steps) {
        if (step.kind == StepKind::Reload && step.pathGiven) {
            return refusedAt(step, "a scenario from the page may not name a module file for "
                                   "reload (serve's own module is loaded again)");
        }
        if ((step.kind == StepKind::Create || step.kind == StepKind::Instance) && step.pathGiven) {
            return refusedAt(step, "a scenario from the page may not name a path for create (the "
                                   "script is made with the run's path)");
        }
    }
    const Step& first = scenario.steps.front();
    if (first.kind == StepKind::Expect) {
        return refusedAt(first, "an expectation before the first step has nothing to look at "
                                "here");
    }
    if (first.kind == StepKind::Create && host_.hasScript()) {
        return Outcome::conflict("the scenario begins with create, but a script exists (delete it "
                                 "first)");
    }
    if (!scenario.createsItself && !host_.hasScript()) {
        return Outcome::conflict("there is no script: a scenario must then begin with create");
    }
    return std::nullopt;
}

// A scenario from a page: checked whole against the host as it is now, then played. Its
// "create" steps use the run's resource path: a page names no path on this machine.
Outcome HostSession::performScenario(const Action& action) {
    std::string error;
    std::optional<Scenario> scenario = parseScenario(action.text, "scenario", error);
    if (!scenario) {
        return Outcome::invalid(error);
    }
    if (std::optional<Outcome> refusal = scenarioRefusal(*scenario)) {
        return *refusal;
    }
    if (scenario->makesInstances) {
        host_.nameInstances();
    }
    // The runner's counters run over the whole session, so the scenario's own counts are
    // differences: 5 held before and 8 after gives 3 held.
    const size_t heldBefore = runner_.expectationsHeld();
    const size_t failedBefore = runner_.expectationsFailed();
    const bool played = playSteps(*scenario, true);
    recordingChanged(); // once for the scenario: a storm of steps is one change of the list
    host_.address("");
    settle();
    // When playing stopped and no module is loaded now, as after a reload step that failed to
    // load, the load error is reported instead of a factory failure.
    if (!played && !session_.moduleLoaded()) {
        return noModule(session_.moduleError());
    }
    if (!played) {
        return Outcome::failure(std::string(FACTORY_NAME) + " returned null: the scenario stopped "
                                                            "there");
    }
    return Outcome::played(runner_.expectationsHeld() - heldBefore,
                           runner_.expectationsFailed() - failedBefore);
}

// The recording's changes -------------------------------------------------------------------

Outcome HostSession::recordingComment(const std::string& comment) {
    if (!recording_.comment(comment)) {
        return Outcome::invalid("a comment is one line of at most " +
                                std::to_string(Recording::MAX_COMMENT) + " bytes");
    }
    recordingChanged();
    return Outcome::done();
}

Outcome HostSession::recordingPin(size_t step, PinLevel level) {
    // setPin refuses a number outside the recording's steps; the message gives the numbering rule.
    if (!recording_.setPin(step, level)) {
        return Outcome::missing("the recording has no step " + std::to_string(step) +
                                " (the steps are numbered from 1; a set-up step has no pins)");
    }
    recordingChanged();
    return Outcome::done();
}

Outcome HostSession::recordingRestart() {
    // The recording begins again, stamped with the current time, and the pages get the emptied
    // list.
    recording_.restart(nowText());
    recordingChanged();
    return Outcome::done();
}

} // namespace tarn_host
