// tarn-host check as a program: run on the shipped module, on a sound test panel and on test
// panels broken on purpose (each must fail the one check meant to catch it, and only that one),
// and its options. The validator's parts have their own tests, in tests/host/check/.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <regex>
#include <fstream>
#include <set>
#include <sstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "check/checks.h"

using nlohmann::json;

namespace {

const std::string MODULES = CHECK_MODULES;
const std::string OUT = CHECK_OUT;

// The folder of the test panels built as DLLs, when these tests are to check those instead
// (TARN_CHECK_DLLS, which the CTest tests labelled windows set: tarn-host hands each DLL to its
// Windows build under Wine); empty for the .so files of this build.
const std::string DLLS =
    std::getenv("TARN_CHECK_DLLS") != nullptr ? std::getenv("TARN_CHECK_DLLS") : "";

std::string module(const std::string& name) {
    return DLLS.empty() ? MODULES + "/" + name + ".so" : DLLS + "/" + name + ".dll";
}

// kovalin's module: its DLL lies in the folder above the test panels'.
std::string kovalinModule() {
    return DLLS.empty() ? std::string(KOVALIN_MODULE) : DLLS + "/../kovalin.dll";
}

// The JSON report of a run on a module: one file per module and per build of the module (the
// DLLs of each machine are checked at the same time as each other).
std::string reportFile(const std::string& name) {
    if (DLLS.empty()) {
        return OUT + "/" + name + ".json";
    }
    return OUT + "/" + name + "-" +
           std::filesystem::absolute(DLLS).lexically_normal().parent_path().filename().string() +
           ".json";
}

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

struct ToolRun {
    int status = -1;
    std::string output; // standard output, then standard error
    std::string standardOutput;
    std::string standardError;
};

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ToolRun runCheck(const std::vector<std::string>& args, const std::string& folder = "") {
    const std::string errors = OUT + "/stderr-" + std::to_string(getpid()) + ".txt";
    std::string command = folder.empty() ? "" : "cd " + shellQuote(folder) + " && ";
    command += shellQuote(TARN_HOST) + " check";
    for (const std::string& arg : args) {
        command += " " + shellQuote(arg);
    }
    command += " 2>" + shellQuote(errors);
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return run;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.standardOutput.append(buffer, n);
    }
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.standardError = readWhole(errors);
    std::remove(errors.c_str());
    run.output = run.standardOutput + run.standardError;
    return run;
}

json readReport(const std::string& path) {
    return json::parse(readWhole(path), nullptr, false);
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> allNames() {
    std::vector<std::string> names;
    for (const tarn_host::CheckDefinition& check : tarn_host::allChecks()) {
        names.push_back(check.name);
    }
    return names;
}

// The output with each wrapped reason joined back onto one line.
std::string unwrapped(const std::string& output) {
    std::string joined = output;
    for (size_t at = joined.find("\n    "); at != std::string::npos;
         at = joined.find("\n    ", at)) {
        joined.replace(at, 5, " ");
    }
    return joined;
}

// The text with each run of spaces made one (a run where a reason is wrapped is dropped).
std::string singleSpaced(const std::string& text) {
    std::string single;
    for (char c : text) {
        if (c != ' ' || single.empty() || single.back() != ' ') {
            single += c;
        }
    }
    return single;
}

bool hasLine(const std::string& output, const std::string& line) {
    std::istringstream in(output);
    std::string each;
    while (std::getline(in, each)) {
        if (each == line) {
            return true;
        }
    }
    return false;
}

// A running process as /proc shows it: its id, parent and process group.
struct Process {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
};

// Every process that has not ended (zombies, which run no more, left out).
std::vector<Process> runningProcesses() {
    std::vector<Process> processes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid pgrp ...": the name may hold spaces, so read after its ')'.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        Process process;
        process.pid = std::stoi(name);
        if (fields >> state >> process.parent >> process.group && state != "Z") {
            processes.push_back(process);
        }
    }
    return processes;
}

template <typename Done> bool waitFor(Done done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Runs tarn-host with args on a terminal of its own (TERM=xterm, NO_COLOR as given, null to
// unset it); its output into output, its exit status the result (-1 when it did not exit).
int runOnTerminal(const std::vector<std::string>& args, const char* noColour, std::string& output) {
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) {
        ADD_FAILURE() << "cannot make a terminal: " << std::strerror(errno);
        return -1;
    }
    if (child == 0) {
        setenv("TERM", "xterm", 1);
        if (noColour == nullptr) {
            unsetenv("NO_COLOR");
        } else {
            setenv("NO_COLOR", noColour, 1);
        }
        std::vector<char*> argv = {const_cast<char*>(TARN_HOST)};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(TARN_HOST, argv.data());
        _exit(127);
    }
    char buffer[4096];
    ssize_t n;
    // Read until the terminal's other side is closed (EIO once the program has ended).
    while ((n = read(terminal, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
        }
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- the broken modules: each fails its own check and no other ----------------------------

struct BrokenCase {
    const char* module;
    const char* check;
    const char* status;
    const char* reason; // a piece of the reason
    const char* detail; // another piece of it, or null
    // The pieces for the DLL, where Windows says it otherwise (null: the same as above).
    const char* windowsReason;
    const char* windowsDetail;
    std::vector<std::string> extra;
    // The piece in a sanitizer build, where the runtime finds the fault first (null: the same).
    const char* sanitizedReason = nullptr;
    // A piece of what the check's process wrote (null: nothing looked for).
    const char* output = nullptr;
    // A breach of the reply or detach rules is one also with a host that fails the script:
    // host.failing, which judges the contract under its failing answers, fails it as well.
    bool alsoFailingHost = false;
};

// Where a piece is the same for the DLL.
constexpr const char* SAME = nullptr;
// What a crash in kinds.out-of-range names: the kind that caused it, and what that most likely
// means.
#define CRASH_IN_KIND ", while delivering kind 8 with a null data word: the script looked at a kind"
// What the crashing panels write on their debug output before they fall over: it is the last
// line of the check's output (on Windows too, where it goes to OutputDebugStringA).
#define LAST_WORDS "falling over on kind 8"

const BrokenCase BROKEN[] = {
    {"broken_never_hands_back",
     "replies.handed-back",
     "failed",
     "was not handed back before the call that asked for it returned",
     nullptr,
     SAME,
     SAME,
     {},
     nullptr,
     nullptr,
     true},
    {"broken_hands_back_twice",
     "replies.handed-back",
     "failed",
     "was handed back twice",
     nullptr,
     SAME,
     SAME,
     {},
     nullptr,
     nullptr,
     true},
    {"broken_sends_after_detach",
     "detach.last",
     "failed",
     "command \"GU 675\" was sent after \"AS\"",
     nullptr,
     SAME,
     SAME,
     {},
     nullptr,
     nullptr,
     true},
    // A crash or a hang names the kind that caused it; on Windows a crash is named by its
    // exception and the place in the DLL.
    {"broken_crashes_on_kind",
     "kinds.out-of-range",
     "crashed",
     "SIGSEGV (",
     CRASH_IN_KIND,
     "EXCEPTION_ACCESS_VIOLATION (0xC0000005, access violation writing address 0x0 in "
     "broken_crashes_on_kind.dll+0x",
     SAME,
     {},
     "UndefinedBehaviorSanitizer: store to null pointer",
     LAST_WORDS},
    {"broken_overflows_on_kind",
     "kinds.out-of-range",
     "crashed",
     "SIGSEGV (Segmentation fault)",
     CRASH_IN_KIND,
     "EXCEPTION_STACK_OVERFLOW (0xC00000FD, stack overflow in broken_overflows_on_kind.dll+0x",
     SAME,
     {},
     nullptr,
     LAST_WORDS},
    {"broken_traps_on_kind",
     "kinds.out-of-range",
     "crashed",
     "SIGILL (Illegal instruction)",
     CRASH_IN_KIND,
     "EXCEPTION_ILLEGAL_INSTRUCTION (0xC000001D, illegal instruction in "
     "broken_traps_on_kind.dll+0x",
     SAME,
     {},
     nullptr,
     LAST_WORDS},
    {"broken_divides_on_kind",
     "kinds.out-of-range",
     "crashed",
     "SIGFPE (Floating point exception)",
     CRASH_IN_KIND,
     "EXCEPTION_INT_DIVIDE_BY_ZERO (0xC0000094, integer divide by zero in "
     "broken_divides_on_kind.dll+0x",
     SAME,
     {},
     "UndefinedBehaviorSanitizer: division by zero",
     LAST_WORDS},
    {"broken_breaks_on_kind",
     "kinds.out-of-range",
     "crashed",
     "SIGTRAP (Trace/breakpoint trap)",
     CRASH_IN_KIND,
     "EXCEPTION_BREAKPOINT (0x80000003, breakpoint in broken_breaks_on_kind.dll+0x",
     SAME,
     {},
     nullptr,
     LAST_WORDS},
    {"broken_hangs_on_kind",
     "kinds.out-of-range",
     "timed out",
     "still running after " CHECK_HANG_TIMEOUT " s",
     ", while delivering kind -1 with a null data word: ",
     SAME,
     SAME,
     {"--timeout", CHECK_HANG_TIMEOUT}},
    {"broken_leaks",
     "memory.flat",
     "failed",
     "memory grew over 1000 objects",
     nullptr,
     SAME,
     SAME,
     {}},
    // State shared by the objects of a module, seen only while two are alive together.
    {"broken_shares_counter",
     "objects.independent",
     "failed",
     "taking notifications in turns with B, sent other commands than an object alone",
     nullptr,
     SAME,
     SAME,
     {}},
    // A "TG" reply read without asking whether it is null: only a failing host finds it.
    {"broken_reads_tg_unchecked",
     "host.failing",
     "crashed",
     "SIGSEGV (",
     "while delivering kind 2 (a control event)",
     "EXCEPTION_ACCESS_VIOLATION (0xC0000005, access violation reading address 0x0 in "
     "broken_reads_tg_unchecked.dll+0x",
     SAME,
     {}},
    // Exported symbols are named as they are, and demangled where that differs (C++ names of the
    // Itanium ABI on Linux, of the MSVC ABI in a DLL).
    {"broken_extra_export",
     "exports.factory-only",
     "failed",
     "exports 2 symbols besides the factory: ",
     "_ZN15test_panel_info7versionEv (test_panel_info::version())",
     SAME,
     "?version@test_panel_info@@YAHXZ (int __cdecl test_panel_info::version(void))",
     {}},
};

void PrintTo(const BrokenCase& c, std::ostream* out) {
    *out << c.module;
}

class BrokenModule : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenModule, FailsItsOwnCheckAndOnlyThat) {
    const BrokenCase& c = GetParam();
    std::string report = reportFile(c.module);
    std::vector<std::string> args = {"--module", module(c.module), "--seed", "1", "--json", report};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // Under the sanitizers memory.flat's million notifications take close to the default limit
    // on a busy machine; a sound check must not be cut short there.
    if (CHECK_SANITIZED &&
        std::find(c.extra.begin(), c.extra.end(), "--timeout") == c.extra.end()) {
        args.insert(args.end(), {"--timeout", "240"});
    }
    ToolRun run = runCheck(args);
    EXPECT_EQ(run.status, 1) << run.output;
    size_t total = tarn_host::allChecks().size();
    const size_t failing = c.alsoFailingHost ? 2 : 1;
    EXPECT_TRUE(hasLine(run.output, std::to_string(total - failing) + " passed, " +
                                        std::to_string(failing) + " failed, 0 skipped"))
        << run.output;

    json result = readReport(report);
    ASSERT_TRUE(result.is_object()) << "no readable report";
    EXPECT_EQ(result["passed"], total - failing);
    EXPECT_EQ(result["failed"], failing);
    ASSERT_EQ(result["checks"].size(), total);
    for (const json& check : result["checks"]) {
        std::string name = check["name"];
        if (c.alsoFailingHost && name == "host.failing") {
            EXPECT_EQ(check["status"], "failed") << check.dump();
            EXPECT_NE(check["reason"].get<std::string>().find(c.reason), std::string::npos)
                << check.dump();
        } else if (name == c.check) {
            EXPECT_EQ(check["status"], c.status) << check.dump();
            EXPECT_EQ(check["passed"], false);
            const bool dll = !DLLS.empty();
            const char* piece = dll && c.windowsReason != nullptr ? c.windowsReason
                                : CHECK_SANITIZED && c.sanitizedReason != nullptr
                                    ? c.sanitizedReason
                                    : c.reason;
            const char* detail = dll && c.windowsDetail != nullptr ? c.windowsDetail : c.detail;
            const std::string reason = check["reason"];
            EXPECT_NE(reason.find(piece), std::string::npos) << reason;
            if (detail != nullptr) {
                EXPECT_NE(reason.find(detail), std::string::npos) << reason;
            }
            if (c.output != nullptr) {
                EXPECT_NE(check.value("output", "").find(c.output), std::string::npos)
                    << check.dump();
                // The last line, unless a sanitizer runtime wrote its report after it.
                if (!(CHECK_SANITIZED && c.sanitizedReason != nullptr)) {
                    EXPECT_NE(reason.find(std::string("[last output: ") + c.output + "]"),
                              std::string::npos)
                        << reason;
                }
            }
        } else {
            EXPECT_EQ(check["status"], "passed") << name << ": " << check["reason"];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, BrokenModule, ::testing::ValuesIn(BROKEN),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) {
                             return std::string(info.param.module);
                         });

// A module that crashes on one common notification (timer 7) crashes every check that delivers
// it. Each crashed check's reason names that delivery, and words the check's own hint as what
// such a crash most often means, whatever the check is about; the checks that never deliver
// timer 7 pass.
TEST(CrashInADelivery, EachCrashedCheckNamesTheDelivery) {
    const std::string report = reportFile("broken_crashes_on_timer");
    ToolRun run = runCheck({"--module", module("broken_crashes_on_timer"), "--seed", "1", "--only",
                            "exports,factory,kinds,release,detach", "--json", report});
    EXPECT_EQ(run.status, 1) << run.output;
    json result = readReport(report);
    ASSERT_TRUE(result.is_object()) << "no readable report";
    const struct {
        const char* check;
        const char* status;
    } expected[] = {
        {"exports.factory-only", "passed"}, // reads the file only
        {"factory.null-host", "crashed"},   {"factory.path-copied", "crashed"},
        {"kinds.out-of-range", "passed"}, // kinds outside 1 to 7 only
        {"release.null", "crashed"},        {"detach.last", "crashed"},
    };
    ASSERT_EQ(result["checks"].size(), std::size(expected)) << result.dump();
    for (const auto& e : expected) {
        auto check = std::find_if(result["checks"].begin(), result["checks"].end(),
                                  [&](const json& each) { return each["name"] == e.check; });
        ASSERT_NE(check, result["checks"].end()) << e.check;
        EXPECT_EQ((*check)["status"], e.status) << check->dump();
        if (std::string(e.status) != "crashed") {
            continue;
        }
        const std::string reason = (*check)["reason"];
        EXPECT_NE(reason.find(", while delivering kind 4 (a timer, id 7): in this check most "
                              "often: "),
                  std::string::npos)
            << e.check << ": " << reason;
    }
}

// ---- sound modules pass everything ----------------------------------------------------------

struct SoundCase {
    const char* name;
    std::string path;
    const char* repliesReason; // a piece of the reason of replies.handed-back
    const char* repliesStatus; // its status: passed, or skipped when there was nothing to try
};

void PrintTo(const SoundCase& c, std::ostream* out) {
    *out << c.name;
}

class SoundModule : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundModule, PassesEveryCheck) {
    const SoundCase& c = GetParam();
    std::string report = reportFile(c.name);
    ToolRun run = runCheck({"--module", c.path, "--json", report});
    EXPECT_EQ(run.status, 0) << run.output;
    size_t total = tarn_host::allChecks().size();
    const size_t skipped = std::string(c.repliesStatus) == "skipped" ? 1 : 0;
    EXPECT_TRUE(hasLine(run.output, std::to_string(total - skipped) + " passed, 0 failed, " +
                                        std::to_string(skipped) + " skipped"))
        << run.output;
    json result = readReport(report);
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["skipped"], skipped);
    std::vector<std::string> names;
    for (const json& check : result["checks"]) {
        names.push_back(check["name"]);
        const bool replies = check["name"] == "replies.handed-back";
        EXPECT_EQ(check["status"], replies ? c.repliesStatus : "passed") << check.dump();
        EXPECT_EQ(check["passed"], !replies || std::string(c.repliesStatus) == "passed");
        EXPECT_GE(check["seconds"].get<double>(), 0.0);
        if (replies) {
            EXPECT_NE(check["reason"].get<std::string>().find(c.repliesReason), std::string::npos)
                << check["reason"];
        }
    }
    EXPECT_EQ(names, allNames());
    EXPECT_EQ(result["module"], c.path);
    EXPECT_GE(result["seconds"].get<double>(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, SoundModule,
    ::testing::Values(
        // kovalin never asks for a reply: the check has nothing to try, is skipped and says
        // why, and the run still exits 0.
        SoundCase{"kovalin", kovalinModule(), "sent no \"TG\" or \"XI\" command", "skipped"},
        // The test panel has the alarm group actions on: replies go both ways.
        SoundCase{"sound_panel", module("sound_panel"), "were each handed back once", "passed"}),
    [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

// ---- options ----------------------------------------------------------------------------------

// The storms take the script's own control ids (from the layout it loaded) and message heads
// (from its "_commands" and "_events"), and the messages of --messages; a file that cannot be
// read is one line and exit status 2, before any check runs.
TEST(CheckOptions, StormsUseTheScriptsOwnIdsAndMessagesAndTheGivenOnes) {
    const std::string messages = OUT + "/messages.txt";
    {
        std::ofstream out(messages);
        out << "# a comment\nmyParam=abc\n\nreturn=myParam\r\n";
    }
    ToolRun run = runCheck({"--module", kovalinModule(), "--only", "storm.random", "--seed", "5",
                            "--messages", messages});
    EXPECT_EQ(run.status, 0) << run.output;
    std::string flat = run.output;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    flat = std::regex_replace(flat, std::regex(" +"), " ");
    EXPECT_NE(flat.find("112 control ids of 1 layout the script loaded, 2 message heads of its "
                        "\"_commands\" and \"_events\", 2 messages of --messages"),
              std::string::npos)
        << run.output;
    run = runCheck({"--module", kovalinModule(), "--messages", OUT + "/none.txt"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("tarn-host check: cannot read the messages '"), std::string::npos)
        << run.output;
}

TEST(CheckOptions, ListNamesEveryCheckInOrderWithItsWholeDescription) {
    ToolRun run = runCheck({"--list"});
    EXPECT_EQ(run.status, 0);
    std::istringstream in(run.output);
    std::string line;
    std::vector<std::string> names;
    std::vector<std::string> descriptions;
    while (std::getline(in, line)) {
        EXPECT_LE(line.size(), 100u) << line;
        if (line.compare(0, 4, "    ") == 0) {
            ASSERT_FALSE(descriptions.empty()) << line;
            descriptions.back() += (descriptions.back().empty() ? "" : " ") + line.substr(4);
        } else {
            names.push_back(line.substr(0, line.find(' ')));
            descriptions.emplace_back();
        }
    }
    EXPECT_EQ(names, allNames());
    for (size_t i = 0; i < names.size() && i < tarn_host::allChecks().size(); ++i) {
        EXPECT_EQ(descriptions[i], tarn_host::allChecks()[i].summary);
    }
}

TEST(CheckOptions, OnlyAndSkipChooseChecks) {
    std::string report = OUT + "/only-skip.json";
    // "factory" matches both factory checks by the first part of their names; the skip takes
    // one back out; a glob adds the storm.
    ToolRun run = runCheck({"--module", KOVALIN_MODULE, "--only", "factory,storm.*", "--skip",
                            "factory.path-copied", "--json", report});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(hasLine(run.output, "2 passed, 0 failed, 0 skipped")) << run.output;
    json result = readReport(report);
    ASSERT_EQ(result["checks"].size(), 2u);
    EXPECT_EQ(result["checks"][0]["name"], "factory.null-host");
    EXPECT_EQ(result["checks"][1]["name"], "storm.random");
}

TEST(CheckOptions, UsageErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--only", "nothing-like-this"}, "no check matches --only 'nothing-like-this'"},
        {{"--only", "storm", "--skip", "storm"}, "leave no check to run"},
        {{"--fast"}, "unknown option '--fast'"},
        {{"--timeout", "0"}, "--timeout takes a number of seconds above 0"},
        {{"--timeout", "soon"}, "--timeout takes a number of seconds above 0"},
        {{"--seed", "-3"}, "--seed takes a number"},
        {{"--seed"}, "--seed needs a value"},
        // A missing value is not taken from the option after it.
        {{"--json", "--list"}, "--json needs a value ('--list' is an option)"},
        {{"--module", "--only", "storm"}, "--module needs a value ('--only' is an option)"},
        {{"--only", ""}, "--only needs a value, not an empty one"},
        {{"--json", "/nonexistent-folder/report.json"}, "cannot write the report"},
    };
    for (const Case& c : cases) {
        ToolRun run = runCheck(c.args);
        EXPECT_EQ(run.status, 2) << c.args[0] << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

TEST(CheckOptions, TheSeedRepeatsTheRandomChecks) {
    std::vector<std::string> args = {"--module", module("sound_panel"), "--seed", "42",
                                     "--only",   "storm,commands"};
    ToolRun first = runCheck(args);
    ToolRun second = runCheck(args);
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("seed 42 (--seed 42 repeats the random checks)"), std::string::npos)
        << first.output;
    // The reasons name the seed and the counts of what the random run sent back, which only
    // the seed decides.
    EXPECT_NE(unwrapped(first.output).find("; seed 42\n"), std::string::npos) << first.output;
    EXPECT_EQ(first.output, second.output);
    ToolRun other =
        runCheck({"--module", module("sound_panel"), "--seed", "43", "--only", "storm"});
    EXPECT_NE(unwrapped(other.output).find("; seed 43\n"), std::string::npos) << other.output;
}

TEST(CheckOptions, InProcessRunsWithoutChildren) {
    ToolRun run = runCheck(
        {"--module", module("sound_panel"), "--in-process", "--only", "kinds,release,detach"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("in this process, no time limit"), std::string::npos);
    EXPECT_TRUE(hasLine(run.output, "3 passed, 0 failed, 0 skipped")) << run.output;
}

TEST(CheckOptions, JsonDashWritesTheReportToStandardOutputAndTheLinesToStandardError) {
    ToolRun run =
        runCheck({"--module", module("sound_panel"), "--only", "kinds,release", "--json", "-"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(exists("-"));
    json report = json::parse(run.standardOutput, nullptr, false);
    ASSERT_TRUE(report.is_object()) << run.standardOutput;
    EXPECT_EQ(report["passed"], 2);
    ASSERT_EQ(report["checks"].size(), 2u);
    EXPECT_EQ(report["checks"][1]["name"], "release.null");
    EXPECT_TRUE(hasLine(run.standardError, "2 passed, 0 failed, 0 skipped")) << run.standardError;
}

// ---- the output: one line per check, the reason below it, 100 columns -----------------------

// Each check as the output shows it: its line "NAME  STATUS", then its reason, wrapped and
// indented by four spaces, within 100 columns. The reasons read back are the report's.
TEST(CheckOutput, FitsAHundredColumnsWithTheReasonWrappedBelowItsCheck) {
    const std::string report = OUT + "/output.json";
    // Run in the modules' folder, so that the paths in the output are short whatever the build
    // folder is.
    ToolRun run = runCheck({"--module", "./broken_crashes_on_kind.so", "--seed", "1", "--only",
                            "exports,kinds,storm,memory", "--json", report},
                           MODULES);
    EXPECT_EQ(run.status, 1) << run.output;
    std::istringstream in(run.standardOutput);
    std::string line;
    std::vector<std::pair<std::string, std::string>> shown; // "NAME  STATUS", reason
    std::map<std::string, std::string> reruns;              // "NAME  STATUS", its rerun line
    while (std::getline(in, line)) {
        // The rerun line is one line to paste, however long the module's path makes it.
        if (line.compare(0, 11, "    rerun: ") == 0) {
            ASSERT_FALSE(shown.empty()) << line;
            reruns[shown.back().first] = line.substr(11);
            continue;
        }
        EXPECT_LE(line.size(), 100u) << line;
        if (line.compare(0, 4, "    ") == 0) {
            ASSERT_FALSE(shown.empty()) << line;
            std::string& reason = shown.back().second;
            reason += (reason.empty() ? "" : " ") + line.substr(4);
        } else {
            shown.push_back({line, ""});
        }
    }
    json result = readReport(report);
    ASSERT_EQ(result["checks"].size(), 4u);
    for (const json& check : result["checks"]) {
        const std::string name = check["name"], status = check["status"];
        const std::string heading = name + std::string(22 - name.size(), ' ') + status;
        auto at = std::find_if(shown.begin(), shown.end(),
                               [&](const auto& each) { return each.first == heading; });
        ASSERT_NE(at, shown.end()) << "no line '" << heading << "' in\n" << run.standardOutput;
        EXPECT_EQ(singleSpaced(at->second), singleSpaced(check["reason"])) << heading;
        // Under a check that did not pass, and only there, the line that runs it again.
        if (status == "passed") {
            EXPECT_EQ(reruns.count(heading), 0u) << heading;
            EXPECT_FALSE(check.contains("rerun")) << heading;
        } else {
            // The program by its path, so that the line runs where tarn-host is not on PATH.
            EXPECT_EQ(reruns[heading], std::filesystem::canonical(TARN_HOST).string() +
                                           " check --module ./broken_crashes_on_kind.so --only " +
                                           name + " --seed 1")
                << heading;
            EXPECT_EQ(check.value("rerun", ""), reruns[heading]) << heading;
        }
    }
}

// Colour only on a terminal, and there unless NO_COLOR is set to a text that is not empty: the
// status of each check, and run's traffic.
TEST(CheckOutput, ColouredOnATerminalUnlessNoColourIsSetAndNotEmpty) {
    struct Case {
        std::vector<std::string> args;
        const char* noColour; // null: unset
        bool colour;
    };
    const std::string sound = module("sound_panel");
    const std::vector<std::string> check = {"check", "--module", sound, "--only", "release"};
    const std::vector<std::string> run = {"run", "--module", KOVALIN_MODULE};
    const Case cases[] = {
        {check, nullptr, true}, {check, "", true}, {check, "1", false},
        {run, nullptr, true},   {run, "", true},   {run, "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + ", NO_COLOR " +
                     (c.noColour ? "\"" + std::string(c.noColour) + "\"" : "unset"));
        std::string output;
        int status = runOnTerminal(c.args, c.noColour, output);
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(output.find("\033[") != std::string::npos, c.colour) << output;
        if (c.args[0] == "check") {
            EXPECT_EQ(output.find("\033[32mpassed\033[0m") != std::string::npos, c.colour)
                << output;
        }
    }
}

// ---- misbehaving modules: each named for what it did, none passed, nothing left running -----

// The processes whose first argument is marker (the misbehaving panels start theirs so).
std::vector<pid_t> markedProcesses(const std::string& marker) {
    std::vector<pid_t> found;
    for (const Process& process : runningProcesses()) {
        std::string first;
        std::ifstream cmdline("/proc/" + std::to_string(process.pid) + "/cmdline");
        if (std::getline(cmdline, first, '\0') && first == marker) {
            found.push_back(process.pid);
        }
    }
    return found;
}

// A marker of this test process's own, for the processes a module starts.
std::string processMarker(const std::string& what) {
    return "tarn-test-" + what + "-" + std::to_string(getpid());
}

struct MisbehavingCase {
    const char* module;
    std::vector<std::string> args; // beside --module and --json
    const char* check;             // the check looked at
    const char* status;
    std::vector<std::string> pieces; // in its reason
    std::vector<std::string> absent; // never in its reason
    int seconds;                     // the whole run takes less
};

void PrintTo(const MisbehavingCase& c, std::ostream* out) {
    *out << c.module;
}

class MisbehavingModule : public ::testing::TestWithParam<MisbehavingCase> {};

// A module that ends the process, throws, hangs while loaded or unloaded, writes into, closes
// or imitates the checker's descriptors, or takes memory without end never passes, and the
// reason says what it did and in which call.
TEST_P(MisbehavingModule, IsNamedForWhatItDid) {
    const MisbehavingCase& c = GetParam();
    if (!DLLS.empty()) {
        GTEST_SKIP() << "the misbehaving panels are Linux modules";
    }
    if (CHECK_SANITIZED && std::string(c.module) == "misbehaves_grows_memory") {
        GTEST_SKIP() << "under AddressSanitizer the address space is not judged (its quarantine "
                        "maps memory as it fills)";
    }
    const std::string report = OUT + "/" + c.module + ".json";
    std::vector<std::string> args = {"--module", module(c.module), "--json", report};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto start = std::chrono::steady_clock::now();
    const ToolRun run = runCheck(args);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_LT(seconds, c.seconds) << run.output;
    const json result = readReport(report);
    ASSERT_TRUE(result.is_object()) << run.output;
    EXPECT_EQ(result["passed"], 0) << run.output;
    bool found = false;
    for (const json& check : result["checks"]) {
        if (check["name"] != c.check) {
            continue;
        }
        found = true;
        const std::string reason = check["reason"];
        EXPECT_EQ(check["status"], c.status) << reason;
        for (const std::string& piece : c.pieces) {
            EXPECT_NE(reason.find(piece), std::string::npos) << "'" << piece << "' in " << reason;
        }
        for (const std::string& piece : c.absent) {
            EXPECT_EQ(reason.find(piece), std::string::npos) << "'" << piece << "' in " << reason;
        }
    }
    EXPECT_TRUE(found) << c.check << " in " << run.output;
}

const MisbehavingCase MISBEHAVING[] = {
    {"misbehaves_exit_in_factory",
     {"--only", "factory.null-host"},
     "factory.null-host",
     "crashed",
     {"the script ended the process with exit status 0, while calling the factory"},
     {},
     30},
    {"misbehaves_exit_in_deletion",
     {"--only", "release.null"},
     "release.null",
     "crashed",
     {"the script ended the process with exit status 0, while deleting the script object"},
     {"kind 2147483647"},
     30},
    {"misbehaves_exit_in_deletion",
     {"--only", "kinds.out-of-range"},
     "kinds.out-of-range",
     "crashed",
     {"exit status 0, while deleting the script object"},
     {"kind 2147483647"},
     30},
    {"misbehaves_exit_on_timer",
     {"--only", "release.null"},
     "release.null",
     "crashed",
     {"the script ended the process with exit status 7, while delivering kind 4 (a timer, id"},
     {},
     30},
    {"misbehaves_crash_in_deletion",
     {"--only", "kinds.out-of-range"},
     "kinds.out-of-range",
     "crashed",
     {"SIGSEGV (Segmentation fault), while deleting the script object"},
     {"kind 2147483647"},
     30},
    {"misbehaves_throw_in_factory",
     {"--only", "release.null"},
     "release.null",
     "failed",
     {"an exception (no panel today) left the script, while calling the factory"},
     {"returned null"},
     30},
    {"misbehaves_hang_in_loading",
     {"--timeout", "3"},
     "memory.flat",
     "timed out",
     {"loading the module was still running after 3 s"},
     {},
     15},
    {"misbehaves_hang_at_unload",
     {"--only", "release.null", "--timeout", "3"},
     "release.null",
     "timed out",
     {"still running after 3 s, while unloading the module"},
     {},
     15},
    {"misbehaves_forges_records",
     {"--only", "release.null"},
     "release.null",
     "crashed",
     {"the script ended the process with exit status 0, while calling the factory",
      "bytes into the check's record channel, a descriptor it does not own"},
     {},
     30},
    {"misbehaves_sprays_descriptors",
     {"--only", "release.null"},
     "release.null",
     "failed",
     {"the script wrote 5 bytes into the check's record channel, a descriptor it does not "
      "own"},
     {},
     30},
    {"misbehaves_closes_descriptors",
     {"--only", "release.null"},
     "release.null",
     "failed",
     {"the descriptor the check reports on was closed or replaced"},
     {},
     30},
    {"misbehaves_grows_memory",
     {"--only", "memory.flat"},
     "memory.flat",
     "failed",
     {"memory grew over", "address space"},
     {},
     240},
};

// The same faults committed by a DLL (misbehaving_dll.cpp), checked under Wine: named alike,
// a crash by its exception.
class MisbehavingDll : public ::testing::TestWithParam<MisbehavingCase> {};

TEST_P(MisbehavingDll, IsNamedForWhatItDid) {
    if (DLLS.empty()) {
        GTEST_SKIP() << "the misbehaving DLLs are checked with TARN_CHECK_DLLS set";
    }
    const MisbehavingCase& c = GetParam();
    const auto start = std::chrono::steady_clock::now();
    const ToolRun run =
        runCheck({"--module", module(c.module), "--only", c.check, "--json", "-", "--seed", "1"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_LT(seconds, c.seconds) << run.output;
    const json result = json::parse(run.standardOutput, nullptr, false);
    ASSERT_TRUE(result.is_object()) << run.output;
    ASSERT_EQ(result["checks"].size(), 1u) << run.output;
    const json& check = result["checks"][0];
    const std::string reason = check["reason"];
    EXPECT_EQ(check["status"], c.status) << reason;
    for (const std::string& piece : c.pieces) {
        EXPECT_NE(reason.find(piece), std::string::npos) << "'" << piece << "' in " << reason;
    }
}

const MisbehavingCase MISBEHAVING_DLLS[] = {
    {"misbehaves_exit_in_factory",
     {},
     "release.null",
     "crashed",
     {"the script ended the process with exit status 0, while calling the factory"},
     {},
     60},
    {"misbehaves_exit_in_deletion",
     {},
     "release.null",
     "crashed",
     {"the script ended the process with exit status 0, while deleting the script object"},
     {},
     60},
    {"misbehaves_exit_on_timer",
     {},
     "release.null",
     "crashed",
     {"the script ended the process with exit status 7, while delivering kind 4 (a timer, id"},
     {},
     60},
    {"misbehaves_crash_in_deletion",
     {},
     "release.null",
     "crashed",
     {"EXCEPTION_ACCESS_VIOLATION (", ", while deleting the script object"},
     {},
     60},
    {"misbehaves_exhausts_memory",
     {},
     "kinds.out-of-range",
     "crashed",
     {"EXCEPTION_ACCESS_VIOLATION (", "writing address 0x", ", while delivering kind -1"},
     {},
     120},
    {"misbehaves_forges_records",
     {},
     "release.null",
     "crashed",
     {"exit status 0, while calling the factory",
      "bytes into the check's record channel, a descriptor it does not own"},
     {},
     60},
    {"misbehaves_sprays_descriptors",
     {},
     "release.null",
     "failed",
     {"the script wrote 5 bytes into the check's record channel"},
     {},
     60},
};

INSTANTIATE_TEST_SUITE_P(DllFaults, MisbehavingDll, ::testing::ValuesIn(MISBEHAVING_DLLS),
                         [](const ::testing::TestParamInfo<MisbehavingCase>& info) {
                             return std::string(info.param.module).substr(11);
                         });

INSTANTIATE_TEST_SUITE_P(Faults, MisbehavingModule, ::testing::ValuesIn(MISBEHAVING),
                         [](const ::testing::TestParamInfo<MisbehavingCase>& info) {
                             return std::string(info.param.module).substr(11) + "_" +
                                    std::to_string(info.index);
                         });

// A module that allocates without end makes its check fail at the child's memory limit, named
// as such, before the machine runs short; not under a sanitizer runtime, which reserves
// terabytes of address space and so runs without the limit.
TEST(MisbehavingMemory, ExhaustingTheMemoryFailsAtTheLimit) {
    if (!DLLS.empty() || CHECK_SANITIZED) {
        GTEST_SKIP() << "the memory limit is the Linux build's without sanitizers";
    }
    const ToolRun run = runCheck(
        {"--module", module("misbehaves_exhausts_memory"), "--only", "kinds.out-of-range"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(unwrapped(run.output).find("ran out of memory at the check's limit of"),
              std::string::npos)
        << run.output;
    EXPECT_NE(unwrapped(run.output).find("while delivering kind -1"), std::string::npos)
        << run.output;
}

// A module that starts processes, one in the check's process group and one that leaves its
// session (fork, setsid, fork): the check names them and fails, and none of them outlives
// check or run.
TEST(MisbehavingProcesses, NothingAModuleStartsOutlivesCheckOrRun) {
    if (!DLLS.empty()) {
        GTEST_SKIP() << "the misbehaving panels are Linux modules";
    }
    const std::string marker = processMarker("leftover");
    setenv("TARN_TEST_MARKER", marker.c_str(), 1);
    const std::string path = module("misbehaves_starts_processes");
    const ToolRun check = runCheck({"--module", path, "--only", "release.null"});
    std::vector<pid_t> left = markedProcesses(marker);
    EXPECT_TRUE(left.empty()) << left.size() << " processes outlived check";
    EXPECT_EQ(check.status, 1) << check.output;
    // The check may end before a child has started sleep: each is named as it was then.
    const std::string named = unwrapped(check.output);
    const size_t list = named.find("the script started 2 processes (");
    ASSERT_NE(list, std::string::npos) << check.output;
    const size_t close = named.find("), still running when the check ended: ended", list);
    ASSERT_NE(close, std::string::npos) << check.output;
    const std::string names = named.substr(list + 32, close - list - 32);
    EXPECT_TRUE(names == "sleep" || names == "sleep, tarn-host" || names == "tarn-host")
        << check.output;

    const std::string errors = OUT + "/leftover-run.txt";
    const std::string command = shellQuote(TARN_HOST) + " run --quiet --module " +
                                shellQuote(path) + " >/dev/null 2>" + shellQuote(errors);
    const int status = std::system(command.c_str());
    left = markedProcesses(marker);
    EXPECT_TRUE(left.empty()) << left.size() << " processes outlived run";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    // The run ends at once, maybe before the children have started sleep: they are named as
    // they were then.
    EXPECT_NE(readWhole(errors).find("tarn-host: the script left 2 processes ("), std::string::npos)
        << readWhole(errors);
    for (pid_t pid : left) {
        kill(pid, SIGKILL);
    }
    unsetenv("TARN_TEST_MARKER");
}

// The processes whose command line holds marker anywhere: Wine shows a Windows program's whole
// command line as its first argument ("C:\\windows\\system32\\cmd.exe /c pause & rem MARKER").
std::vector<pid_t> processesNaming(const std::string& marker) {
    std::vector<pid_t> found;
    for (const Process& process : runningProcesses()) {
        if (readWhole("/proc/" + std::to_string(process.pid) + "/cmdline").find(marker) !=
            std::string::npos) {
            found.push_back(process.pid);
        }
    }
    return found;
}

// The processes naming marker that are still there after a moment: a process Wine has ended
// (TerminateProcess returned, its handle signalled) leaves Linux's process table a little
// later, when wineserver has had it killed and reaped.
std::vector<pid_t> processesNamingAfterAMoment(const std::string& marker) {
    std::vector<pid_t> left = processesNaming(marker);
    for (int tries = 0; tries < 20 && !left.empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        left = processesNaming(marker);
    }
    return left;
}

// A DLL that starts a process that never ends by itself (a command interpreter waiting on a pipe
// it holds itself), under Wine: check names it and fails, and neither check nor run leaves it
// running (each ends it itself, not only by the job's closing).
TEST(MisbehavingDllProcesses, NothingADllStartsOutlivesCheckOrRun) {
    if (DLLS.empty()) {
        GTEST_SKIP() << "the misbehaving DLLs are checked with TARN_CHECK_DLLS set";
    }
    const std::string marker = processMarker("dll-leftover");
    setenv("TARN_TEST_MARKER", marker.c_str(), 1);
    const std::string path = module("misbehaves_starts_processes");
    const ToolRun check = runCheck({"--module", path, "--only", "release.null"});
    std::vector<pid_t> left = processesNamingAfterAMoment(marker);
    EXPECT_TRUE(left.empty()) << left.size() << " processes outlived check";
    EXPECT_EQ(check.status, 1) << check.output;
    // The command interpreter, and where Wine gives it a console of its own, its conhost.exe.
    const std::string reason = unwrapped(check.output);
    EXPECT_NE(reason.find("the script started "), std::string::npos) << check.output;
    EXPECT_NE(reason.find("cmd.exe), still running when the check ended: ended"), std::string::npos)
        << check.output;

    const std::string errors = OUT + "/dll-leftover-run.txt";
    const std::string command = shellQuote(TARN_HOST) + " run --quiet --module " +
                                shellQuote(path) + " >/dev/null 2>" + shellQuote(errors);
    const int status = std::system(command.c_str());
    left = processesNamingAfterAMoment(marker);
    EXPECT_TRUE(left.empty()) << left.size() << " processes outlived run";
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(readWhole(errors).find("tarn-host: the script left "), std::string::npos)
        << readWhole(errors);
    EXPECT_NE(readWhole(errors).find("cmd.exe) running; ended"), std::string::npos)
        << readWhole(errors);
    for (pid_t pid : left) {
        kill(pid, SIGKILL);
    }
    unsetenv("TARN_TEST_MARKER");
}

// run on a DLL that calls ExitProcess(7) inside a notification, under Wine: run ends with
// status 1 after one line naming the step and the call, and the traffic and transcript up to
// that call are kept; a DLL that crashes in its destructor is named as a crash in the step that
// deletes it, with the exception's code as the status.
TEST(MisbehavingDllRun, AnEndInsideACallIsNamed) {
    if (DLLS.empty()) {
        GTEST_SKIP() << "the misbehaving DLLs are checked with TARN_CHECK_DLLS set";
    }
    const std::string errors = OUT + "/dll-exit-run.err";
    const std::string output = OUT + "/dll-exit-run.out";
    const std::string record = OUT + "/dll-exit-run.transcript";
    std::string command =
        shellQuote(TARN_HOST) + " run --module " + shellQuote(module("misbehaves_exit_on_timer")) +
        " --record " + shellQuote(record) + " >" + shellQuote(output) + " 2>" + shellQuote(errors);
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << readWhole(errors);
    EXPECT_NE(readWhole(errors).find("tarn-host run: the script ended the process (exit status "
                                     "7) in step "),
              std::string::npos)
        << readWhole(errors);
    // The step's line in the scenario for any script, whichever line it is.
    EXPECT_TRUE(std::regex_search(readWhole(errors),
                                  std::regex(R"(\(line \d+: timer 1\), during the call: )")))
        << readWhole(errors);
    // The traffic up to the call that ended it, and no line of counts.
    EXPECT_NE(readWhole(output).find(">> timer 1"), std::string::npos) << readWhole(output);
    EXPECT_EQ(readWhole(output).find("crossings"), std::string::npos) << readWhole(output);
    EXPECT_NE(readWhole(record).find("timer 1"), std::string::npos) << readWhole(record);

    command = shellQuote(TARN_HOST) + " run --quiet --module " +
              shellQuote(module("misbehaves_crash_in_deletion")) + " >/dev/null 2>" +
              shellQuote(errors);
    status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 0) << readWhole(errors);
    // The scenario for any script deletes the script in its last step.
    EXPECT_NE(readWhole(errors).find("tarn-host run: the script crashed "
                                     "(EXCEPTION_ACCESS_VIOLATION, access violation) in step "),
              std::string::npos)
        << readWhole(errors);
    EXPECT_TRUE(std::regex_search(readWhole(errors),
                                  std::regex(R"(\(line \d+: delete\), during the call: delete)")))
        << readWhole(errors);
}

// ---- interrupted: every child ends with tarn-host ------------------------------------------

// Ctrl-C (SIGINT), SIGTERM or a closed terminal (SIGHUP) while a check hangs: tarn-host kills
// the check's process group and ends by the same signal. Killed outright (SIGKILL), it has no
// say, and the check's process ends by itself.
TEST(CheckInterrupted, NoProcessOfTheRunningCheckOutlivesTarnHost) {
    const std::string output = OUT + "/interrupted.txt";
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
        // The signals' default actions, whatever this test was started with.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        sigemptyset(&none);
        for (int each : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&defaults, each);
        }
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const std::string hangs = module("broken_hangs_on_kind");
        const char* argv[] = {TARN_HOST, "check",     "--module", hangs.c_str(), "--only",
                              "kinds",   "--timeout", "120",      nullptr};
        pid_t tool = 0;
        ASSERT_EQ(
            posix_spawn(&tool, TARN_HOST, &files, &attributes, const_cast<char**>(argv), environ),
            0);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);

        // The heading comes once the module is known to load (a child of its own tries it):
        // the next child is the check's.
        pid_t check = 0;
        const bool started = waitFor(
            [&] {
                if (readWhole(output).find("each check in a child process") == std::string::npos) {
                    return false;
                }
                for (const Process& process : runningProcesses()) {
                    check = process.parent == tool ? process.pid : check;
                }
                return check != 0;
            },
            std::chrono::seconds(20));
        if (!started) {
            kill(tool, SIGKILL);
            waitpid(tool, nullptr, 0);
            FAIL() << "the check did not start: " << readWhole(output);
        }
        kill(tool, signal);
        int status = 0;
        waitpid(tool, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << "wait status " << status << "\n"
            << readWhole(output);
        const bool gone = waitFor(
            [&] {
                for (const Process& process : runningProcesses()) {
                    if (process.group == check || process.pid == check) {
                        return false;
                    }
                }
                return true;
            },
            std::chrono::seconds(5));
        EXPECT_TRUE(gone) << "process " << check << " of the running check outlived tarn-host";
        kill(-check, SIGKILL);
        kill(check, SIGKILL);
    }
}

// ---- a file that is no module: one line, exit status 2, nothing run ------------------------

// Whether text is the one line "tarn-host: cannot load module 'PATH': CAUSE" with one of the
// causes; a cause that ends in "(...)" stands for any text in brackets there.
bool isLoadErrorLine(const std::string& text, const std::string& path,
                     const std::vector<std::string>& causes) {
    const std::string start = "tarn-host: cannot load module '" + path + "': ";
    if (text.compare(0, start.size(), start) != 0 || text.find('\n') != text.size() - 1) {
        return false;
    }
    const std::string cause = text.substr(start.size(), text.size() - 1 - start.size());
    for (const std::string& expected : causes) {
        const size_t open = expected.rfind("(...)");
        if (cause == expected ||
            (open != std::string::npos && cause.size() > open + 2 &&
             cause.compare(0, open + 1, expected, 0, open + 1) == 0 && cause.back() == ')')) {
            return true;
        }
    }
    return false;
}

TEST(CheckModuleFile, AFileThatIsNoModuleIsOneLineAndExitStatusTwo) {
    const std::string empty = OUT + "/empty.so";
    const std::string text = OUT + "/text.so";
    std::ofstream(empty).close();
    std::ofstream(text) << "this is a text, not a module\n";
    struct Case {
        std::string path;
        std::vector<std::string> causes; // the cause is one of these, whole or ending in "(...)"
    };
    const std::string notLoadable = "not a loadable module (...)";
    const std::string noFactory = "it does not export load_tarn_client_script";
    const Case cases[] = {
        {MODULES + "/absent.so", {"no such file"}},
        {empty, {notLoadable}},
        {text, {notLoadable}},
        {"/bin/ls", {notLoadable, noFactory}},
        {std::string(HOST_MODULES) + "/no_export.so", {noFactory}},
        {MODULES, {"it is a folder, not a module file"}},
    };
    const std::string report = OUT + "/no-module.json";
    for (const Case& c : cases) {
        for (bool inProcess : {false, true}) {
            SCOPED_TRACE(c.path + (inProcess ? " in process" : ""));
            std::remove(report.c_str());
            std::vector<std::string> args = {"--module", c.path, "--json", report};
            if (inProcess) {
                args.push_back("--in-process");
            }
            ToolRun run = runCheck(args);
            EXPECT_EQ(run.status, 2) << run.output;
            EXPECT_TRUE(run.standardOutput.empty()) << run.standardOutput;
            EXPECT_TRUE(isLoadErrorLine(run.standardError, c.path, c.causes)) << run.standardError;
            EXPECT_FALSE(exists(report)) << "a report was left behind";
        }
    }
}

} // namespace
