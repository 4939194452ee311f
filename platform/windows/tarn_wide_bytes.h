// The byte helpers of the Windows DLL, which has no C runtime to call: copy, move, fill,
// compare and the length of a NUL-terminated text, many bytes at a time.
//
// A chunk is 16 bytes, one SSE2 vector of the compilers' generic vector extension, where the
// target has SSE2 (every x64 target and the x86 DLL's); elsewhere it is a machine word. Copies
// move whole chunks, with one more chunk that overlaps the last ones for the bytes that are left,
// so any size takes a handful of loads and stores; pieces shorter than a chunk go as two
// overlapping words. Every source byte that a store could overwrite is read before that store,
// which makes move safe for overlapping blocks in either direction.
//
// The length reads aligned chunks, the first one from below the text's start (those bytes are
// masked off) and the last one past its NUL. An aligned chunk never crosses a page, so nothing
// is read that the process cannot read; but such a read leaves the text's own bytes, so a test
// that runs this code under a sanitizer gives its texts room up to the next chunk boundary.
//
// Header-only and plain C++ (stddef/stdint and the vector extension), so that the unit tests run
// it on Linux as well (tests/platform). tarn_platform_windows.cpp defines the platform layer's
// helpers, and the memcpy family the compiler may call, with these functions; they must not be
// turned into calls of those functions, hence no_builtin on every function that loops.
#ifndef TARN_WIDE_BYTES_H
#define TARN_WIDE_BYTES_H

#include <stddef.h>
#include <stdint.h>

#if defined(__clang__)
#define TARN_NO_BUILTIN __attribute__((no_builtin))
#elif defined(__GNUC__)
#define TARN_NO_BUILTIN __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define TARN_NO_BUILTIN
#endif

namespace tarn_wide {

// ---------------------------------------------------------------------------------------------
// Words and chunks, read and written at any alignment

typedef uint64_t __attribute__((may_alias, aligned(1))) AnyWord8;
typedef uint32_t __attribute__((may_alias, aligned(1))) AnyWord4;
typedef uint16_t __attribute__((may_alias, aligned(1))) AnyWord2;

#if defined(__SSE2__)
typedef unsigned char Chunk __attribute__((vector_size(16)));
typedef unsigned char __attribute__((vector_size(16), may_alias, aligned(1))) AnyChunk;
typedef unsigned char __attribute__((vector_size(16), may_alias)) AlignedChunk;
typedef char SignedChunk __attribute__((vector_size(16)));
#else
typedef uintptr_t Chunk;
typedef uintptr_t __attribute__((may_alias, aligned(1))) AnyChunk;
typedef uintptr_t __attribute__((may_alias)) AlignedChunk;
#endif
constexpr size_t CHUNK = sizeof(Chunk);

// Chunks travel by reference: a function that took or returned one by value would have another
// calling convention on an x86 target without SSE.
inline void loadChunk(Chunk& chunk, const unsigned char* from) {
    chunk = *reinterpret_cast<const AnyChunk*>(from);
}
inline void storeChunk(unsigned char* to, const Chunk& chunk) {
    *reinterpret_cast<AnyChunk*>(to) = chunk;
}

// A chunk with value in every byte.
inline void spread(Chunk& chunk, unsigned char value) {
#if defined(__SSE2__)
    const Chunk zero = {};
    chunk = zero + value;
#else
    chunk = (~static_cast<uintptr_t>(0) / 0xFF) * value;
#endif
}

// One bit per byte of a chunk: set where the byte is zero (zeroBits) or where two chunks differ
// (differingBits); bit i for the byte at offset i. Without SSE2 the bit of a byte is the high bit
// of its eight (hence the division by 8 in firstBit).
#if defined(__SSE2__)
inline unsigned zeroBits(const Chunk& chunk) {
    const Chunk zero = {};
    return static_cast<unsigned>(
        __builtin_ia32_pmovmskb128(reinterpret_cast<SignedChunk>(chunk == zero)));
}
inline unsigned differingBits(const Chunk& left, const Chunk& right) {
    return static_cast<unsigned>(
        __builtin_ia32_pmovmskb128(reinterpret_cast<SignedChunk>(left != right)));
}
inline size_t firstBit(uintptr_t bits) {
    return static_cast<size_t>(__builtin_ctzll(bits));
}
constexpr unsigned BITS_PER_BYTE = 1;
#else
constexpr uintptr_t ONES = ~static_cast<uintptr_t>(0) / 0xFF;
inline uintptr_t zeroBits(const Chunk& chunk) {
    // Exact per byte: the low seven bits added to 0x7F carry into the high bit unless all zero.
    const uintptr_t low = ONES * 0x7F;
    return ~(((chunk & low) + low) | chunk) & (ONES * 0x80);
}
inline uintptr_t differingBits(const Chunk& left, const Chunk& right) {
    const uintptr_t same = zeroBits(left ^ right);
    return ~same & (ONES * 0x80);
}
inline size_t firstBit(uintptr_t bits) {
    return static_cast<size_t>(__builtin_ctzll(bits)) / 8; // little-endian targets only
}
constexpr unsigned BITS_PER_BYTE = 8;
#endif

// Pieces shorter than a chunk: two overlapping words, both read before either is written.
inline void copySmall(unsigned char* to, const unsigned char* from, size_t size) {
    if (size >= 8) {
        const uint64_t head = *reinterpret_cast<const AnyWord8*>(from);
        const uint64_t tail = *reinterpret_cast<const AnyWord8*>(from + size - 8);
        *reinterpret_cast<AnyWord8*>(to) = head;
        *reinterpret_cast<AnyWord8*>(to + size - 8) = tail;
    } else if (size >= 4) {
        const uint32_t head = *reinterpret_cast<const AnyWord4*>(from);
        const uint32_t tail = *reinterpret_cast<const AnyWord4*>(from + size - 4);
        *reinterpret_cast<AnyWord4*>(to) = head;
        *reinterpret_cast<AnyWord4*>(to + size - 4) = tail;
    } else if (size >= 2) {
        const uint16_t head = *reinterpret_cast<const AnyWord2*>(from);
        const uint16_t tail = *reinterpret_cast<const AnyWord2*>(from + size - 2);
        *reinterpret_cast<AnyWord2*>(to) = head;
        *reinterpret_cast<AnyWord2*>(to + size - 2) = tail;
    } else if (size == 1) {
        *to = *from;
    }
}

// ---------------------------------------------------------------------------------------------
// The helpers

// Copies size bytes from source to destination, which may overlap in either direction.
TARN_NO_BUILTIN inline void move(void* destination, const void* source, size_t size) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    if (size <= 2 * CHUNK) {
        if (size >= CHUNK) {
            Chunk head;
            Chunk tail;
            loadChunk(head, from);
            loadChunk(tail, from + size - CHUNK);
            storeChunk(to, head);
            storeChunk(to + size - CHUNK, tail);
        } else {
            copySmall(to, from, size);
        }
        return;
    }
    if (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from) >= size) {
        // Forwards (to lies below from, or the blocks do not overlap): the last chunk is read
        // first, as the loop may overwrite its source.
        Chunk last;
        loadChunk(last, from + size - CHUNK);
        for (size_t at = 0; at < size - CHUNK; at += CHUNK) {
            Chunk chunk;
            loadChunk(chunk, from + at);
            storeChunk(to + at, chunk);
        }
        storeChunk(to + size - CHUNK, last);
    } else {
        // Backwards (to lies above from, within reach): the first chunk is read first.
        Chunk first;
        loadChunk(first, from);
        for (size_t at = size - CHUNK; at > 0; at = at > CHUNK ? at - CHUNK : 0) {
            Chunk chunk;
            loadChunk(chunk, from + at);
            storeChunk(to + at, chunk);
        }
        storeChunk(to, first);
    }
}

// memcpy's contract (the blocks do not overlap); move covers it.
TARN_NO_BUILTIN inline void copy(void* destination, const void* source, size_t size) {
    move(destination, source, size);
}

TARN_NO_BUILTIN inline void fill(void* destination, unsigned char value, size_t size) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    if (size < CHUNK) {
        // Two overlapping words, as for a short copy.
        const uint64_t word = 0x0101010101010101u * value;
        if (size >= 8) {
            *reinterpret_cast<AnyWord8*>(to) = word;
            *reinterpret_cast<AnyWord8*>(to + size - 8) = word;
        } else if (size >= 4) {
            *reinterpret_cast<AnyWord4*>(to) = static_cast<uint32_t>(word);
            *reinterpret_cast<AnyWord4*>(to + size - 4) = static_cast<uint32_t>(word);
        } else if (size >= 2) {
            *reinterpret_cast<AnyWord2*>(to) = static_cast<uint16_t>(word);
            *reinterpret_cast<AnyWord2*>(to + size - 2) = static_cast<uint16_t>(word);
        } else if (size == 1) {
            *to = value;
        }
        return;
    }
    Chunk chunk;
    spread(chunk, value);
    for (size_t at = 0; at < size - CHUNK; at += CHUNK) {
        storeChunk(to + at, chunk);
    }
    storeChunk(to + size - CHUNK, chunk);
}

// Negative, zero or positive as the first differing byte of left is below, equal to or above
// that of right (as unsigned bytes).
TARN_NO_BUILTIN inline int compare(const void* left, const void* right, size_t size) {
    const unsigned char* a = static_cast<const unsigned char*>(left);
    const unsigned char* b = static_cast<const unsigned char*>(right);
    size_t at = 0;
    if (size >= CHUNK) {
        for (;; at += CHUNK) {
            if (at > size - CHUNK) {
                at = size - CHUNK; // the last chunk, overlapping bytes already found equal
            }
            Chunk x;
            Chunk y;
            loadChunk(x, a + at);
            loadChunk(y, b + at);
            const uintptr_t bits = differingBits(x, y);
            if (bits != 0) {
                const size_t i = at + firstBit(bits);
                return a[i] < b[i] ? -1 : 1;
            }
            if (at == size - CHUNK) {
                return 0;
            }
        }
    }
    for (; at < size; ++at) {
        if (a[at] != b[at]) {
            return a[at] < b[at] ? -1 : 1;
        }
    }
    return 0;
}

// Characters before the NUL; 0 for null.
TARN_NO_BUILTIN inline size_t textLength(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(text);
    const uintptr_t first = start & ~static_cast<uintptr_t>(CHUNK - 1);
    const size_t before = static_cast<size_t>(start - first); // bytes of the chunk before text
    const unsigned char* at = reinterpret_cast<const unsigned char*>(first);
    Chunk chunk = *reinterpret_cast<const AlignedChunk*>(at);
    uintptr_t bits = zeroBits(chunk) >> (before * BITS_PER_BYTE);
    if (bits != 0) {
        return firstBit(bits);
    }
    for (;;) {
        at += CHUNK;
        chunk = *reinterpret_cast<const AlignedChunk*>(at);
        bits = zeroBits(chunk);
        if (bits != 0) {
            return static_cast<size_t>(at - reinterpret_cast<const unsigned char*>(text)) +
                   firstBit(bits);
        }
    }
}

} // namespace tarn_wide

#endif
