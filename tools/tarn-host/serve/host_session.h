// HostSession: the emulated host that tarn-host serve drives, and what the open pages are told
// about it.
//
// It holds the script module, the EmulatedHost and its traffic. An action from a page is a
// scenario step (action.h), played by the ScenarioRunner that plays run's scenarios, so its
// traffic is the same; what the action needs of the host's state (a script, a control that
// exists, an instance of that name) is checked first, and a refused action changes nothing. As the
// traffic grows, each entry, each control property the script sets, each loaded panel and each
// change of the device is published to the LiveFeed at once, during the action; snapshot is the
// present state, for a page that opens (its "seq" is the number of the last event it already
// holds).
//
// The module can be loaded again while serving (reload): the scripts are deleted, the module
// unloaded and loaded again by the loader serve gives (setModuleLoader), and the scripts made
// again, the host keeping its devices, clock and faults. The pages are told with a "module"
// event, {"t": "module", "state": "reloaded" or "failed", "error", "path", "at" (milliseconds
// since 1970)}; while no module is loaded every action is refused (409) with the load error.
//
// Everything here calls into the script or reads what the script changes: only the host's thread
// may call a member, and the module, the feed and the callbacks must outlive the session.
#ifndef TARN_HOST_SERVE_HOST_SESSION_H
#define TARN_HOST_SERVE_HOST_SESSION_H

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "module/script_module.h"
#include "emulator/emulated_host.h"
#include "emulator/scenario.h"
#include "emulator/scenario_runner.h"
#include "emulator/traffic.h"
#include "serve/action.h"
#include "serve/answer.h"
#include "serve/live_feed.h"
#include "serve/recording.h"
#include "serve/transcript_file.h"

namespace tarn_host {

class HostSession {
public:
    // echo sees every traffic entry as it happens (the terminal); show is called at a scenario's
    // "show" step.
    // findModule gives the modules that the start scenario's "instance NAME PATH" steps name.
    HostSession(ScriptModule& module, std::string resources, LiveFeed& feed,
                std::function<void(const TrafficEntry&)> echo,
                std::function<void(const EmulatedHost&)> show,
                ScenarioRunner::ModuleFinder findModule = nullptr);
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // The first creation of the script (unless a scenario given at the start begins with its
    // own); false when the factory returned null.
    bool create();
    // A scenario given at the start, played step by step as run plays it; false when a factory
    // call of it returned null (the steps stop there).
    bool playStartScenario(const Scenario& scenario);
    // An action from a page.
    Answer perform(const Action& action);
    // How reload loads the module again (ScenarioRunner::ModuleLoader); without one, a reload
    // fails. path is the module file the pages are shown (serve loads a private copy of it).
    void setModuleLoader(ScenarioRunner::ModuleLoader loader, std::string path);
    // Loads the module again (its own file when path is empty, else path) as the "reload" step
    // does, and tells the pages; whether the module loaded.
    bool reload(const std::string& path = std::string());
    // Called on the host's thread after every reload, once the pages were told, with whether
    // the module loaded: where something that follows a reload (a replay) hooks in.
    void onReload(std::function<void(bool loaded)> hook) { reloadHook_ = std::move(hook); }
    // Whether a module is loaded (false after a reload that failed, until one succeeds).
    bool moduleLoaded() const { return runner_.module() != nullptr; }
    // Why the last reload did not load the module; empty when it did.
    const std::string& moduleError() const { return runner_.reloadError(); }

    // The end: deletes a script still alive ("GU 675" and "AS" go out) and reclaims replies.
    void finish();

    // The present state as JSON: the panels, the device, the counts, the latest lines and the
    // examples for the script (script_examples.h).
    std::string snapshot() const;
    // The traffic since the start as a transcript, as --record writes it, kept in a temporary
    // file for as long as the session lives. Its read may be called from any thread, for the
    // bytes that the host's thread has ended.
    TranscriptFile& transcript() { return transcript_; }
    // The panels as an SVG document, as --svg writes it.
    std::string svg() const;

    // The session as a scenario (recording.h): its text, its latest steps as JSON for the page
    // ("earlier": how many came before them), and
    // what the page may change of it. Each change is published as a "recording" event.
    Recording::Written recordingText() const { return recording_.write(); }
    std::string recordingJson() const;
    // recordingJson as it was last published: may be called from any thread, so that a page
    // still gets it while serve stops and the host's thread takes no more work.
    std::string recordingListed() const;
    Answer recordingComment(const std::string& text);
    Answer recordingPin(size_t step, PinLevel level);
    Answer recordingRestart();
    const Recording& recording() const { return recording_; }
    // The module's path and the resource path the scripts are made with.
    const std::string& modulePath() const { return modulePath_; }
    const std::string& resources() const { return resources_; }

    const EmulatedHost& host() const { return host_; }
    size_t crossings() const { return crossings_; }
    size_t expectationsHeld() const { return held_; }
    size_t expectationsFailed() const { return failed_; }

    // The recording's latest entries that its JSON lists (the file holds them all).
    static constexpr size_t RECORDING_LISTED = 500;
    // Traffic lines a snapshot carries at most.
    static constexpr size_t SNAPSHOT_LINES = 1000;

private:
    // record: each step but the expectations goes into the recording as it is played.
    bool playSteps(const Scenario& scenario, bool record);
    // Plays one step that the host can take, and records it with what the script did.
    bool playRecorded(const Step& step);
    // What the script did in the step just played (its traffic window), given the device's
    // states before it.
    Observation observe(const Step& step, const std::vector<int32_t>& statesBefore) const;
    std::vector<int32_t> deviceStates() const;
    void publishRecording();
    // One step; a reload step is announced as every reload is.
    bool playStep(const Step& step);
    void announceReload();
    Answer performScenario(const Action& action);
    // Why the host cannot take step now; nullopt when it can.
    std::optional<Answer> refusalOf(const Step& step);
    // The messages the script lists in its reply to "_commands", asked once, after the first
    // creation.
    void learnExamples();
    // After every action: what changed of the device and of the script's existence.
    void settle();

    void onEntry(const TrafficEntry& entry);
    void publishCommandEffect(const TrafficEntry& entry);
    void publishControl(const EmulatedHost::Instance& instance, const std::string& panel,
                        const std::string& control);
    void publishPanel(const EmulatedHost::Instance& instance, const std::string& panel);
    void publishDevice();
    void publishScript();
    void publishHost();
    // The host as a whole: clock, instances, faults, devices (hostJson; with panels for a
    // snapshot).
    nlohmann::json hostJson(bool withPanels) const;
    void publish(const std::string& event);

    std::string modulePath_;
    std::string resources_;
    LiveFeed& feed_;
    std::function<void(const TrafficEntry&)> echo_;
    std::function<void(const EmulatedHost&)> show_;
    Traffic traffic_;
    EmulatedHost host_;
    ScenarioRunner runner_;

    // What the pages were last told of the device and the script.
    std::array<int32_t, GpiDevice::LAST_INDEX + 1> states_{}; // by index
    std::vector<std::pair<int32_t, int32_t>> ranges_;
    bool alive_ = false;
    std::string host_shown_;     // the host event the pages were last given
    nlohmann::json moduleShown_; // the last "module" event; null before the first reload
    std::function<void(bool)> reloadHook_;

    Recording recording_;
    mutable std::mutex listedMutex_;
    std::string listed_; // recordingJson when last published
    TranscriptFile transcript_;
    std::deque<std::pair<TrafficEntry::Kind, std::string>> tail_; // the latest lines
    size_t lines_ = 0;
    size_t crossings_ = 0;
    size_t held_ = 0;
    size_t failed_ = 0;

    bool learnt_ = false;
    std::vector<std::string> messages_; // of the reply to "_commands"
};

} // namespace tarn_host

#endif
