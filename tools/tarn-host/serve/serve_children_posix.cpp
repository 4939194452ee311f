// serve's children on POSIX: forks of serve.
#include "serve/serve_children.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace tarn_host {

namespace {

double seconds(std::chrono::milliseconds limit) {
    return std::chrono::duration<double>(limit).count();
}

// In the child: the program in its place, with the signals serve blocks unblocked again.
void startProgram(const std::vector<std::string>& command) {
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv.data());
    (void)!write(STDERR_FILENO, CANNOT_START_LINE, std::strlen(CANNOT_START_LINE));
    _exit(CANNOT_START);
}

} // namespace

ChildEnd askInChild(ScriptQuestion question, ScriptModule& module, const std::string& resources,
                    std::chrono::milliseconds limit) {
    ChildOptions options;
    // The session's thread asks while a replay may run on another: the child's group alone ends
    // with it, and serve's own Ctrl-C stays serve's.
    options.amongOthers = true;
    return runInChild(
        [question, &module, &resources](const ReportToParent& report) {
            // What the script prints here would show twice on serve's terminal: it goes nowhere.
            const int nowhere = open("/dev/null", O_WRONLY);
            if (nowhere >= 0) {
                dup2(nowhere, STDOUT_FILENO);
                dup2(nowhere, STDERR_FILENO);
                close(nowhere);
            }
            report(answerOf(question, module, resources));
            // No destructor, no flush of what the parent buffered.
            _exit(0);
        },
        {}, seconds(limit), options);
}

ChildEnd runProgramInChild(const std::vector<std::string>& command, std::chrono::milliseconds limit,
                           const ChildOptions& options) {
    return runInChild([&command](const ReportToParent&) { startProgram(command); }, {},
                      seconds(limit), options);
}

std::optional<int> runServeChild(const std::vector<std::string>&) {
    return std::nullopt;
}

} // namespace tarn_host
