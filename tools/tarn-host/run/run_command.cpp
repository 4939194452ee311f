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
#include "common/text_file.h"
#include "run/crash_report.h"
#include "run/demo_scenario.h"
#include "emulator/emulated_host.h"
#include "emulator/panel_view.h"
#include "emulator/scenario.h"
#include "emulator/scenario_runner.h"
#include "emulator/traffic.h"
#include "emulator/transcript.h"
#include "subcommands.h"

namespace tarn_host {

namespace {

const char* const USAGE_OPTIONS =
    "usage: tarn-host run [--module PATH] [--resources DIR] [--scenario FILE|-]\n"
    "                     [--svg FILE] [--record FILE] [--compare FILE] [--quiet] [--strict]\n\n"
    "Loads a script module, creates its script with the host's callback and the resource\n"
    "path, plays the scenario and deletes the script. Every call between host and script is\n"
    "shown, one line each: '>>' host to script, '<<' script to host, calls nested inside\n"
    "another indented. The panel is drawn at 'show' steps and at the end. Every run ends with\n"
    "one line of counts: crossings, warnings, contract violations, expectations held.\n\n"
    "  --module PATH     the module to load (default: kovalin.so next to tarn-host, and\n"
    "                    kovalin.dll in its Windows build, tarn-host.exe)\n"
    "  --resources DIR   the resource path given to the script (default: the module's folder)\n"
    "  --scenario FILE   the steps to play, '-' for standard input (default: on kovalin its\n"
    "                    demo, examples/kovalin/demo.scenario; on any other script one\n"
    "                    notification of each kind, then the deletion,\n"
    "                    examples/any_script.scenario; the SDK has both in share/tarn-host/)\n"
    "  --svg FILE        write a picture of the panel at the end of the run\n"
    "  --record FILE     write the traffic as a transcript\n"
    "  --compare FILE    fail when the traffic differs from a recorded transcript\n"
    "  --quiet, -q       show nothing but errors, failed checks, the warning that a panel's\n"
    "                    layout could not be loaded, and the line of counts\n"
    "  --strict          a host warning that no 'expect warnings' step accounted for fails\n"
    "                    the run (each warning is shown, even with --quiet)\n\n";

const char* const USAGE_EXIT =
    "\nAn option's value is the argument after it; one that begins with '--' is taken for a\n"
    "missing value (name such a file ./--NAME).\n"
    "The guide to running the emulator and to its scenarios is docs/tarn-host-run.md.\n\n"
    "Exit status: 0 all well; 1 an expectation failed, the traffic differs from the\n"
    "transcript, the script broke the host contract, or (with --strict) the host gave a\n"
    "warning no expectation accounted for; 2 a usage, load, scenario or file error.\n";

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
    bool strict = false;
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
        if (arg == "--strict") {
            options.strict = true;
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
    if (!reader.error().empty()) {
        error = reader.error();
        return false;
    }
    if (!options.record.empty() && options.record == options.compare) {
        error = "--record and --compare name the same file";
        return false;
    }
    return true;
}

// What a run reads: its scenario, checked whole before anything runs and then read again
// step by step as it is played, and the transcript it is compared with, read along with the
// run. Neither is held in memory whole.
struct RunInputs {
    std::string scenarioName = "demo";
    bool anyScript = false; // the built-in scenario for any script
    std::unique_ptr<TextFileReader> scenario;
    size_t steps = 0;
    bool createsItself = false;
    std::unique_ptr<TextFileReader> golden;
};

void fileError(const char* doing, const std::string& path, const std::string& why) {
    std::fprintf(stderr, "tarn-host: %s '%s': %s\n", doing, path.c_str(), why.c_str());
}

// Reads the scenario through once, checking every step; false, with the error printed, at the
// first bad step or when the scenario cannot be read. The reader is left at its start.
bool checkScenario(RunInputs& inputs, const std::string& path) {
    ScenarioReader reader(inputs.scenarioName);
    std::string line;
    std::optional<Step> step;
    std::string error;
    while (inputs.scenario->next(line)) {
        if (!reader.read(line, step, error)) {
            std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
            return false;
        }
    }
    if (!inputs.scenario->error().empty() || !inputs.scenario->rewind()) {
        fileError("cannot read the scenario", path, inputs.scenario->error());
        return false;
    }
    inputs.steps = reader.steps();
    inputs.createsItself = reader.createsItself();
    return true;
}

// Opens and checks the inputs; false, with the error printed, when one cannot be had.
bool readInputs(const RunOptions& options, RunInputs& inputs) {
    std::string why;
    if (options.scenario.empty() && isKovalinModule(options.module)) {
        inputs.scenario = TextFileReader::ofText(DEMO_SCENARIO);
    } else if (options.scenario.empty()) {
        inputs.scenarioName = "any-script";
        inputs.anyScript = true;
        inputs.scenario = TextFileReader::ofText(ANY_SCRIPT_SCENARIO);
    } else {
        inputs.scenarioName = options.scenario == "-" ? std::string("<stdin>") : options.scenario;
        inputs.scenario = TextFileReader::open(options.scenario, why);
        if (!inputs.scenario) {
            fileError("cannot read the scenario", options.scenario, why);
            return false;
        }
    }
    if (!checkScenario(inputs, options.scenario)) {
        return false;
    }
    if (!options.compare.empty()) {
        inputs.golden = TextFileReader::open(options.compare, why);
        if (!inputs.golden) {
            fileError("cannot read the transcript", options.compare, why);
            return false;
        }
    }
    return true;
}

// Whether the files the run writes can be written, so that a run is not lost for want of it;
// false, with the error printed, when one cannot.
bool checkOutputs(const RunOptions& options) {
    for (const std::string* output : {&options.svg, &options.record}) {
        std::string why;
        if (!output->empty() && !canWrite(*output, why)) {
            fileError("cannot write", *output, why);
            return false;
        }
    }
    return true;
}

// What the user sees of a run: every entry of the traffic as it happens, and the panels. Under
// --quiet only what must not be missed, on standard error: contract violations, failed
// expectations, the warning that a panel's layout could not be loaded, and under --strict
// every warning, since each one fails the run.
class RunDisplay {
public:
    RunDisplay(bool quiet, bool strict)
        : quiet_(quiet), strict_(strict), colour_(!quiet && useColour()), utf8_(localeIsUtf8()) {}

    void entry(const TrafficEntry& entry) const {
        if (!quiet_) {
            std::cout << formatEntry(entry, colour_) << "\n";
        } else if (shownWhenQuiet(entry)) {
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
            std::cout << drawPanelText(panel, TextDrawing{colour_, utf8_});
        }
        std::cout.flush();
    }

    void heading(const ScriptModule& module, const RunOptions& options,
                 const RunInputs& inputs) const {
        if (!quiet_) {
            std::cout << "tarn-host: module " << module.path() << ", resources "
                      << options.resources << ", scenario " << inputs.scenarioName << "\n";
            if (inputs.anyScript) {
                std::cout << "  no --scenario, and the module is not kovalin: one notification of "
                             "each kind, then the deletion (examples/any_script.scenario)\n";
            }
            std::cout << "  >> host to script, << script to host, -- host notes, nested calls "
                         "indented\n";
            std::cout.flush();
        }
        if (inputs.steps == 0) {
            std::fprintf(stderr,
                         "tarn-host: the scenario '%s' has no steps: the script is created and "
                         "deleted, nothing else\n",
                         inputs.scenarioName.c_str());
        }
    }

private:
    bool shownWhenQuiet(const TrafficEntry& entry) const {
        switch (entry.kind) {
        case TrafficEntry::Kind::Violation:
        case TrafficEntry::Kind::CheckFailed:
            return true;
        case TrafficEntry::Kind::Warning:
            return strict_ || entry.alwaysShown;
        default:
            return false;
        }
    }

    bool quiet_;
    bool strict_;
    bool colour_;
    bool utf8_;
};

// The transcript of the run as it goes: each crossing written to --record's file and compared
// with --compare's, at the moment it crosses.
class TranscriptSinks {
public:
    TranscriptSinks(const RunOptions& options, RunInputs& inputs)
        : options_(options), inputs_(inputs) {}

    // Creates the --record file; false, with the error printed, when it cannot be.
    bool open() {
        if (!options_.record.empty()) {
            std::string why;
            recording_ = TextFileWriter::create(options_.record, why);
            if (!recording_) {
                fileError("cannot write", options_.record, why);
                return false;
            }
            recording_->write(std::string(TRANSCRIPT_HEADER) + "\n");
        }
        if (inputs_.golden) {
            comparison_.emplace(options_.compare, *inputs_.golden);
        }
        return true;
    }

    void entry(const TrafficEntry& entry) {
        if (!recording_ && !comparison_) {
            return;
        }
        std::optional<std::string> line = transcriptLine(entry, options_.resources);
        if (!line) {
            return;
        }
        if (recording_) {
            line->push_back('\n');
            recording_->write(*line);
            line->pop_back();
        }
        if (comparison_) {
            comparison_->crossing(*line);
        }
    }

    // Closes the recording; false, with the error printed, when it could not be written whole.
    // The --record file's stream, null when there is none.
    std::FILE* recordStream() const { return recording_ ? recording_->stream() : nullptr; }

    bool closeRecording() {
        std::string why;
        if (recording_ && !recording_->close(why)) {
            fileError("cannot write", options_.record, why);
            return false;
        }
        return true;
    }

    // The end of the comparison: the first difference, printed. differs is set when there is
    // one; false, with the error printed, when the transcript could not be read.
    bool finishComparison(bool& differs) {
        differs = false;
        if (!comparison_) {
            return true;
        }
        std::optional<std::string> difference = comparison_->finish();
        if (!inputs_.golden->error().empty()) {
            fileError("cannot read the transcript", options_.compare, inputs_.golden->error());
            return false;
        }
        if (difference) {
            std::fprintf(stderr, "tarn-host: %s\n", difference->c_str());
            differs = true;
        }
        return true;
    }

private:
    const RunOptions& options_;
    RunInputs& inputs_;
    std::unique_ptr<TextFileWriter> recording_;
    std::optional<TranscriptComparison> comparison_;
};

// Writes the SVG picture of the panels; false, with the error printed, when it cannot be.
bool writeSvg(const std::string& path, const EmulatedHost& host) {
    if (path.empty()) {
        return true;
    }
    std::vector<const Panel*> panels;
    for (const auto& [id, panel] : host.panels()) {
        panels.push_back(&panel);
    }
    std::string why;
    std::unique_ptr<TextFileWriter> file = TextFileWriter::create(path, why);
    if (file) {
        file->write(drawPanelsSvg(panels));
    }
    if (!file || !file->close(why)) {
        fileError("cannot write", path, why);
        return false;
    }
    return true;
}

// How playing the scenario ended.
enum class Played {
    Whole,         // every step played
    FactoryNull,   // the factory returned null; the run stopped there
    ScenarioError, // the scenario could not be read again as it was checked (printed)
};

// Plays the checked scenario, reading it again a step at a time.
Played playScenario(ScenarioRunner& runner, RunInputs& inputs, const std::string& path,
                    CrashReport& crash) {
    crash.playing("the creation of the script, before the first step");
    if (!runner.start(inputs.createsItself)) {
        return Played::FactoryNull;
    }
    ScenarioReader reader(inputs.scenarioName);
    std::string line;
    std::optional<Step> step;
    std::string error;
    size_t played = 0;
    while (inputs.scenario->next(line)) {
        if (!reader.read(line, step, error)) {
            std::fprintf(stderr, "tarn-host: the scenario changed while it was played: %s\n",
                         error.c_str());
            return Played::ScenarioError;
        }
        if (step) {
            crash.playing(++played, step->line, step->source);
        }
        if (step && !runner.play(*step)) {
            return Played::FactoryNull;
        }
    }
    if (!inputs.scenario->error().empty()) {
        fileError("cannot read the scenario", path, inputs.scenario->error());
        return Played::ScenarioError;
    }
    return Played::Whole;
}

// What came of a run, for its closing lines and its exit status.
struct RunCounts {
    size_t crossings = 0;
    size_t warnings = 0;
    size_t warningsExpected = 0; // accounted for by held "expect warnings" steps
    size_t violations = 0;
    size_t held = 0;
    size_t failed = 0;
    bool differs = false;
};

// The line of counts that ends every run, on standard output, and on standard error a line
// for each kind of failure.
void printSummary(const RunCounts& counts, bool strict) {
    auto count = [](size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::cout << "tarn-host: " << count(counts.crossings, "crossing", "crossings") << ", "
              << count(counts.warnings, "warning", "warnings") << ", "
              << count(counts.violations, "contract violation", "contract violations") << ", "
              << counts.held << " of " << counts.held + counts.failed << " expectations held"
              << (counts.differs ? ", traffic differs from the transcript" : "") << std::endl;
    if (counts.failed > 0) {
        std::fprintf(stderr, "tarn-host: %zu expectation%s failed\n", counts.failed,
                     counts.failed == 1 ? "" : "s");
    }
    if (counts.violations > 0) {
        std::fprintf(stderr, "tarn-host: the script broke the host contract %zu time%s\n",
                     counts.violations, counts.violations == 1 ? "" : "s");
    }
    if (strict && counts.warnings > counts.warningsExpected) {
        std::string unexpected = count(counts.warnings, "warning", "warnings");
        if (counts.warningsExpected > 0) {
            unexpected += ", " + std::to_string(counts.warnings - counts.warningsExpected) +
                          " of them not accounted for by an 'expect warnings' step";
        }
        std::fprintf(stderr, "tarn-host: --strict: the host gave %s\n", unexpected.c_str());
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
    if (options.module.empty()) {
        options.module = programFolder() + "/" + DEFAULT_MODULE_NAME;
    }
    RunInputs inputs;
    if (!readInputs(options, inputs) || !checkOutputs(options)) {
        return EXIT_USAGE;
    }
    std::unique_ptr<ScriptModule> module = openModule(options.module, error);
    if (!module) {
        std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    if (!options.resourcesGiven) {
        options.resources = absolutePath(folderOf(options.module));
    }
    TranscriptSinks transcript(options, inputs);
    if (!transcript.open()) {
        return EXIT_USAGE;
    }

    RunDisplay display(options.quiet, options.strict);
    Traffic traffic;
    traffic.addSink([&display](const TrafficEntry& entry) { display.entry(entry); });
    traffic.addSink([&transcript](const TrafficEntry& entry) { transcript.entry(entry); });
    EmulatedHost host(traffic);
    display.heading(*module, options, inputs);
    ScenarioRunner runner(host, traffic, *module, options.resources,
                          [&display, &host] { display.panels(host); });
    Played played = Played::Whole;
    {
        CrashReport crash(transcript.recordStream());
        played = playScenario(runner, inputs, options.scenario, crash);
        crash.playing("the deletion of the script at the end of the run");
        host.finish();
    }
    if (played != Played::Whole) {
        transcript.closeRecording();
        if (played == Played::FactoryNull) {
            std::fprintf(stderr, "tarn-host: module '%s': %s returned null (no script object)\n",
                         module->path().c_str(), FACTORY_NAME);
        }
        return EXIT_USAGE;
    }
    display.panels(host);

    bool written = writeSvg(options.svg, host);
    written = transcript.closeRecording() && written;
    RunCounts counts;
    const bool compared = transcript.finishComparison(counts.differs);
    counts.crossings = traffic.crossings();
    counts.warnings = host.warnings();
    counts.warningsExpected = std::min(runner.warningsExpected(), counts.warnings);
    counts.violations = host.violations();
    counts.held = runner.expectationsHeld();
    counts.failed = runner.expectationsFailed();
    printSummary(counts, options.strict);
    if (!written || !compared) {
        return EXIT_USAGE;
    }
    const bool failed = counts.failed > 0 || counts.violations > 0 || counts.differs ||
                        (options.strict && counts.warnings > counts.warningsExpected);
    return failed ? EXIT_FAILED : EXIT_OK;
}

} // namespace tarn_host
