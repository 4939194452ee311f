// What the floors (floor.cpp) use of a runtime: a heap, the length of a text, copies and
// comparisons of bytes, and a way to keep a result from being optimised away.
//
// In the Linux benchmark they are the C library's own functions, as hand-written code would call
// them. In the floor DLL, which is built like kovalin.dll with no C runtime at all, they are the
// component's platform layer: the same heap (the process heap) and the same byte helpers that the
// component's own code calls there, so that a DLL path and its floor differ only in the work done
// between those calls. Nothing here keeps a pointer it was given.
#ifndef TARN_BENCH_FLOOR_RUNTIME_H
#define TARN_BENCH_FLOOR_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

#if defined(TARN_FLOOR_IN_DLL)
#include "tarn_platform.h"
#else
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#endif

namespace floor_runtime {

#if defined(TARN_FLOOR_IN_DLL)

inline void* allocate(size_t size) {
    return tarn_platform_alloc(size);
}
inline void release(void* block) {
    tarn_platform_free(block);
}
inline size_t length(const char* text) {
    return tarn_platform_text_length(text);
}
inline void copy(void* to, const void* from, size_t size) {
    tarn_platform_copy(to, from, size);
}
inline bool same(const void* left, const void* right, size_t size) {
    return tarn_platform_compare(left, right, size) == 0;
}
// True when text begins with the size characters of prefix (text may be shorter: it ends at its
// NUL, which differs from every character of a prefix).
inline bool startsWith(const char* text, const char* prefix, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (text[i] != prefix[i]) {
            return false;
        }
    }
    return true;
}
// The block escapes: its copy must be made, whatever the optimiser sees of its use.
inline void keep(void* block) {
    asm volatile("" : : "r"(block) : "memory");
}

#else

inline void* allocate(size_t size) {
    return std::malloc(size);
}
inline void release(void* block) {
    std::free(block);
}
inline size_t length(const char* text) {
    return std::strlen(text);
}
inline void copy(void* to, const void* from, size_t size) {
    std::memcpy(to, from, size);
}
inline bool same(const void* left, const void* right, size_t size) {
    return std::memcmp(left, right, size) == 0;
}
inline bool startsWith(const char* text, const char* prefix, size_t size) {
    return std::strncmp(text, prefix, size) == 0;
}
inline void keep(void* block) {
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
}

#endif

} // namespace floor_runtime

#endif
