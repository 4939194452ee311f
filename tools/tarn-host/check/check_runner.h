// The check runner: runs one check of the battery (checks.h) and says what came of it.
//
// Isolated, the check runs in a child process of its own with a time limit
// (process/isolation.h): a crash is reported with its signal (also when a sanitizer runtime
// caught it), a hang with its timeout, and the run goes on with the next check. In this process
// (--in-process, for a debugger) a crash ends the run. The module is loaded afresh for every check
// that needs it.
#ifndef TARN_HOST_CHECK_CHECK_RUNNER_H
#define TARN_HOST_CHECK_CHECK_RUNNER_H

#include <string>
#include <vector>

#include "check/checks.h"

namespace tarn_host {

// Skipped: the check found nothing to exercise in the module; neither passed nor failed.
enum class CheckStatus { Passed, Failed, Crashed, TimedOut, Skipped };

// "passed", "failed", "crashed", "timed out", "skipped": as the report and its JSON write it.
const char* statusName(CheckStatus status);

struct CheckResult {
    const CheckDefinition* check = nullptr;
    CheckStatus status = CheckStatus::Failed;
    std::string reason;
    double seconds = 0;
    std::string signal;        // for a crash by a signal: "SIGSEGV"; by an exception (Windows):
                               // "EXCEPTION_ACCESS_VIOLATION"
    std::string exceptionCode; // for a crash by an exception: "0xC0000005"
    std::string where;         // and where it happened: "kovalin.dll+0x1a2b", or an address
    std::string output;        // the end of what the check wrote
};

CheckResult runIsolated(const CheckDefinition& check, const CheckContext& context, double timeout);
CheckResult runInProcess(const CheckDefinition& check, const CheckContext& context);

// Whether the module can be loaded at all: empty when it loads, else the loader's one line,
// "cannot load module 'PATH': CAUSE" (script_module.h). Isolated, the module is tried in a
// child process, since the parent never loads a module; a module whose loading crashes there
// is taken for loadable, and the checks then report what its loading does. A module whose
// loading does not end within the time limit sets hangs (when given): no check could run.
std::string moduleLoadError(const std::string& modulePath, bool inProcess, double timeout,
                            bool* hangs = nullptr);

// Where a check's child is this program started afresh (Windows), it is started as
//   tarn-host check --child-check NAME --module PATH --resources PATH --seed N
//                   --messages-file FILE --coverage-file FILE --report-to X
// and runChildCheck, given the arguments after "check", does what a forked child does: loads
// the module, runs the check and reports to its parent; with the name LOAD_ONLY, it only tries
// to load the module (moduleLoadError). The result is the child's exit status: 0 when it
// reported, 2 when the arguments are not of that form.
constexpr const char* CHILD_OPTION = "--child-check";
constexpr const char* LOAD_ONLY = "load-only";
int runChildCheck(const std::vector<std::string>& args);

// A time limit as the user would write it: "60", "0.5", "1000".
std::string formatSeconds(double seconds);

} // namespace tarn_host

#endif
