/*
 * Checks what the factory is given. nullHost creates objects with a null host while a witness
 * object on a recording host runs beside them, and fails if any call reaches that host. pathCopied
 * hands the factory a path in guarded memory and makes that memory unreadable once the factory
 * returns, so a later read by the script crashes the check's process.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "common/text_util.h"
#include "check/checks/areas.h"
#include "check/checks/fixture.h"
#include "check/guarded_memory.h"
#include "check/notifications.h"

namespace tarn_host::checks {

CheckOutcome nullHost(const CheckContext& context) {
    // A second object with a recording host runs beside it: a module that kept some host
    // pointer of its own would send the lone object's commands there.
    CheckHost witnessHost;
    // Created first and kept alive through both rounds, so any call a lone object sends to a
    // stored host pointer can land here.
    ScriptDriver witness(*context.module, &witnessHost);
    if (!witness.create(context.resourcePath.c_str())) {
        return factoryReturnedNull(" (with a host)");
    }
    // The baselines are taken after the witness was created, so its own start-up calls are not
    // counted.
    size_t before = witnessHost.crossings();
    size_t commandsBefore = witnessHost.commands().size();
    std::vector<Notification> run = standardSequence();
    size_t notifications = 0;
    // In the first round the object takes the usual sequence; in the second it is deleted at once.
    // Each round makes a new driver inside the loop.
    for (int round = 0; round < 2; ++round) {
        ScriptDriver lone(*context.module, nullptr);
        if (!lone.create(context.resourcePath.c_str())) {
            return factoryReturnedNull(" for a null host");
        }
        if (round == 0) {
            for (const Notification& n : run) {
                lone.send(n);
                ++notifications;
            }
        }
        lone.destroy(); // the second object is deleted at once
    }
    // Any change in crossings fails the check; a first command is quoted only if the witness's
    // command list grew as well.
    if (witnessHost.crossings() != before) {
        std::string first =
            witnessHost.commands().size() > commandsBefore
                ? " (first: " + shortText(witnessHost.commands()[commandsBefore].text) + ")"
                : "";
        return fail("while objects without a host ran, " +
                    std::to_string(witnessHost.crossings() - before) +
                    " calls reached another object's host" + first);
    }
    // The witness is deleted only after the comparison, so the calls of its own deletion are not
    // counted against the lone objects.
    witness.destroy();
    return pass("two objects without a host were created, given " + std::to_string(notifications) +
                " notifications and deleted; nothing crashed and no call reached a host");
}

CheckOutcome pathCopied(const CheckContext& context) {
    const std::string& path = context.resourcePath;
    // One byte more than the path, for the terminating NUL written below.
    GuardedBlock block(path.size() + 1);
    if (!block.ok()) {
        return fail("no guarded memory for the path (the system refused the pages or their "
                    "protection)");
    }
    std::copy(path.begin(), path.end(), block.data());
    block.data()[path.size()] = 0;
    ScriptFixture fixture(context);
    if (auto failed = fixture.create(reinterpret_cast<const char*>(block.data()))) {
        return *failed;
    }
    // Access is removed only after the factory has returned. If that fails, the check fails rather
    // than pass on memory that is still readable.
    if (!block.noAccess()) {
        fixture.script.destroy();
        return fail("the path's memory could not be made unreadable (the system refused)");
    }
    std::vector<Notification> run = standardSequence();
    for (const Notification& n : run) {
        fixture.script.send(n);
    }
    fixture.script.destroy();
    return pass("the path's memory was unreadable from the factory's return on, and the object "
                "took " +
                std::to_string(run.size()) + " notifications and its deletion without reading it");
}

} // namespace tarn_host::checks
