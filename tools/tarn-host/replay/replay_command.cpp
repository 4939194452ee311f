// tarn-host replay: a capture's host played against a module, stopping at the first crossing
// where the module does otherwise (replay_host.h, docs/field-capture.md).
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_cursor.h"
#include "common/text_util.h"
#include "module/script_module.h"
#include "options/command_help.h"
#include "options/option_table.h"
#include "options/usage_error.h"
#include "replay/replay_host.h"
#include "replay/replay_report.h"
#include "run/crash_report.h"
#include "run/exit_watch.h"
#include "run/run_position.h"
#include "subcommands.h"

namespace tarn_host {

namespace {

const char* const USAGE =
    "usage: tarn-host replay CAPTURE --module PATH [--resources DIR] [--call-timeout SECONDS]\n\n"
    "Plays the host's side of a field capture (the capture that the file CAPTURE is a piece of)\n"
    "against the module PATH: the factory calls, every instance's notifications in their\n"
    "recorded order, and the real host's replies as the answers to the script's commands. Every\n"
    "command, result and hand-back of the module is compared with the capture; at the first\n"
    "difference the replay stops and names it: the crossing, what the capture holds, what the\n"
    "module did, and the crossings before it. A capture that ends inside a call (the host's\n"
    "process died there) is played up to that call. A DLL is replayed by tarn-host.exe, under\n"
    "Wine on Linux; a capture of either platform replays on a module of either.\n";

const char* const USAGE_EXIT =
    "A module that crashes, ends the process or hangs is named in one line on standard error.\n"
    "The guide is docs/field-capture.md.\n\n"
    "Exit status:\n"
    "  0  no crossing differs (up to where the capture ends)\n"
    "  1  the module differs from the capture, ended the process or hangs (a crash ends the\n"
    "     replay by its signal, as run's does)\n"
    "  2  a usage error, a capture that cannot be read, a module that cannot be loaded\n";

// The number of seconds a call may run without returning or calling the host before it counts as
// hanging, when --call-timeout is not given.
constexpr unsigned DEFAULT_CALL_TIMEOUT = 10;
// The largest value --call-timeout accepts. The parser refuses anything above this or below 1.
constexpr unsigned LONGEST_CALL_TIMEOUT = 3600;

// Filled in by parsing. resourcesGiven tells an empty --resources apart from no --resources,
// because emptyAllowed lets the path be empty.
struct ReplayOptions {
    std::vector<std::string> captures;
    std::string module;
    std::string resources;
    bool resourcesGiven = false;
    unsigned callTimeout = DEFAULT_CALL_TIMEOUT;
};

// The --call-timeout parser captures options by reference, so options must outlive any parse of
// the returned table.
OptionTable replayTable(ReplayOptions& options) {
    OptionTable table;
    table.text("--module", "PATH", Completion::ModuleFile, options.module,
               "the module to replay the capture on (a .so, or a DLL of either machine)");
    table
        .text("--resources", "DIR", Completion::Folder, options.resources,
              "the resource path every factory call is given instead of the captured one (the "
              "captured path, masked, is compared with it where a command names a file in it)")
        .emptyAllowed()
        .given(options.resourcesGiven);
    table.value("--call-timeout", "SECONDS", Completion::Number,
                "how long the module may take without returning or calling the host before it "
                "is named as hanging and ended (default 10)",
                [&options](const std::string& value, std::string& error) {
                    // parseLooseInt32 gives nothing for text that is not a number. For example,
                    // "0" and "3601" fail the range check, while "30" sets callTimeout to 30.
                    const std::optional<int32_t> seconds = parseLooseInt32(value);
                    if (!seconds || *seconds < 1 ||
                        *seconds > static_cast<int32_t>(LONGEST_CALL_TIMEOUT)) {
                        error = "--call-timeout takes whole seconds from 1 to " +
                                std::to_string(LONGEST_CALL_TIMEOUT) + ", not '" + value + "'";
                        return false;
                    }
                    options.callTimeout = static_cast<unsigned>(*seconds);
                    return true;
                });
    // The remaining words become the capture files. A count other than one is refused after
    // parsing, not here.
    table.words(options.captures);
    return table;
}

// In the watched process: loads the module and plays the capture against it; ends the process.
[[noreturn]] void replayWatched(const ReplayOptions& options, CaptureCursor& cursor) {
    runPosition().playing("the loading of the module");
    std::string error;
    std::unique_ptr<ScriptModule> module = openModule(options.module, error);
    if (!module) {
        std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
        // The module could not be loaded, so the process exits with the status the usage text
        // gives for that case.
        endRunNow(EXIT_USAGE);
    }
    const CrashReport crash(nullptr);
    ReplayReport report(stdout);
    ReplayHost::Setup setup;
    if (options.resourcesGiven) {
        setup.resources = options.resources;
    }
    // The first difference ends the replay where it is found, inside the module's call: nothing
    // more of the module runs.
    setup.stop = [](int status) { endRunNow(status); };
    ReplayHost host(cursor, *module, std::move(setup), report);
    // Reached only when no difference was found, because stop ends the process at the first
    // difference. The status of play becomes the exit status.
    endRunNow(host.play());
}

} // namespace

// The table is built on throwaway options only to list them for help. Nothing is parsed.
CommandHelp replayHelp() {
    ReplayOptions unused;
    return CommandHelp{USAGE, replayTable(unused).options(), USAGE_EXIT, {}};
}

// The order matters: options are checked and the hang limit set before watchFromStart, the capture
// is opened before watchModuleRun, and only after that is the module loaded.
int replayCommand(const std::vector<std::string>& args) {
    watchCommand("replay");
    ReplayOptions options;
    std::string error;
    if (!replayTable(options).parse(args, error)) {
        return usageError("replay", error);
    }
    // For example, naming two capture files or none gives a usage error.
    if (options.captures.size() != 1) {
        return usageError("replay", "takes one capture file");
    }
    if (options.module.empty()) {
        return usageError("replay", "--module names the module to replay the capture on");
    }
    // Known to the watching process before it starts the replay's (exit_watch.h).
    setHangLimit(options.callTimeout);
    // On Windows the replay goes on in a process of its own from here.
    if (std::optional<int> status = watchFromStart()) {
        return *status;
    }
    CaptureCursor cursor;
    // A capture that cannot be opened gives the usage status before any module is loaded. Its name
    // is escaped in the message.
    if (!cursor.open(options.captures[0], error)) {
        std::fprintf(stderr, "tarn-host: cannot read the capture '%s': %s\n",
                     escapeText(options.captures[0]).c_str(), error.c_str());
        return EXIT_USAGE;
    }
    // From here on the module may end the process: the replay goes on watched.
    if (std::optional<int> status = watchModuleRun(options.module)) {
        return *status;
    }
    // replayWatched never returns because it ends the process, so no return is needed after it.
    replayWatched(options, cursor);
}

} // namespace tarn_host
