#include <algorithm>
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

// What may grow after the warm-up: the heap a little (the allocator's own bookkeeping), the
// resident size by what fragmentation and first-touched pages give, the address space by an
// arena or a thread's stack. A leak of one small block per object (1000 x 32 bytes) passes
// neither bound, nor does one of 4 bytes per notification.
constexpr long long HEAP_LIMIT = 16 * 1024;
constexpr long long RESIDENT_LIMIT = 2 * 1024 * 1024;
constexpr long long ADDRESS_LIMIT = 64 * 1024 * 1024;
// What may grow over the whole run, the warm-up included (caches filled once, the first touch
// of the module's pages): far more, but not without end.
constexpr long long WHOLE_HEAP_LIMIT = 64 * 1024 * 1024;
constexpr long long WHOLE_RESIDENT_LIMIT = 128 * 1024 * 1024;
constexpr long long WHOLE_ADDRESS_LIMIT = 512 * 1024 * 1024;

// Creates and deletes objects objects, each given five notifications of the cycle, then gives
// one object notifications notifications; false when the factory gives no object.
bool exercise(const CheckContext& context, CheckHost& host, const std::vector<Notification>& cycle,
              int objects, long notifications) {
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
}

// The growth of each figure between two measures, and which of them count here.
struct Growth {
    long long heap = 0, resident = 0, address = 0;
    bool residentCounts = false, addressCounts = false;
};

// The growth from before to after; the address space counts when addressCounts.
Growth growth(const MemoryMeter& meter, const MemoryUse& before, const MemoryUse& after,
              bool addressCounts) {
    Growth grown;
    grown.heap = after.heap - before.heap;
    grown.residentCounts = meter.residentIgnored().empty();
    grown.resident = after.resident - before.resident;
    grown.addressCounts = addressCounts;
    grown.address = addressCounts ? after.addressSpace - before.addressSpace : 0;
    return grown;
}

// "heap +0 B (limit 16 KiB), resident +0 B (limit 2048 KiB), address space ...".
std::string figuresText(const MemoryMeter& meter, const Growth& grown) {
    return "heap " + bytesText(grown.heap) + " (limit " + bytesText(HEAP_LIMIT, false) +
           (meter.heapCounted().empty() ? "" : "; " + meter.heapCounted()) + "), resident " +
           bytesText(grown.resident) +
           (grown.residentCounts ? " (limit " + bytesText(RESIDENT_LIMIT, false) + ")"
                                 : " (not judged " + meter.residentIgnored() + ")") +
           (grown.addressCounts ? ", address space " + bytesText(grown.address) + " (limit " +
                                      bytesText(ADDRESS_LIMIT, false) + ")"
                                : "");
}

// Why the whole run, the warm-up included, grew too much; empty when it did not.
std::string wholeRunProblem(const Growth& whole) {
    const long long resident = whole.residentCounts ? whole.resident : 0;
    if (whole.heap <= WHOLE_HEAP_LIMIT && resident <= WHOLE_RESIDENT_LIMIT &&
        whole.address <= WHOLE_ADDRESS_LIMIT) {
        return "";
    }
    return "memory grew over the whole run, the warm-up included: heap " + bytesText(whole.heap) +
           " (limit " + bytesText(WHOLE_HEAP_LIMIT, false) + ")" +
           (whole.residentCounts ? ", resident " + bytesText(resident) + " (limit " +
                                       bytesText(WHOLE_RESIDENT_LIMIT, false) + ")"
                                 : "") +
           (whole.addressCounts ? ", address space " + bytesText(whole.address) + " (limit " +
                                      bytesText(WHOLE_ADDRESS_LIMIT, false) + ")"
                                : "");
}

} // namespace

CheckOutcome memoryFlat(const CheckContext& context) {
    // The host forgets every reply after each call, so that its own memory stays flat.
    CheckHost host(false, true);
    // A fixed cycle of notifications, so that the warm-up touches every path the long run takes.
    const std::vector<Notification> cycle = standardSequence();
    MemoryMeter meter(context.modulePath);
    if (!meter.problem().empty()) {
        return fail("cannot measure the module's memory: " + meter.problem());
    }
    const MemoryUse start = meter.measure();
    if (!exercise(context, host, cycle, MEMORY_OBJECTS / 10, MEMORY_NOTIFICATIONS / 10)) {
        return factoryReturnedNull();
    }
    const MemoryUse before = meter.measure();
    if (!exercise(context, host, cycle, MEMORY_OBJECTS, MEMORY_NOTIFICATIONS)) {
        return factoryReturnedNull();
    }
    const MemoryUse after = meter.measure();
    // The address space tells as little as the resident size where that does not count: a
    // sanitizer's quarantine maps memory as it fills.
    const bool addressCounts =
        meter.residentIgnored().empty() && after.addressSpace >= 0 && before.addressSpace >= 0;
    const Growth grown = growth(meter, before, after, addressCounts);
    const std::string figures = figuresText(meter, grown);
    const std::string work = std::to_string(MEMORY_OBJECTS) + " objects created and deleted and " +
                             std::to_string(MEMORY_NOTIFICATIONS) + " notifications";
    if (grown.heap > HEAP_LIMIT || (grown.residentCounts && grown.resident > RESIDENT_LIMIT) ||
        grown.address > ADDRESS_LIMIT) {
        const long long most =
            std::max({grown.heap, grown.residentCounts ? grown.resident : 0, grown.address});
        return fail("memory grew over " + work + ": " + figures + ", about " +
                    std::to_string(most / MEMORY_NOTIFICATIONS) + " bytes a notification or " +
                    std::to_string(most / MEMORY_OBJECTS) + " an object");
    }
    const std::string whole = wholeRunProblem(growth(meter, start, after, addressCounts));
    return whole.empty() ? pass("memory stayed flat over " + work + ": " + figures) : fail(whole);
}

} // namespace tarn_host::checks
