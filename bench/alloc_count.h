// Heap allocation counting for the benchmark binary.
//
// The binary replaces malloc, calloc and realloc (forwarding to the C library's own allocator),
// so every heap allocation of the process is counted: the component's (which all go through
// tarn_platform_alloc), the floors', the host's and the C++ library's (operator new ends in
// malloc). Separately, a platform allocation gate counts what the component itself asks for.
#ifndef TARN_BENCH_ALLOC_COUNT_H
#define TARN_BENCH_ALLOC_COUNT_H

#include <cstddef>
#include <cstdint>

struct AllocCounts {
    uint64_t heap;           // every malloc, calloc and realloc of the process
    uint64_t component;      // tarn_platform_alloc calls
    uint64_t componentBytes; // bytes asked for by tarn_platform_alloc
};

// Installs the counting gate on the component's allocator.
void allocCountInstall();
AllocCounts allocCountNow();

#endif
