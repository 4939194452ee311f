#include "serve/replay.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <vector>

#include "report/junit_reading.h"
#include "serve/serve_children.h"

namespace tarn_host {

namespace {

// A temporary folder of its own under the system's (TMPDIR on POSIX, the user's temporary
// folder on Windows), removed with what it holds.
class TempFolder {
public:
    TempFolder() {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        std::random_device random;
        for (int attempt = 0; !error && attempt < 16 && path_.empty(); ++attempt) {
            const std::filesystem::path path =
                base / ("tarn-replay-" + std::to_string(random()) + std::to_string(random()));
            if (std::filesystem::create_directory(path, error)) {
                path_ = path;
            }
        }
        why_ = error ? error.message() : "no folder name was free";
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    bool made() const { return !path_.empty(); }
    const std::string& why() const { return why_; }
    std::string scenario() const { return (path_ / "recording.scenario").generic_string(); }
    std::string report() const { return (path_ / "recording.xml").generic_string(); }

private:
    std::filesystem::path path_;
    std::string why_;
};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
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
        result.error = "cannot make a temporary folder: " + folder.why();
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
    const ChildEnd end = runProgramInChild(
        {setup.tarnHost, "run", "--quiet", "--module", setup.module, "--resources", setup.resources,
         "--scenario", folder.scenario(), "--junit", folder.report()},
        setup.limit, options);
    if (!end.startError.empty()) {
        result.error = "cannot start tarn-host run: " + end.startError;
        return result;
    }
    result.timedOut = end.timedOut;
    result.exitStatus = end.exited ? end.exitStatus : -1;
    result.output = end.outputTail;
    if (result.exitStatus == CANNOT_START &&
        result.output.find(CANNOT_START_LINE) != std::string::npos) {
        result.error = "cannot start " + setup.tarnHost;
    }
    readRunReport(fileText(folder.report()), folder.scenario(), result);
    return result;
}

} // namespace tarn_host
