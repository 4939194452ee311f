// tarn-host run: loads a module, plays a scenario (or the built-in demo) and shows the traffic.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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
#include "session/modules.h"
#include "session/summary.h"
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

// The opening lines of a run, and the warning about a scenario without steps.
void printHeading(const Display& display, const ScriptModule& module, const RunOptions& options,
                  const RunInputs& inputs) {
    if (!display.quiet()) {
        std::cout << "tarn-host: module " << escapeText(module.path()) << ", resources "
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
            recorded_ = std::string(TRANSCRIPT_HEADER).size() + 1;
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
            // A line at a time: a run whose script ends the process keeps its transcript whole
            // up to there.
            line->push_back('\n');
            recording_->write(*line);
            recording_->flush();
            recorded_ += line->size();
            line->pop_back();
        }
        if (comparison_) {
            comparison_->crossing(*line);
        }
    }

    // The --record file's stream, null when there is none.
    std::FILE* recordStream() const { return recording_ ? recording_->stream() : nullptr; }

    // Closes the recording; false, with the error printed, when it could not be written whole.
    // A file that holds other bytes than the run wrote (a script writes into descriptors it
    // does not own) is named, and spoiled() says so.
    bool closeRecording() {
        std::string why;
        if (recording_ && !recording_->close(why)) {
            fileError("cannot write", options_.record, why);
            return false;
        }
        std::error_code code;
        const uintmax_t size =
            recording_ ? std::filesystem::file_size(options_.record, code) : recorded_;
        if (!code && size != recorded_) {
            std::fprintf(stderr,
                         "tarn-host run: the transcript '%s' holds %ju bytes where the run wrote "
                         "%zu: the script wrote into it\n",
                         escapeText(options_.record).c_str(), size, recorded_);
            spoiled_ = true;
        }
        return true;
    }

    bool spoiled() const { return spoiled_; }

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
    size_t recorded_ = 0; // bytes the run wrote to the recording
    bool spoiled_ = false;
};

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

} // namespace

namespace {
int playWatched(RunOptions& options, RunInputs& inputs);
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

namespace {

// The run itself, in the watched process: loads the modules, plays, and says what came of it.
int playWatched(RunOptions& options, RunInputs& inputs) {
    std::string error;
    runPosition().playing("the loading of the module");
    SessionModules modules;
    if (!modules.open(options.module, programFolder(), error)) {
        std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    for (const std::string& path : inputs.modulePaths) {
        if (!modules.openOther(path, error)) {
            std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
            return EXIT_USAGE;
        }
    }
    ScriptModule* module = &modules.main();
    options.module = modules.mainPath();
    // Whatever way this returns, the modules are unloaded after this mark (their static
    // destructors run then).
    struct UnloadMark {
        ~UnloadMark() { runPosition().playing("the unloading of the module"); }
    } unloadMark;
    if (!options.resourcesGiven) {
        options.resources = modules.defaultResources();
    }
    TranscriptSinks transcript(options, inputs);
    if (!transcript.open()) {
        return EXIT_USAGE;
    }

    Display display(options.quiet, options.strict);
    Traffic traffic;
    traffic.addSink([&display](const TrafficEntry& entry) { display.entry(entry); });
    traffic.addSink([&transcript](const TrafficEntry& entry) { transcript.entry(entry); });
    traffic.addSink([](const TrafficEntry& entry) {
        if (entry.kind == TrafficEntry::Kind::ToScript && entry.depth == 0) {
            runPosition().calling(entry.text);
        }
    });
    EmulatedHost host(traffic);
    printHeading(display, *module, options, inputs);
    ScenarioRunner runner(
        host, traffic, *module, options.resources, [&display, &host] { display.panels(host); },
        [&modules](const std::string& path, std::string& resources) {
            return modules.other(path, resources);
        });
    runner.setModuleLoader([&modules](const std::string& path, std::string& why) {
        return modules.reloadMain(path, why);
    });
    runner.setScenarioFile(inputs.scenarioName);
    // The report holds a case per expectation; a run without one keeps nothing of them, so that
    // a long run's memory stays flat.
    RunReport report(options.module, inputs.scenarioName);
    if (!options.junit.empty()) {
        runner.onExpectation(
            [&report](const Step& step, const std::optional<std::string>& failure) {
                report.expectation(step, failure);
            });
    }
    const auto start = std::chrono::steady_clock::now();
    Played played = Played::Whole;
    {
        CrashReport crash(transcript.recordStream());
        played = playScenario(runner, inputs, options.scenario);
        runPosition().playing("the deletion of the script at the end of the run");
        host.finish();
    }
    if (played != Played::Whole) {
        transcript.closeRecording();
        if (played == Played::FactoryNull) {
            std::fprintf(stderr, "tarn-host: module '%s': %s (no script object)\n",
                         escapeText(modules.loadedPath()).c_str(), noScriptCause(host).c_str());
        }
        if (played == Played::ReloadFailed) {
            std::fprintf(stderr, "tarn-host: reload: %s\n", runner.reloadError().c_str());
        }
        return EXIT_USAGE;
    }
    display.panels(host);

    bool written = writeSvg(options.svg, host);
    written = transcript.closeRecording() && written;
    SessionCounts counts;
    const bool compared = transcript.finishComparison(counts.differs);
    counts.crossings = traffic.crossings();
    counts.warnings = host.warnings();
    counts.warningsExpected = std::min(runner.warningsExpected(), counts.warnings);
    counts.violations = host.violations();
    counts.held = runner.expectationsHeld();
    counts.failed = runner.expectationsFailed();
    printSummary(counts, SummaryStyle{options.strict, true, true});
    if (!options.junit.empty()) {
        report.finish(
            counts.violations, options.compare, counts.differs, options.strict, counts.warnings,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::string why;
        if (!writeJUnit(options.junit, report.suite(), why)) {
            fileError("cannot write", options.junit, why);
            written = false;
        }
    }
    if (!written || !compared) {
        return EXIT_USAGE;
    }
    const bool failed = counts.failed > 0 || counts.violations > 0 || counts.differs ||
                        transcript.spoiled() ||
                        (options.strict && counts.warnings > counts.warningsExpected);
    return failed ? EXIT_FAILED : EXIT_OK;
}

} // namespace

} // namespace tarn_host
