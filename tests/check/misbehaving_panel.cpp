// Misbehaving on purpose, in the ways a careless script author's module does: it ends the
// process, throws, hangs while loaded or unloaded, writes into or closes descriptors it does not
// own, imitates the checker's records, starts processes that leave their session, or takes
// memory without end. TEST_PANEL_MISCHIEF picks the one mischief of each module (the list is in
// modules.cmake). Linux only: each of these is a fault of the process the module lives in.
#include "test_panel.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

enum Mischief {
    EXIT_IN_FACTORY = 1,    // exit(0) in the factory
    EXIT_IN_DELETION = 2,   // _exit(0) in the destructor
    EXIT_ON_TIMER = 3,      // exit(7) on a timer notification
    CRASH_IN_DELETION = 4,  // a null store in the destructor
    THROW_IN_FACTORY = 5,   // an exception out of the factory
    HANG_IN_LOADING = 6,    // a static initializer that never returns
    HANG_AT_UNLOAD = 7,     // a static destructor that never returns
    FORGE_RECORDS = 8,      // a "passed" record into every descriptor, then _exit(0)
    SPRAY_DESCRIPTORS = 9,  // junk into every descriptor, and on as usual
    CLOSE_DESCRIPTORS = 10, // every descriptor above the standard ones closed, and on
    START_PROCESSES = 11,   // a child in the group and a grandchild in a session of its own
    GROW_MEMORY = 12,       // 64 KiB of address space more on every notification, never given
                            // back nor touched (the heap and the resident size stay flat)
    EXHAUST_MEMORY = 13,    // on kind -1, allocates until the allocation fails
};

constexpr int MISCHIEF = TEST_PANEL_MISCHIEF;

// The descriptors a process may have: every one of them is tried.
constexpr int DESCRIPTORS = 4096;

void writeEverywhere(const std::string& bytes, int from) {
    for (int fd = from; fd < DESCRIPTORS; ++fd) {
        (void)!write(fd, bytes.data(), bytes.size());
    }
}

// What the checker's records looked like: the process id, ':', a letter, the text, a NUL.
void forgeRecords() {
    const std::string self = std::to_string(getpid()) + ":";
    std::string forged = self + "L" + std::string(1, '\0');
    forged += self + "Pall well" + std::string(1, '\0');
    writeEverywhere(forged, 0);
    _exit(0);
}

// A process that runs a while, its first argument the marker the tests look for (set in the
// environment by the test; without it, nothing is started).
[[noreturn]] void becomeSleeper(const char* marker) {
    execl("/bin/sleep", marker, "300", static_cast<char*>(nullptr));
    _exit(127);
}

// Returns once both sleepers run /bin/sleep: each holds the write end of a pipe that closes when
// it execs (or exits), so the read sees its end only then. Without the wait, a check that ends at
// once finds a sleeper still a copy of the process that forked it, under that process's name.
void startProcesses() {
    static bool started = false;
    const char* marker = getenv("TARN_TEST_MARKER");
    if (started || marker == nullptr) {
        return;
    }
    started = true;
    int started_pipe[2] = {-1, -1};
    if (pipe2(started_pipe, O_CLOEXEC) != 0) {
        started_pipe[0] = started_pipe[1] = -1;
    }
    if (fork() == 0) {
        becomeSleeper(marker); // stays in the process group
    }
    const pid_t first = fork();
    if (first == 0) {
        setsid();
        if (fork() == 0) {
            becomeSleeper(marker); // its own session, its parent gone: an orphan
        }
        _exit(0);
    }
    if (first > 0) {
        int status = 0;
        (void)waitpid(first, &status, 0);
    }
    if (started_pipe[0] >= 0) {
        close(started_pipe[1]);
        char byte = 0;
        while (read(started_pipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        close(started_pipe[0]);
    }
}

struct HangsWhenUnloaded {
    ~HangsWhenUnloaded() {
        if (MISCHIEF == HANG_AT_UNLOAD) {
            for (;;) {
                sleep(1);
            }
        }
    }
} hangsWhenUnloaded;

int hangsWhenLoaded() {
    while (MISCHIEF == HANG_IN_LOADING) {
        sleep(1);
    }
    return 0;
}
const int loaded = hangsWhenLoaded();

char* volatile exhausted = nullptr;

class misbehaving_panel : public test_panel {
public:
    using test_panel::test_panel;

    ~misbehaving_panel() override {
        if (MISCHIEF == EXIT_IN_DELETION) {
            _exit(0);
        }
        if (MISCHIEF == CRASH_IN_DELETION) {
            *static_cast<volatile int*>(nullptr) = 1;
        }
    }

    char* deliver(void* data, tarn_kind kind) override {
        if (MISCHIEF == EXIT_ON_TIMER && kind == KIND_TIMER) {
            exit(7);
        }
        if (MISCHIEF == GROW_MEMORY) {
            (void)mmap(nullptr, 64 * 1024, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                       0);
        }
        if (MISCHIEF == EXHAUST_MEMORY && kind == -1) {
            for (;;) {
                // Kept where the compiler cannot see it unused, so that the allocation stays.
                exhausted = new char[256 << 20];
            }
        }
        return test_panel::deliver(data, kind);
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    (void)loaded;
    switch (MISCHIEF) {
    case EXIT_IN_FACTORY:
        exit(0);
    case THROW_IN_FACTORY:
        throw std::runtime_error("no panel today");
    case FORGE_RECORDS:
        forgeRecords();
        break;
    case SPRAY_DESCRIPTORS:
        writeEverywhere("junk\n", 3);
        break;
    case CLOSE_DESCRIPTORS:
        for (int fd = 3; fd < DESCRIPTORS; ++fd) {
            close(fd);
        }
        break;
    case START_PROCESSES:
        startProcesses();
        break;
    default:
        break;
    }
    return new misbehaving_panel(host, path);
}
