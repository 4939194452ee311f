/*
 * Builds the outcomes the checks return and the reasons they quote, and creates the fixture's
 * object. pass and fail leave skipped false.
 */
#include "check/checks/fixture.h"

#include "common/text_util.h"

namespace tarn_host::checks {

CheckOutcome pass(std::string reason) {
    return {true, std::move(reason)};
}

CheckOutcome fail(std::string reason) {
    return {false, std::move(reason)};
}

CheckOutcome factoryReturnedNull(const std::string& detail) {
    return fail("the factory returned null" + detail);
}

// Expects at least one problem, as front() has nothing to return on an empty list; callers check
// for that first. Three problems give "X (and 2 more)".
std::string firstOf(const std::vector<std::string>& problems) {
    std::string text = problems.front();
    if (problems.size() > 1) {
        text += " (and " + std::to_string(problems.size() - 1) + " more)";
    }
    return text;
}

std::string seedText(uint64_t seed) {
    return "seed " + std::to_string(seed);
}

std::optional<CheckOutcome> ScriptFixture::create(const char* path) {
    // A null path means the resource path stored from the context.
    if (!script.create(path != nullptr ? path : path_.c_str())) {
        return factoryReturnedNull();
    }
    return std::nullopt;
}

} // namespace tarn_host::checks
