// tarn-host run: loads a module, plays a scenario (or the built-in demo) and shows the traffic.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "module/module_file.h"
#include "common/option_reader.h"
#include "module/script_module.h"
#include "common/text_file.h"
#include "common/text_util.h"
#include "run/crash_report.h"
#include "run/demo_scenario.h"
#include "run/exit_watch.h"
#include "run/run_position.h"
#include "run/run_report.h"
#include "emulator/emulated_host.h"
#include "emulator/panel_view.h"
#include "emulator/scenario.h"
#include "emulator/scenario_runner.h"
#include "emulator/traffic.h"
#include "emulator/transcript.h"
#include "session/display.h"
#include "session/host_svg.h"
#include "session/session.h"
#include "session/summary.h"
#include "session/transcript_writer.h"
#include "subcommands.h"

namespace tarn_host {

namespace {

const char* const USAGE_OPTIONS =
    "usage: tarn-host run [--module PATH] [--resources DIR] [--scenario FILE|-]\n"
    "                     [--svg FILE] [--record FILE] [--compare FILE] [--junit FILE]\n"
    "                     [--quiet] [--strict]\n\n"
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
    "  --junit FILE      write the results as JUnit XML: a test case per expectation, and\n"
    "                    one each for the host contract, --compare and --strict\n"
    "  --quiet, -q       show nothing but errors, failed checks, the warning that a panel's\n"
    "                    layout could not be loaded, and the line of counts\n"
    "  --strict          a host warning that no 'expect warnings' step accounted for fails\n"
    "                    the run (each warning is shown, even with --quiet)\n\n";

const char* const USAGE_EXIT =
    "\nAn option's value is the argument after it; one that begins with '--' is taken for a\n"
    "missing value (name such a file ./--NAME).\n"
    "The guide to running the emulator and to its scenarios is docs/tarn-host-run.md.\n\n"
    "Exit status:\n"
    "  0  all well\n"
    "  1  an expectation failed, the traffic differs from the transcript, the script broke\n"
    "     the host contract, the script ended the process, or (with --strict) the host gave\n"
    "     a warning no 'expect warnings' step accounted for\n"
    "  2  a usage, load, scenario or file error\n";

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
    std::string junit;
    bool quiet = false;
    bool strict = false;
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "tarn-host run: %s\n(try 'tarn-host run --help')\n",
                 escapeText(message, Escape::Controls).c_str());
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
        } else if (arg == "--junit") {
            target = &options.junit;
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
    if (!options.junit.empty()) {
        error = junitPathProblem(options.junit, {{"--scenario", options.scenario},
                                                 {"--compare", options.compare},
                                                 {"--record", options.record},
                                                 {"--svg", options.svg}});
        if (!error.empty()) {
            return false;
        }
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
    bool makesInstances = false;
    std::vector<std::string> modulePaths; // the modules "instance" steps name
    std::unique_ptr<TextFileReader> golden;
};

void fileError(const char* doing, const std::string& path, const std::string& why) {
    std::fprintf(stderr, "tarn-host: %s '%s': %s\n", doing, escapeText(path).c_str(), why.c_str());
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
    inputs.makesInstances = reader.makesInstances();
    inputs.modulePaths = reader.modulePaths();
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
    for (const std::string* output : {&options.svg, &options.record, &options.junit}) {
        std::string why;
        if (!output->empty() && !canWrite(*output, why)) {
            fileError("cannot write", *output, why);
            return false;
        }
    }
    return true;
}

// The session a run plays its scenario in.
SessionSetup sessionSetup(const RunOptions& options, const RunInputs& inputs) {
    SessionSetup setup;
    setup.module = options.module;
    if (options.resourcesGiven) {
        setup.resources = options.resources;
    }
    setup.instanceModules = inputs.modulePaths;
    setup.quiet = options.quiet;
    setup.strict = options.strict;
    return setup;
}

// The opening lines of a run, and the warning about a scenario without steps.
void printHeading(const Display& display, const RunOptions& options, const RunInputs& inputs) {
    if (!display.quiet()) {
        std::cout << "tarn-host: module " << escapeText(options.module) << ", resources "
                  << escapeText(options.resources) << ", scenario "
                  << escapeText(inputs.scenarioName) << "\n";
        if (inputs.anyScript) {
            std::cout << "  no --scenario, and the module is not kovalin: one notification of each "
                         "kind, then the deletion (examples/any_script.scenario)\n";
        }
        std::cout << "  >> host to script, << script to host, -- host notes, nested calls "
                     "indented\n";
        std::cout.flush();
    }
    if (inputs.steps == 0) {
        std::fprintf(stderr,
                     "tarn-host: the scenario '%s' has no steps: the script is created and "
                     "deleted, nothing else\n",
                     escapeText(inputs.scenarioName).c_str());
    }
}

// What a run checks and reports as it plays: the transcript it is compared with (--compare),
// a crossing at a time, and the expectations its JUnit report lists (--junit). A run without
// --junit keeps nothing of its expectations, so that a long run's memory stays flat.
struct RunChecks {
    RunChecks(const RunOptions& options, RunInputs& inputs)
        : report(options.module, inputs.scenarioName) {
        if (inputs.golden) {
            comparison.emplace(options.compare, *inputs.golden);
        }
    }
    void attach(Session& session, const RunOptions& options) {
        if (comparison) {
            session.onCrossing([this](const std::string& line) { comparison->crossing(line); });
        }
        if (!options.junit.empty()) {
            session.runner().onExpectation(
                [this](const Step& step, const std::optional<std::string>& failure) {
                    report.expectation(step, failure);
                });
        }
    }

    std::optional<TranscriptComparison> comparison;
    RunReport report;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Closes the --record transcript; false, with the error printed, when it could not be written
// whole. A file that holds other bytes than the run wrote (a script writes into descriptors it
// does not own) is named, and spoiled is set.
bool closeTranscript(Session& session, const RunOptions& options, bool& spoiled) {
    TranscriptWriter* transcript = session.transcript();
    std::string why;
    if (transcript == nullptr) {
        return true;
    }
    if (!transcript->close(why)) {
        fileError("cannot write", options.record, why);
        return false;
    }
    if (transcript->found() && *transcript->found() != transcript->written()) {
        std::fprintf(stderr,
                     "tarn-host run: the transcript '%s' holds %ju bytes where the run wrote "
                     "%ju: the script wrote into it\n",
                     escapeText(options.record).c_str(), *transcript->found(),
                     static_cast<uintmax_t>(transcript->written()));
        spoiled = true;
    }
    return true;
}

// The end of the comparison with --compare's transcript: the first difference, printed.
// differs is set when there is one; false, with the error printed, when the transcript could
// not be read.
bool finishComparison(RunChecks& checks, RunInputs& inputs, const RunOptions& options,
                      bool& differs) {
    differs = false;
    if (!checks.comparison) {
        return true;
    }
    std::optional<std::string> difference = checks.comparison->finish();
    if (!inputs.golden->error().empty()) {
        fileError("cannot read the transcript", options.compare, inputs.golden->error());
        return false;
    }
    if (difference) {
        std::fprintf(stderr, "tarn-host: %s\n", difference->c_str());
        differs = true;
    }
    return true;
}

// Writes the SVG picture of the panels; false, with the error printed, when it cannot be.
bool writeSvg(const std::string& path, const EmulatedHost& host) {
    if (path.empty()) {
        return true;
    }
    std::string why;
    std::unique_ptr<TextFileWriter> file = TextFileWriter::create(path, why);
    if (file) {
        file->write(drawHostSvg(host));
    }
    if (!file || !file->close(why)) {
        fileError("cannot write", path, why);
        return false;
    }
    return true;
}

// Writes the JUnit report; false, with the error printed, when it cannot be.
bool writeReport(RunChecks& checks, const RunOptions& options, const SessionCounts& counts) {
    if (options.junit.empty()) {
        return true;
    }
    checks.report.finish(
        counts.violations, options.compare, counts.differs, options.strict, counts.warnings,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - checks.start).count());
    std::string why;
    if (!writeJUnit(options.junit, checks.report.suite(), why)) {
        fileError("cannot write", options.junit, why);
        return false;
    }
    return true;
}

// How playing the scenario ended.
enum class Played {
    Whole,         // every step played
    FactoryNull,   // the factory returned null; the run stopped there
    ReloadFailed,  // a "reload" step's module did not load; the run stopped there
    ScenarioError, // the scenario could not be read again as it was checked (printed)
};

// Plays the checked scenario, reading it again a step at a time.
Played playScenario(ScenarioRunner& runner, RunInputs& inputs, const std::string& path) {
    runPosition().playing("the creation of the script, before the first step");
    if (!runner.start(inputs.createsItself, inputs.makesInstances)) {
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
            runPosition().playing(++played, step->line, step->source);
        }
        if (step && !runner.play(*step)) {
            return runner.reloadError().empty() ? Played::FactoryNull : Played::ReloadFailed;
        }
    }
    if (!inputs.scenario->error().empty()) {
        fileError("cannot read the scenario", path, inputs.scenario->error());
        return Played::ScenarioError;
    }
    return Played::Whole;
}

// Plays the scenario, then deletes the scripts, with a crash of the script reported.
Played playReported(Session& session, RunInputs& inputs, const std::string& path) {
    CrashReport crash(session.transcript() ? session.transcript()->stream() : nullptr);
    const Played played = playScenario(session.runner(), inputs, path);
    runPosition().playing("the deletion of the script at the end of the run");
    session.host().finish();
    return played;
}

// A run that stopped before its end: why, and its exit status.
int stopped(Session& session, const RunOptions& options, Played played) {
    bool spoiled = false;
    closeTranscript(session, options, spoiled);
    if (played == Played::FactoryNull) {
        std::fprintf(stderr, "tarn-host: %s\n", session.noScriptLine().c_str());
    }
    if (played == Played::ReloadFailed) {
        std::fprintf(stderr, "tarn-host: reload: %s\n", session.runner().reloadError().c_str());
    }
    return EXIT_USAGE;
}

// A run played to its end: the panels, the files it writes, the line of counts, and its exit
// status.
int finished(Session& session, RunChecks& checks, RunInputs& inputs, const RunOptions& options) {
    session.display().panels(session.host());
    bool written = writeSvg(options.svg, session.host());
    bool spoiled = false;
    written = closeTranscript(session, options, spoiled) && written;
    SessionCounts counts = session.counts();
    const bool compared = finishComparison(checks, inputs, options, counts.differs);
    printSummary(counts, SummaryStyle{options.strict, true, true});
    written = writeReport(checks, options, counts) && written;
    if (!written || !compared) {
        return EXIT_USAGE;
    }
    const bool failed = counts.failed > 0 || counts.violations > 0 || counts.differs || spoiled ||
                        (options.strict && counts.warnings > counts.warningsExpected);
    return failed ? EXIT_FAILED : EXIT_OK;
}

// Whatever way the run returns, the modules are unloaded after this mark (their static
// destructors run then).
struct UnloadMark {
    ~UnloadMark() { runPosition().playing("the unloading of the module"); }
};

// The run itself, in the watched process: loads the modules, plays, and says what came of it.
int playWatched(RunOptions& options, RunInputs& inputs) {
    runPosition().playing("the loading of the module");
    Session session;
    std::string error;
    if (!session.open(sessionSetup(options, inputs), error)) {
        std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    options.module = session.modulePath();
    options.resources = session.resources();
    const UnloadMark unloadMark;
    if (!options.record.empty() && !session.writeTranscript(options.record, error)) {
        std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    session.traffic().addSink([](const TrafficEntry& entry) {
        if (entry.kind == TrafficEntry::Kind::ToScript && entry.depth == 0) {
            runPosition().calling(entry.text);
        }
    });
    printHeading(session.display(), options, inputs);
    session.runner().setScenarioFile(inputs.scenarioName);
    RunChecks checks(options, inputs);
    checks.attach(session, options);
    const Played played = playReported(session, inputs, options.scenario);
    if (played != Played::Whole) {
        return stopped(session, options, played);
    }
    return finished(session, checks, inputs, options);
}

} // namespace

std::string runUsage() {
    std::string usage = USAGE_OPTIONS;
    usage += "Scenario steps, one a line ('#' begins a comment):\n";
    for (const StepSyntax& step : scenarioSteps()) {
        usage += syntaxLine("", step);
    }
    usage +=
        "  @NAME STEP                    STEP for instance NAME; without it, the instance made\n"
        "                                last\n";
    usage += "Expectations:\n";
    for (const StepSyntax& expectation : expectations()) {
        usage += syntaxLine("expect ", expectation);
    }
    return usage + USAGE_EXIT;
}

int runCommand(const std::vector<std::string>& args) {
    // On Windows the run goes on in a process of its own from here (exit_watch.h).
    if (std::optional<int> status = watchFromStart()) {
        return *status;
    }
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
    // The file is judged before the run's process is started, so that a file that is no
    // module is one line at once.
    error = moduleFileError(options.module);
    if (!error.empty()) {
        std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    // From here on the module may end the process: the run goes on watched (exit_watch.h).
    if (std::optional<int> status = watchRun()) {
        return *status;
    }
    return finishRun(playWatched(options, inputs));
}

} // namespace tarn_host
