#include "process/process_containment.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace tarn_host {

namespace {

struct ProcessEntry {
    pid_t parent = 0;
    std::string name;
};

// Every process of the system with its parent and name, from /proc/PID/stat:
// "PID (NAME) STATE PPID ...", where NAME may hold spaces and parentheses itself.
std::map<pid_t, ProcessEntry> processTable() {
    std::map<pid_t, ProcessEntry> table;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return table;
    }
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue; // gone meanwhile
        }
        const size_t open = line.find('(');
        const size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long parent = 0;
        if (rest >> state >> parent) {
            table[static_cast<pid_t>(pid)] = {static_cast<pid_t>(parent),
                                              line.substr(open + 1, close - open - 1)};
        }
    }
    closedir(proc);
    return table;
}

// The descendants of root in table, root's children first.
std::vector<pid_t> descendantsOf(pid_t root, const std::map<pid_t, ProcessEntry>& table) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& [pid, entry] : table) {
        children.emplace(entry.parent, pid);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> next{root};
    while (!next.empty()) {
        const pid_t parent = next.back();
        next.pop_back();
        auto [from, to] = children.equal_range(parent);
        for (auto it = from; it != to; ++it) {
            found.push_back(it->second);
            next.push_back(it->second);
        }
    }
    return found;
}

// The worker of runContained, 0 when none; read by the watcher's handler.
volatile sig_atomic_t containedWorker = 0;

// The watcher passes on a signal sent to it alone; one from the terminal reached the worker
// in the same process group already.
void passOn(int signal, siginfo_t* info, void*) {
    const pid_t worker = containedWorker;
    if (worker > 0 && info != nullptr && (info->si_code == SI_USER || info->si_code == SI_QUEUE) &&
        info->si_pid != worker) {
        kill(worker, signal);
    }
}

constexpr int PASSED_ON[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

} // namespace

bool adoptOrphans() {
    // Asked every time: a forked process does not inherit the attribute.
    return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

std::vector<EndedProcess> endDescendants(int except, bool* unended) {
    const pid_t self = getpid();
    std::vector<EndedProcess> ended;
    std::set<pid_t> seen;
    // A process that forks in a loop makes a new child in each round; after this many rounds
    // what is left is said to be left.
    constexpr int ROUNDS = 200;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::map<pid_t, ProcessEntry> table = processTable();
        std::vector<pid_t> found;
        for (pid_t pid : descendantsOf(self, table)) {
            if (pid != except) {
                found.push_back(pid);
            }
        }
        if (found.empty()) {
            if (unended != nullptr) {
                *unended = false;
            }
            return ended;
        }
        for (pid_t pid : found) {
            kill(pid, SIGKILL);
            if (seen.insert(pid).second) {
                ended.push_back({static_cast<int>(pid), table.at(pid).name});
            }
        }
        // This process's own children (the orphans it adopted among them) are reaped here;
        // the others become its children once their parents are gone, and are reaped in a
        // later round.
        for (pid_t pid : found) {
            if (table.at(pid).parent == self) {
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
        }
        if (round > 0) {
            usleep(1000);
        }
    }
    if (unended != nullptr) {
        *unended = true;
    }
    return ended;
}

int runContained(const std::function<int()>& command) {
    adoptOrphans();
    std::fflush(nullptr);
    const pid_t watcher = getpid();
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    const pid_t worker = fork();
    if (worker < 0) {
        // No worker: the command runs here, and what it starts is ended when it returns.
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        const int status = command();
        endDescendants(0);
        return status;
    }
    if (worker == 0) {
        // The worker ends with its watcher, however the watcher ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != watcher) {
            _exit(EXIT_FAILURE);
        }
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        std::exit(command());
    }
    containedWorker = worker;
    struct sigaction action {};
    action.sa_sigaction = passOn;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : PASSED_ON) {
        sigaction(signal, &action, nullptr);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    int status = 0;
    while (waitpid(worker, &status, 0) < 0 && errno == EINTR) {
    }
    containedWorker = 0;
    const std::vector<EndedProcess> left = endDescendants(0);
    if (!left.empty()) {
        std::fprintf(stderr, "tarn-host: the script left %s running; ended\n",
                     processesText(left).c_str());
    }
    if (WIFSIGNALED(status)) {
        // Ends as the worker did, so that the shell sees the same status.
        const int signal = WTERMSIG(status);
        ::signal(signal, SIG_DFL);
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, signal);
        sigprocmask(SIG_UNBLOCK, &just, nullptr);
        raise(signal);
        return 128 + signal;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_FAILURE;
}

} // namespace tarn_host
