/*
 * Builds the option table of tarn-host serve and the help text around it. Each entry's setter
 * writes into the caller's ServeOptions as arguments are read, so one table serves both parsing
 * (serveCommand) and help (serveHelp). serveHelp builds it over a throwaway ServeOptions only to
 * list the options. The defaults the help states are written in the strings, apart from
 * ServeOptions' own initialisers.
 */
#include "serve/serve_options.h"

#include <optional>

#include "common/text_util.h"
#include "session/session_options.h"
#include "subcommands.h"

namespace tarn_host {

namespace {

const char* const USAGE =
    "usage: tarn-host serve [--module PATH] [--resources DIR] [--scenario FILE|-]\n"
    "                       [--port N] [--listen ADDRESS] [--no-watch] [--quiet]\n\n"
    "Loads a script module as 'tarn-host run' does, creates its script, plays the scenario if\n"
    "one is given, and serves the live panel to a browser until Ctrl-C (SIGINT) or SIGTERM,\n"
    "which delete the script. The page shows the panel, the GPI device and every call between\n"
    "host and script as it happens, and lets you press controls, set inputs, send messages,\n"
    "timers and notifications, delete and re-create the script and play scenarios. Each action\n"
    "is carried out as the same scenario step in 'tarn-host run'. The traffic is also shown\n"
    "here, as run shows it.\n";

// The exit statuses listed are serveCommand's returns: EXIT_OK after a stop signal, EXIT_FAILED
// when finishServing finds the server failed, and EXIT_USAGE for options, scenario, module,
// session or port failures.
const char* const USAGE_MORE =
    "Serve watches the module file: when a build replaces or rewrites it, serve waits until\n"
    "the file is complete, deletes the scripts, loads the new module and makes the scripts\n"
    "again with their names; the devices, the clock and the faults stay as they were. A file\n"
    "that does not load leaves no script and no module, its error shown, and every action is\n"
    "refused until a good file comes. Serve loads a private copy of the file, so a build\n"
    "never changes the module while it runs.\n\n"
    "Requests must name the served address in their Host (and Origin) header; others are\n"
    "refused. An option's value is the argument after it; one that begins with '--' is taken\n"
    "for a missing value (name such a file ./--NAME). The guide is docs/tarn-host-serve.md.\n\n"
    "Exit status:\n"
    "  0  ended by Ctrl-C or SIGTERM\n"
    "  1  the server failed while serving\n"
    "  2  a usage, load or scenario error, or the port cannot be had\n";

// Refuses a written sign even if parseLooseInt32 takes one, so "+80" and "-0" fail; 0 passes,
// which the help gives as any free port.
bool readPort(const std::string& text, int& port, std::string& error) {
    std::optional<int32_t> number = parseLooseInt32(text);
    if (!number || *number < 0 || *number > 65535 || text[0] == '+' || text[0] == '-') {
        error = "--port takes a number from 0 to 65535, not '" + text + "'";
        return false;
    }
    port = *number;
    return true;
}

} // namespace

OptionTable serveOptionTable(ServeOptions& options) {
    OptionTable table;
    table.text("--module", "PATH", Completion::ModuleFile, options.module,
               "the module to load (default: kovalin.so next to tarn-host)");
    // The option shared with the session's options; resourcesGiven lets sessionSetup pass
    // resources on only when the option was actually given, so an empty value is not mistaken for
    // none.
    addResourcesOption(table, options.resources, options.resourcesGiven);
    table.text("--scenario", "FILE", Completion::File, options.scenario,
               "steps to play before serving, '-' for standard input");
    table.value("--port", "N", Completion::Number, "the port, 0 for any free one (default: 8675)",
                [&options](const std::string& value, std::string& error) {
                    return readPort(value, options.port, error);
                });
    table.text("--listen", "ADDRESS", Completion::Text, options.listen,
               "the address to listen on (default: 127.0.0.1, this machine only); any other "
               "lets other machines drive the script, with a warning");
    // Unlike --quiet, this flag passes false, so giving it clears watch, which ServeOptions starts
    // at true.
    table.flag("--no-watch", options.watch, "do not load the module again when its file changes",
               false);
    table.flag("--quiet", options.quiet, "show no traffic here, only the address and errors")
        .alias("-q");
    return table;
}

CommandHelp serveHelp() {
    // The table is only read for its option list here, never parsed, so its setters write nowhere
    // that matters.
    ServeOptions unused;
    return CommandHelp{USAGE, serveOptionTable(unused).options(), USAGE_MORE, {}};
}

} // namespace tarn_host
