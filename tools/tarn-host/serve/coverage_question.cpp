#include "serve/coverage_question.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "coverage/record_json.h"
#include "coverage/script_description.h"
#include "process/isolation.h"

namespace tarn_host {

namespace {

// In the child: a script of its own described on a host whose traffic is shown nowhere; the
// description, as a record's line, is the child's one record.
void describeInChild(ScriptModule& module, const std::string& resources,
                     const ReportToParent& report) {
    // What the script prints here would show twice on serve's terminal: it goes nowhere.
    const int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) {
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
        close(nowhere);
    }
    CoverageRecord record;
    describeScript(module, resources, record);
    report(recordLine(record));
    // No destructor, no flush of what the parent buffered.
    _exit(0);
}

} // namespace

std::optional<CoverageRecord> askDescription(ScriptModule& module, const std::string& resources,
                                             std::chrono::milliseconds limit) {
    // What this process has buffered is written now, not a second time by a child that exits.
    std::cout.flush();
    std::fflush(nullptr);
    ChildOptions options;
    // As the question of the examples: a replay may run meanwhile on another thread.
    options.amongOthers = true;
    const ChildEnd end = runInChild(
        [&module, &resources](const ReportToParent& report) {
            describeInChild(module, resources, report);
        },
        {}, std::chrono::duration<double>(limit).count(), options);
    if (end.timedOut || end.records.empty()) {
        return std::nullopt;
    }
    std::string why;
    return readRecordLine(end.records.front(), why);
}

} // namespace tarn_host
