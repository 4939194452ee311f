#include <cstdio>
#include <string>
#include <vector>

#include "check/checks/areas.h"
#include "check/checks/fixture.h"
#include "check/memory_use.h"
#include "check/notifications.h"

namespace tarn_host::checks {

namespace {

// A size in bytes, KiB or MiB; signed when it is a change.
std::string bytesText(long long bytes, bool change = true) {
    char buffer[48];
    long long magnitude = bytes < 0 ? -bytes : bytes;
    const char* sign = bytes < 0 ? "-" : change ? "+" : "";
    if (magnitude < 10 * 1024) {
        std::snprintf(buffer, sizeof buffer, "%s%lld B", sign, magnitude);
    } else if (magnitude < 10 * 1024 * 1024) {
        std::snprintf(buffer, sizeof buffer, "%s%lld KiB", sign, magnitude / 1024);
    } else {
        std::snprintf(buffer, sizeof buffer, "%s%lld MiB", sign, magnitude / (1024 * 1024));
    }
    return buffer;
}

} // namespace

CheckOutcome memoryFlat(const CheckContext& context) {
    // What may grow: the heap a little (the allocator's own bookkeeping), the resident size by
    // what fragmentation and first-touched pages give. A leak of one small block per object
    // (1000 x 32 bytes) passes neither bound, nor does one of 4 bytes per notification.
    constexpr long long HEAP_LIMIT = 16 * 1024;
    constexpr long long RESIDENT_LIMIT = 2 * 1024 * 1024;
    // The host forgets every reply after each call, so that its own memory stays flat.
    CheckHost host(false, true);
    // A fixed cycle of notifications, so that the warm-up touches every path the long run takes.
    std::vector<Notification> cycle = standardSequence();
    auto run = [&](int objects, long notifications) {
        for (int i = 0; i < objects; ++i) {
            ScriptDriver script(*context.module, &host);
            if (!script.create(context.resourcePath.c_str())) {
                return false;
            }
            for (size_t k = 0; k < 5; ++k) {
                script.send(cycle[(static_cast<size_t>(i) * 5 + k) % cycle.size()]);
            }
        }
        ScriptDriver script(*context.module, &host);
        if (!script.create(context.resourcePath.c_str())) {
            return false;
        }
        for (long i = 0; i < notifications; ++i) {
            script.send(cycle[static_cast<size_t>(i) % cycle.size()]);
        }
        return true;
    };
    MemoryMeter meter(context.modulePath);
    if (!meter.problem().empty()) {
        return fail("cannot measure the module's memory: " + meter.problem());
    }
    if (!run(MEMORY_OBJECTS / 10, MEMORY_NOTIFICATIONS / 10)) {
        return factoryReturnedNull();
    }
    MemoryUse before = meter.measure();
    if (!run(MEMORY_OBJECTS, MEMORY_NOTIFICATIONS)) {
        return factoryReturnedNull();
    }
    MemoryUse after = meter.measure();
    long long heap = after.heap - before.heap;
    long long resident = after.resident - before.resident;
    const bool residentJudged = meter.residentNotJudged().empty();
    std::string figures = "heap " + bytesText(heap) + " (limit " + bytesText(HEAP_LIMIT, false) +
                          (meter.heapCounted().empty() ? "" : "; " + meter.heapCounted()) +
                          "), resident " + bytesText(resident) +
                          (residentJudged ? " (limit " + bytesText(RESIDENT_LIMIT, false) + ")"
                                          : " (not judged " + meter.residentNotJudged() + ")");
    std::string work = std::to_string(MEMORY_OBJECTS) + " objects created and deleted and " +
                       std::to_string(MEMORY_NOTIFICATIONS) + " notifications";
    if (heap > HEAP_LIMIT || (residentJudged && resident > RESIDENT_LIMIT)) {
        long long grown = heap > resident || !residentJudged ? heap : resident;
        return fail("memory grew over " + work + ": " + figures + ", about " +
                    std::to_string(grown / MEMORY_NOTIFICATIONS) + " bytes a notification or " +
                    std::to_string(grown / MEMORY_OBJECTS) + " an object");
    }
    return pass("memory stayed flat over " + work + ": " + figures);
}

} // namespace tarn_host::checks
