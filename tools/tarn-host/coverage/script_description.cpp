/*
 * Asks a script about itself on a private EmulatedHost with its own Traffic. A DescribeOnly
 * HostCoverage that counts every instance notes the layouts and watched ranges set up during
 * creation. Then the command and event lists are requested, and each reply is given to the record.
 */
#include "coverage/script_description.h"

#include <optional>

#include "coverage/host_coverage.h"
#include "emulator/emulated_host.h"
#include "emulator/traffic.h"

namespace tarn_host {

bool describeScript(ScriptModule& module, const std::string& resources, CoverageRecord& record) {
    Traffic traffic;
    EmulatedHost host(traffic);
    HostCoverage notes(
        record, host, [](const EmulatedHost::Instance&) { return true; },
        HostCoverage::Mode::DescribeOnly);
    host.observe(&notes);
    const bool made = host.create(module, resources);
    if (made) {
        for (const char* list : {COMMANDS_LIST, EVENTS_LIST}) {
            const std::optional<std::string> reply = host.message(list);
            if (reply) {
                record.listed(list, *reply);
            }
        }
    }
    host.finish();
    // notes is destroyed before host, so the host is detached from it first.
    host.observe(nullptr);
    return made;
}

} // namespace tarn_host
