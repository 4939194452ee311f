// serve's children on Windows: tarn-host-serve.exe started again, with
//   --serve-child examples MODULE RESOURCES --report-to X
//   --serve-child describe MODULE RESOURCES --report-to X
//   --serve-child program PROGRAM ARGUMENT... --report-to X
// (isolation adds the last two).
#include "serve/serve_children.h"

#include <windows.h>

#include <cstdio>

#include "common/exit_status.h"
#include "common/windows_text.h"
#include "process/command_line.h"
#include "process/windows_processes.h"

namespace tarn_host {

namespace {

constexpr const char* EXAMPLES = "examples";
constexpr const char* DESCRIBE = "describe";
constexpr const char* PROGRAM = "program";

double seconds(std::chrono::milliseconds limit) {
    return std::chrono::duration<double>(limit).count();
}

// The work's arguments: those between the kind and the report option; false when the command
// line is not a child's.
bool workArguments(const std::vector<std::string>& args, std::vector<std::string>& work,
                   std::string& reportTo) {
    if (args.size() < 4 || args[args.size() - 2] != REPORT_OPTION) {
        return false;
    }
    work.assign(args.begin() + 2, args.end() - 2);
    reportTo = args.back();
    return true;
}

// The answer to question, as the one record of the child ("" when the module does not load).
// The child then ends at once, as the POSIX child does: no destructor of the module runs,
// nothing is written twice.
int questionChild(ScriptQuestion question, const std::vector<std::string>& work,
                  const std::string& reportTo) {
    std::string why;
    std::unique_ptr<ReportToParent> report =
        work.size() == 2 ? reportToParent(reportTo, why) : nullptr;
    if (!report) {
        std::fprintf(stderr, "tarn-host serve: %s\n", why.c_str());
        return EXIT_USAGE;
    }
    std::string error;
    std::unique_ptr<ScriptModule> module = openModule(work[0], error);
    (*report)(module ? answerOf(question, *module, work[1]) : std::string());
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

// The program with its arguments, given this child's standard handles and nothing else it
// holds, without a console window of its own: the program's exit status, or CANNOT_START.
int programChild(const std::vector<std::string>& work) {
    std::vector<std::wstring> arguments;
    for (size_t i = 1; i < work.size(); ++i) {
        arguments.push_back(wide(work[i]));
    }
    const std::wstring program = wide(work[0]);
    std::wstring line = commandLine(program, arguments);
    std::vector<HANDLE> inherited;
    const STARTUPINFOW startup = withOwnStandardHandles(inherited);
    PROCESS_INFORMATION process{};
    const BOOL started =
        startInheriting(program, line, CREATE_NO_WINDOW, startup, inherited, process);
    if (!started) {
        std::fputs(CANNOT_START_LINE, stderr);
        return CANNOT_START;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = CANNOT_START;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

} // namespace

ChildEnd askInChild(ScriptQuestion question, ScriptModule& module, const std::string& resources,
                    std::chrono::milliseconds limit) {
    ChildOptions options;
    // The session's thread asks while a replay may run on another; serve's Ctrl-C stays serve's.
    options.amongOthers = true;
    const char* kind = question == ScriptQuestion::Commands ? EXAMPLES : DESCRIBE;
    return runInChild({}, {CHILD_OPTION, kind, module.path(), resources}, seconds(limit), options);
}

ChildEnd runProgramInChild(const std::vector<std::string>& command, std::chrono::milliseconds limit,
                           const ChildOptions& options) {
    std::vector<std::string> arguments = {CHILD_OPTION, PROGRAM};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return runInChild({}, arguments, seconds(limit), options);
}

std::optional<int> runServeChild(const std::vector<std::string>& args) {
    if (args.empty() || args[0] != CHILD_OPTION) {
        return std::nullopt;
    }
    std::vector<std::string> work;
    std::string reportTo;
    if (workArguments(args, work, reportTo) && (args[1] == EXAMPLES || args[1] == DESCRIBE)) {
        return questionChild(args[1] == EXAMPLES ? ScriptQuestion::Commands
                                                 : ScriptQuestion::Description,
                             work, reportTo);
    }
    if (workArguments(args, work, reportTo) && args[1] == PROGRAM && !work.empty()) {
        return programChild(work);
    }
    std::fprintf(stderr,
                 "tarn-host serve: the arguments are not those of a serve child (%s is "
                 "for the children tarn-host serve starts itself)\n",
                 CHILD_OPTION);
    return EXIT_USAGE;
}

} // namespace tarn_host
