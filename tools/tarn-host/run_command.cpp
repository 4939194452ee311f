// tarn-host run: loads a module, plays a scenario (or the built-in demo) and shows the traffic.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "host_core.h"
#include "module_loader.h"
#include "panel_view.h"
#include "scenario.h"
#include "scenario_runner.h"
#include "subcommands.h"
#include "traffic.h"

namespace tarn_host {

const char* const RUN_USAGE =
    "usage: tarn-host run [--module PATH] [--resources DIR] [--scenario FILE|-]\n"
    "                     [--svg FILE] [--record FILE] [--compare FILE] [--quiet]\n\n"
    "Loads a script module, creates its script with the host's callback and the resource\n"
    "path, plays the scenario and deletes the script. Every call between host and script is\n"
    "shown, one line each: '>>' host to script, '<<' script to host, calls nested inside\n"
    "another indented. The panel is drawn at 'show' steps and at the end.\n\n"
    "  --module PATH     the module to load (default: kovalin.so next to tarn-host)\n"
    "  --resources DIR   the resource path given to the script (default: the module's folder)\n"
    "  --scenario FILE   the steps to play, '-' for standard input (default: the built-in demo)\n"
    "  --svg FILE        write a picture of the panel at the end of the run\n"
    "  --record FILE     write the traffic as a transcript\n"
    "  --compare FILE    fail when the traffic differs from a recorded transcript\n"
    "  --quiet           show nothing but errors and failed checks\n\n"
    "Exit status: 0 all well; 1 an expectation failed, the traffic differs from the\n"
    "transcript, or the script broke the host contract; 2 a usage, load or scenario error.\n";

namespace {

// What `parseOptions` collects. An empty string means the option was not given, except for
// resources, where `resourcesGiven` tells an empty path apart from none.
struct RunOptions {
    std::string module;
    std::string resources;
    bool resourcesGiven = false;
    std::string scenario;
    std::string svg;
    std::string record;
    std::string compare;
    bool quiet = false;
};

// Prints the message and a pointer to the help on standard error and yields EXIT_USAGE, so a
// caller can return its result directly.
int usageError(const std::string& message) {
    std::fprintf(stderr, "tarn-host run: %s\n(try 'tarn-host run --help')\n", message.c_str());
    return EXIT_USAGE;
}

// Reads a whole file, or all of standard input for "-", in binary so line ends reach the parser
// unchanged. It returns false when the file cannot be opened or a read error occurs; an empty file
// gives an empty string and true.
bool readFile(const std::string& path, std::string& contents) {
    if (path == "-") {
        contents.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream out;
    out << in.rdbuf();
    contents = out.str();
    return !in.bad();
}

// Creates or truncates path. The stream is closed before the check, so a failure while flushing
// also counts as a failed write.
bool writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    out.close();
    return !out.fail();
}

// Whether path can be written: an existing file that may be written, or a new one in a folder
// that may be written. Checked before the run, so that a run is not lost for want of it.
bool writable(const std::string& path, std::string& why) {
    // F_OK first tells an existing file apart from a missing one. An existing file is decided by
    // its own write permission, a missing one by its folder's; why receives the system's error
    // text.
    if (access(path.c_str(), F_OK) == 0) {
        if (access(path.c_str(), W_OK) != 0) {
            why = std::strerror(errno);
            return false;
        }
        return true;
    }
    const size_t slash = path.find_last_of('/');
    // The folder part of path: "out.svg" gives ".", "/x.svg" gives "/" and "a/b/x.svg" gives
    // "a/b".
    const std::string folder =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
    if (access(folder.c_str(), W_OK) != 0) {
        why = "folder '" + folder + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

// `realpath` resolves path into a buffer of PATH_MAX bytes. When it fails, for instance for a
// folder that does not exist, path is returned unchanged.
std::string absolute(const std::string& path) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) != nullptr) {
        return buffer;
    }
    return path;
}

// Colour is used only when standard output is a terminal, NO_COLOR is unset (any value disables
// it) and TERM is not "dumb"; an unset TERM still allows colour.
bool useColour() {
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr &&
           (term == nullptr || std::string(term) != "dumb");
}

// The transcript's lines without comments; a transcript ends without a blank line.
std::vector<std::string> transcriptLines(const std::string& text) {
    // A trailing '\r' is dropped so a transcript saved with CRLF line ends compares equal. Blank
    // and '#' lines are skipped, which removes the header that --record writes.
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        lines.push_back(line);
    }
    return lines;
}

// The first difference between a recorded transcript and this run's, or nothing.
std::optional<std::string> firstDifference(const std::string& name,
                                           const std::vector<std::string>& expected,
                                           const std::vector<std::string>& actual) {
    // Walks the longer list, so a shorter run or transcript counts as a difference. With an
    // expected 3 lines and 2 equal actual ones, the result is "crossing 3 of 3" with actual "(the
    // run ended here)"; M is always the transcript's length.
    size_t n = std::max(expected.size(), actual.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string* e = i < expected.size() ? &expected[i] : nullptr;
        const std::string* a = i < actual.size() ? &actual[i] : nullptr;
        if (e != nullptr && a != nullptr && *e == *a) {
            continue;
        }
        return "the traffic differs from " + name + " at crossing " + std::to_string(i + 1) +
               " of " + std::to_string(expected.size()) +
               ":\n  expected: " + (e != nullptr ? *e : std::string("(the transcript ends here)")) +
               "\n  actual:   " + (a != nullptr ? *a : std::string("(the run ended here)"));
    }
    return std::nullopt;
}

// Reads options and their values in pairs. -q and --quiet take no value; every other known option
// consumes the next argument, and an unknown argument stops with an error. A repeated option keeps
// its last value.
bool parseOptions(const std::vector<std::string>& args, RunOptions& options, std::string& error) {
    bool scenarioGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string* target = nullptr;
        if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
            continue;
        }
        if (arg == "--module") {
            target = &options.module;
        } else if (arg == "--resources") {
            target = &options.resources;
            options.resourcesGiven = true;
        } else if (arg == "--scenario") {
            target = &options.scenario;
            scenarioGiven = true;
        } else if (arg == "--svg") {
            target = &options.svg;
        } else if (arg == "--record") {
            target = &options.record;
        } else if (arg == "--compare") {
            target = &options.compare;
        } else {
            error = "unknown argument '" + arg + "'";
            return false;
        }
        // An empty resource path is a path like any other: the script then names its files
        // without a folder.
        if (i + 1 == args.size() || (args[i + 1].empty() && target != &options.resources)) {
            // An option in last place has no value. Only --resources accepts an empty argument;
            // for the others an empty one counts as missing.
            error = arg + " needs a value";
            return false;
        }
        *target = args[++i];
    }
    if (scenarioGiven && options.scenario.empty()) {
        error = "--scenario needs a value";
        return false;
    }
    // Recording into the compared file would overwrite the expected transcript before it is
    // compared; equal option strings are refused.
    if (!options.record.empty() && options.record == options.compare) {
        error = "--record and --compare name the same file";
        return false;
    }
    return true;
}

} // namespace

// Works in phases: options; reading and probing every input and output; loading the module and
// playing the scenario through `Host` and `ScenarioRunner`; writing outputs; deciding the status.
// Errors before the run return EXIT_USAGE with nothing loaded. Failed expectations, contract
// violations or a differing transcript give EXIT_FAILED, unless a write error already set
// EXIT_USAGE.
int runCommand(const std::vector<std::string>& args) {
    RunOptions options;
    std::string error;
    if (!parseOptions(args, options, error)) {
        return usageError(error);
    }

    // Everything that can be checked is checked before the module is loaded, so that a bad
    // scenario or a missing transcript changes nothing.
    std::string scenarioText = DEMO_SCENARIO;
    // Without --scenario the built-in demo plays under the name "demo", which then prefixes any
    // parse error.
    std::string scenarioName = "demo";
    if (!options.scenario.empty()) {
        // Standard input appears as "<stdin>" in parse errors rather than "-".
        scenarioName = options.scenario == "-" ? std::string("<stdin>") : options.scenario;
        if (!readFile(options.scenario, scenarioText)) {
            std::fprintf(stderr, "tarn-host: cannot read the scenario '%s'\n",
                         options.scenario.c_str());
            return EXIT_USAGE;
        }
    }
    std::optional<Scenario> scenario = parseScenario(scenarioText, scenarioName, error);
    if (!scenario) {
        std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    std::vector<std::string> golden;
    if (!options.compare.empty()) {
        std::string text;
        if (!readFile(options.compare, text)) {
            std::fprintf(stderr, "tarn-host: cannot read the transcript '%s'\n",
                         options.compare.c_str());
            return EXIT_USAGE;
        }
        // The transcript is read now, so a missing one stops the command before the module is
        // loaded; the comparison comes after the run.
        golden = transcriptLines(text);
    }

    // Both outputs are probed before loading, so a bad path fails at once instead of after the
    // whole run. Nothing is created here.
    for (const std::string* output : {&options.svg, &options.record}) {
        std::string why;
        if (!output->empty() && !writable(*output, why)) {
            std::fprintf(stderr, "tarn-host: cannot write '%s': %s\n", output->c_str(),
                         why.c_str());
            return EXIT_USAGE;
        }
    }

    // Without --module the default is kovalin.so in the folder `programFolder()` returns.
    if (options.module.empty()) {
        options.module = programFolder() + "/kovalin.so";
    }
    std::unique_ptr<LoadedModule> module = LoadedModule::load(options.module, error);
    if (!module) {
        std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    // An empty --resources is kept as given. Only when the option is missing does the script get
    // the module's folder, made absolute by `absolute`.
    if (!options.resourcesGiven) {
        options.resources = absolute(folderOf(options.module));
    }

    // Quiet runs never colour, since they print only failures, and those go to standard error
    // uncoloured.
    bool colour = !options.quiet && useColour();
    Traffic traffic;
    // The sink decides where each entry goes. Normally every entry goes to standard output. Under
    // --quiet only violations and failed checks are printed, to standard error.
    traffic.setSink([&](const TrafficEntry& entry) {
        bool failure = entry.kind == TrafficEntry::Kind::Violation ||
                       entry.kind == TrafficEntry::Kind::CheckFailed;
        if (!options.quiet) {
            std::cout << formatEntry(entry, colour) << "\n";
        } else if (failure) {
            std::cerr << formatEntry(entry, false) << "\n";
        }
    });
    Host host(traffic);
    // Prints every loaded panel as text, or a note that none is loaded. It is handed to the runner
    // for show steps and called once more after the run.
    auto show = [&] {
        if (options.quiet) {
            return;
        }
        if (host.panels().empty()) {
            std::cout << "(no panel is loaded)\n";
        }
        for (const auto& [id, panel] : host.panels()) {
            std::cout << drawPanelText(panel, colour);
        }
        std::cout.flush();
    };

    if (!options.quiet) {
        std::cout << "tarn-host: module " << module->path() << ", resources " << options.resources
                  << ", scenario " << scenarioName << "\n"
                  << "  >> host to script, << script to host, -- host notes, nested calls "
                     "indented\n";
    }
    ScenarioRunner runner(host, traffic, module->factory(), options.resources, show);
    // A false result means the factory returned null. `host.finish()` is still called on this path
    // before the load error is printed.
    if (!runner.run(*scenario)) {
        host.finish();
        std::fprintf(stderr, "tarn-host: module '%s': %s returned null (no script object)\n",
                     module->path().c_str(), FACTORY_NAME);
        return EXIT_USAGE;
    }
    host.finish();
    // The panel is drawn once more at the end, in addition to any show steps.
    show();

    int status = EXIT_OK;
    if (!options.svg.empty()) {
        std::vector<const Panel*> panels;
        for (const auto& [id, panel] : host.panels()) {
            panels.push_back(&panel);
        }
        if (!writeFile(options.svg, drawPanelsSvg(panels))) {
            std::fprintf(stderr, "tarn-host: cannot write '%s'\n", options.svg.c_str());
            status = EXIT_USAGE;
        }
    }
    // The transcript lines are built even without --record, because the summary counts them as
    // crossings and --compare compares them.
    std::vector<std::string> lines = traffic.transcript(options.resources);
    if (!options.record.empty()) {
        std::string text = std::string(TRANSCRIPT_HEADER) + "\n";
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        if (!writeFile(options.record, text)) {
            std::fprintf(stderr, "tarn-host: cannot write '%s'\n", options.record.c_str());
            status = EXIT_USAGE;
        }
    }
    bool differs = false;
    if (!options.compare.empty()) {
        // The message names the transcript by its path as given, e.g. "the traffic differs from
        // golden.txt at crossing 4 of 10".
        std::optional<std::string> difference = firstDifference(options.compare, golden, lines);
        if (difference) {
            std::fprintf(stderr, "tarn-host: %s\n", difference->c_str());
            differs = true;
        }
    }

    size_t failed = runner.expectationsFailed();
    size_t violations = host.violations();
    if (!options.quiet) {
        // The singular is chosen only for exactly 1: count(1, "warning", "warnings") gives "1
        // warning", count(0, ...) gives "0 warnings".
        auto count = [](size_t n, const char* one, const char* many) {
            return std::to_string(n) + " " + (n == 1 ? one : many);
        };
        std::cout << "tarn-host: " << count(lines.size(), "crossing", "crossings") << ", "
                  << count(host.warnings(), "warning", "warnings") << ", "
                  << count(violations, "contract violation", "contract violations") << ", "
                  << runner.expectationsHeld() << " of " << runner.expectationsHeld() + failed
                  << " expectations held"
                  << (differs ? ", traffic differs from the transcript" : "") << "\n";
    }
    if (failed > 0) {
        std::fprintf(stderr, "tarn-host: %zu expectation%s failed\n", failed,
                     failed == 1 ? "" : "s");
    }
    if (violations > 0) {
        std::fprintf(stderr, "tarn-host: the script broke the host contract %zu time%s\n",
                     violations, violations == 1 ? "" : "s");
    }
    // A write error's EXIT_USAGE takes precedence over failed checks. Host warnings do not change
    // the status here.
    if (status == EXIT_OK && (failed > 0 || violations > 0 || differs)) {
        status = EXIT_FAILED;
    }
    return status;
}

} // namespace tarn_host
