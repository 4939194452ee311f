#include "check/isolation.h"

#include "check/child_reading.h"
#include "check/delivery_mark.h"
#include "process/process_containment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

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
// The frame head of this child's records: the token and "PID:".
std::string childFrameHead;
// The token, the process id, ":" and the letter, then the text read at the crash.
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

// What the parent reads of a child however the child ended, in a page they share: the call
// into the module in progress (the delivery mark lives here in the child), and what the child
// found wrong with its own means of reporting. Nothing here is a verdict: a module that writes
// into it can only change how a failure is named.
struct SharedWord {
    char call[MARK_SIZE];
    volatile sig_atomic_t channelLost;
    volatile sig_atomic_t outOfMemory;
};

SharedWord* sharedWord = nullptr; // in a child: its page

SharedWord* mapSharedWord() {
    void* page = mmap(nullptr, sizeof(SharedWord), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : new (page) SharedWord{};
}

// A token for one child: 128 random bits as hex. Without a source of randomness, one made of
// the time and the process id, which a module cannot read from outside either.
std::string drawToken() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const auto now = static_cast<unsigned long long>(Clock::now().time_since_epoch().count());
        for (size_t i = 0; i < sizeof bytes; ++i) {
            bytes[i] = static_cast<unsigned char>((now >> (8 * (i % 8))) ^ (getpid() >> i));
        }
    }
    static const char HEX[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += HEX[byte >> 4];
        token += HEX[byte & 15];
    }
    return token;
}

// Where the records go in the child: a descriptor number drawn at random above the ones a
// process usually has, below the limit of open descriptors.
int recordsNumber() {
    struct rlimit files {};
    long highest = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                       ? static_cast<long>(files.rlim_cur) - 1
                       : 1023;
    highest = std::min(highest, 4095L);
    const long lowest = std::min(64L, highest);
    unsigned int draw = 0;
    if (getrandom(&draw, sizeof draw, 0) != static_cast<ssize_t>(sizeof draw)) {
        draw = static_cast<unsigned int>(getpid());
    }
    return static_cast<int>(lowest + static_cast<long>(draw % (highest - lowest + 1)));
}

// The memory a check's child may take: half of this machine's memory, at most 8 GiB, so that a
// module whose memory grows without bound fails its check before the machine runs short. Not
// under a sanitizer runtime, which reserves terabytes of address space, nor in a 32-bit
// process, whose address space is the smaller limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool MEMORY_LIMITED = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
constexpr bool MEMORY_LIMITED = false;
#else
constexpr bool MEMORY_LIMITED = sizeof(void*) == 8;
#endif
#else
constexpr bool MEMORY_LIMITED = sizeof(void*) == 8;
#endif

unsigned long long memoryLimit() {
    if (!MEMORY_LIMITED) {
        return 0;
    }
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        return 0;
    }
    const unsigned long long total = static_cast<unsigned long long>(info.totalram) * info.mem_unit;
    return std::min(total / 2, 8ULL << 30);
}

std::string gibText(unsigned long long bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g GiB", static_cast<double>(bytes) / (1ULL << 30));
    return text;
}

// The exit status of a child that could not report: its channel was closed or replaced, or an
// allocation failed at its memory limit. The shared word says which; the status alone, which
// the module could give too, is never taken for a verdict.
constexpr int CANNOT_REPORT = 125;

// An allocation failed at the memory limit: the check cannot go on. Noted in the shared word
// (with the call in progress, already there) and the child ends at once.
void onOutOfMemory() {
    if (sharedWord != nullptr) {
        sharedWord->outOfMemory = 1;
    }
    _exit(CANNOT_REPORT);
}

// The record channel of a child: where it writes, and what that descriptor was when the child
// began, so that a channel the module closed or replaced (another file opened at its number)
// is found before a record is written into it.
struct RecordChannel {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;

    bool stillOurs() const {
        struct stat now {};
        return fstat(fd, &now) == 0 && now.st_dev == device && now.st_ino == inode;
    }
};

[[noreturn]] void channelLost() {
    if (sharedWord != nullptr) {
        sharedWord->channelLost = 1;
    }
    _exit(CANNOT_REPORT);
}

// The child's side: its own process group (so that a kill of the group ends whatever it
// started), its output into the pipe, no input, none of the parent's other descriptors, its
// records at a number of their own, a memory limit; then the work, then exit status 0.
[[noreturn]] void runChildSide(const std::function<void(const ReportToParent&)>& work,
                               const ChildPipes& pipes, pid_t parent, const sigset_t& parentMask,
                               const std::string& token) {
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
    RecordChannel channel;
    const int wanted = recordsNumber();
    channel.fd = dup2(pipes.records[1], wanted) == wanted ? wanted : pipes.records[1];
    // Nothing else of the parent's stays open here: not the parent's ends of the pipes, not the
    // files the parent has open.
    if (channel.fd > STDERR_FILENO + 1) {
        close_range(STDERR_FILENO + 1, static_cast<unsigned int>(channel.fd) - 1, 0);
    }
    close_range(static_cast<unsigned int>(channel.fd) + 1, ~0U, 0);
    struct stat identity {};
    fstat(channel.fd, &identity);
    channel.device = identity.st_dev;
    channel.inode = identity.st_ino;
    if (sharedWord != nullptr) {
        placeDeliveryMark(sharedWord->call);
    }
    if (const unsigned long long limit = memoryLimit(); limit != 0) {
        struct rlimit memory {
            static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)
        };
        setrlimit(RLIMIT_AS, &memory);
        std::set_new_handler(onOutOfMemory);
    }
    // Every record carries the token and names the process that wrote it: a process the work
    // forked carries on with a copy of this code, and its word must not be taken for the
    // child's.
    childFrameHead = token + std::to_string(getpid()) + ":";
    childRecordsFd = channel.fd;
    work([&channel](const std::string& record) {
        std::fflush(stdout);
        std::fflush(stderr);
        if (!channel.stillOurs() ||
            !writeAll(channel.fd, childFrameHead + record + std::string(1, '\0'))) {
            channelLost();
        }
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
            reading.takeRecords(buffer, static_cast<size_t>(n));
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

// Reads the child's pipes until it ends or its time is up, then ends it and every process its
// work started, and reaps it. Returns its wait status; timedOut tells whether it was killed at
// the limit, left what it had started that was still there.
int watchChild(pid_t child, const ChildPipes& pipes, Deadline limit, ChildReading& reading,
               bool& timedOut, std::vector<EndedProcess>& left, bool& unended) {
    for (;;) {
        readReady(pipes, reading);
        // Look without reaping: while the child is not reaped its pid cannot be reused, so the
        // kills below reach only what the child started.
        siginfo_t info{};
        const bool ended =
            waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child;
        timedOut = !ended && Clock::now() >= limit;
        if (ended || timedOut) {
            if (timedOut) {
                kill(child, SIGKILL);
                waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
            }
            // The child has ended: what it started has been re-parented to this process, in
            // whatever group or session it went to. All of it goes now, and is named.
            left = endDescendants(child, &unended);
            kill(-child, SIGKILL);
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
        reading.takeRecords(buffer, static_cast<size_t>(n));
    }
    while (reading.outputOpen && (n = read(pipes.output[0], buffer, sizeof buffer)) > 0) {
        reading.takeOutput(buffer, static_cast<size_t>(n));
    }
}

// The records the child itself wrote: the token, "PID:" and the record, each ended by a NUL.
// Anything else is counted as foreign: bytes the module wrote into a descriptor it does not
// own, a frame of another process's (a copy of the child the module forked) aside. A record
// cut short (the child died while writing it) ends the list.
std::vector<std::string> recordsOf(const std::string& token, pid_t child, const std::string& raw,
                                   size_t& foreign) {
    std::vector<std::string> records;
    const std::string self = std::to_string(child) + ":";
    size_t at = 0;
    while (at < raw.size()) {
        const size_t frame = raw.find(token, at);
        foreign += (frame == std::string::npos ? raw.size() : frame) - at;
        if (frame == std::string::npos) {
            break;
        }
        const size_t start = frame + token.size();
        const size_t end = raw.find('\0', start);
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
        const std::string record = raw.substr(start, end - start);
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
    SharedWord* shared = mapSharedWord();
    const std::string token = drawToken();
    adoptOrphans();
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
        if (shared != nullptr) {
            munmap(shared, sizeof(SharedWord));
        }
        return end;
    }
    if (child == 0) {
        sharedWord = shared;
        runChildSide(work, pipes, parent, mask, token);
    }
    setpgid(child, child);
    watchedChild = child;
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    close(pipes.records[1]);
    close(pipes.output[1]);
    pipes.records[1] = pipes.output[1] = -1;

    ChildReading reading;
    const Deadline limit = start + std::chrono::duration<double>(timeout);
    std::vector<EndedProcess> left;
    const int status =
        watchChild(child, pipes, limit, reading, end.timedOut, left, end.processesUnended);
    drainPipes(pipes, reading);
    pipes.closeAll();
    end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    end.exited = WIFEXITED(status);
    end.exitStatus = end.exited ? WEXITSTATUS(status) : 0;
    if (WIFSIGNALED(status)) {
        end.signal = nameOf(WTERMSIG(status));
        end.signalDescription = strsignal(WTERMSIG(status));
    }
    end.records = recordsOf(token, child, reading.records, end.foreignBytes);
    end.foreignBytes += reading.recordsDropped;
    if (!left.empty()) {
        end.processesLeft = processesText(left);
    }
    if (const unsigned long long limit = memoryLimit(); limit != 0) {
        end.memoryLimit = gibText(limit);
    }
    if (shared != nullptr) {
        shared->call[MARK_SIZE - 1] = '\0';
        end.call = shared->call;
        end.channelLost = shared->channelLost != 0;
        end.outOfMemory = shared->outOfMemory != 0;
        munmap(shared, sizeof(SharedWord));
    }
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
    const std::string head = childFrameHead + letter;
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
