// Replay: a recording played by "tarn-host run" in a process of its own, against the module file
// as it is now and apart from the live session, to see whether the script still does what the
// recording pins.
//
// The scenario is written to a temporary folder; run is started in serve's working folder (a
// relative module or resource path means what it meant to serve) as a child with a time limit
// (process/isolation.h), in a process group of its own, with the module, the resource path, the
// scenario and a JUnit report (--junit) in that folder, its output (standard output and error
// together) read up to a limit. What came of the expectations is read from the report
// (report/junit_reading.h), the output is only shown. run contains what the module starts
// (process_containment.h); at the time limit the whole group is killed and reaped. Called on a
// server thread, never the host's: the live session goes on meanwhile. Linux only, as serve is.
#ifndef TARN_HOST_SERVE_REPLAY_H
#define TARN_HOST_SERVE_REPLAY_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace tarn_host {

struct ReplaySetup {
    std::string tarnHost;  // the tarn-host program
    std::string module;    // the module file
    std::string resources; // the resource path
    std::chrono::milliseconds limit{std::chrono::seconds(60)};
    // When set and true, the replay ends as at the time limit (serve is stopping).
    const std::atomic<bool>* cancel = nullptr;
};

struct ReplayResult {
    // run could not be started (or its scenario not written): why, one line; the rest is empty.
    std::string error;
    int exitStatus = -1;   // run's exit status; -1 when it died by a signal or was killed
    bool timedOut = false; // killed at the time limit, or as serve stopped
    size_t held = 0;       // expectations held and failed, as run's report counts them
    size_t failed = 0;
    // The first failed expectation: its line in the scenario, its text, and what was seen.
    std::optional<size_t> line;
    std::string expectation;
    std::string seen;
    std::string output; // run's output (the end of it when long)
};

// Output of run kept at most.
constexpr size_t MAX_REPLAY_OUTPUT = 256 * 1024;

ReplayResult replayScenario(const ReplaySetup& setup, const std::string& scenario);

// What run's JUnit report (its text) says: the counts and the first failed expectation of the
// scenario file, as run names it in the report (exposed for the tests). A report that cannot
// be read leaves result as it was.
void readRunReport(const std::string& report, const std::string& file, ReplayResult& result);

} // namespace tarn_host

#endif
