/*
 * Counts heap allocations by replacing malloc, calloc and realloc with exported versions that bump
 * a counter and forward to the C library's internal entry points. Component allocations are
 * counted separately, through a gate installed on the platform allocator. allocCountNow returns
 * all three counters at once.
 */
#include "alloc_count.h"

#include "libc_allocator.h"
#include "tarn_platform.h"

namespace {
// Single-threaded benchmarks: plain counters are enough and cost the least.
uint64_t heapAllocations = 0;
uint64_t componentAllocations = 0;
uint64_t componentBytes = 0;

int countingGate(size_t size) {
    ++componentAllocations;
    componentBytes += size;
    return 1; // never refuses
}
} // namespace

#define TARN_BENCH_EXPORT __attribute__((visibility("default")))

extern "C" TARN_BENCH_EXPORT void* malloc(size_t size) noexcept {
    ++heapAllocations;
    return __libc_malloc(size);
}

extern "C" TARN_BENCH_EXPORT void* calloc(size_t count, size_t size) noexcept {
    ++heapAllocations;
    return __libc_calloc(count, size);
}

// Every realloc counts as one allocation, whatever block and size it gets.
extern "C" TARN_BENCH_EXPORT void* realloc(void* block, size_t size) noexcept {
    ++heapAllocations;
    return __libc_realloc(block, size);
}

// free is replaced as well, so blocks from the replaced allocators go back to the same C library
// allocator; frees are not counted.
extern "C" TARN_BENCH_EXPORT void free(void* block) noexcept {
    __libc_free(block);
}

void allocCountInstall() {
    tarn_platform_set_alloc_gate(countingGate);
}

AllocCounts allocCountNow() {
    return AllocCounts{heapAllocations, componentAllocations, componentBytes};
}
