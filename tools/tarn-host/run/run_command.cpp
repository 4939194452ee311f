// tarn-host run: loads a module, plays a scenario (or the built-in demo) and shows the traffic.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/option_reader.h"
#include "common/script_module.h"
#include "common/terminal.h"
#include "run/demo_scenario.h"
#include "run/emulated_host.h"
#include "run/panel_view.h"
#include "run/scenario.h"
#include "run/scenario_runner.h"
#include "run/traffic.h"
#include "run/transcript.h"
#include "subcommands.h"

namespace tarn_host {

namespace {

const char* const USAGE_OPTIONS =
    "usage: tarn-host run [--module PATH] [--resources DIR] [--scenario FILE|-]\n"
    "                     [--svg FILE] [--record FILE] [--compare FILE] [--quiet]\n\n"
    "Loads a script module, creates its script with the host's callback and the resource\n"
    "path, plays the scenario and deletes the script. Every call between host and script is\n"
    "shown, one line each: '>>' host to script, '<<' script to host, calls nested inside\n"
    "another indented. The panel is drawn at 'show' steps and at the end.\n\n"
    "  --module PATH     the module to load (default: kovalin.so next to tarn-host, and\n"
    "                    kovalin.dll in its Windows build, tarn-host.exe)\n"
    "  --resources DIR   the resource path given to the script (default: the module's folder)\n"
    "  --scenario FILE   the steps to play, '-' for standard input (default: the built-in demo,\n"
    "                    examples/kovalin/demo.scenario)\n"
    "  --svg FILE        write a picture of the panel at the end of the run\n"
    "  --record FILE     write the traffic as a transcript\n"
    "  --compare FILE    fail when the traffic differs from a recorded transcript\n"
    "  --quiet           show nothing but errors and failed checks\n\n";

const char* const USAGE_EXIT =
    "\nAn option's value is the argument after it; one that begins with '--' is taken for a\n"
    "missing value (name such a file ./--NAME).\n"
    "The guide to running the emulator and to its scenarios is docs/tarn-host-run.md.\n\n"
    "Exit status: 0 all well; 1 an expectation failed, the traffic differs from the\n"
    "transcript, or the script broke the host contract; 2 a usage, load or scenario error.\n";

// One word of the scenario language as a line of the help: "  press ID [EVENT]   summary".
std::string syntaxLine(const std::string& prefix, const StepSyntax& syntax) {
    std::string words = prefix + syntax.word;
    if (syntax.arguments[0] != '\0') {
        words += std::string(" ") + syntax.arguments;
    }
    constexpr size_t WIDTH = 30;
    words.resize(std::max(words.size() + 1, WIDTH), ' ');
    return "  " + words + syntax.summary + "\n";
}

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

int usageError(const std::string& message) {
    std::fprintf(stderr, "tarn-host run: %s\n(try 'tarn-host run --help')\n", message.c_str());
    return EXIT_USAGE;
}

bool parseOptions(const std::vector<std::string>& args, RunOptions& options, std::string& error) {
    OptionReader reader(args);
    while (reader.next()) {
        const std::string& arg = reader.option();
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
        if (!reader.value(*target, error, target == &options.resources)) {
            return false;
        }
    }
    if (!options.record.empty() && options.record == options.compare) {
        error = "--record and --compare name the same file";
        return false;
    }
    return true;
}

// What a run reads before anything else: its scenario, checked whole, and the transcript it is
// compared with.
struct RunInputs {
    std::string scenarioName = "demo";
    std::optional<Scenario> scenario;
    std::vector<std::string> golden;
};

// Reads and checks the inputs; false, with the error printed, when one cannot be had.
bool readInputs(const RunOptions& options, RunInputs& inputs) {
    std::string scenarioText = DEMO_SCENARIO;
    if (!options.scenario.empty()) {
        inputs.scenarioName = options.scenario == "-" ? std::string("<stdin>") : options.scenario;
        if (!readFile(options.scenario, scenarioText)) {
            std::fprintf(stderr, "tarn-host: cannot read the scenario '%s'\n",
                         options.scenario.c_str());
            return false;
        }
    }
    std::string error;
    inputs.scenario = parseScenario(scenarioText, inputs.scenarioName, error);
    if (!inputs.scenario) {
        std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
        return false;
    }
    if (!options.compare.empty()) {
        std::string text;
        if (!readFile(options.compare, text)) {
            std::fprintf(stderr, "tarn-host: cannot read the transcript '%s'\n",
                         options.compare.c_str());
            return false;
        }
        inputs.golden = readTranscript(text);
    }
    return true;
}

// Whether the files the run writes can be written, so that a run is not lost for want of it;
// false, with the error printed, when one cannot.
bool checkOutputs(const RunOptions& options) {
    for (const std::string* output : {&options.svg, &options.record}) {
        std::string why;
        if (!output->empty() && !canWrite(*output, why)) {
            std::fprintf(stderr, "tarn-host: cannot write '%s': %s\n", output->c_str(),
                         why.c_str());
            return false;
        }
    }
    return true;
}

// What the user sees of a run: every entry of the traffic as it happens (under --quiet only
// violations and failed expectations, on standard error), and the panels.
class RunDisplay {
public:
    explicit RunDisplay(bool quiet) : quiet_(quiet), colour_(!quiet && useColour()) {}

    void entry(const TrafficEntry& entry) const {
        const bool failure = entry.kind == TrafficEntry::Kind::Violation ||
                             entry.kind == TrafficEntry::Kind::CheckFailed;
        if (!quiet_) {
            std::cout << formatEntry(entry, colour_) << "\n";
        } else if (failure) {
            std::cerr << formatEntry(entry, false) << "\n";
        }
    }

    void panels(const EmulatedHost& host) const {
        if (quiet_) {
            return;
        }
        if (host.panels().empty()) {
            std::cout << "(no panel is loaded)\n";
        }
        for (const auto& [id, panel] : host.panels()) {
            std::cout << drawPanelText(panel, colour_);
        }
        std::cout.flush();
    }

    void heading(const ScriptModule& module, const RunOptions& options,
                 const std::string& scenarioName) const {
        if (quiet_) {
            return;
        }
        std::cout << "tarn-host: module " << module.path() << ", resources " << options.resources
                  << ", scenario " << scenarioName << "\n"
                  << "  >> host to script, << script to host, -- host notes, nested calls "
                     "indented\n";
    }

    bool quiet() const { return quiet_; }

private:
    bool quiet_;
    bool colour_;
};

// Writes the SVG picture and the transcript the options ask for; false, with the error printed,
// when one of them cannot be written.
bool writeOutputs(const RunOptions& options, const EmulatedHost& host,
                  const std::vector<std::string>& lines) {
    bool written = true;
    if (!options.svg.empty()) {
        std::vector<const Panel*> panels;
        for (const auto& [id, panel] : host.panels()) {
            panels.push_back(&panel);
        }
        if (!writeFile(options.svg, drawPanelsSvg(panels))) {
            std::fprintf(stderr, "tarn-host: cannot write '%s'\n", options.svg.c_str());
            written = false;
        }
    }
    if (!options.record.empty() && !writeFile(options.record, transcriptText(lines))) {
        std::fprintf(stderr, "tarn-host: cannot write '%s'\n", options.record.c_str());
        written = false;
    }
    return written;
}

// Compares the run's transcript with the one given; true, with the first difference printed,
// when they differ.
bool differsFromGolden(const RunOptions& options, const RunInputs& inputs,
                       const std::vector<std::string>& lines) {
    if (options.compare.empty()) {
        return false;
    }
    std::optional<std::string> difference = firstDifference(options.compare, inputs.golden, lines);
    if (difference) {
        std::fprintf(stderr, "tarn-host: %s\n", difference->c_str());
    }
    return difference.has_value();
}

// What came of a run, for its closing lines and its exit status.
struct RunCounts {
    size_t crossings = 0;
    size_t warnings = 0;
    size_t violations = 0;
    size_t held = 0;
    size_t failed = 0;
    bool differs = false;
};

void printSummary(const RunDisplay& display, const RunCounts& counts) {
    if (!display.quiet()) {
        auto count = [](size_t n, const char* one, const char* many) {
            return std::to_string(n) + " " + (n == 1 ? one : many);
        };
        std::cout << "tarn-host: " << count(counts.crossings, "crossing", "crossings") << ", "
                  << count(counts.warnings, "warning", "warnings") << ", "
                  << count(counts.violations, "contract violation", "contract violations") << ", "
                  << counts.held << " of " << counts.held + counts.failed << " expectations held"
                  << (counts.differs ? ", traffic differs from the transcript" : "") << "\n";
    }
    if (counts.failed > 0) {
        std::fprintf(stderr, "tarn-host: %zu expectation%s failed\n", counts.failed,
                     counts.failed == 1 ? "" : "s");
    }
    if (counts.violations > 0) {
        std::fprintf(stderr, "tarn-host: the script broke the host contract %zu time%s\n",
                     counts.violations, counts.violations == 1 ? "" : "s");
    }
}

} // namespace

std::string runUsage() {
    std::string usage = USAGE_OPTIONS;
    usage += "Scenario steps, one a line ('#' begins a comment):\n";
    for (const StepSyntax& step : scenarioSteps()) {
        usage += syntaxLine("", step);
    }
    usage += "Expectations:\n";
    for (const StepSyntax& expectation : expectations()) {
        usage += syntaxLine("expect ", expectation);
    }
    return usage + USAGE_EXIT;
}

int runCommand(const std::vector<std::string>& args) {
    RunOptions options;
    std::string error;
    if (!parseOptions(args, options, error)) {
        return usageError(error);
    }
    // Everything that can be checked is checked before the module is loaded, so that a bad
    // scenario or a missing transcript changes nothing.
    RunInputs inputs;
    if (!readInputs(options, inputs) || !checkOutputs(options)) {
        return EXIT_USAGE;
    }
    if (options.module.empty()) {
        options.module = programFolder() + "/" + DEFAULT_MODULE_NAME;
    }
    std::unique_ptr<ScriptModule> module = openModule(options.module, error);
    if (!module) {
        std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    if (!options.resourcesGiven) {
        options.resources = absolutePath(folderOf(options.module));
    }

    RunDisplay display(options.quiet);
    Traffic traffic;
    traffic.setSink([&display](const TrafficEntry& entry) { display.entry(entry); });
    EmulatedHost host(traffic);
    display.heading(*module, options, inputs.scenarioName);
    ScenarioRunner runner(host, traffic, *module, options.resources,
                          [&display, &host] { display.panels(host); });
    if (!runner.run(*inputs.scenario)) {
        host.finish();
        std::fprintf(stderr, "tarn-host: module '%s': %s returned null (no script object)\n",
                     module->path().c_str(), FACTORY_NAME);
        return EXIT_USAGE;
    }
    host.finish();
    display.panels(host);

    const std::vector<std::string> lines = transcriptOf(traffic, options.resources);
    const bool written = writeOutputs(options, host, lines);
    RunCounts counts;
    counts.differs = differsFromGolden(options, inputs, lines);
    counts.crossings = lines.size();
    counts.warnings = host.warnings();
    counts.violations = host.violations();
    counts.held = runner.expectationsHeld();
    counts.failed = runner.expectationsFailed();
    printSummary(display, counts);
    if (!written) {
        return EXIT_USAGE;
    }
    return counts.failed > 0 || counts.violations > 0 || counts.differs ? EXIT_FAILED : EXIT_OK;
}

} // namespace tarn_host
