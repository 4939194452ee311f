#include "serve/replay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace tarn_host {

namespace {

// A temporary folder that is removed with what it holds.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tarn-replay-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr) {
            path_ = name.data();
        }
    }
    ~TempFolder() {
        if (!path_.empty()) {
            unlink(file().c_str());
            rmdir(path_.c_str());
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    bool made() const { return !path_.empty(); }
    std::string file() const { return path_ + "/recording.scenario"; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// How often a replay looks whether serve is stopping.
constexpr std::chrono::milliseconds CANCEL_CHECK(100);

// Reads the child's output until it closes; false when the deadline passed or cancel was set
// first.
bool readUntil(int fd, std::chrono::steady_clock::time_point deadline,
               const std::atomic<bool>* cancel, std::string& output) {
    char buffer[8192];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (cancel != nullptr && *cancel)) {
            return false;
        }
        pollfd watched{fd, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(std::min(left, CANCEL_CHECK).count()));
        if (ready == 0) {
            continue;
        }
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return true;
        }
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return true;
        }
        output.append(buffer, static_cast<size_t>(got));
        if (output.size() > 2 * MAX_REPLAY_OUTPUT) {
            output.erase(0, output.size() - MAX_REPLAY_OUTPUT);
        }
    }
}

} // namespace

void readRunOutput(const std::string& output, const std::string& file, ReplayResult& result) {
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        const size_t at = line.find(" (" + file + ":");
        if (!result.line && at != std::string::npos) {
            const size_t number = at + file.size() + 3;
            const size_t close = line.find("): ", number);
            if (close != std::string::npos) {
                result.line =
                    std::strtoul(line.substr(number, close - number).c_str(), nullptr, 10);
                // The expectation is what the line shows before its place, after run's marker.
                const size_t word = line.rfind("expect ", at);
                result.expectation = line.substr(word == std::string::npos ? 0 : word,
                                                 at - (word == std::string::npos ? 0 : word));
                result.seen = line.substr(close + 3);
            }
        }
        // run's summary: "..., H of N expectations held".
        const size_t held = line.find(" expectations held");
        if (held != std::string::npos) {
            const size_t of = line.rfind(" of ", held);
            const size_t comma = line.rfind(", ", of);
            if (of != std::string::npos && comma != std::string::npos) {
                result.held =
                    std::strtoul(line.substr(comma + 2, of - comma - 2).c_str(), nullptr, 10);
                const size_t all =
                    std::strtoul(line.substr(of + 4, held - of - 4).c_str(), nullptr, 10);
                result.failed = all >= result.held ? all - result.held : 0;
            }
        }
    }
}

ReplayResult replayScenario(const ReplaySetup& setup, const std::string& scenario) {
    ReplayResult result;
    TempFolder folder;
    if (!folder.made()) {
        result.error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
        return result;
    }
    {
        std::ofstream out(folder.file(), std::ios::binary);
        out << scenario;
        if (!out.flush()) {
            result.error = "cannot write the scenario to " + folder.file();
            return result;
        }
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    std::vector<std::string> args = {setup.tarnHost,  "run",        "--quiet",
                                     "--module",      setup.module, "--resources",
                                     setup.resources, "--scenario", folder.file()};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        result.error = std::string("cannot start tarn-host run: ") + std::strerror(errno);
        close(pipeFds[0]);
        close(pipeFds[1]);
        return result;
    }
    if (child == 0) {
        // Only async-signal-safe calls here: the server has other threads.
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        execv(argv[0], argv.data());
        const char message[] = "tarn-host serve: cannot start tarn-host run\n";
        (void)!write(2, message, sizeof message - 1);
        _exit(127);
    }
    setpgid(child, child);
    close(pipeFds[1]);
    const auto deadline = std::chrono::steady_clock::now() + setup.limit;
    result.timedOut = !readUntil(pipeFds[0], deadline, setup.cancel, result.output);
    if (result.timedOut) {
        // The group is run and its worker: what the module started and moved elsewhere goes to
        // serve's watcher, which ends it with serve (process_containment.h).
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (result.exitStatus == 127 &&
        result.output.find("cannot start tarn-host run") != std::string::npos) {
        result.error = "cannot start " + setup.tarnHost;
    }
    readRunOutput(result.output, folder.file(), result);
    if (result.output.size() > MAX_REPLAY_OUTPUT) {
        result.output.erase(0, result.output.size() - MAX_REPLAY_OUTPUT);
    }
    return result;
}

} // namespace tarn_host
