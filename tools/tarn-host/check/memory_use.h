// How much memory this process uses, as the memory check measures it before and after a long
// run: the bytes in use on the heap and the resident size. Asks the C library and the
// operating system (memory_use_posix.cpp).
#ifndef TARN_HOST_CHECK_MEMORY_USE_H
#define TARN_HOST_CHECK_MEMORY_USE_H

namespace tarn_host {

struct MemoryUse {
    long long heap = 0;     // bytes in use from the allocator
    long long resident = 0; // resident bytes of the process
};

MemoryUse measureMemory();

// Whether the resident size tells anything about leaks here. Under AddressSanitizer every
// block goes through its allocator, which keeps freed blocks aside for a while: the heap is
// then measured by its count of bytes in use, and the resident size, swollen by that
// quarantine, is not judged.
bool residentSizeJudged();

} // namespace tarn_host

#endif
