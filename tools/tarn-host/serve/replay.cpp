/*
 * Writes a recording's scenario into a fresh temporary folder, runs tarn-host run on it in a child
 * through runInChild, and reads the child's JUnit report back into a ReplayResult. TempFolder
 * lives for the whole of replayScenario, so the scenario and report files are removed on every
 * return path. The child either execs run or writes a fixed line and exits with 127, which lets
 * the parent tell a failed exec from run's own status. readRunReport keeps only the cases named
 * after a scenario line, counts held and failed ones, and records the first failure.
 */
#include "serve/replay.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "process/isolation.h"
#include "report/junit_reading.h"

namespace tarn_host {

namespace {

// A temporary folder that is removed with what it holds.
class TempFolder {
public:
    TempFolder() {
        // TMPDIR is used when it is set and non-empty; otherwise /tmp is used.
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tarn-replay-XXXXXX";
        // mkdtemp rewrites its argument in place, so it needs a mutable, NUL-terminated copy. On
        // failure path_ stays empty, made() is false and the destructor does nothing.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr) {
            path_ = name.data();
        }
    }
    ~TempFolder() {
        if (!path_.empty()) {
            unlink(scenario().c_str());
            unlink(report().c_str());
            rmdir(path_.c_str());
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    bool made() const { return !path_.empty(); }
    std::string scenario() const { return path_ + "/recording.scenario"; }
    std::string report() const { return path_ + "/recording.xml"; }

private:
    std::string path_;
};

// The exit status of a child that could not start run.
constexpr int CANNOT_START = 127;
constexpr const char* CANNOT_START_LINE = "tarn-host serve: cannot start tarn-host run\n";

// In the child: run on the scenario, with the signals serve blocks unblocked again.
void startRun(const ReplaySetup& setup, const TempFolder& folder) {
    // argv points into args, which stays alive until execv replaces the process.
    std::vector<std::string> args = {
        setup.tarnHost,  "run",        "--quiet",         "--module", setup.module,   "--resources",
        setup.resources, "--scenario", folder.scenario(), "--junit",  folder.report()};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    // The mask is inherited across exec, so without this run would start with serve's signals
    // still blocked.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv.data());
    (void)!write(STDERR_FILENO, CANNOT_START_LINE, std::strlen(CANNOT_START_LINE));
    // _exit rather than exit, so the child runs none of the parent's atexit handlers and does not
    // flush stdio buffers copied from it.
    _exit(CANNOT_START);
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing report reads as an empty string, which readJUnit then fails to read.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// "line 12: expect sent GS 675 7 1 1", the name run gives an expectation's case: its line and
// its text.
bool expectationCase(const std::string& name, size_t& line, std::string& expectation) {
    if (name.rfind("line ", 0) != 0) {
        return false;
    }
    char* end = nullptr;
    line = std::strtoul(name.c_str() + 5, &end, 10);
    if (end == name.c_str() + 5 || std::strncmp(end, ": ", 2) != 0) {
        return false;
    }
    expectation = end + 2;
    return true;
}

} // namespace

void readRunReport(const std::string& report, const std::string& file, ReplayResult& result) {
    std::string why;
    const std::optional<JUnitSuite> suite = readJUnit(report, why);
    // An unreadable report leaves every count and field in result as it was; why is not used.
    if (!suite) {
        return;
    }
    for (const JUnitCase& test : suite->cases) {
        size_t line = 0;
        std::string expectation;
        if (!expectationCase(test.name, line, expectation)) {
            continue; // the host contract, the transcript, the warnings
        }
        if (test.outcome != JUnitOutcome::Failed) {
            ++result.held;
            continue;
        }
        ++result.failed;
        // Only the first failed case fills in line, expectation and seen; later failures only add
        // to failed.
        if (!result.line) {
            result.line = line;
            result.expectation = expectation;
            // The message is "FILE:LINE: EXPECTATION: what was seen".
            const std::string place = file + ":" + std::to_string(line) + ": " + expectation + ": ";
            result.seen = test.message.rfind(place, 0) == 0 ? test.message.substr(place.size())
                                                            : test.message;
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
        std::ofstream out(folder.scenario(), std::ios::binary);
        out << scenario;
        if (!out.flush()) {
            result.error = "cannot write the scenario to " + folder.scenario();
            return result;
        }
    }
    ChildOptions options;
    // Beside the session's own children; serve's stop ends the replay as its limit would.
    options.amongOthers = true;
    options.cancel = setup.cancel;
    options.outputKept = MAX_REPLAY_OUTPUT;
    const ChildEnd end =
        runInChild([&setup, &folder](const ReportToParent&) { startRun(setup, folder); }, {},
                   std::chrono::duration<double>(setup.limit).count(), options);
    if (!end.startError.empty()) {
        result.error = "cannot start tarn-host run: " + end.startError;
        return result;
    }
    result.timedOut = end.timedOut;
    // A child killed by a signal or at the time limit reports -1.
    result.exitStatus = end.exited ? end.exitStatus : -1;
    result.output = end.outputTail;
    // Both the status and the line are required, because run itself may exit with 127.
    if (result.exitStatus == CANNOT_START &&
        result.output.find(CANNOT_START_LINE) != std::string::npos) {
        result.error = "cannot start " + setup.tarnHost;
    }
    // The report is read even after a timeout or a failed start; when it is absent, held and
    // failed stay zero.
    readRunReport(fileText(folder.report()), folder.scenario(), result);
    return result;
}

} // namespace tarn_host
