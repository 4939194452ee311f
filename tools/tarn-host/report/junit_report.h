// JUnit XML, the report format that CI servers read natively: one <testsuite> of <testcase>
// elements, each passed, failed (with its message and the details), or skipped (with its reason).
// Both check (a test case per check) and run (a test case per expectation) write it.
//
// Every text in a report may come from a module or a scenario, so every text is escaped, and
// what XML 1.0 cannot hold at all (control characters other than tab, newline and carriage
// return; bytes that are not UTF-8; U+FFFE and U+FFFF) is written as a visible escape "\xNN",
// one per byte, so the file is always well-formed and nothing is silently lost.
#ifndef TARN_HOST_REPORT_JUNIT_REPORT_H
#define TARN_HOST_REPORT_JUNIT_REPORT_H

#include <string>
#include <string_view>
#include <vector>

namespace tarn_host {

enum class JUnitOutcome { Passed, Failed, Skipped };

struct JUnitCase {
    std::string name;
    std::string className; // groups the cases in a CI server's view ("tarn-host.check.factory")
    JUnitOutcome outcome = JUnitOutcome::Passed;
    std::string message; // failed or skipped: the reason, one line
    std::string detail;  // failed: more lines (the rerun command, the end of the output)
    double seconds = 0;
};

struct JUnitSuite {
    std::string name;
    double seconds = 0;
    std::vector<std::pair<std::string, std::string>> properties; // module, seed, scenario
    std::vector<JUnitCase> cases;
};

// The whole document, declaration included.
std::string junitXml(const JUnitSuite& suite);

// Why the report cannot go to path: it names one of the other files of the run (an input that
// writing it would destroy, or an output that would overwrite it), given as option and path;
// "-" is no file for a report. Empty when it can.
std::string junitPathProblem(const std::string& path,
                             const std::vector<std::pair<std::string, std::string>>& others);

// Writes the document to path; false, with why set, when the file could not be written whole.
bool writeJUnit(const std::string& path, const JUnitSuite& suite, std::string& why);

} // namespace tarn_host

#endif
