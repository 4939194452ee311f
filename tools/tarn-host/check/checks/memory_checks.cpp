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

} // namespace

CheckOutcome memoryFlat(const CheckContext& context) {
    // What may grow after the warm-up: the heap a little (the allocator's own bookkeeping), the
    // resident size by what fragmentation and first-touched pages give, the address space by
    // an arena or a thread's stack. A leak of one small block per object (1000 x 32 bytes)
    // passes neither bound, nor does one of 4 bytes per notification.
    constexpr long long HEAP_LIMIT = 16 * 1024;
    constexpr long long RESIDENT_LIMIT = 2 * 1024 * 1024;
    constexpr long long ADDRESS_LIMIT = 64 * 1024 * 1024;
    // What may grow over the whole run, the warm-up included (caches filled once, the first
    // touch of the module's pages): far more, but not without end.
    constexpr long long WHOLE_HEAP_LIMIT = 64 * 1024 * 1024;
    constexpr long long WHOLE_RESIDENT_LIMIT = 128 * 1024 * 1024;
    constexpr long long WHOLE_ADDRESS_LIMIT = 512 * 1024 * 1024;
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
    MemoryUse start = meter.measure();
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
    const bool residentCounts = meter.residentIgnored().empty();
    // The address space tells as little as the resident size where that is not judged: a
    // sanitizer's quarantine maps memory as it fills.
    const bool addressCounts =
        residentCounts && after.addressSpace >= 0 && before.addressSpace >= 0;
    long long address = addressCounts ? after.addressSpace - before.addressSpace : 0;
    std::string figures = "heap " + bytesText(heap) + " (limit " + bytesText(HEAP_LIMIT, false) +
                          (meter.heapCounted().empty() ? "" : "; " + meter.heapCounted()) +
                          "), resident " + bytesText(resident) +
                          (residentCounts ? " (limit " + bytesText(RESIDENT_LIMIT, false) + ")"
                                          : " (not judged " + meter.residentIgnored() + ")") +
                          (addressCounts ? ", address space " + bytesText(address) + " (limit " +
                                               bytesText(ADDRESS_LIMIT, false) + ")"
                                         : "");
    std::string work = std::to_string(MEMORY_OBJECTS) + " objects created and deleted and " +
                       std::to_string(MEMORY_NOTIFICATIONS) + " notifications";
    if (heap > HEAP_LIMIT || (residentCounts && resident > RESIDENT_LIMIT) ||
        address > ADDRESS_LIMIT) {
        long long grown = std::max(heap, residentCounts ? resident : 0);
        grown = std::max(grown, address);
        return fail("memory grew over " + work + ": " + figures + ", about " +
                    std::to_string(grown / MEMORY_NOTIFICATIONS) + " bytes a notification or " +
                    std::to_string(grown / MEMORY_OBJECTS) + " an object");
    }
    const long long wholeHeap = after.heap - start.heap;
    const long long wholeResident = residentCounts ? after.resident - start.resident : 0;
    const long long wholeAddress = addressCounts ? after.addressSpace - start.addressSpace : 0;
    if (wholeHeap > WHOLE_HEAP_LIMIT || wholeResident > WHOLE_RESIDENT_LIMIT ||
        wholeAddress > WHOLE_ADDRESS_LIMIT) {
        return fail("memory grew over the whole run, the warm-up included: heap " +
                    bytesText(wholeHeap) + " (limit " + bytesText(WHOLE_HEAP_LIMIT, false) + ")" +
                    (residentCounts ? ", resident " + bytesText(wholeResident) + " (limit " +
                                          bytesText(WHOLE_RESIDENT_LIMIT, false) + ")"
                                    : "") +
                    (addressCounts ? ", address space " + bytesText(wholeAddress) + " (limit " +
                                         bytesText(WHOLE_ADDRESS_LIMIT, false) + ")"
                                   : ""));
    }
    return pass("memory stayed flat over " + work + ": " + figures);
}

} // namespace tarn_host::checks
