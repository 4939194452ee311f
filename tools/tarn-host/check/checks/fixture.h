// What the checks of the battery share: their outcomes, the wording of their reasons, and the
// fixture most of them begin with, one script object created on a recording host of its own.
// Internal to check/checks/; the battery itself is checks.h.
#ifndef TARN_HOST_CHECK_CHECKS_FIXTURE_H
#define TARN_HOST_CHECK_CHECKS_FIXTURE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/check_host.h"
#include "check/checks.h"
#include "check/script_driver.h"

namespace tarn_host::checks {

CheckOutcome pass(std::string reason);
CheckOutcome fail(std::string reason);

// The failure of a factory that returned null; detail follows, as in "; seed 7".
CheckOutcome factoryReturnedNull(const std::string& detail = "");

// The first of a list of problems, and how many more there were.
std::string firstOf(const std::vector<std::string>& problems);
std::string seedText(uint64_t seed);

// One script object on a host of its own. The host is made first and so outlives the object,
// which the driver deletes when the fixture goes if the check did not.
struct ScriptFixture {
    // keepCommands and forgetReplies are the CheckHost's.
    explicit ScriptFixture(const CheckContext& context, bool keepCommands = true,
                           bool forgetReplies = false)
        : host(keepCommands, forgetReplies), script(*context.module, &host),
          path_(context.resourcePath) {}

    // Calls the factory with the context's resource path (or with path); nullopt when the
    // object was made, else the check's failure.
    std::optional<CheckOutcome> create(const char* path = nullptr);

    CheckHost host;
    ScriptDriver script;

private:
    std::string path_;
};

} // namespace tarn_host::checks

#endif
