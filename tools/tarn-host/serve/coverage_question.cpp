#include "serve/coverage_question.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "coverage/record_json.h"
#include "coverage/script_description.h"

namespace tarn_host {

namespace {

// The longest answer read from the child, in bytes: a description of many layouts.
constexpr size_t LONGEST_ANSWER = 16 * 1024 * 1024;

[[noreturn]] void answerInChild(ScriptModule& module, const std::string& resources, int out) {
    setpgid(0, 0);
    const int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) {
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
        close(nowhere);
    }
    CoverageRecord record;
    describeScript(module, resources, record);
    const std::string line = recordLine(record);
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = write(out, line.data() + written, line.size() - written);
        if (n <= 0 && errno != EINTR) {
            break;
        }
        written += n > 0 ? static_cast<size_t>(n) : 0;
    }
    _exit(0); // no destructor, no flush of what the parent buffered
}

// What the child writes until it closes its end, ends or the limit passes.
std::string readAnswer(int in, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    std::string text;
    char buffer[4096];
    while (text.size() < LONGEST_ANSWER) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait{in, POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&wait, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        const ssize_t n = ready > 0 ? read(in, buffer, sizeof buffer) : 0;
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

} // namespace

std::optional<CoverageRecord> askDescription(ScriptModule& module, const std::string& resources,
                                             std::chrono::milliseconds limit) {
    // What this process has buffered is written now, not a second time by the child.
    std::cout.flush();
    std::fflush(nullptr);
    int ends[2];
    if (pipe(ends) != 0) {
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return std::nullopt;
    }
    if (child == 0) {
        close(ends[0]);
        answerInChild(module, resources, ends[1]);
    }
    close(ends[1]);
    setpgid(child, child); // as the child does, whichever runs first
    const std::string answer = readAnswer(ends[0], limit);
    close(ends[0]);
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::string why;
    return readRecordLine(answer, why);
}

} // namespace tarn_host
