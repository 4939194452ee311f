// tarn-host-serve.exe in tarn-host.exe's place on Windows: started in a job object of its own
// with this process's console and standard handles, waited for, its exit status passed on.
#include "launch/serve_launch.h"

#include <windows.h>

#include <cstdio>

#include "common/exit_status.h"
#include "common/files.h"
#include "common/windows_text.h"
#include "process/command_line.h"
#include "process/windows_processes.h"

namespace tarn_host {

namespace {

// serve's process, for the console handler; null until it runs.
HANDLE serving = nullptr;

// Ctrl-C and Ctrl-Break reach serve as they reach this process (one console): serve deletes its
// scripts and ends, and this process waits for it rather than ending at once (130, as
// process_setup.h would). When the console closes, the system ends this process once the
// handler returns: it returns only when serve has ended, and with serve's status.
BOOL WINAPI letServeAnswer(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && serving != nullptr) {
        WaitForSingleObject(serving, INFINITE);
        DWORD code = EXIT_FAILED;
        GetExitCodeProcess(serving, &code);
        ExitProcess(code);
    }
    return TRUE;
}

} // namespace

int startServeProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::wstring> arguments;
    for (const std::string& arg : args) {
        arguments.push_back(wide(arg));
    }
    const std::wstring path = wide(program);
    std::wstring line = commandLine(path, arguments);
    SetEnvironmentVariableW(wide(HOST_FOLDER_VARIABLE).c_str(), wide(programFolder()).c_str());
    std::vector<HANDLE> standard;
    STARTUPINFOW startup = withOwnStandardHandles(standard);
    // A job that ends serve with this process, however this one ends.
    HANDLE job = jobEndingWithItsHandle();
    PROCESS_INFORMATION process{};
    std::fflush(nullptr);
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "tarn-host serve: cannot start %s: %s\n", program.c_str(),
                     systemMessage(GetLastError()).c_str());
        return EXIT_USAGE;
    }
    if (job != nullptr) {
        AssignProcessToJobObject(job, process.hProcess);
    }
    serving = process.hProcess;
    SetConsoleCtrlHandler(letServeAnswer, TRUE);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = EXIT_FAILED;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}

} // namespace tarn_host
