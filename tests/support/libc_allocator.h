// The C library's allocator under its internal names (glibc).
//
// A program that stands in for malloc, calloc, realloc and free (to count or refuse requests)
// forwards to these, which stay reachable when the public names are replaced.
#ifndef TARN_TESTS_LIBC_ALLOCATOR_H
#define TARN_TESTS_LIBC_ALLOCATOR_H

#include <stddef.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

#endif
