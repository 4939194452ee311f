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
#include "module/script_module.h"
#include "options/usage_error.h"
#include "common/text_file.h"
#include "common/text_util.h"
#include "run/crash_report.h"
#include "run/demo_scenario.h"
#include "run/exit_watch.h"
#include "coverage/coverage_file.h"
#include "run/run_coverage.h"
#include "run/run_position.h"
#include "run/run_options.h"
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
    std::optional<ModuleIdentity> coverageModule; // with --coverage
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
            std::cout << "  no --scenario, and the module is not kovalin: a press of each of its "
                         "controls, one notification of each other kind, then the deletion ("
                      << escapeText(builtInScenarioName("any_script.scenario")) << ")\n";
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
    if (!options.coverage.empty()) {
        std::string error;
        if (!addCoverage(session, options.coverage, error)) {
            std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
            written = false;
        }
    }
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
    if (inputs.coverageModule) {
        startCoverage(session, *inputs.coverageModule, inputs.scenarioName);
    }
    RunChecks checks(options, inputs);
    checks.attach(session, options);
    const Played played = playReported(session, inputs, options.scenario);
    if (played != Played::Whole) {
        return stopped(session, options, played);
    }
    return finished(session, checks, inputs, options);
}

} // namespace

int runCommand(const std::vector<std::string>& args) {
    // On Windows the run goes on in a process of its own from here (exit_watch.h).
    if (std::optional<int> status = watchFromStart()) {
        return *status;
    }
    RunOptions options;
    std::string error;
    if (!readRunOptions(args, options, error)) {
        return usageError("run", error);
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
    // A coverage file is judged against the module before the run's process is started, so
    // that a file of another module is one line at once.
    if (!options.coverage.empty()) {
        error = moduleFileError(options.module);
        if (error.empty()) {
            inputs.coverageModule = judgeCoverageFile(options.coverage, options.module, error);
        }
        if (!error.empty()) {
            std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
            return EXIT_USAGE;
        }
    }
    // From here on the module may end the process: the run goes on watched (exit_watch.h).
    if (std::optional<int> status = watchModuleRun(options.module)) {
        return *status;
    }
    return finishRun(playWatched(options, inputs));
}

} // namespace tarn_host
