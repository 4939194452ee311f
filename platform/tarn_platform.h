// The platform layer: the only place where the component touches its operating system.
//
// Everything the component needs beyond the freestanding <stddef.h> and <stdint.h> is
// declared here and implemented once per platform (platform/posix on libc, platform/windows
// on kernel32 alone). The component never includes a C or C++ library header itself, so the
// same sources build for Linux and for the Windows DLLs that have no C runtime.
//
// Ownership: memory from tarn_platform_alloc belongs to the caller until it is given back to
// tarn_platform_free; nothing here keeps a pointer it was given.
#ifndef TARN_PLATFORM_H
#define TARN_PLATFORM_H

#include <stddef.h>

// Allocates size bytes from the component's heap. Returns null when no memory can be had
// (never throws, never aborts). A request for 0 bytes returns a valid, freeable pointer.
void* tarn_platform_alloc(size_t size);

// Gives memory from tarn_platform_alloc back; null is accepted and ignored.
void tarn_platform_free(void* block);

// Byte helpers with the meaning of memcpy, memset, memmove and memcmp (the result of
// compare is negative, zero or positive), and the length of a NUL-terminated text (0 for
// null). Any size, 0 included, is accepted.
//
// On POSIX they are inline compiler builtins, which become plain loads and stores for the
// short texts of the hot paths and libc's routines for the rest; a call through this layer
// would cost more than copying a ten-byte text. The Windows DLL has no C runtime to fall back
// on, so there they are the platform layer's own, sixteen bytes at a time
// (platform/windows/tarn_wide_bytes.h).
#if defined(_WIN32)
void tarn_platform_copy(void* destination, const void* source, size_t size);
void tarn_platform_move(void* destination, const void* source, size_t size);
void tarn_platform_fill(void* destination, unsigned char value, size_t size);
int tarn_platform_compare(const void* left, const void* right, size_t size);
size_t tarn_platform_text_length(const char* text);
#else
inline void tarn_platform_copy(void* destination, const void* source, size_t size) {
    if (size != 0) {
        __builtin_memcpy(destination, source, size);
    }
}
inline void tarn_platform_move(void* destination, const void* source, size_t size) {
    if (size != 0) {
        __builtin_memmove(destination, source, size);
    }
}
inline void tarn_platform_fill(void* destination, unsigned char value, size_t size) {
    if (size != 0) {
        __builtin_memset(destination, value, size);
    }
}
inline int tarn_platform_compare(const void* left, const void* right, size_t size) {
    return size == 0 ? 0 : __builtin_memcmp(left, right, size);
}
inline size_t tarn_platform_text_length(const char* text) {
    return text == nullptr ? 0 : __builtin_strlen(text);
}
#endif

// Writes text to the platform's debug output exactly as given, in one piece: no prefix, level,
// time or line end is added. Windows: OutputDebugStringA. POSIX: standard error. Null is
// ignored.
void tarn_platform_debug_output(const char* text);

// Test hook for allocation failures: while it is set, every tarn_platform_alloc asks it first
// and fails (returns null) when it returns 0. Null by default; the shipped module never sets
// it. Only the tests of the static library use it.
typedef int (*tarn_platform_alloc_gate)(size_t size);
void tarn_platform_set_alloc_gate(tarn_platform_alloc_gate gate);

#endif
