// HostSession: serve's side of a session (session/session.h): the actions the pages send, played
// on its host, the recording of them as a scenario, and the reloads of the module.
//
// An action from a page is a scenario step (action.h), played by the session's ScenarioRunner,
// which plays run's scenarios, so its traffic is the same; what the action needs of the host's
// state (a script, a control that exists, an instance of that name) is checked first, and a
// refused action changes nothing. Each step but the expectations goes into the recording with
// what the script did in it (step_observer.h). What the pages see of all this is the PageFeed's
// to say; the answers are neutral Outcomes, which the HTTP front turns into its answers.
//
// The module can be loaded again while serving (reload): the scripts are deleted, the module
// unloaded and loaded again by the session's modules, and the scripts made again, the host
// keeping its devices, clock and faults; the pages are told. While no module is loaded every
// action is refused with the load error.
//
// Everything here calls into the script or reads what the script changes: only the host's thread
// may call a member, and the session and the page feed must outlive it.
#ifndef TARN_HOST_SERVE_HOST_SESSION_H
#define TARN_HOST_SERVE_HOST_SESSION_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "emulator/scenario.h"
#include "serve/action.h"
#include "serve/outcome.h"
#include "serve/page_feed.h"
#include "serve/recording.h"
#include "session/session.h"

namespace tarn_host {

class HostSession {
public:
    // session must be open; pages speaks for it to the pages.
    HostSession(Session& session, PageFeed& pages);
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // The first creation of the script (unless a scenario given at the start begins with its
    // own); false when the factory returned null.
    bool create();
    // A scenario given at the start, played step by step as run plays it; false when a factory
    // call of it returned null (the steps stop there).
    bool playStartScenario(const Scenario& scenario);
    // An action from a page.
    Outcome perform(const Action& action);
    // Loads the module again (its own file when path is empty, else path) as the "reload" step
    // does, and tells the pages; whether the module loaded.
    bool reload(const std::string& path = std::string());
    // Called on the host's thread after every reload, once the pages were told, with whether
    // the module loaded: where something that follows a reload (a replay) hooks in.
    void onReload(std::function<void(bool loaded)> hook) { reloadHook_ = std::move(hook); }

    // The end: deletes a script still alive ("GU 675" and "AS" go out) and reclaims replies.
    void finish();

    // The session kept as a scenario (recording.h), and what the page may change of it.
    const Recording& recording() const { return recording_; }
    Outcome recordingComment(const std::string& text);
    Outcome recordingPin(size_t step, PinLevel level);
    Outcome recordingRestart();

    Session& session() { return session_; }
    const Session& session() const { return session_; }

private:
    // record: each step but the expectations goes into the recording as it is played.
    bool playSteps(const Scenario& scenario, bool record);
    // Plays one step that the host can take, and records it with what the script did.
    bool playRecorded(const Step& step);
    // One step; a reload step is announced as every reload is.
    bool playStep(const Step& step);
    void announceReload();
    void recordingChanged();
    Outcome performScenario(const Action& action);
    // Why a scenario from a page cannot be played now; nullopt when it can.
    std::optional<Outcome> scenarioRefusal(const Scenario& scenario);
    // Why the host cannot take step now; nullopt when it can.
    std::optional<Outcome> refusalOf(const Step& step);
    // The messages the script lists in its reply to "_commands", asked once, after the first
    // creation; and, where the session keeps the panel coverage, what the script tells of
    // itself (its layouts and lists, asked in a child: coverage_question.h).
    void learnExamples();
    // After every action: what changed of the device and of the script's existence.
    void settle();

    Session& session_;
    EmulatedHost& host_;
    ScenarioRunner& runner_;
    PageFeed& pages_;
    Recording recording_;
    std::function<void(bool)> reloadHook_;
    bool learnt_ = false;
};

} // namespace tarn_host

#endif
