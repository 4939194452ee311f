#include "run/exit_watch.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "process/crash_name.h"
#include "run/run_position.h"
#include "subcommands.h"

namespace tarn_host {

namespace {

// What the run's process tells its watching parent, in memory they share.
struct Shared {
    RunPosition position;
    volatile sig_atomic_t finished = 0; // the run ended by itself
    volatile sig_atomic_t status = 0;   // with this status
    volatile sig_atomic_t ended = 0;    // and the program's own end came after the module's
    char outputProblem[256] = {};       // what became of its standard output or error
};

Shared* shared = nullptr;
bool inParent = false;

// The descriptors the run writes to, as they were when it began.
struct Descriptor {
    int number;
    const char* name;
    bool open;
    struct stat identity;
};
Descriptor descriptors[] = {
    {STDOUT_FILENO, "standard output", false, {}},
    {STDERR_FILENO, "standard error", false, {}},
};

std::string where() {
    return shared->position.place();
}

void say(const std::string& line) {
    std::fprintf(stderr, "tarn-host %s: %s\n", watchedCommand(), line.c_str());
    std::fflush(stderr);
}

// The parent's verdict on the child's end.
int judge(int status) {
    if (WIFEXITED(status)) {
        // An exit before the run ended by itself, or after it, while the program's end ran what
        // the module left to it (the static destructors of a module the loader could not
        // unload) before the program's own last handler.
        if (!shared->finished || !shared->ended) {
            say("the script ended the process (exit status " + std::to_string(WEXITSTATUS(status)) +
                ")" + where());
            return EXIT_FAILED;
        }
        // Another status after the program's last handler: set by an exit in the module's
        // static destructors, or by a sanitizer's check at the very end, which reports above.
        // Never a pass where the run failed.
        if (WEXITSTATUS(status) != shared->status) {
            say("the run's process ended with exit status " + std::to_string(WEXITSTATUS(status)) +
                " after the run had ended with " + std::to_string(shared->status) +
                ", at the very end of the program (the module's static destructors, or a "
                "sanitizer's report)");
            return WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : EXIT_FAILED;
        }
        if (shared->outputProblem[0] != '\0') {
            say(shared->outputProblem);
            return WEXITSTATUS(status) == EXIT_USAGE ? EXIT_USAGE : EXIT_FAILED;
        }
        return shared->status;
    }
    if (!WIFSIGNALED(status)) {
        say("the run's process ended in a way that has no name (wait status " +
            std::to_string(status) + ")");
        return EXIT_FAILED;
    }
    const int number = WTERMSIG(status);
    bool fault = false;
    knownSignal(number, &fault);
    say(std::string(fault ? "the script crashed ("
                          : "the script's process was ended by a signal (") +
        signalName(number) + ", " + signalDescription(number) + ")" + where());
    // The program ends as the run's process did, so that the status is the signal's.
    signal(number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(number);
    return 128 + number;
}

void keepDescriptors() {
    for (Descriptor& descriptor : descriptors) {
        descriptor.open = fstat(descriptor.number, &descriptor.identity) == 0;
    }
}

// What a script did to the descriptors the run writes to; empty when nothing.
std::string descriptorProblem() {
    for (const Descriptor& descriptor : descriptors) {
        struct stat now {};
        if (!descriptor.open) {
            continue;
        }
        if (fstat(descriptor.number, &now) != 0) {
            return std::string("the script closed ") + descriptor.name + " (descriptor " +
                   std::to_string(descriptor.number) + "): the run's output is not whole";
        }
        if (now.st_dev != descriptor.identity.st_dev || now.st_ino != descriptor.identity.st_ino) {
            return std::string("the script replaced ") + descriptor.name + " (descriptor " +
                   std::to_string(descriptor.number) +
                   ") by another file: the run's output is not whole";
        }
    }
    return "";
}

// Waits for the run's process to end; with a hang limit, ends it (SIGKILL) once its position
// has not moved for that long, and says so. False when the run's end was named here.
bool waitForRun(pid_t child, int& status) {
    const unsigned hangLimit = hangLimitSeconds();
    if (hangLimit == 0) {
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) {
                say(std::string("cannot wait for the run's process: ") + std::strerror(errno));
                return false;
            }
        }
        return true;
    }
    constexpr long TICK_MS = 50;
    uint32_t seen = shared->position.progress();
    long still = 0; // milliseconds without progress
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            return true;
        }
        if (ended < 0 && errno != EINTR) {
            say(std::string("cannot wait for the run's process: ") + std::strerror(errno));
            return false;
        }
        const struct timespec tick { 0, TICK_MS * 1000000 };
        nanosleep(&tick, nullptr);
        const uint32_t now = shared->position.progress();
        still = now == seen ? still + TICK_MS : 0;
        seen = now;
        if (still >= static_cast<long>(hangLimit) * 1000) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            say("the script did not return for " + std::to_string(hangLimit) + " seconds (it " +
                "hangs)" + where() + "; ended");
            return false;
        }
    }
}

// Tells the watching parent that the run ended by itself with status, and what became of its
// standard output and error.
void tellFinished(int status) {
    std::string problem = descriptorProblem();
    if (problem.empty() && std::ferror(stdout)) {
        problem = "standard output could not be written whole (closed by its reader, or broken "
                  "by the script)";
    }
    problem.copy(shared->outputProblem, sizeof shared->outputProblem - 1);
    shared->status = status;
    shared->finished = 1;
}

} // namespace

void endRunNow(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (shared != nullptr && !inParent) {
        tellFinished(status);
        shared->ended = 1;
    }
    _exit(status);
}

std::optional<int> watchFromStart() {
    return std::nullopt;
}

std::optional<int> watchRun() {
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        say(std::string("warning: the run is not watched (no shared memory: ") +
            std::strerror(errno) + "); a script that ends the process ends the run unnamed");
        return std::nullopt;
    }
    shared = new (memory) Shared();
    placeRunPosition(&shared->position);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        say(std::string("warning: the run is not watched (fork: ") + std::strerror(errno) +
            "); a script that ends the process ends the run unnamed");
        return std::nullopt;
    }
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(EXIT_FAILED);
        }
        // Registered before the module is loaded, so that it runs after whatever the module
        // leaves to the program's end.
        std::atexit([] { shared->ended = 1; });
        signal(SIGPIPE, SIG_IGN);
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        keepDescriptors();
        return std::nullopt;
    }
    inParent = true;
    int status = 0;
    if (!waitForRun(child, status)) {
        return EXIT_FAILED;
    }
    return judge(status);
}

bool runWatched() {
    return shared != nullptr && !inParent;
}

int finishRun(int status) {
    std::fflush(stdout);
    if (shared == nullptr) {
        return status;
    }
    tellFinished(status);
    runPosition().playing("the end of the program, where the module's static destructors run");
    return status;
}

} // namespace tarn_host
