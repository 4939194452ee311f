#include "check/isolation.h"

#include "check/child_reading.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace tarn_host {

namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::chrono::time_point<Clock, std::chrono::duration<double>>;

// ---- interruptions -----------------------------------------------------------------------
// A child has a process group of its own, so Ctrl-C at the terminal does not reach it, and it
// would outlive a parent that was interrupted. While a child runs, the parent's handler of the
// signals that interrupt a program kills the child's group, then ends the parent by the same
// signal, as it would have ended without the handler (the shell shows 130 for SIGINT, 143 for
// SIGTERM, 129 for SIGHUP). A signal that was ignored when the handlers were put in place stays
// ignored.

constexpr int INTERRUPTIONS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t INTERRUPTION_COUNT = sizeof INTERRUPTIONS / sizeof INTERRUPTIONS[0];

// The child being watched, 0 when none; read by the handler.
volatile sig_atomic_t watchedChild = 0;
// The actions the interruptions had before the handler, which a child gets back.
struct sigaction previousActions[INTERRUPTION_COUNT];

void onInterruption(int signal) {
    const pid_t child = watchedChild;
    if (child > 0) {
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
    }
    // The signal is blocked while its handler runs: raised again with the default action, it
    // ends the process as soon as the handler returns.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

sigset_t interruptionSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int interruption : INTERRUPTIONS) {
        sigaddset(&set, interruption);
    }
    return set;
}

// Puts the handler in place, once per process.
void handleInterruptions() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = onInterruption;
    action.sa_mask = interruptionSet();
    for (size_t i = 0; i < INTERRUPTION_COUNT; ++i) {
        sigaction(INTERRUPTIONS[i], nullptr, &previousActions[i]);
        if (previousActions[i].sa_handler != SIG_IGN) {
            sigaction(INTERRUPTIONS[i], &action, nullptr);
        }
    }
}

// In a new child: the interruptions as they were before the parent's handler.
void restoreInterruptions() {
    for (size_t i = 0; i < INTERRUPTION_COUNT; ++i) {
        sigaction(INTERRUPTIONS[i], &previousActions[i], nullptr);
    }
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// ---- a crash's last word ------------------------------------------------------------------
// A crashing child sends the work's last word (sayWhenCrashing) from a handler of the crash
// signals. The handler only copies the prepared frame head and the text into a fixed buffer
// and writes it in one write() (async-signal-safe); SA_RESETHAND has put the default action
// back, so the signal raised again ends the child as it would have ended without the handler.

constexpr int CRASHES[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The records pipe of this child, -1 in a process that is no child.
int childRecordsFd = -1;
// "PID:" and the letter, then the text read at the crash.
char crashFrame[256];
size_t crashHeadLength = 0;
const char* crashText = nullptr;
// The stack the handler runs on, so that a stack overflow is reported too.
alignas(16) char crashStack[64 * 1024];

void onCrash(int signal) {
    size_t length = crashHeadLength;
    for (const char* at = crashText; *at != '\0' && length + 1 < sizeof crashFrame; ++at) {
        crashFrame[length++] = *at;
    }
    crashFrame[length++] = '\0';
    if (crashText[0] != '\0') {
        size_t done = 0;
        while (done < length) {
            ssize_t n = write(childRecordsFd, crashFrame + done, length - done);
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                break;
            }
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
    }
    raise(signal);
}

std::string nameOf(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                   : "signal " + std::to_string(signal);
}

// The two pipes from a child: its records, and its standard output and error together.
struct ChildPipes {
    int records[2] = {-1, -1};
    int output[2] = {-1, -1};

    bool open(std::string& error) {
        if (pipe2(records, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe: ") + std::strerror(errno);
            closeAll();
            return false;
        }
        return true;
    }

    void closeAll() {
        for (int* fd : {&records[0], &records[1], &output[0], &output[1]}) {
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        }
    }
};

// The child's side: its own process group (so that a kill of the group ends whatever it
// started), its output into the pipe, no input; then the work, then exit status 0.
[[noreturn]] void runChildSide(const std::function<void(const ReportToParent&)>& work,
                               const ChildPipes& pipes, pid_t parent, const sigset_t& parentMask) {
    // The child ends when its parent does, however the parent ends. The parent may have ended
    // before this was in place: then it is no longer the parent.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(EXIT_FAILURE);
    }
    restoreInterruptions();
    sigprocmask(SIG_SETMASK, &parentMask, nullptr);
    setpgid(0, 0);
    // A crash is to end the child by its signal, even where a sanitizer runtime has put
    // handlers of its own in place, so that the report names the signal.
    for (int crash : CRASHES) {
        signal(crash, SIG_DFL);
    }
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
    }
    dup2(pipes.output[1], STDOUT_FILENO);
    dup2(pipes.output[1], STDERR_FILENO);
    // Every record names the process that wrote it: a process the work forked carries on with
    // a copy of this code, and its word must not be taken for the child's.
    const std::string self = std::to_string(getpid()) + ":";
    const int recordsFd = pipes.records[1];
    childRecordsFd = recordsFd;
    work([&self, recordsFd](const std::string& record) {
        std::fflush(stdout);
        std::fflush(stderr);
        writeAll(recordsFd, self + record + std::string(1, '\0'));
    });
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

// Reads what is ready in the pipes, waiting at most a moment.
void readReady(const ChildPipes& pipes, ChildReading& reading) {
    struct pollfd fds[2] = {{reading.recordsOpen ? pipes.records[0] : -1, POLLIN, 0},
                            {reading.outputOpen ? pipes.output[0] : -1, POLLIN, 0}};
    if (reading.recordsOpen || reading.outputOpen) {
        poll(fds, 2, 20);
    } else {
        usleep(5000);
    }
    char buffer[4096];
    if (reading.recordsOpen && (fds[0].revents & (POLLIN | POLLHUP)) != 0) {
        ssize_t n = read(pipes.records[0], buffer, sizeof buffer);
        if (n > 0) {
            reading.records.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            reading.recordsOpen = false;
        }
    }
    if (reading.outputOpen && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
        ssize_t n = read(pipes.output[0], buffer, sizeof buffer);
        if (n > 0) {
            reading.takeOutput(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            reading.outputOpen = false;
        }
    }
}

// Reads the child's pipes until it ends or its time is up, then kills its process group and
// reaps it. Returns its wait status; timedOut tells whether it was killed at the limit.
int watchChild(pid_t child, const ChildPipes& pipes, Deadline limit, ChildReading& reading,
               bool& timedOut) {
    for (;;) {
        readReady(pipes, reading);
        // Look without reaping: while the child is not reaped its pid cannot be reused, so the
        // kill of its process group below reaches only what the child started.
        siginfo_t info{};
        const bool ended =
            waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child;
        timedOut = !ended && Clock::now() >= limit;
        if (ended || timedOut) {
            // Whatever the work started goes with the child, however the child ended.
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            // Once reaped, the child's id may be another process's: no handler may use it.
            watchedChild = 0;
            int status = 0;
            waitpid(child, &status, 0);
            return status;
        }
    }
}

// What is left in the pipes once the child has gone (a grandchild may still hold the output
// pipe open: read without waiting).
void drainPipes(const ChildPipes& pipes, ChildReading& reading) {
    fcntl(pipes.records[0], F_SETFL, O_NONBLOCK);
    fcntl(pipes.output[0], F_SETFL, O_NONBLOCK);
    char buffer[4096];
    ssize_t n;
    while (reading.recordsOpen && (n = read(pipes.records[0], buffer, sizeof buffer)) > 0) {
        reading.records.append(buffer, static_cast<size_t>(n));
    }
    while (reading.outputOpen && (n = read(pipes.output[0], buffer, sizeof buffer)) > 0) {
        reading.takeOutput(buffer, static_cast<size_t>(n));
    }
}

// The records the child itself wrote: "PID:record", each ended by a NUL. A record cut short
// (the child died while writing it) ends the list.
std::vector<std::string> recordsOf(pid_t child, const std::string& raw) {
    std::vector<std::string> records;
    const std::string self = std::to_string(child) + ":";
    for (size_t at = 0; at < raw.size();) {
        size_t end = raw.find('\0', at);
        if (end == std::string::npos) {
            break;
        }
        const std::string record = raw.substr(at, end - at);
        at = end + 1;
        if (record.compare(0, self.size(), self) == 0 && record.size() > self.size()) {
            records.push_back(record.substr(self.size()));
        }
    }
    return records;
}

} // namespace

ChildEnd runInChild(const std::function<void(const ReportToParent& report)>& work,
                    const std::vector<std::string>& /*arguments: a fork runs work itself*/,
                    double timeout) {
    ChildEnd end;
    ChildPipes pipes;
    if (!pipes.open(end.startError)) {
        return end;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    handleInterruptions();
    // From the fork until the child is watched, an interruption waits, so that it cannot end
    // the parent with the child unknown to the handler.
    const sigset_t interruptions = interruptionSet();
    sigset_t mask;
    sigprocmask(SIG_BLOCK, &interruptions, &mask);
    const pid_t parent = getpid();
    const auto start = Clock::now();
    pid_t child = fork();
    if (child < 0) {
        end.startError = std::string("cannot start a child process: ") + std::strerror(errno);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        pipes.closeAll();
        return end;
    }
    if (child == 0) {
        runChildSide(work, pipes, parent, mask);
    }
    setpgid(child, child);
    watchedChild = child;
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    close(pipes.records[1]);
    close(pipes.output[1]);
    pipes.records[1] = pipes.output[1] = -1;

    ChildReading reading;
    const Deadline limit = start + std::chrono::duration<double>(timeout);
    const int status = watchChild(child, pipes, limit, reading, end.timedOut);
    drainPipes(pipes, reading);
    pipes.closeAll();
    end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    end.exited = WIFEXITED(status);
    end.exitStatus = end.exited ? WEXITSTATUS(status) : 0;
    if (WIFSIGNALED(status)) {
        end.signal = nameOf(WTERMSIG(status));
        end.signalDescription = strsignal(WTERMSIG(status));
    }
    end.records = recordsOf(child, reading.records);
    reading.handOutputTo(end);
    return end;
}

std::unique_ptr<ReportToParent> reportToParent(const std::string& /*value*/, std::string& why) {
    why = "a child is a fork here, which reports by itself, not a program started afresh";
    return nullptr;
}

void sayWhenCrashing(char letter, const char* text) {
    if (childRecordsFd < 0 || text == nullptr) {
        return;
    }
    const std::string head = std::to_string(getpid()) + ":" + letter;
    std::memcpy(crashFrame, head.data(), head.size());
    crashHeadLength = head.size();
    crashText = text;
    stack_t stack{};
    stack.ss_sp = crashStack;
    stack.ss_size = sizeof crashStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onCrash;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int crash : CRASHES) {
        sigaction(crash, &action, nullptr);
    }
}

std::optional<SignalName> faultSignal(const std::string& word) {
    const struct {
        const char* word;
        int signal;
    } faults[] = {
        {"SEGV", SIGSEGV}, {"BUS", SIGBUS}, {"FPE", SIGFPE}, {"ILL", SIGILL}, {"ABRT", SIGABRT}};
    for (const auto& fault : faults) {
        if (word == fault.word) {
            return SignalName{nameOf(fault.signal), strsignal(fault.signal)};
        }
    }
    return std::nullopt;
}

} // namespace tarn_host
