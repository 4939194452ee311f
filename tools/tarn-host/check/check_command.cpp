// tarn-host check: runs the contract checks on a module, each in a child process with a time
// limit (check_runner.h), prints one line per check and the count, and writes the JSON report.
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "check/check_options.h"
#include "check/check_report.h"
#include "check/check_runner.h"
#include "check/checks.h"
#include "check/glob.h"
#include "coverage/coverage_file.h"
#include "common/files.h"
#include "module/module_file.h"
#include "module/script_module.h"
#include "options/usage_error.h"
#include "common/terminal.h"
#include "common/text_util.h"
#include "report/rerun_line.h"
#include "subcommands.h"

namespace tarn_host {

namespace {

// A pattern matches a check's whole name, or the first part of it ("factory": "factory.*").
bool matches(const std::string& pattern, const char* name) {
    return globMatches(pattern, name) || globMatches(pattern + ".*", name);
}

std::vector<const CheckDefinition*> selectChecks(const CheckOptions& options, std::string& error) {
    std::vector<const CheckDefinition*> selected;
    for (const std::string& pattern : options.only) {
        bool any = false;
        for (const CheckDefinition& check : allChecks()) {
            any = any || matches(pattern, check.name);
        }
        if (!any) {
            error = "no check matches --only '" + pattern + "' (see --list)";
            return {};
        }
    }
    for (const CheckDefinition& check : allChecks()) {
        bool in = options.only.empty();
        for (const std::string& pattern : options.only) {
            in = in || matches(pattern, check.name);
        }
        for (const std::string& pattern : options.skip) {
            in = in && !matches(pattern, check.name);
        }
        if (in) {
            selected.push_back(&check);
        }
    }
    if (selected.empty()) {
        error = "--only and --skip leave no check to run";
    }
    return selected;
}

// Where the lines of a run go (standard output, or standard error when the report takes
// standard output), and whether they are coloured. Each fits a terminal of WIDTH columns: a
// check's line holds its name and status, the reason comes below it, wrapped and indented.
struct Lines {
    FILE* out = stdout;
    bool colour = false;
};

constexpr size_t WIDTH = 100;
constexpr const char* INDENT = "    ";

const char* statusColour(CheckStatus status) {
    switch (status) {
    case CheckStatus::Passed:
        return "\033[32m"; // green
    case CheckStatus::TimedOut:
        return "\033[33m"; // yellow
    case CheckStatus::Skipped:
        return "\033[36m"; // cyan
    case CheckStatus::Failed:
    case CheckStatus::Crashed:
        break;
    }
    return "\033[1;31m"; // bold red
}

void printWrapped(FILE* out, const std::string& text) {
    if (!text.empty()) {
        std::fprintf(out, "%s\n",
                     wrapText(escapeText(text, Escape::Controls), WIDTH, INDENT).c_str());
    }
}

void printResult(const Lines& lines, const CheckResult& result, const CheckContext& context) {
    std::string status = statusName(result.status);
    if (lines.colour) {
        status = statusColour(result.status) + status + "\033[0m";
    }
    std::fprintf(lines.out, "%-21s %s\n", result.check->name, status.c_str());
    printWrapped(lines.out, result.reason);
    if (needsRerun(result.status)) {
        std::fprintf(lines.out, "%srerun: %s\n", INDENT,
                     rerunCheckLine(context.modulePath, result.check->name, context.seed).c_str());
    }
    std::fflush(lines.out);
}

// How many checks passed, failed (crashed and timed out included) and were skipped.
struct Tally {
    size_t passed = 0;
    size_t failed = 0;
    size_t skipped = 0;
};

Tally tallyOf(const std::vector<CheckResult>& results) {
    Tally tally;
    for (const CheckResult& result : results) {
        if (result.status == CheckStatus::Passed) {
            ++tally.passed;
        } else if (result.status == CheckStatus::Skipped) {
            ++tally.skipped;
        } else {
            ++tally.failed;
        }
    }
    return tally;
}

bool writeJson(const std::string& path, const CheckOptions& options, const CheckContext& context,
               const std::vector<CheckResult>& results, const Tally& tally, double seconds) {
    nlohmann::json checks = nlohmann::json::array();
    for (const CheckResult& result : results) {
        nlohmann::json entry = {
            {"name", result.check->name},
            {"summary", result.check->summary},
            {"status", statusName(result.status)},
            {"passed", result.status == CheckStatus::Passed},
            {"reason", result.reason},
            {"seconds", result.seconds},
        };
        if (result.check->random) {
            entry["seed"] = context.seed;
        }
        if (needsRerun(result.status)) {
            entry["rerun"] = rerunCheckLine(context.modulePath, result.check->name, context.seed);
        }
        if (!result.exceptionCode.empty()) {
            entry["exception"] = result.signal;
            entry["exceptionCode"] = result.exceptionCode;
            entry["where"] = result.where;
        } else if (!result.signal.empty()) {
            entry["signal"] = result.signal;
        }
        if (!result.output.empty()) {
            entry["output"] = result.output;
        }
        checks.push_back(entry);
    }
    nlohmann::json report = {
        {"tool", "tarn-host check"},      {"module", context.modulePath},
        {"seed", context.seed},           {"timeoutSeconds", options.timeout},
        {"inProcess", options.inProcess}, {"checks", checks},
        {"passed", tally.passed},         {"failed", tally.failed},
        {"skipped", tally.skipped},       {"seconds", seconds},
    };
    const std::string text =
        report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (path == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout);
    }
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

// Each check's name, then its whole description below it.
void listChecks(const std::vector<const CheckDefinition*>& selected) {
    for (const CheckDefinition* check : selected) {
        std::printf("%s%s\n", check->name, check->random ? "  (seeded)" : "");
        printWrapped(stdout, check->summary);
    }
}

// What a run needs that the options may leave open: the module (kovalin's next to the
// program), a report file that can be written (checked before the run, not after it, and
// without making the file: a run that ends early leaves none behind), a seed.
bool prepareRun(CheckOptions& options, std::string& error) {
    if (options.module.empty()) {
        options.module = programFolder() + "/" + DEFAULT_MODULE_NAME;
    }
    std::string why;
    if (!options.json.empty() && options.json != "-" && !canWrite(options.json, why)) {
        error = "cannot write the report '" + options.json + "': " + why;
        return false;
    }
    if (!options.coverage.empty()) {
        error = sameFileProblem("--coverage", options.coverage,
                                {{"--json", options.json},
                                 {"--junit", options.junit},
                                 {"--messages", options.messages}});
        if (!error.empty()) {
            return false;
        }
    }
    if (!options.junit.empty()) {
        error = junitPathProblem(options.junit, {{"--json", options.json}});
        if (!error.empty()) {
            return false;
        }
        if (!canWrite(options.junit, why)) {
            error = "cannot write the report '" + options.junit + "': " + why;
            return false;
        }
    }
    if (!options.seedGiven) {
        std::random_device device;
        options.seed = device();
    }
    return true;
}

void printHeading(FILE* out, const CheckOptions& options) {
    std::fprintf(out, "tarn-host check: %s\n", escapeText(options.module).c_str());
    std::fprintf(out, "seed %llu (--seed %llu repeats the random checks)\n",
                 static_cast<unsigned long long>(options.seed),
                 static_cast<unsigned long long>(options.seed));
    if (options.inProcess) {
        std::fprintf(out, "in this process, no time limit\n");
    } else {
        std::fprintf(out, "each check in a child process of its own, at most %s s\n",
                     formatSeconds(options.timeout).c_str());
    }
    std::fflush(out);
}

// Runs the checks one after the other, each line printed as its check ends.
std::vector<CheckResult> runChecks(const Lines& lines,
                                   const std::vector<const CheckDefinition*>& selected,
                                   const CheckContext& context, const CheckOptions& options) {
    std::vector<CheckResult> results;
    for (const CheckDefinition* check : selected) {
        CheckResult result = options.inProcess ? runInProcess(*check, context)
                                               : runIsolated(*check, context, options.timeout);
        printResult(lines, result, context);
        results.push_back(std::move(result));
    }
    return results;
}

// A module whose loading hangs: said once, and every check is counted as failed by it, since
// none could run.
std::vector<CheckResult> loadingHung(const Lines& lines,
                                     const std::vector<const CheckDefinition*>& selected,
                                     const CheckOptions& options) {
    const std::string reason = "loading the module was still running after " +
                               formatSeconds(options.timeout) +
                               " s: killed (a static initializer of the module hangs, or is far "
                               "too slow); no check could run";
    std::fprintf(
        lines.out, "%-21s %s\n", "loading",
        lines.colour
            ? (std::string(statusColour(CheckStatus::TimedOut)) + "timed out\033[0m").c_str()
            : "timed out");
    printWrapped(lines.out, reason);
    std::fflush(lines.out);
    std::vector<CheckResult> results;
    for (const CheckDefinition* check : selected) {
        CheckResult result;
        result.check = check;
        result.status = CheckStatus::TimedOut;
        result.reason = reason;
        results.push_back(result);
    }
    return results;
}

} // namespace

int checkCommand(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == CHILD_OPTION) {
        return runChildCheck(args);
    }
    CheckOptions options;
    std::string error;
    if (!checkOptionTable(options).parse(args, error)) {
        return usageError("check", error);
    }
    std::vector<const CheckDefinition*> selected = selectChecks(options, error);
    if (selected.empty()) {
        return usageError("check", error);
    }
    if (options.list) {
        listChecks(selected);
        return EXIT_OK;
    }
    if (!prepareRun(options, error)) {
        return usageError("check", error);
    }
    // A file that is no module is said in one line, as run says it, before anything is run.
    // The file itself first, here: a FIFO or a file cut short is refused at once, before a
    // child would block on it or fault in the loader.
    bool loadingHangs = false;
    error = moduleFileError(options.module);
    if (error.empty() && !options.coverage.empty()) {
        judgeCoverageFile(options.coverage, options.module, error);
    }
    if (error.empty()) {
        error = moduleLoadError(options.module, options.inProcess, options.timeout, &loadingHangs);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "tarn-host: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    // With the report on standard output, the lines go to standard error.
    Lines lines;
    const bool toError = options.json == "-";
    lines.out = toError ? stderr : stdout;
    lines.colour = useColour(toError ? OutputStream::Error : OutputStream::Standard);
    CheckContext context;
    context.modulePath = options.module;
    context.resourcePath = folderOf(options.module);
    context.seed = options.seed;
    context.coverageFile = options.coverage;
    if (!options.messages.empty()) {
        context.messagesFile = options.messages;
        if (!readMessagesFile(options.messages, context.messages, error)) {
            std::fprintf(stderr, "tarn-host check: %s\n", error.c_str());
            return EXIT_USAGE;
        }
    }
    printHeading(lines.out, options);

    auto start = std::chrono::steady_clock::now();
    std::vector<CheckResult> results = loadingHangs ? loadingHung(lines, selected, options)
                                                    : runChecks(lines, selected, context, options);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Tally tally = tallyOf(results);
    std::fprintf(lines.out, "%zu passed, %zu failed, %zu skipped\n", tally.passed, tally.failed,
                 tally.skipped);
    std::fflush(lines.out);
    if (!options.json.empty() &&
        !writeJson(options.json, options, context, results, tally, seconds)) {
        std::fprintf(stderr, "tarn-host check: cannot write the report '%s'\n",
                     options.json.c_str());
        return EXIT_USAGE;
    }
    if (!options.junit.empty() &&
        !writeJUnit(options.junit, checkJUnitSuite(context, results, seconds), error)) {
        std::fprintf(stderr, "tarn-host check: cannot write the report '%s': %s\n",
                     options.junit.c_str(), error.c_str());
        return EXIT_USAGE;
    }
    return tally.failed == 0 ? EXIT_OK : EXIT_FAILED;
}

} // namespace tarn_host
