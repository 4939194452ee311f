// The battery of tarn-host check: each check tries one point of the host contract on a script
// module, from the host's side, and says whether the module kept it and why not.
//
// A check is a plain function; the runner (check_runner.h) gives each one a process of its
// own with a time limit, so that a check may well crash or hang the process it runs in. Checks
// assume nothing about the module beyond the contract: no command set of a particular script,
// no particular replies. A check that found nothing to exercise (a module that never asks for
// a reply has none to hand back) is skipped, with its reason: never passed.
#ifndef TARN_HOST_CHECK_CHECKS_H
#define TARN_HOST_CHECK_CHECKS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "module/script_module.h"

namespace tarn_host {

struct CheckContext {
    std::string modulePath;
    std::string resourcePath;       // given to the factory: the module's folder
    ScriptModule* module = nullptr; // loaded before a check that needs the module runs
    uint64_t seed = 0;
    // Script messages the user gave (--messages FILE, read by readMessagesFile), for the storms.
    std::string messagesFile;
    std::vector<std::string> messages;
    // The coverage file the storms add to (--coverage FILE); empty for none.
    std::string coverageFile;
    // Where the runner takes a check's notes (none in this process: a crash there ends all).
    std::function<void(const std::string& step)> progress;

    // Notes the step the check takes now ("delivering kind 8 with a null data word"), so that
    // a crash or a hang in it is reported with the step. The last note counts.
    void note(const std::string& step) const {
        if (progress) {
            progress(step);
        }
    }
};

struct CheckOutcome {
    bool passed = false;
    std::string reason;
    bool skipped = false; // nothing to exercise; passed is false
};

struct CheckDefinition {
    const char* name;
    const char* summary;
    bool needsModule;      // the runner loads the module first
    bool random;           // uses the seed
    const char* crashHint; // what a crash in this check most likely means
    CheckOutcome (*run)(const CheckContext& context);
};

const std::vector<CheckDefinition>& allChecks();

// The messages of a --messages file, one a line (blank lines and lines beginning with '#' left
// out, a '\r' before the line end dropped); false, with error set to one line, when the file
// cannot be read or holds none.
bool readMessagesFile(const std::string& path, std::vector<std::string>& messages,
                      std::string& error);

// Figures the memory check works with, for the documentation and the report.
constexpr int MEMORY_OBJECTS = 1000;
constexpr long MEMORY_NOTIFICATIONS = 1000000;
constexpr long STORM_NOTIFICATIONS = 100000;
constexpr long FAILING_HOST_NOTIFICATIONS = 20000;
constexpr int WELL_FORMED_NOTIFICATIONS = 2000;

} // namespace tarn_host

#endif
