/*
 * Turns check results into the tool's JUnit form. junitOutcome folds the five check statuses into
 * three JUnit outcomes, and needsRerun follows from that mapping. checkJUnitSuite builds one case
 * per result, with the run's module and seed as suite properties, and gives each failure a rerun
 * line built from the same module, name and seed.
 */
#include "check/check_report.h"

#include "report/rerun_line.h"

namespace tarn_host {

JUnitOutcome junitOutcome(CheckStatus status) {
    switch (status) {
    case CheckStatus::Passed:
        return JUnitOutcome::Passed;
    case CheckStatus::Skipped:
        return JUnitOutcome::Skipped;
    // Failed, crashed and timed out all become a JUnit failure; a value outside the enum also
    // falls through to that return.
    case CheckStatus::Failed:
    case CheckStatus::Crashed:
    case CheckStatus::TimedOut:
        break;
    }
    return JUnitOutcome::Failed;
}

// Defined through junitOutcome, so rerun lines and JUnit failures cover exactly the same statuses.
bool needsRerun(CheckStatus status) {
    return junitOutcome(status) == JUnitOutcome::Failed;
}

JUnitSuite checkJUnitSuite(const CheckContext& context, const std::vector<CheckResult>& results,
                           double seconds) {
    JUnitSuite suite;
    suite.name = "tarn-host check";
    suite.seconds = seconds;
    suite.properties = {{"module", context.modulePath}, {"seed", std::to_string(context.seed)}};
    for (const CheckResult& result : results) {
        JUnitCase test;
        test.name = result.check->name;
        const std::string name = result.check->name;
        // The class is the name up to its first dot: "storm.notes" gives "tarn-host.check.storm".
        // A name without a dot is used whole, since find then returns npos.
        test.className = "tarn-host.check." + name.substr(0, name.find('.'));
        test.outcome = junitOutcome(result.status);
        test.seconds = result.seconds;
        if (test.outcome != JUnitOutcome::Passed) {
            // Skipped cases get a message too: "skipped: " and the reason, or just "skipped" when
            // the reason is empty.
            test.message = std::string(statusName(result.status)) +
                           (result.reason.empty() ? "" : ": " + result.reason);
        }
        if (test.outcome == JUnitOutcome::Failed) {
            test.detail = test.message +
                          "\nrerun: " + rerunCheckLine(context.modulePath, name, context.seed) +
                          "\n";
            if (!result.output.empty()) {
                test.detail += "output:\n" + result.output + "\n";
            }
        }
        suite.cases.push_back(std::move(test));
    }
    return suite;
}

} // namespace tarn_host
