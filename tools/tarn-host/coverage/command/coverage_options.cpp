/*
 * Defines the options of "tarn-host coverage", reads them from the arguments and builds the
 * command's help. coverageOptionTable is the single description of the options.
 * readCoverageOptions parses with it into a CoverageOptions, and coverageHelp builds it over a
 * throwaway CoverageOptions only to list the options. After parsing, exactly one coverage file is
 * required, and the --json path is passed with that file to sameFileProblem, whose text, if any,
 * becomes the error.
 */
#include "coverage/command/coverage_options.h"

#include "common/files.h"
#include "subcommands.h"

namespace tarn_host {

namespace {

const char* const USAGE =
    "usage: tarn-host coverage FILE [--json FILE|-] [--fail-under PERCENT] [--module PATH]\n\n"
    "Reports the panel coverage that the runs of a module added to the coverage file FILE\n"
    "('tarn-host run --coverage FILE', 'tarn-host check --coverage FILE'): for the script as\n"
    "its own layouts and lists describe it, the controls pressed (and, of those never pressed,\n"
    "which the script changed), the entries of its '_commands' and '_events' replies sent as\n"
    "messages, the notification kinds delivered, the timers fired, the watched device indices\n"
    "reported with a change, and the host's faults, instances, re-creation and reload given;\n"
    "a figure for each area, the names of what was missed, and a closing line with the whole.\n";

const char* const USAGE_EXIT =
    "An option's value is the argument after it; one that begins with '--' is taken for a\n"
    "missing value. The guide, with the file's format, is docs/panel-coverage.md.\n\n"
    "Exit status:\n"
    "  0  the report was written (and the whole is at or above --fail-under)\n"
    "  1  the whole is below --fail-under\n"
    "  2  a usage error, a file that is no coverage file, or one of another module (one line\n"
    "     says why)\n";

// A percentage as written ("80", "66.5", "99.125"), kept exactly as thousandths of a percent, so
// that a whole of exactly that figure is not below it.
bool readPercent(const std::string& text, CoverageOptions& options, std::string& error) {
    // With no '.', npos makes whole the entire text and decimals empty.
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string decimals = point == std::string::npos ? "" : text.substr(point + 1);
    // The whole part must have 1 to 3 digits and the decimals 0 to 3. A trailing '.' with no
    // decimals, as in "80.", is refused, and signs, spaces and exponents fail the digit test.
    const bool digits = !whole.empty() && whole.size() <= 3 &&
                        whole.find_first_not_of("0123456789") == std::string::npos &&
                        decimals.find_first_not_of("0123456789") == std::string::npos &&
                        decimals.size() <= 3 && (point == std::string::npos || !decimals.empty());
    // Padding on the right makes the decimals thousandths: "66.5" gives 66*1000 + 500 = 66500, and
    // "99.125" gives 99125.
    decimals.resize(3, '0');
    // stoul is reached only when digits holds, so it sees digits alone. A whole part of at most
    // 999 keeps the product well within uint32_t.
    const uint32_t thousandths =
        digits ? static_cast<uint32_t>(std::stoul(whole) * 1000 + std::stoul(decimals)) : 0;
    // 100000 stands for 100%, so "100.001" gives 100001 and is refused, while "100.000" is
    // accepted.
    if (!digits || thousandths > 100000) {
        error = "--fail-under takes a percentage from 0 to 100, with at most 3 decimals, not '" +
                text + "'";
        return false;
    }
    options.failUnder = thousandths;
    // The text is kept as written so that the failure message can quote it.
    options.failUnderText = text;
    return true;
}

} // namespace

OptionTable coverageOptionTable(CoverageOptions& options) {
    OptionTable table;
    table.text("--json", "FILE", Completion::File, options.json,
               "also write the report as JSON, each area with its exercised and missed items by "
               "name; '-' writes it to standard output, and the text to standard error");
    table.value("--fail-under", "PERCENT", Completion::Number,
                "exit with status 1 when the whole is below PERCENT (0 to 100)",
                [&options](const std::string& value, std::string& error) {
                    return readPercent(value, options, error);
                });
    table.text("--module", "PATH", Completion::ModuleFile, options.module,
               "the module the file must be of (its file name, size and hash); a file of another "
               "is refused");
    table.words(options.files);
    return table;
}

bool readCoverageOptions(const std::vector<std::string>& args, CoverageOptions& options,
                         std::string& error) {
    if (!coverageOptionTable(options).parse(args, error)) {
        return false;
    }
    if (options.files.size() != 1) {
        error = options.files.empty() ? "no coverage file given"
                                      : "one coverage file at a time (it holds every run)";
        return false;
    }
    if (!options.json.empty()) {
        error = sameFileProblem("--json", options.json, {{"the coverage file", options.files[0]}},
                                true);
    }
    return error.empty();
}

CommandHelp coverageHelp() {
    CoverageOptions unused;
    return CommandHelp{USAGE, coverageOptionTable(unused).options(), USAGE_EXIT, {}};
}

} // namespace tarn_host
