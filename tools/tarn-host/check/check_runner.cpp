#include "check/check_runner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "check/debug_output.h"
#include "check/delivery_mark.h"
#include "common/exit_status.h"
#include "common/files.h"
#include "common/text_util.h"
#include "module/script_module.h"
#include "process/crash_name.h"
#include "process/isolation.h"

namespace tarn_host {

namespace {

// The records a check's child sends: "L" once the module is loaded, "N" and a step for each
// note of the check, then its verdict, "P" or "F" and the reason; a child that crashes in a
// delivery to the script sends "D" and the delivery last.
constexpr char LOADED = 'L';
constexpr char NOTE = 'N';
constexpr char DELIVERY = 'D';
constexpr char PASSED = 'P';
constexpr char FAILED = 'F';
constexpr char SKIPPED = 'S';

char verdictOf(const CheckOutcome& outcome) {
    return outcome.skipped ? SKIPPED : outcome.passed ? PASSED : FAILED;
}

CheckStatus statusOf(char verdict) {
    return verdict == PASSED    ? CheckStatus::Passed
           : verdict == SKIPPED ? CheckStatus::Skipped
                                : CheckStatus::Failed;
}
// The mark of the module's loading.
constexpr const char* LOADING_CALL = "loading the module";

// The mark of the call in progress lives in the child's note page, which the parent reads
// however the child ended.
static_assert(MARK_SIZE <= CHILD_NOTE_SIZE, "the delivery mark fits in a child's note page");
void markInNotePage() {
    if (char* page = childNotePage()) {
        placeDeliveryMark(page);
    }
}

// What an exception that left a call into the module was, for a reason line.
std::string exceptionText() {
    try {
        throw;
    } catch (const std::exception& exception) {
        return std::string("an exception (") + escapeText(exception.what()) + ")";
    } catch (...) {
        return "an exception of a type the host does not know";
    }
}

// Loads the module when the check needs it and runs the check. loaded, when given, is called
// once the module is in (a crash before that is the loader's, not the script's). The loading
// and the unloading are marked as calls into the module: its static initializers and
// destructors run in them.
CheckOutcome runHere(const CheckDefinition& check, CheckContext context,
                     const std::function<void()>& loaded = {}) {
    std::unique_ptr<ScriptModule> module;
    // Declared after the module, so that it ends before the module is unloaded.
    std::unique_ptr<DebugOutputCapture> debugOutput;
    if (check.needsModule) {
        std::string error;
        markCall(LOADING_CALL);
        module = openModule(context.modulePath, error);
        clearDelivery();
        if (!module) {
            return {false, error};
        }
        context.module = module.get();
        debugOutput = std::make_unique<DebugOutputCapture>(context.modulePath);
    }
    if (loaded) {
        loaded();
    }
    CheckOutcome outcome;
    try {
        outcome = check.run(context);
    } catch (...) {
        // An exception crossed the boundary out of the script. The drivers left the mark as it
        // was (they delete no object while an exception is on its way), so it names the call
        // the exception left. The check fails with that alone; the module's state is unknown,
        // and it is left loaded, not used again.
        const std::string call = deliveryText();
        clearDelivery();
        (void)module.release();
        (void)debugOutput.release();
        return {false, exceptionText() + " left the script, " +
                           (call.empty() ? std::string("between calls") : "while " + call) +
                           ": no exception may cross the boundary"};
    }
    debugOutput.reset();
    if (module) {
        markCall("unloading the module (its static destructors)");
        module.reset();
        clearDelivery();
    }
    return outcome;
}

// The last line of a check's output, for a reason line.
std::string lastLine(const std::string& output) {
    size_t end = output.find_last_not_of("\n\r ");
    if (end == std::string::npos) {
        return "";
    }
    size_t start = output.find_last_of('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = output.substr(start, end + 1 - start);
    if (line.size() > 100) {
        line = line.substr(0, 100) + "...";
    }
    return escapeText(line);
}

struct SanitizerFinding {
    std::string what;   // "SIGSEGV (Segmentation fault, caught by AddressSanitizer)", or the
                        // sanitizer's summary
    std::string signal; // the signal behind a caught fault
};

// The first report of a sanitizer runtime in a check's output.
SanitizerFinding sanitizerFinding(const std::string& output) {
    SanitizerFinding finding;
    for (const char* marker : {"ERROR: AddressSanitizer: ", "ERROR: LeakSanitizer: ",
                               "ERROR: UndefinedBehaviorSanitizer: ", "runtime error: "}) {
        size_t at = output.find(marker);
        if (at == std::string::npos) {
            continue;
        }
        size_t start = at + std::strlen(marker);
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end == std::string::npos ? end : end - start);
        std::string sanitizer(marker, std::strlen(marker) - 2);
        sanitizer = sanitizer.substr(sanitizer.find(' ') + 1);
        for (const char* word : {"SEGV", "BUS", "FPE", "ILL", "ABRT"}) {
            if (line.compare(0, std::strlen(word), word) == 0) {
                const CrashName* fault = faultSignal(word);
                finding.signal = fault->name;
                finding.what = std::string(fault->name) + " (" + fault->description +
                               ", caught by " + sanitizer + ")";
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

// The child's own word: whether the module got loaded, the last step it noted, and its
// verdict if it gave one.
struct ChildWord {
    bool loaded = false;
    std::string step;
    std::string delivery;               // the delivery to the script the child crashed in
    std::optional<std::string> verdict; // "P..." or "F..."
};

ChildWord wordOf(const CheckDefinition& check, const ChildEnd& end) {
    ChildWord word;
    word.loaded = !check.needsModule;
    for (const std::string& record : end.records) {
        if (record[0] == LOADED) {
            word.loaded = true;
        } else if (record[0] == NOTE) {
            word.step = record.substr(1);
        } else if (record[0] == DELIVERY) {
            word.delivery = record.substr(1);
        } else if (record[0] != PASSED && record[0] != FAILED && record[0] != SKIPPED) {
            continue;
        } else {
            word.verdict = record;
        }
    }
    // The call in progress as the tool itself read it once the child had ended (POSIX), for
    // every way of ending: a crash, an exit, a hang.
    if (!end.call.empty()) {
        word.delivery = end.call;
    }
    return word;
}

// What the end of the child means for the check: the verdict counts only when the child
// finished and said so; otherwise it timed out or crashed, and why.
void judge(const CheckDefinition& check, const ChildEnd& end, const ChildWord& word, double timeout,
           CheckResult& result) {
    const bool reported = word.verdict && end.exited && end.exitStatus == 0;
    // The step the check had noted last, for a crash or a hang; for a crash in a delivery to
    // the script, the delivery, unless the step names it with more words. The check's hint is
    // then what a crash in this check most often means, not what this one does.
    // Before the module was in, only the loader and the module's static initializers ran.
    const bool loading =
        !word.loaded && (word.delivery.empty() || word.delivery.rfind(LOADING_CALL, 0) == 0);
    const bool inDelivery = !loading && !word.delivery.empty() &&
                            word.step.compare(0, word.delivery.size(), word.delivery) != 0;
    const std::string during = loading             ? ", while the module was being loaded"
                               : inDelivery        ? ", while " + word.delivery
                               : word.step.empty() ? ""
                                                   : ", while " + word.step;
    const std::string hint = loading ? std::string("before any script existed")
                             : inDelivery
                                 ? std::string("in this check most often: ") + check.crashHint
                                 : check.crashHint;
    if (end.timedOut) {
        result.status = CheckStatus::TimedOut;
        result.reason = std::string("still running after ") + formatSeconds(timeout) + " s" +
                        during + ": killed (the script hangs, or is far too slow)";
    } else if (SanitizerFinding finding =
                   reported ? SanitizerFinding{}
                            : sanitizerFinding(end.outputHead + "\n" + end.outputTail);
               !finding.what.empty()) {
        // A sanitizer runtime ends the process itself (a fault it caught, or an error it
        // found), with an exit status rather than a signal.
        result.status = CheckStatus::Crashed;
        result.signal = finding.signal;
        result.reason = finding.what + during + ": " + hint;
    } else if (!end.signal.empty()) {
        result.status = CheckStatus::Crashed;
        result.signal = end.signal;
        result.exceptionCode = end.exceptionCode;
        result.where = end.where;
        result.reason = end.signal + " (" + end.signalDescription + ")" + during + ": " + hint;
    } else if (end.outOfMemory) {
        result.status = CheckStatus::Crashed;
        result.reason = "ran out of memory at the check's limit of " + end.memoryLimit +
                        (inDelivery || !word.step.empty() ? during : ", between calls") +
                        ": the memory the script holds grows without bound";
    } else if (end.channelLost) {
        result.status = CheckStatus::Failed;
        result.reason = "the descriptor the check reports on was closed or replaced" + during +
                        ": the script closed a descriptor it does not own";
    } else if (reported) {
        result.status = statusOf((*word.verdict)[0]);
        result.reason = word.verdict->substr(1);
    } else {
        result.status = CheckStatus::Crashed;
        result.reason =
            "the script ended the process with exit status " +
            std::to_string(end.exited ? end.exitStatus : -1) +
            (loading || !word.delivery.empty()
                 ? during
                 : ", between calls into it" + (word.step.empty() ? "" : " (" + word.step + ")")) +
            ", before the check had its verdict";
    }
    // What the tool saw besides: each fails the check, and is named after the verdict.
    std::vector<std::string> breaches;
    if (end.foreignBytes != 0) {
        breaches.push_back("the script wrote " + std::to_string(end.foreignBytes) +
                           " bytes into the check's record channel, a descriptor it does not "
                           "own");
    }
    if (!end.processesLeft.empty()) {
        breaches.push_back("the script started " + end.processesLeft +
                           ", still running when the check ended: ended" +
                           (end.processesUnended ? ", some could not be (they fork on)" : ""));
    }
    for (const std::string& breach : breaches) {
        // A breach fails a check that passed or had nothing else to exercise.
        if (result.status == CheckStatus::Passed || result.status == CheckStatus::Skipped) {
            result.status = CheckStatus::Failed;
            result.reason = breach;
        } else {
            result.reason += "; " + breach;
        }
    }
}

// What a check's child does, forked or started afresh: loads the module, notes that it is in
// and each step the check notes, runs the check and reports the verdict.
void runAndReport(const CheckDefinition& check, const CheckContext& context,
                  const ReportToParent& report) {
    markInNotePage();
    CheckContext noted = context;
    noted.progress = [&report](const std::string& step) { report(NOTE + step); };
    sayWhenCrashing(DELIVERY, deliveryText());
    CheckOutcome outcome = runHere(check, noted, [&report] { report(std::string(1, LOADED)); });
    report(verdictOf(outcome) + outcome.reason);
}

// What the child of moduleLoadError does: tries to load the module and reports the loader's
// error (empty when it loaded).
void tryLoading(const std::string& modulePath, const ReportToParent& report) {
    markInNotePage();
    std::string loadError;
    std::unique_ptr<ScriptModule> module = openModule(modulePath, loadError);
    report(std::string(1, FAILED) + loadError);
    // Not unloaded: the module's static destructors are the checks' to try, each one's
    // unloading marked as such.
    (void)module.release();
}

// The arguments that start this program afresh as the child of one check, or (check null) as
// the child that only tries to load the module.
std::vector<std::string> childArguments(const CheckDefinition* check, const CheckContext& context) {
    return {"check",
            CHILD_OPTION,
            check != nullptr ? check->name : LOAD_ONLY,
            "--module",
            context.modulePath,
            "--resources",
            context.resourcePath,
            "--seed",
            std::to_string(context.seed),
            "--messages-file",
            context.messagesFile,
            "--coverage-file",
            context.coverageFile};
}

} // namespace

const char* statusName(CheckStatus status) {
    switch (status) {
    case CheckStatus::Passed:
        return "passed";
    case CheckStatus::Failed:
        return "failed";
    case CheckStatus::Crashed:
        return "crashed";
    case CheckStatus::TimedOut:
        return "timed out";
    case CheckStatus::Skipped:
        return "skipped";
    }
    return "failed";
}

std::string formatSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

int runChildCheck(const std::vector<std::string>& args) {
    const CheckDefinition* check = nullptr;
    bool loadOnly = false;
    CheckContext context;
    std::string reportTo;
    bool seeded = false;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& option = args[i];
        const std::string& value = args[i + 1];
        if (option == CHILD_OPTION) {
            loadOnly = value == LOAD_ONLY;
            for (const CheckDefinition& known : allChecks()) {
                check = value == known.name ? &known : check;
            }
        } else if (option == "--module") {
            context.modulePath = value;
        } else if (option == "--resources") {
            context.resourcePath = value;
        } else if (option == "--seed") {
            char* end = nullptr;
            context.seed = std::strtoull(value.c_str(), &end, 10);
            seeded = !value.empty() && *end == '\0';
        } else if (option == REPORT_OPTION) {
            reportTo = value;
        } else if (option == "--coverage-file") {
            context.coverageFile = value;
        } else if (option == "--messages-file" && !value.empty()) {
            context.messagesFile = value;
            std::string unread;
            readMessagesFile(value, context.messages, unread);
        }
    }
    std::string why = "the arguments are not those of a check's child";
    std::unique_ptr<ReportToParent> report;
    if ((check == nullptr && !loadOnly) || context.modulePath.empty() || !seeded ||
        args.size() % 2 != 0 || !(report = reportToParent(reportTo, why))) {
        std::fprintf(stderr, "tarn-host check: %s\n", why.c_str());
        return EXIT_USAGE; // arguments that are not a child's
    }
    if (loadOnly) {
        tryLoading(context.modulePath, *report);
    } else {
        runAndReport(*check, context, *report);
    }
    return 0;
}

CheckResult runIsolated(const CheckDefinition& check, const CheckContext& context, double timeout) {
    CheckResult result;
    result.check = &check;
    const ChildEnd end = runInChild(
        [&check, &context](const ReportToParent& report) { runAndReport(check, context, report); },
        childArguments(&check, context), timeout);
    if (!end.startError.empty()) {
        result.status = CheckStatus::Failed;
        result.reason = end.startError;
        return result;
    }
    result.seconds = end.seconds;
    result.output = end.outputTail;
    judge(check, end, wordOf(check, end), timeout, result);
    if (result.status != CheckStatus::Passed && result.status != CheckStatus::Skipped) {
        std::string line = lastLine(end.outputTail);
        if (!line.empty()) {
            result.reason += " [last output: " + line + "]";
        }
    }
    return result;
}

std::string moduleLoadError(const std::string& modulePath, bool inProcess, double timeout,
                            bool* hangs) {
    std::string error;
    if (inProcess) {
        openModule(modulePath, error);
        return error;
    }
    CheckContext context;
    context.modulePath = modulePath;
    context.resourcePath = folderOf(modulePath);
    const ChildEnd end =
        runInChild([&modulePath](const ReportToParent& report) { tryLoading(modulePath, report); },
                   childArguments(nullptr, context), timeout);
    for (const std::string& record : end.records) {
        if (record[0] == FAILED && end.exited && end.exitStatus == 0) {
            error = record.substr(1);
        }
    }
    if (hangs != nullptr) {
        *hangs = end.timedOut && end.records.empty();
    }
    return error;
}

CheckResult runInProcess(const CheckDefinition& check, const CheckContext& context) {
    auto start = std::chrono::steady_clock::now();
    CheckOutcome outcome = runHere(check, context);
    CheckResult result;
    result.check = &check;
    result.status = statusOf(verdictOf(outcome));
    result.reason = outcome.reason;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

} // namespace tarn_host
