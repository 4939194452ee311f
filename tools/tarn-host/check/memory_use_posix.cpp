#include "check/memory_use.h"

#if defined(__SANITIZE_ADDRESS__)
#define TARN_CHECK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARN_CHECK_ASAN 1
#endif
#endif
#ifndef TARN_CHECK_ASAN
#define TARN_CHECK_ASAN 0
#endif

#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

#if TARN_CHECK_ASAN
// The sanitizer runtime's count of bytes in use (not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tarn_host {

// The whole process is measured: nothing to keep.
struct MemoryMeter::Counting {};

MemoryMeter::MemoryMeter(const std::string& /*modulePath*/) {
    if (TARN_CHECK_ASAN) {
        residentIgnored_ = "under AddressSanitizer";
    }
}

MemoryMeter::~MemoryMeter() = default;

MemoryUse MemoryMeter::measure() const {
    MemoryUse use;
#if TARN_CHECK_ASAN
    use.heap = static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    struct mallinfo2 info = mallinfo2();
    use.heap = static_cast<long long>(info.uordblks + info.hblkhd);
#endif
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    if (statm >> size >> resident) {
        use.resident = resident * sysconf(_SC_PAGESIZE);
        use.addressSpace = size * sysconf(_SC_PAGESIZE);
    }
    return use;
}

} // namespace tarn_host
