// tarn-host check: runs the contract checks on a module, each in a child process with a time
// limit, so that a crash is reported with its signal and a hang with its timeout, and the run
// goes on with the next check.
#include "check_command.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

#include <nlohmann/json.hpp>

#include "checks.h"
#include "module_loader.h"
#include "subcommands.h"
#include "text_util.h"

namespace tarn_host {

// The defaults the help names are DEFAULT_TIMEOUT and the module path that checkCommand falls back
// on.
const char* const CHECK_USAGE =
    "usage: tarn-host check [--module PATH] [--seed N] [--json FILE] [--list]\n"
    "                       [--only PATTERN] [--skip PATTERN] [--timeout SECONDS]\n"
    "                       [--in-process]\n\n"
    "Tries the host contract on a script module from the host's side: its one export, the\n"
    "factory with and without a host, independent objects, kinds to ignore, the hand-back of\n"
    "replies in both directions, \"AS\" last, the form of every command, a seeded storm of\n"
    "random notifications and a long run for memory. Each check runs in a child process of\n"
    "its own with a time limit. One line per check: its name, passed, failed, crashed or\n"
    "timed out, and why; then 'N passed, N failed'.\n\n"
    "  --module PATH      the module to check (default: kovalin.so next to tarn-host)\n"
    "  --seed N           the seed of the random checks (default: a new one, printed)\n"
    "  --json FILE        also write the results, with durations, as JSON\n"
    "  --list             name the checks (those --only and --skip leave) and stop\n"
    "  --only PATTERN     run only the checks that match (a glob such as 'storm.*' or a\n"
    "                     name's first part such as 'factory'; commas or repeats for more)\n"
    "  --skip PATTERN     leave out the checks that match\n"
    "  --timeout SECONDS  the time limit of each check (default: 60)\n"
    "  --in-process       run the checks in this process, without children or time limits\n"
    "                     (for a debugger; a crash then ends the run)\n\n"
    "Exit status: 0 every check passed; 1 one or more failed, crashed or timed out; 2 a usage\n"
    "error.\n";

namespace {

constexpr double DEFAULT_TIMEOUT = 60;
// The last OUTPUT_KEPT bytes of a check's output are kept for reports. The first HEAD_KEPT bytes
// are kept only to find a sanitizer report that has scrolled out of that tail.
constexpr size_t OUTPUT_KEPT = 4096;
constexpr size_t HEAD_KEPT = 16384;

// seedGiven tells a seed of 0 apart from no seed given.
struct CheckOptions {
    std::string module;
    bool seedGiven = false;
    uint64_t seed = 0;
    std::string json;
    bool list = false;
    std::vector<std::string> only;
    std::vector<std::string> skip;
    double timeout = DEFAULT_TIMEOUT;
    bool inProcess = false;
};

// check points into the list that allChecks gives.
struct CheckResult {
    const CheckDefinition* check;
    std::string status; // "passed", "failed", "crashed", "timed out"
    std::string reason;
    double seconds = 0;
    std::string signal; // for a crash by a signal: "SIGSEGV"
    std::string output; // the end of what the check wrote
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "tarn-host check: %s\n(try 'tarn-host check --help')\n", message.c_str());
    return EXIT_USAGE;
}

// Splits at commas and drops empty pieces: "a,,b," gives "a" and "b". The loop runs while start <=
// size, so a value without a comma still gives its one piece.
void splitPatterns(const std::string& value, std::vector<std::string>& into) {
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) {
            comma = value.size();
        }
        if (comma > start) {
            into.push_back(value.substr(start, comma - start));
        }
        start = comma + 1;
    }
}

// A pattern matches a whole name as a glob, or a name's first dotted part: "storm" matches
// "storm.random" through "storm.*".
bool matches(const std::string& pattern, const char* name) {
    return fnmatch(pattern.c_str(), name, 0) == 0 ||
           fnmatch((pattern + ".*").c_str(), name, 0) == 0;
}

bool parseOptions(const std::vector<std::string>& args, CheckOptions& options, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the following argument as the option's value and moves i past it; a missing value
        // is an error that names the option.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--module") {
            if (!value(options.module)) {
                return false;
            }
        } else if (arg == "--seed") {
            if (!value(text)) {
                return false;
            }
            char* end = nullptr;
            errno = 0;
            unsigned long long seed = std::strtoull(text.c_str(), &end, 10);
            // strtoull accepts a leading sign and spaces, so the first character must be a digit;
            // otherwise "-1" would wrap to a huge seed. errno catches a value above 2^64 - 1.
            if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0) {
                error = "--seed takes a number from 0 to 18446744073709551615, not '" + text + "'";
                return false;
            }
            options.seed = seed;
            options.seedGiven = true;
        } else if (arg == "--json") {
            if (!value(options.json)) {
                return false;
            }
        } else if (arg == "--list") {
            options.list = true;
        } else if (arg == "--only" || arg == "--skip") {
            if (!value(text)) {
                return false;
            }
            splitPatterns(text, arg == "--only" ? options.only : options.skip);
        } else if (arg == "--timeout") {
            if (!value(text)) {
                return false;
            }
            char* end = nullptr;
            double seconds = std::strtod(text.c_str(), &end);
            // !(seconds > 0) also rejects NaN, and the one-day bound rejects "inf".
            if (text.empty() || *end != '\0' || !(seconds > 0) || seconds > 86400) {
                error = "--timeout takes a number of seconds above 0 (at most 86400), not '" +
                        text + "'";
                return false;
            }
            options.timeout = seconds;
        } else if (arg == "--in-process") {
            options.inProcess = true;
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    return true;
}

std::vector<const CheckDefinition*> selectChecks(const CheckOptions& options, std::string& error) {
    std::vector<const CheckDefinition*> selected;
    // Every --only pattern must match some check, so a typo gives a usage error rather than a
    // shorter run.
    for (const std::string& pattern : options.only) {
        bool any = false;
        for (const CheckDefinition& check : allChecks()) {
            any = any || matches(pattern, check.name);
        }
        if (!any) {
            error = "no check matches --only '" + pattern + "' (see --list)";
            return {};
        }
    }
    // A check is in when no --only was given or some --only pattern matches it, and it is out when
    // any --skip matches it; --skip wins over --only.
    for (const CheckDefinition& check : allChecks()) {
        bool in = options.only.empty();
        for (const std::string& pattern : options.only) {
            in = in || matches(pattern, check.name);
        }
        for (const std::string& pattern : options.skip) {
            in = in && !matches(pattern, check.name);
        }
        if (in) {
            selected.push_back(&check);
        }
    }
    if (selected.empty()) {
        error = "--only and --skip leave no check to run";
    }
    return selected;
}

// Loads the module when the check needs it and runs the check. loaded, when given, is called
// once the module is in (a crash before that is the loader's, not the script's).
CheckOutcome runHere(const CheckDefinition& check, CheckContext context,
                     const std::function<void()>& loaded = {}) {
    // The module lives until the check returns, so the factory put into context stays valid for
    // the whole check.
    std::unique_ptr<LoadedModule> module;
    if (check.needsModule) {
        std::string error;
        module = LoadedModule::load(context.modulePath, error);
        if (!module) {
            // A load failure is a failed outcome, not a crash, and loaded is then never called.
            return {false, error};
        }
        // context is a copy, so the factory set here does not reach the caller's context.
        context.factory = module->factory();
    }
    if (loaded) {
        loaded();
    }
    return check.run(context);
}

// Goes on after a signal and after a short write; any other failure, or a write of 0 bytes, gives
// false.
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

std::string signalName(int signal) {
    // sigabbrev_np gives "SEGV" for SIGSEGV, or null for a number it does not know, which is then
    // shown as "signal N".
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                   : "signal " + std::to_string(signal);
}

// The last line of a check's output, for a reason line.
std::string lastLine(const std::string& output) {
    // Trailing newlines, CRs and spaces are skipped first, so output that ends in blank lines
    // still gives its last line of text. Output made only of these gives an empty string.
    size_t end = output.find_last_not_of("\n\r ");
    if (end == std::string::npos) {
        return "";
    }
    size_t start = output.find_last_of('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = output.substr(start, end + 1 - start);
    // Cut to 100 characters before escaping.
    if (line.size() > 100) {
        line = line.substr(0, 100) + "...";
    }
    return escapeText(line);
}

// A time limit as the user would write it: "60", "0.5", "1000".
std::string formatSeconds(double seconds) {
    char text[32];
    // %g drops trailing zeros: 60.0 prints "60" and 0.5 prints "0.5".
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

struct SanitizerFinding {
    std::string what;   // "SIGSEGV (caught by AddressSanitizer)", or the sanitizer's summary
    std::string signal; // the signal behind a caught fault
};

// The first report of a sanitizer runtime in a check's output.
SanitizerFinding sanitizerFinding(const std::string& output) {
    SanitizerFinding finding;
    // The markers are tried in this order. The first marker found anywhere in the output is
    // reported, not the earliest report in the text.
    for (const char* marker : {"ERROR: AddressSanitizer: ", "ERROR: LeakSanitizer: ",
                               "ERROR: UndefinedBehaviorSanitizer: ", "runtime error: "}) {
        size_t at = output.find(marker);
        if (at == std::string::npos) {
            continue;
        }
        size_t start = at + std::strlen(marker);
        size_t end = output.find('\n', start);
        // The rest of the marker's line, or everything to the end when no newline follows.
        std::string line = output.substr(start, end == std::string::npos ? end : end - start);
        // The marker loses its trailing ": ", then everything up to its first space: "ERROR:
        // AddressSanitizer: " gives "AddressSanitizer". "runtime error: " gives "error", which is
        // why that marker is named UndefinedBehaviorSanitizer below.
        std::string sanitizer(marker, std::strlen(marker) - 2);
        sanitizer = sanitizer.substr(sanitizer.find(' ') + 1);
        const struct {
            const char* word;
            int signal;
        } faults[] = {{"SEGV", SIGSEGV},
                      {"BUS", SIGBUS},
                      {"FPE", SIGFPE},
                      {"ILL", SIGILL},
                      {"ABRT", SIGABRT}};
        for (const auto& fault : faults) {
            // A report line that begins with a fault word, such as "SEGV on unknown address", is
            // taken as that signal, so a fault the sanitizer caught reads like a crash by the
            // signal.
            if (line.compare(0, std::strlen(fault.word), fault.word) == 0) {
                finding.signal = signalName(fault.signal);
                finding.what = finding.signal + " (" + strsignal(fault.signal) + ", caught by " +
                               sanitizer + ")";
                return finding;
            }
        }
        if (line.size() > 120) {
            line = line.substr(0, 120) + "...";
        }
        finding.what =
            (std::string(marker) == "runtime error: " ? "UndefinedBehaviorSanitizer" : sanitizer) +
            ": " + escapeText(line);
        return finding;
    }
    return finding;
}

// Runs one check in a forked child in its own process group. The child's records come through one
// pipe and its stdout and stderr through another, under the time limit. The child's end becomes a
// status: timed out; crashed, by a sanitizer report, a signal or an early exit; or the passed or
// failed the child reported.
CheckResult runIsolated(const CheckDefinition& check, const CheckContext& context, double timeout) {
    CheckResult result{&check, "", "", 0, "", ""};
    int resultPipe[2];
    int outputPipe[2];
    // O_CLOEXEC keeps the pipes out of any program the module executes; the forked child still
    // inherits them.
    if (pipe2(resultPipe, O_CLOEXEC) != 0) {
        result.status = "failed";
        result.reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    if (pipe2(outputPipe, O_CLOEXEC) != 0) {
        close(resultPipe[0]);
        close(resultPipe[1]);
        result.status = "failed";
        result.reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    // Flushed before fork, so text still buffered is not written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    // The start is taken before fork, so the time limit includes the child's loading of the
    // module.
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child < 0) {
        result.status = "failed";
        result.reason = std::string("cannot start a child process: ") + std::strerror(errno);
        for (int fd : {resultPipe[0], resultPipe[1], outputPipe[0], outputPipe[1]}) {
            close(fd);
        }
        return result;
    }
    if (child == 0) {
        // The child: its own process group (so that a timeout ends whatever it started), its
        // output into the pipe, no input.
        setpgid(0, 0);
        // A crash is to end the child by its signal, even where a sanitizer runtime has put
        // handlers of its own in place, so that the report names the signal.
        for (int crash : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
            signal(crash, SIG_DFL);
        }
        // /dev/null as input, so a check that reads stdin gets end of file instead of the
        // terminal.
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
        }
        dup2(outputPipe[1], STDOUT_FILENO);
        dup2(outputPipe[1], STDERR_FILENO);
        // Every record names the process that wrote it: a process the module forked carries
        // on with a copy of this code, and its word must not be taken for the check's.
        const std::string self = std::to_string(getpid()) + ":";
        // The "L" record is written once the module has loaded; a crash after it is the script's,
        // and a crash before it is the loader's.
        CheckOutcome outcome = runHere(
            check, context, [&] { writeAll(resultPipe[1], self + "L" + std::string(1, '\0')); });
        std::fflush(stdout);
        std::fflush(stderr);
        writeAll(resultPipe[1],
                 self + (outcome.passed ? "P" : "F") + outcome.reason + std::string(1, '\0'));
        // _exit skips atexit handlers and static destructors in the child, the module's among
        // them; the verdict is already written.
        _exit(0);
    }
    // Set in the parent too, so the group exists before the parent may kill it, whichever process
    // runs first.
    setpgid(child, child);
    // The parent closes its write ends, so its reads see end of file once the child and whatever
    // it started have closed theirs.
    close(resultPipe[1]);
    close(outputPipe[1]);

    std::string message;
    std::string output; // the end of the output
    std::string head;   // its beginning
    bool resultOpen = true, outputOpen = true;
    bool exited = false, timedOut = false;
    int status = 0;
    const auto limit = start + std::chrono::duration<double>(timeout);
    while (!exited) {
        struct pollfd fds[2] = {{resultPipe[0], POLLIN, 0}, {outputPipe[0], POLLIN, 0}};
        // Once both pipes are closed there is nothing to poll, so the loop only sleeps 5 ms
        // between looks at the child. Otherwise poll waits up to 20 ms, which also bounds how late
        // a timeout is noticed.
        if (resultOpen || outputOpen) {
            fds[0].fd = resultOpen ? resultPipe[0] : -1;
            fds[1].fd = outputOpen ? outputPipe[0] : -1;
            poll(fds, 2, 20);
        } else {
            usleep(5000);
        }
        char buffer[4096];
        // POLLHUP is included so that a closed pipe is read once, gives 0, and is marked closed; a
        // read error other than EINTR closes it too.
        if (resultOpen && (fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            ssize_t n = read(resultPipe[0], buffer, sizeof buffer);
            if (n > 0) {
                message.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                resultOpen = false;
            }
        }
        if (outputOpen && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            ssize_t n = read(outputPipe[0], buffer, sizeof buffer);
            if (n > 0) {
                // The first HEAD_KEPT bytes are kept whole. output is trimmed to OUTPUT_KEPT only
                // once it grows past twice that, so it is trimmed at most once every OUTPUT_KEPT
                // bytes read.
                if (head.size() < HEAD_KEPT) {
                    head.append(buffer, std::min(static_cast<size_t>(n), HEAD_KEPT - head.size()));
                }
                output.append(buffer, static_cast<size_t>(n));
                if (output.size() > 2 * OUTPUT_KEPT) {
                    output.erase(0, output.size() - OUTPUT_KEPT);
                }
            } else if (n == 0 || errno != EINTR) {
                outputOpen = false;
            }
        }
        // Look without reaping: while the child is not reaped its pid cannot be reused, so the
        // kill of its process group below reaches only what the check started.
        siginfo_t info{};
        // WNOWAIT leaves the child unreaped. si_pid is compared because, with WNOHANG, a zeroed
        // info means no child has ended yet.
        const bool ended =
            waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child;
        if (!ended && std::chrono::steady_clock::now() >= limit) {
            timedOut = true;
        }
        if (ended || timedOut) {
            // Whatever the module started goes with the check, however the check ended.
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            exited = true;
        }
    }
    // What is left in the pipes once the child has gone (a grandchild may still hold the output
    // pipe open: read without waiting).
    fcntl(resultPipe[0], F_SETFL, O_NONBLOCK);
    fcntl(outputPipe[0], F_SETFL, O_NONBLOCK);
    char buffer[4096];
    ssize_t n;
    while (resultOpen && (n = read(resultPipe[0], buffer, sizeof buffer)) > 0) {
        message.append(buffer, static_cast<size_t>(n));
    }
    while (outputOpen && (n = read(outputPipe[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(n));
    }
    close(resultPipe[0]);
    close(outputPipe[0]);
    // The last trim, to OUTPUT_KEPT bytes, after the drain.
    if (output.size() > OUTPUT_KEPT) {
        output.erase(0, output.size() - OUTPUT_KEPT);
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.output = output;

    // The child's own records: "L" once the module was loaded, then "P" or "F" and the reason.
    bool loaded = !check.needsModule;
    bool hasVerdict = false;
    std::string verdict;
    // Records end in NUL and begin with the pid of the process that wrote them and ':'; only the
    // forked child's pid counts. With child 4321, "4321:L" marks loaded and "4321:Pdone" gives the
    // verdict "Pdone".
    const std::string self = std::to_string(child) + ":";
    for (size_t at = 0; at < message.size();) {
        size_t end = message.find('\0', at);
        if (end == std::string::npos) {
            break; // cut short: the child died while writing it
        }
        const std::string record = message.substr(at, end - at);
        at = end + 1;
        // A record that is only the prefix has no letter and is skipped too.
        if (record.compare(0, self.size(), self) != 0 || record.size() == self.size()) {
            continue; // written by another process
        }
        if (record[self.size()] == 'L') {
            loaded = true;
        } else {
            // When several verdict records were written, the last one wins.
            hasVerdict = true;
            verdict = record.substr(self.size());
        }
    }

    const std::string seconds = formatSeconds(timeout);
    // The check finished and said so; only then is its word taken.
    const bool reported = hasVerdict && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (timedOut) {
        result.status = "timed out";
        result.reason = std::string("still running after ") + seconds +
                        " s: killed (the script hangs, or is far too slow)";
    } else if (SanitizerFinding finding =
                   reported ? SanitizerFinding{} : sanitizerFinding(head + "\n" + output);
               !finding.what.empty()) {
        // A sanitizer runtime ends the process itself (a fault it caught, or an error it
        // found), with an exit status rather than a signal.
        result.status = "crashed";
        result.signal = finding.signal;
        result.reason = finding.what + ": " + check.crashHint;
    } else if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        result.status = "crashed";
        result.signal = signalName(signal);
        result.reason = result.signal + " (" + strsignal(signal) + "): " + check.crashHint;
    } else if (reported) {
        result.status = verdict[0] == 'P' ? "passed" : "failed";
        result.reason = verdict.substr(1);
    } else {
        result.status = "crashed";
        result.reason = "the check's process ended with exit status " +
                        std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                        " before it reported (the script ended the process)";
    }
    // A crash before the "L" record keeps only the part of the reason before its first ": ", the
    // signal or sanitizer words, and names the loading in place of the check's crashHint.
    if (result.status == "crashed" && !loaded) {
        // The loader fell over (a damaged file, a constructor of the module's own): no script
        // was involved yet.
        result.reason = result.reason.substr(0, result.reason.find(": ")) +
                        ": while the module was being loaded, before any script existed";
    }
    // Every result other than passed gets the last line of the output, when there is one, as a
    // hint.
    if (result.status != "passed") {
        std::string line = lastLine(output);
        if (!line.empty()) {
            result.reason += " [last output: " + line + "]";
        }
    }
    return result;
}

CheckResult runInProcess(const CheckDefinition& check, const CheckContext& context) {
    auto start = std::chrono::steady_clock::now();
    CheckOutcome outcome = runHere(check, context);
    // In this process there is no crash report, time limit or captured output: the outcome maps
    // straight to passed or failed.
    CheckResult result{&check, outcome.passed ? "passed" : "failed", outcome.reason, 0, "", ""};
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

void printResult(const CheckResult& result) {
    // Names are padded to 21 columns and statuses to 9 so that the reasons line up; each line is
    // flushed so that progress shows while later checks run.
    std::printf("%-21s %-9s %s\n", result.check->name, result.status.c_str(),
                result.reason.c_str());
    std::fflush(stdout);
}

bool writeJson(const std::string& path, const CheckOptions& options, const CheckContext& context,
               const std::vector<CheckResult>& results, size_t passed, double seconds) {
    nlohmann::json checks = nlohmann::json::array();
    for (const CheckResult& result : results) {
        nlohmann::json entry = {
            {"name", result.check->name}, {"summary", result.check->summary},
            {"status", result.status},    {"passed", result.status == "passed"},
            {"reason", result.reason},    {"seconds", result.seconds},
        };
        // The seed is written only for checks that use it, so a failure of a random check can be
        // repeated with --seed.
        if (result.check->random) {
            entry["seed"] = context.seed;
        }
        if (!result.signal.empty()) {
            entry["signal"] = result.signal;
        }
        if (!result.output.empty()) {
            entry["output"] = result.output;
        }
        checks.push_back(entry);
    }
    nlohmann::json report = {
        {"tool", "tarn-host check"},
        {"module", context.modulePath},
        {"seed", context.seed},
        {"timeoutSeconds", options.timeout},
        {"inProcess", options.inProcess},
        {"checks", checks},
        {"passed", passed},
        {"failed", results.size() - passed},
        {"seconds", seconds},
    };
    std::ofstream out(path);
    // error_handler_t::replace turns invalid UTF-8 in reasons or output into replacement
    // characters instead of throwing.
    out << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return static_cast<bool>(out);
}

} // namespace

int checkCommand(const std::vector<std::string>& args) {
    CheckOptions options;
    std::string error;
    if (!parseOptions(args, options, error)) {
        return usageError(error);
    }
    std::vector<const CheckDefinition*> selected = selectChecks(options, error);
    // selectChecks returns an empty list only with error set: an --only pattern matched nothing,
    // or the filters left no check.
    if (selected.empty()) {
        return usageError(error);
    }
    if (options.list) {
        // --list prints the selection without loading the module.
        for (const CheckDefinition* check : selected) {
            std::printf("%-21s %s%s\n", check->name, check->summary,
                        check->random ? " (seeded)" : "");
        }
        return EXIT_OK;
    }
    if (options.module.empty()) {
        // The default module is kovalin.so in the folder of the tarn-host program.
        options.module = programFolder() + "/kovalin.so";
    }
    if (!options.json.empty()) {
        // Fail before the run, not after it, when the report cannot be written.
        std::ofstream probe(options.json, std::ios::app);
        if (!probe) {
            return usageError("cannot write the report '" + options.json + "'");
        }
    }
    if (!options.seedGiven) {
        std::random_device device;
        // random_device gives one unsigned int, so a seed chosen here fits that type, while --seed
        // accepts the full 64-bit range.
        options.seed = device();
    }
    CheckContext context;
    context.modulePath = options.module;
    // Scripts are created with the module's folder as their resource path.
    context.resourcePath = folderOf(options.module);
    context.seed = options.seed;

    const std::string timeout = formatSeconds(options.timeout);
    std::printf("tarn-host check: %s\n", options.module.c_str());
    std::printf(
        "seed %llu (--seed %llu repeats the random checks); %s\n",
        static_cast<unsigned long long>(options.seed),
        static_cast<unsigned long long>(options.seed),
        options.inProcess
            ? "in this process, no time limit"
            : (std::string("each check in a child process, at most ") + timeout + " s").c_str());
    std::fflush(stdout);

    auto start = std::chrono::steady_clock::now();
    std::vector<CheckResult> results;
    size_t passed = 0;
    for (const CheckDefinition* check : selected) {
        CheckResult result = options.inProcess ? runInProcess(*check, context)
                                               : runIsolated(*check, context, options.timeout);
        // Only passed is counted, so failed, crashed and timed out all count as failed in the
        // summary.
        passed += result.status == "passed";
        printResult(result);
        results.push_back(std::move(result));
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu passed, %zu failed\n", passed, results.size() - passed);
    std::fflush(stdout);
    if (!options.json.empty() &&
        !writeJson(options.json, options, context, results, passed, seconds)) {
        std::fprintf(stderr, "tarn-host check: cannot write the report '%s'\n",
                     options.json.c_str());
        // A report that cannot be written at the end gives the usage status, even after every
        // check has run.
        return EXIT_USAGE;
    }
    return passed == results.size() ? EXIT_OK : EXIT_FAILED;
}

} // namespace tarn_host
