/*
 * Prints the session's counts as one line on standard output and, when the style asks, a line on
 * standard error for each kind of failure. The expectation tally, the transcript difference and
 * the strict warning check each appear only when their count or style field calls for them.
 */
#include "session/summary.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace tarn_host {

namespace {

// Only exactly one takes the singular word, so count(0, "warning", "warnings") gives "0 warnings".
std::string count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

void printSummary(const SessionCounts& counts, const SummaryStyle& style) {
    std::string line = "tarn-host: " + count(counts.crossings, "crossing", "crossings") + ", " +
                       count(counts.warnings, "warning", "warnings") + ", " +
                       count(counts.violations, "contract violation", "contract violations");
    const size_t expectations = counts.held + counts.failed;
    // With 3 held and 1 failed this appends ", 3 of 4 expectations held"; a total of zero is shown
    // only when the style always counts expectations.
    if (style.alwaysCountExpectations || expectations > 0) {
        line += ", " + std::to_string(counts.held) + " of " + std::to_string(expectations) +
                " expectations held";
    }
    if (counts.differs) {
        line += ", traffic differs from the transcript";
    }
    std::cout << line << std::endl;
    if (!style.failureLines) {
        return;
    }
    if (counts.failed > 0) {
        std::fprintf(stderr, "tarn-host: %zu expectation%s failed\n", counts.failed,
                     counts.failed == 1 ? "" : "s");
    }
    if (counts.violations > 0) {
        std::fprintf(stderr, "tarn-host: the script broke the host contract %zu time%s\n",
                     counts.violations, counts.violations == 1 ? "" : "s");
    }
    // Under strict only warnings beyond those accounted for fail; with 5 warnings and 2 expected,
    // the line says 5 warnings, 3 of them not accounted for.
    if (style.strict && counts.warnings > counts.warningsExpected) {
        std::string unexpected = count(counts.warnings, "warning", "warnings");
        if (counts.warningsExpected > 0) {
            unexpected += ", " + std::to_string(counts.warnings - counts.warningsExpected) +
                          " of them not accounted for by an 'expect warnings' step";
        }
        std::fprintf(stderr, "tarn-host: --strict: the host gave %s\n", unexpected.c_str());
    }
}

} // namespace tarn_host
