// Session: one session of tarn-host run or serve, built once for both: the modules opened (the
// run's module and those that "instance NAME PATH" steps name, SessionModules), the traffic, the
// EmulatedHost, the ScenarioRunner that plays steps on it (a "reload" loads the run's module
// again through the same modules), the display of the traffic and the panels on the terminal,
// the transcript being written, and the counts that end the session. run and serve are commands
// over it: run plays a scenario, serve plays the steps its pages send.
//
// The traffic's sinks, in order: the display, the transcript (the file written and whatever
// else takes each crossing's transcript line, onCrossing), then those a command adds. The panel
// coverage of the run's module, once asked for, watches the host (coverage/host_coverage.h).
//
// The session owns everything above; the modules outlive the scripts made from them. One thread
// calls it, the one that calls the scripts.
#ifndef TARN_HOST_SESSION_SESSION_H
#define TARN_HOST_SESSION_SESSION_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coverage/coverage_record.h"
#include "coverage/host_coverage.h"
#include "emulator/emulated_host.h"
#include "emulator/scenario_runner.h"
#include "emulator/traffic.h"
#include "session/display.h"
#include "session/modules.h"
#include "session/summary.h"
#include "session/transcript_writer.h"

namespace tarn_host {

struct SessionSetup {
    std::string module; // the run's module
    // The resource path the scripts are given; nullopt: the folder of the run's module.
    std::optional<std::string> resources;
    std::vector<std::string> instanceModules; // the modules "instance NAME PATH" steps name
    // Load the run's module from a private copy (SessionModules::usePrivateCopies).
    bool privateCopies = false;
    bool quiet = false;  // Display
    bool strict = false; // Display
    // The display says "(no panel is loaded)" for an instance without panels at a "show" step.
    bool showNoPanel = true;
};

class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens the modules and assembles the host and the runner: nothing crosses yet. False, with
    // error set to one line, when a module cannot be loaded.
    bool open(const SessionSetup& setup, std::string& error);
    // The transcript written from now on to the file at path (run's --record); false, with error
    // set to one line, when it cannot be written.
    bool writeTranscript(const std::string& path, std::string& error);
    // The transcript kept from now on in a temporary file (serve's, which the pages download).
    void keepTranscript();
    // Every crossing's transcript line goes to sink too (run's --compare).
    void onCrossing(std::function<void(const std::string& line)> sink);
    // The panel coverage of the run's module from now on: what its scripts are given and do on
    // this host, reloads included; source names the session in the record ("run demo").
    void recordCoverage(const std::string& source);
    // The record; null before recordCoverage. What the script tells of itself beyond what its
    // scripts did here is added by the command (script_description.h).
    CoverageRecord* coverage() { return coverage_.get(); }
    const CoverageRecord* coverage() const { return coverage_.get(); }

    // Only once open succeeded.
    Traffic& traffic() { return traffic_; }
    const Traffic& traffic() const { return traffic_; }
    EmulatedHost& host() { return host_; }
    const EmulatedHost& host() const { return host_; }
    ScenarioRunner& runner() { return *runner_; }
    const ScenarioRunner& runner() const { return *runner_; }
    const Display& display() const { return *display_; }
    // The transcript being written; null before writeTranscript.
    TranscriptWriter* transcript() { return transcript_.get(); }

    // The run's module as given, and the resource path its scripts are made with.
    const std::string& modulePath() const { return modules_.mainPath(); }
    const std::string& resources() const { return resources_; }
    // Whether the run's module is loaded (not after a reload whose module did not load), and
    // why it is not.
    bool moduleLoaded() const { return runner_->module() != nullptr; }
    const std::string& moduleError() const { return runner_->reloadError(); }

    // The counts of the session so far (differs is left false: only a comparison knows it).
    SessionCounts counts() const;
    // Why the factory made no script, as the closing line says it: "module 'PATH': CAUSE (no
    // script object)".
    std::string noScriptLine() const;

private:
    void addSinks();

    SessionModules modules_;
    std::string resources_;
    // Before the host, which they outlive: it holds the observer.
    std::unique_ptr<CoverageRecord> coverage_;
    std::unique_ptr<HostCoverage> hostCoverage_;
    Traffic traffic_;
    EmulatedHost host_{traffic_};
    std::optional<ScenarioRunner> runner_;
    std::optional<Display> display_;
    std::unique_ptr<TranscriptWriter> transcript_;
    std::vector<std::function<void(const std::string&)>> crossingSinks_;
};

} // namespace tarn_host

#endif
