// The JUnit report of tarn-host run (--junit): a test case per expectation of the scenario, in
// the order they were met, named by their line and text; a failed one carries why, with the
// scenario file and line. Whatever else fails a run gets a case of its own, so that a CI server
// shows why the run failed: the host contract (always), the comparison with a transcript (with
// --compare) and the host's warnings (with --strict).
#ifndef TARN_HOST_RUN_RUN_REPORT_H
#define TARN_HOST_RUN_RUN_REPORT_H

#include <optional>
#include <string>

#include "emulator/scenario.h"
#include "report/junit_report.h"

namespace tarn_host {

class RunReport {
public:
    // scenarioFile names the scenario as the failures do ("demo" for the built-in one).
    RunReport(std::string module, std::string scenarioFile);

    // An expectation was evaluated: failure says why it failed, nullopt when it held.
    void expectation(const Step& step, const std::optional<std::string>& failure);

    // The end of the run: the cases of what else can fail it. transcript is the compared file
    // (empty: none); differs whether it differed.
    void finish(size_t violations, const std::string& transcript, bool differs, bool strict,
                size_t warnings, double seconds);

    const JUnitSuite& suite() const { return suite_; }

private:
    void addCase(const std::string& name, const std::optional<std::string>& failure);

    std::string scenarioFile_;
    JUnitSuite suite_;
};

} // namespace tarn_host

#endif
