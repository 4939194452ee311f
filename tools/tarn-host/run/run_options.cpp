/*
 * Defines run's command line. One option table ties each option to a field of RunOptions.
 * readRunOptions parses with that table and then refuses options that name the same file twice.
 * runHelp builds the help from the same table, followed by the syntax of each scenario step and
 * expectation, so the listed options are the table's own.
 */
#include "run/run_options.h"

#include <algorithm>

#include "common/files.h"
#include "emulator/scenario.h"
#include "report/junit_report.h"
#include "session/session_options.h"
#include "subcommands.h"

namespace tarn_host {

namespace {

const char* const USAGE =
    "usage: tarn-host run [--module PATH] [--resources DIR] [--scenario FILE|-]\n"
    "                     [--svg FILE] [--record FILE] [--compare FILE] [--junit FILE]\n"
    "                     [--coverage FILE] [--quiet] [--strict]\n\n"
    "Loads a script module, creates its script with the host's callback and the resource\n"
    "path, plays the scenario and deletes the script. Every call between host and script is\n"
    "shown, one line each: '>>' host to script, '<<' script to host, calls nested inside\n"
    "another indented. The panel is drawn at 'show' steps and at the end. Every run ends with\n"
    "one line of counts: crossings, warnings, contract violations, expectations held.\n";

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
    // Arguments that begin with a NUL add nothing, so a bare word gets no stray space before its
    // padding.
    if (syntax.arguments[0] != '\0') {
        words += std::string(" ") + syntax.arguments;
    }
    constexpr size_t WIDTH = 30;
    // The word part is padded to a 30-column field so the summaries line up, and always keeps at
    // least one space. For example, "press ID [EVENT]" (16 characters) grows to 30, while a
    // 34-character word becomes 35.
    words.resize(std::max(words.size() + 1, WIDTH), ' ');
    return "  " + words + syntax.summary + "\n";
}

} // namespace

// The table sets fields of options as it parses, so options must still be alive when the returned
// table parses.
OptionTable runOptionTable(RunOptions& options) {
    OptionTable table;
    table.text("--module", "PATH", Completion::ModuleFile, options.module,
               "the module to load (default: kovalin.so next to tarn-host, and kovalin.dll in "
               "its Windows build, tarn-host.exe)");
    // Comes from a shared helper that also sets resourcesGiven; a run passes resources to its
    // session only when that flag is set.
    addResourcesOption(table, options.resources, options.resourcesGiven);
    table.text("--scenario", "FILE", Completion::File, options.scenario,
               "the steps to play, '-' for standard input (default: on kovalin its demo; on any "
               "other script a press of each of its own controls and one notification of each "
               "other kind, then the deletion; both built in, and installed with tarn-host as "
               "share/tarn-host/demo.scenario and share/tarn-host/any_script.scenario)");
    table.text("--svg", "FILE", Completion::File, options.svg,
               "write a picture of the panel at the end of the run");
    table.text("--record", "FILE", Completion::File, options.record,
               "write the traffic as a transcript");
    table.text("--compare", "FILE", Completion::File, options.compare,
               "fail when the traffic differs from a recorded transcript");
    table.text("--junit", "FILE", Completion::File, options.junit,
               "write the results as JUnit XML: a test case per expectation, and\none each for "
               "the host contract, --compare and --strict");
    table.text("--coverage", "FILE", Completion::File, options.coverage,
               "add what this run exercised of the script's panel, lists, device and host to "
               "the coverage file FILE (made when missing; 'tarn-host coverage FILE' reports "
               "it)");
    table
        .flag("--quiet", options.quiet,
              "show nothing but errors, failed checks, the warning that a panel's layout could "
              "not be loaded, and the line of counts")
        .alias("-q");
    table.flag("--strict", options.strict,
               "a host warning that no 'expect warnings' step accounted for fails the run (each "
               "warning is shown, even with --quiet)");
    return table;
}

// Parsing comes first, so the rules below see every value as given. Each rule stops at its first
// conflict and leaves that conflict in error.
bool readRunOptions(const std::vector<std::string>& args, RunOptions& options, std::string& error) {
    if (!runOptionTable(options).parse(args, error)) {
        return false;
    }
    // Compared only when --record is given, because two absent options are both empty strings and
    // would otherwise match.
    if (!options.record.empty() && options.record == options.compare) {
        error = "--record and --compare name the same file";
        return false;
    }
    // The JUnit path is weighed against the scenario, the transcripts and the SVG;
    // junitPathProblem gives "" when none of them conflicts.
    if (!options.junit.empty()) {
        error = junitPathProblem(options.junit, {{"--scenario", options.scenario},
                                                 {"--compare", options.compare},
                                                 {"--record", options.record},
                                                 {"--svg", options.svg}});
        if (!error.empty()) {
            return false;
        }
    }
    // This check covers all five other files, including --junit, and its result is left in error
    // for the return below.
    if (!options.coverage.empty()) {
        error = sameFileProblem("--coverage", options.coverage,
                                {{"--scenario", options.scenario},
                                 {"--compare", options.compare},
                                 {"--record", options.record},
                                 {"--svg", options.svg},
                                 {"--junit", options.junit}});
    }
    return error.empty();
}

// A throwaway RunOptions is enough here, since only the table's option descriptions are wanted.
CommandHelp runHelp() {
    RunOptions unused;
    CommandHelp help;
    help.before = USAGE;
    help.options = runOptionTable(unused).options();
    // The step and expectation lines come from the scenario language's own lists. The "@NAME STEP"
    // line is written by hand, padded to the same 2+30 columns that syntaxLine uses.
    help.after = "Scenario steps, one a line ('#' begins a comment):\n";
    for (const StepSyntax& step : scenarioSteps()) {
        help.after += syntaxLine("", step);
    }
    help.after +=
        "  @NAME STEP                    STEP for instance NAME; without it, the instance made\n"
        "                                last\n";
    help.after += "Expectations:\n";
    for (const StepSyntax& expectation : expectations()) {
        help.after += syntaxLine("expect ", expectation);
    }
    help.after += USAGE_EXIT;
    return help;
}

} // namespace tarn_host
