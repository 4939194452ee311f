/*
 * Reads the command line of "tarn-host check" through an OptionTable. Plain text options and flags
 * are written straight into the caller's CheckOptions. --seed, --timeout, --only and --skip go
 * through callbacks that check or split the value first. The callbacks capture the CheckOptions by
 * reference, so it must outlive the table while arguments are parsed. checkHelp builds the same
 * table to place its option list between the usage text and the exit-status text.
 */
#include "check/check_options.h"

#include <cerrno>
#include <cstdlib>

#include "subcommands.h"

namespace tarn_host {

namespace {

// Opening part of the help, shown before the option list that checkHelp takes from the table.
const char* const USAGE =
    "usage: tarn-host check [--module PATH] [--seed N] [--json FILE|-] [--junit FILE]\n"
    "                       [--list] [--messages FILE] [--only PATTERN] [--skip PATTERN]\n"
    "                       [--timeout SECONDS] [--in-process] [--coverage FILE]\n\n"
    "Tries the host contract on a script module from the host's side: its one export, the\n"
    "factory with and without a host, independent objects, kinds to ignore, the hand-back of\n"
    "replies in both directions, \"AS\" last, the form of every command, a seeded storm of\n"
    "random notifications and a long run for memory. Each check runs in a child process of\n"
    "its own with a time limit. Each check gets a line with its name and passed, failed,\n"
    "crashed, timed out or skipped (nothing to exercise in this module), and the reason\n"
    "below it, and under one that failed, crashed or timed out the command that runs it\n"
    "again alone with the same seed; then 'N passed, M failed, K skipped'.\n";

// Closing part of the help, shown after the option list.
const char* const USAGE_EXIT =
    "An option's value is the argument after it; one that begins with '--' is taken for a\n"
    "missing value. The guide is docs/tarn-host-check.md.\n\n"
    "Exit status:\n"
    "  0  none failed (every check passed or was skipped)\n"
    "  1  one or more failed, crashed or timed out\n"
    "  2  a usage error, a report that cannot be written, or a file that is no loadable\n"
    "     module (one line says why; no check runs)\n"
    "Interrupted (SIGINT, SIGTERM, SIGHUP), it ends the running check with everything it\n"
    "started, then ends by the same signal (a shell shows 130, 143, 129).\n";

// Appends each non-empty comma-separated piece of value to into and keeps earlier entries, so
// repeated --only or --skip options add up. "storm.*,,factory," gives "storm.*" and "factory", and
// an empty value adds nothing.
void splitPatterns(const std::string& value, std::vector<std::string>& into) {
    size_t start = 0;
    // The <= lets a last piece with no comma after it be taken; start moves past the end once that
    // piece or a trailing comma is consumed.
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) {
            comma = value.size();
        }
        if (comma > start) {
            into.push_back(value.substr(start, comma - start));
        }
        start = comma + 1;
    }
}

// Parses a decimal seed into options and marks it as given; on failure it leaves options untouched
// and fills error.
bool readSeed(const std::string& text, CheckOptions& options, std::string& error) {
    char* end = nullptr;
    // strtoull reports overflow only through errno, so errno must be cleared before the call.
    errno = 0;
    unsigned long long seed = std::strtoull(text.c_str(), &end, 10);
    // The first-character test rejects input strtoull would otherwise accept: leading spaces, a
    // sign ("-1" would wrap to a huge value) or an empty string, whose text[0] is the terminator.
    // *end catches trailing text such as "12x".
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0) {
        error = "--seed takes a number from 0 to 18446744073709551615, not '" + text + "'";
        return false;
    }
    options.seed = seed;
    options.seedGiven = true;
    return true;
}

// Accepts fractions, so "0.5" gives half a second.
bool readTimeout(const std::string& text, CheckOptions& options, std::string& error) {
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    // !(seconds > 0) rejects zero, negatives and NaN alike. An empty string leaves end at the
    // terminator with seconds 0, so it fails here too, and "inf" fails the upper bound.
    if (*end != '\0' || !(seconds > 0) || seconds > 86400) {
        error = "--timeout takes a number of seconds above 0 (at most 86400), not '" + text + "'";
        return false;
    }
    options.timeout = seconds;
    return true;
}

} // namespace

// Text options and flags bind directly to fields of options. Value options run a lambda that
// captures options by reference and returns false, with error set, to refuse a value.
OptionTable checkOptionTable(CheckOptions& options) {
    OptionTable table;
    table.text("--module", "PATH", Completion::ModuleFile, options.module,
               "the module to check (default: kovalin.so next to tarn-host, and kovalin.dll in "
               "its Windows build, tarn-host.exe)");
    table.value("--seed", "N", Completion::Number,
                "the seed of the random checks (default: a new one, printed)",
                [&options](const std::string& value, std::string& error) {
                    return readSeed(value, options, error);
                });
    table.text("--json", "FILE", Completion::File, options.json,
               "also write the results, with durations, as JSON; '-' writes them\nto standard "
               "output, and the lines to standard error");
    table.text("--junit", "FILE", Completion::File, options.junit,
               "also write the results as JUnit XML, a test case per check");
    table.flag("--list", options.list, "name the checks (those --only and --skip leave) and stop");
    table.value("--only", "PATTERN", Completion::CheckName,
                "run only the checks that match (a glob such as 'storm.*' or a name's first "
                "part such as 'factory'; commas or repeats for more)",
                [&options](const std::string& value, std::string&) {
                    splitPatterns(value, options.only);
                    return true;
                });
    // The error argument is never set here, so any value, even an empty one, is accepted.
    table.value("--skip", "PATTERN", Completion::CheckName, "leave out the checks that match",
                [&options](const std::string& value, std::string&) {
                    splitPatterns(value, options.skip);
                    return true;
                });
    table.value("--timeout", "SECONDS", Completion::Number,
                "the time limit of each check (default: 60)",
                [&options](const std::string& value, std::string& error) {
                    return readTimeout(value, options, error);
                });
    table.text("--messages", "FILE", Completion::File, options.messages,
               "script messages for the storms besides the script's own, one a line");
    table.text("--coverage", "FILE", Completion::File, options.coverage,
               "the storms add what they exercised of the script's panel, lists, device and "
               "host to the coverage file FILE, as 'tarn-host run --coverage' does");
    table.flag("--in-process", options.inProcess,
               "run the checks in this process, without children or time limits (for a "
               "debugger; a crash then ends the run; on Linux gdb follows the fork of the "
               "command's worker: 'set follow-fork-mode child')");
    return table;
}

// Builds the table against a local CheckOptions only to take its option list; nothing is parsed
// into it.
CommandHelp checkHelp() {
    CheckOptions unused;
    return CommandHelp{USAGE, checkOptionTable(unused).options(), USAGE_EXIT, {}};
}

} // namespace tarn_host
