// tarn-host serve: loads a module as run does, plays a scenario if one is given, then serves
// the live panel to browsers until SIGINT or SIGTERM, which delete the script.
//
// Threads: the main thread is the host's thread, the only one that calls the script: it carries
// out the jobs that the server's threads queue (job_queue.h) one at a time. A thread waits for
// the stop signals (stop_signal.h), the server has its own (http_front.h).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "coverage/module_identity.h"
#include "module/module_file.h"
#include "launch/serve_launch.h"
#include "common/text_file.h"
#include "module/script_module.h"
#include "options/usage_error.h"
#include "common/terminal.h"
#include "common/text_util.h"
#include "emulator/panel_view.h"
#include "emulator/scenario.h"
#include "serve/host_session.h"
#include "serve/http_front.h"
#include "serve/job_queue.h"
#include "serve/live_feed.h"
#include "serve/module_watch.h"
#include "serve/page_feed.h"
#include "serve/serve_options.h"
#include "serve/stop_signal.h"
#include "session/session.h"
#include "session/summary.h"
#include "subcommands.h"

namespace tarn_host {

namespace {

#ifdef _WIN32
constexpr const char* TARN_HOST_PROGRAM = "tarn-host.exe";
#else
constexpr const char* TARN_HOST_PROGRAM = "tarn-host";
#endif
// Events the pages can fall behind by before they reload the present state.
constexpr size_t FEED_CAPACITY = 100000;
// How long a reload waits for the host's thread to take it.
constexpr std::chrono::minutes RELOAD_PATIENCE{10};

// The folder of the tarn-host that started this program, where the default module lies; this
// program's own when it was started otherwise.
std::string hostFolder() {
    const char* folder = std::getenv(HOST_FOLDER_VARIABLE);
    return folder != nullptr && *folder != '\0' ? std::string(folder) : programFolder();
}

// The scenario to play first, read and checked (held whole: serve plays it once, before it
// serves); false, with the error printed as run prints it, when it cannot be had.
bool readStartScenario(const ServeOptions& options, std::optional<Scenario>& scenario) {
    if (options.scenario.empty()) {
        return true;
    }
    const std::string name = options.scenario == "-" ? std::string("<stdin>") : options.scenario;
    std::string why;
    std::unique_ptr<TextFileReader> file = TextFileReader::open(options.scenario, why);
    std::string text;
    std::string line;
    while (file && file->next(line)) {
        text += line + "\n";
    }
    if (!file || !file->error().empty()) {
        std::fprintf(stderr, "tarn-host: cannot read the scenario '%s': %s\n",
                     options.scenario.c_str(), file ? file->error().c_str() : why.c_str());
        return false;
    }
    std::string error;
    scenario = parseScenario(text, name, error);
    if (!scenario) {
        std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace

namespace {

// The session serve plays in: the modules that the start scenario's "instance NAME PATH" steps
// name opened with the served one, which is loaded from a private copy when serve watches its
// file.
SessionSetup sessionSetup(const ServeOptions& options, const std::optional<Scenario>& scenario) {
    SessionSetup setup;
    setup.module = options.module;
    if (options.resourcesGiven) {
        setup.resources = options.resources;
    }
    for (const Step& step : scenario ? scenario->steps : std::vector<Step>()) {
        if (step.kind == StepKind::Instance && step.pathGiven) {
            setup.instanceModules.push_back(step.path);
        }
    }
    setup.privateCopies = options.watch;
    // The terminal's share: the traffic as run shows it, unless quiet (then on standard error
    // only what run shows under --quiet).
    setup.quiet = options.quiet;
    setup.showNoPanel = false;
    return setup;
}

// The module to serve; false, with the error printed, when it is none that serve can load.
bool chooseModule(ServeOptions& options) {
    if (options.module.empty()) {
        options.module = hostFolder() + "/" + DEFAULT_MODULE_NAME;
    }
#ifndef _WIN32
    // A DLL is served by tarn-host-serve.exe under Wine, which tarn-host starts for it.
    if (moduleFileKindOf(options.module) == ModuleFileKind::Pe) {
        std::fprintf(stderr,
                     "tarn-host serve: cannot serve module '%s': a Windows module; this program "
                     "loads Linux modules only ('tarn-host serve' serves a DLL under Wine)\n",
                     escapeText(options.module).c_str());
        return false;
    }
#endif
    return true;
}

// Binds the port, warning when others than this machine can reach it; false, with the error
// printed, when the port cannot be had.
bool listen(HttpFront& front, const ServeOptions& options) {
    std::string error;
    if (!front.bind(options.listen, options.port, error)) {
        std::fprintf(stderr, "tarn-host serve: cannot listen on %s port %d: %s\n",
                     options.listen.c_str(), options.port, error.c_str());
        return false;
    }
    if (!front.address().loopback()) {
        std::fprintf(stderr,
                     "tarn-host serve: warning: listening on %s, not on this machine's loopback "
                     "address: whoever reaches it can drive the script, native code in this "
                     "process\n",
                     options.listen.c_str());
    }
    return true;
}

// The script's first creation, or the scenario given at the start; false, with the error
// printed, when the factory made no script.
bool startSession(HostSession& host, const std::optional<Scenario>& scenario) {
    const bool created = (scenario && scenario->createsItself) || host.create();
    if (created && (!scenario || host.playStartScenario(*scenario))) {
        return true;
    }
    host.finish();
    std::fprintf(stderr, "tarn-host: %s\n", host.session().noScriptLine().c_str());
    return false;
}

// Serves until Ctrl-C or SIGTERM, or until the server ends by itself; a changed module file is
// loaded again on the host's thread, as a job.
void serveUntilStopped(JobQueue& jobs, HttpFront& front, HostSession& host, bool watchModule) {
    ModuleWatch watch(
        host.session().modulePath(),
        [&jobs, &host](const std::string&) {
            jobs.call(
                [&host] {
                    if (!host.reload()) {
                        std::fprintf(stderr, "tarn-host serve: %s\n",
                                     host.session().moduleError().c_str());
                    }
                },
                RELOAD_PATIENCE);
        },
        ModuleWatch::Timing{});
    if (watchModule) {
        watch.start();
    }
    front.start([&jobs] { jobs.stop(); });
    std::cout << "tarn-host serve: open " << front.address().url()
              << " (Ctrl-C ends it and deletes the script)" << std::endl;
    while (jobs.runNext(std::chrono::seconds(1)) != JobQueue::Next::Stopped) {
        host.session().display().flush();
    }
    watch.stop();
}

// The end: the script's deletion, shown here and on the open pages, whose streams then end; the
// line of counts; the exit status.
int finishServing(HostSession& host, LiveFeed& feed, HttpFront& front) {
    host.finish();
    feed.close();
    front.drain(std::chrono::seconds(2));
    front.stop();
    printSummary(host.session().counts(), SummaryStyle{false, false, false});
    if (front.failed()) {
        std::fprintf(stderr, "tarn-host serve: the server stopped unexpectedly\n");
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace

int serveCommand(const std::vector<std::string>& args) {
    ServeOptions options;
    std::string error;
    if (!serveOptionTable(options).parse(args, error)) {
        return usageError("serve", error);
    }
    std::optional<Scenario> scenario;
    if (!readStartScenario(options, scenario) || !chooseModule(options)) {
        return EXIT_USAGE;
    }
    Session session;
    if (!session.open(sessionSetup(options, scenario), error)) {
        std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    session.keepTranscript();
    // The page shows the panel coverage of the session as it goes.
    session.recordCoverage("serve");
    std::string why;
    if (std::optional<ModuleIdentity> identity = identifyModule(options.module, why)) {
        session.coverage()->module = *identity;
    }
    // Before any other thread starts, so that every thread inherits the blocked signals.
    JobQueue jobs;
    StopSignal stopSignal([&jobs](int) { jobs.stop(); });
    LiveFeed feed(FEED_CAPACITY);
    PageFeed pages(session, feed);
    HostSession host(session, pages);
    HttpFront front(jobs, pages, host);
    // Replay plays the recording with the tarn-host beside which serve was started.
    const std::string tarnHost = hostFolder() + "/" + TARN_HOST_PROGRAM;
    if (isRegularFile(tarnHost)) {
        front.enableReplay(tarnHost);
    }
    // The port first: when it cannot be had, nothing has been done.
    if (!listen(front, options) || !startSession(host, scenario)) {
        return EXIT_USAGE;
    }
    serveUntilStopped(jobs, front, host, options.watch);
    return finishServing(host, feed, front);
}

} // namespace tarn_host
