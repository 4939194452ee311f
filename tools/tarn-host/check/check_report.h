// What tarn-host check reports about each check beyond its line: the command that runs a check
// that did not pass again (report/rerun_line.h), and the whole run as JUnit XML
// (report/junit_report.h), a test case per check.
#ifndef TARN_HOST_CHECK_CHECK_REPORT_H
#define TARN_HOST_CHECK_CHECK_REPORT_H

#include <string>
#include <vector>

#include "check/check_runner.h"
#include "report/junit_report.h"

namespace tarn_host {

// How a check's status shows in a JUnit report.
JUnitOutcome junitOutcome(CheckStatus status);

// Whether the check needs a rerun line: it did not pass, and was not skipped.
bool needsRerun(CheckStatus status);

// The JUnit suite of a run: a case per result, the module and the seed as properties; failures
// carry the status and reason as message, and the reason, the rerun line and the end of the
// output as details.
JUnitSuite checkJUnitSuite(const CheckContext& context, const std::vector<CheckResult>& results,
                           double seconds);

} // namespace tarn_host

#endif
