#include "process/isolation.h"

#include "process/child_reading.h"
#include "process/crash_handler.h"
#include "process/crash_name.h"
#include "process/interruptions_posix.h"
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
// A crashing child sends the work's last word (sayWhenCrashing) from the crash handler
// (crash_handler.h), which then lets the signal end the child as it would have ended without
// it. The last words only copy the prepared frame head and the text into a fixed buffer and
// write it in one write() (async-signal-safe).

// The records pipe of this child, -1 in a process that is no child.
int childRecordsFd = -1;
// The frame head of this child's records: the token and "PID:".
std::string childFrameHead;
// The token, the process id, ":" and the letter, then the text read at the crash.
char crashFrame[256];
size_t crashHeadLength = 0;
const char* crashText = nullptr;

void sendLastWord(int /*signal*/) {
    size_t length = crashHeadLength;
    for (const char* at = crashText; *at != '\0' && length + 1 < sizeof crashFrame; ++at) {
        crashFrame[length++] = *at;
    }
    crashFrame[length++] = '\0';
    if (crashText[0] == '\0') {
        return;
    }
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(childRecordsFd, crashFrame + done, length - done);
        if (n <= 0 && !(n < 0 && errno == EINTR)) {
            break;
        }
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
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
    char call[CHILD_NOTE_SIZE];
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

// The child's descriptors: no input, its output into the pipe, its records at a number of their
// own, and nothing else of the parent's: not the parent's ends of the pipes, not the files the
// parent has open.
RecordChannel placeDescriptors(const ChildPipes& pipes) {
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
    }
    dup2(pipes.output[1], STDOUT_FILENO);
    dup2(pipes.output[1], STDERR_FILENO);
    RecordChannel channel;
    const int wanted = recordsNumber();
    channel.fd = dup2(pipes.records[1], wanted) == wanted ? wanted : pipes.records[1];
    if (channel.fd > STDERR_FILENO + 1) {
        close_range(STDERR_FILENO + 1, static_cast<unsigned int>(channel.fd) - 1, 0);
    }
    close_range(static_cast<unsigned int>(channel.fd) + 1, ~0U, 0);
    struct stat identity {};
    fstat(channel.fd, &identity);
    channel.device = identity.st_dev;
    channel.inode = identity.st_ino;
    return channel;
}

// The child's side: its own process group (so that a kill of the group ends whatever it
// started), its descriptors, a memory limit; then the work, then exit status 0.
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
    // A crash is to end the child by its signal, so that the report names the signal.
    CrashHandler::restoreDefaults();
    const RecordChannel channel = placeDescriptors(pipes);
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

// What the parent asks of a child and learns of it while it watches.
struct Watch {
    Watch(Deadline until, const ChildOptions& asked) : limit(until), options(asked) {}
    pid_t child = 0;
    Deadline limit;
    const ChildOptions& options;
    bool timedOut = false;
    std::vector<EndedProcess> left; // what the work started that was still there
    bool unended = false;
};

bool cancelled(const ChildOptions& options) {
    return options.cancel != nullptr && options.cancel->load();
}

// Reads the child's pipes until it ends or its time is up (or the caller cancels), then ends it
// and every process its work started, and reaps it. Returns its wait status.
int watchChild(Watch& watch, const ChildPipes& pipes, ChildReading& reading) {
    const pid_t child = watch.child;
    for (;;) {
        readReady(pipes, reading);
        // Look without reaping: while the child is not reaped its pid cannot be reused, so the
        // kills below reach only what the child started.
        siginfo_t info{};
        const bool ended =
            waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child;
        watch.timedOut = !ended && (Clock::now() >= watch.limit || cancelled(watch.options));
        if (ended || watch.timedOut) {
            break;
        }
    }
    if (watch.timedOut) {
        kill(child, SIGKILL);
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    }
    // The child has ended: what it started has been re-parented to this process, in whatever
    // group or session it went to. All of it goes now, and is named; beside other children,
    // what stayed in the child's group.
    if (!watch.options.amongOthers) {
        watch.left = endDescendants(child, &watch.unended);
    }
    kill(-child, SIGKILL);
    // Once reaped, the child's id may be another process's: no handler may use it.
    if (!watch.options.amongOthers) {
        watchForInterruption(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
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

// Forks the child and has it run the work; in the parent, the child's id, watched from now on;
// -1, with startError set, when there is no child.
pid_t startChild(const std::function<void(const ReportToParent&)>& work, const ChildPipes& pipes,
                 SharedWord* shared, const std::string& token, const ChildOptions& options,
                 std::string& startError) {
    if (!options.amongOthers) {
        adoptOrphans();
        handleInterruptions();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // From the fork until the child is watched, an interruption waits, so that it cannot end
    // the parent with the child unknown to the handler.
    const sigset_t interruptions = interruptionSet();
    sigset_t mask;
    sigprocmask(SIG_BLOCK, &interruptions, &mask);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        startError = std::string("cannot start a child process: ") + std::strerror(errno);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        return -1;
    }
    if (child == 0) {
        sharedWord = shared;
        runChildSide(work, pipes, parent, mask, token);
    }
    setpgid(child, child);
    if (!options.amongOthers) {
        watchForInterruption(child);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    return child;
}

// How the child ended, what it reported and what it left, into end.
void takeEnd(int status, const Watch& watch, const std::string& token, ChildReading& reading,
             SharedWord* shared, ChildEnd& end) {
    end.timedOut = watch.timedOut;
    end.processesUnended = watch.unended;
    end.exited = WIFEXITED(status);
    end.exitStatus = end.exited ? WEXITSTATUS(status) : 0;
    if (WIFSIGNALED(status)) {
        end.signal = signalName(WTERMSIG(status));
        end.signalDescription = signalDescription(WTERMSIG(status));
    }
    end.records = recordsOf(token, watch.child, reading.records, end.foreignBytes);
    end.foreignBytes += reading.recordsDropped;
    if (!watch.left.empty()) {
        end.processesLeft = processesText(watch.left);
    }
    if (const unsigned long long limit = memoryLimit(); limit != 0) {
        end.memoryLimit = gibText(limit);
    }
    if (shared != nullptr) {
        shared->call[CHILD_NOTE_SIZE - 1] = '\0';
        end.call = shared->call;
        end.channelLost = shared->channelLost != 0;
        end.outOfMemory = shared->outOfMemory != 0;
    }
    reading.handOutputTo(end);
}

} // namespace

ChildEnd runInChild(const std::function<void(const ReportToParent& report)>& work,
                    const std::vector<std::string>& /*arguments: a fork runs work itself*/,
                    double timeout, const ChildOptions& options) {
    ChildEnd end;
    ChildPipes pipes;
    if (!pipes.open(end.startError)) {
        return end;
    }
    SharedWord* shared = mapSharedWord();
    const std::string token = drawToken();
    const auto start = Clock::now();
    Watch watch(start + std::chrono::duration<double>(timeout), options);
    watch.child = startChild(work, pipes, shared, token, options, end.startError);
    if (watch.child > 0) {
        close(pipes.records[1]);
        close(pipes.output[1]);
        pipes.records[1] = pipes.output[1] = -1;
        ChildReading reading;
        reading.outputKept = options.outputKept;
        const int status = watchChild(watch, pipes, reading);
        drainPipes(pipes, reading);
        end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        takeEnd(status, watch, token, reading, shared, end);
    }
    pipes.closeAll();
    if (shared != nullptr) {
        munmap(shared, sizeof(SharedWord));
    }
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
    // In place for the rest of the child's life.
    static CrashHandler* handler = new CrashHandler(sendLastWord);
    (void)handler;
}

char* childNotePage() {
    return sharedWord != nullptr ? sharedWord->call : nullptr;
}

} // namespace tarn_host
