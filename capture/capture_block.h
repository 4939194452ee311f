// Writing one block of the capture format (tarn_capture_format.h) into memory reserved for it.
//
// A block is measured first (its texts with TextPiece, their sizes with textSize), then
// reserved at its full length, then filled front to back with a BlockBuilder, which writes the
// length at once and the type last, so that a block cut short by the end of the process reads
// as unfinished (the padding at the end of the body is zeros). The writer runs on little-endian
// machines (x86), whose memory order is the format's.
#ifndef TARN_CAPTURE_BLOCK_H
#define TARN_CAPTURE_BLOCK_H

#include <stddef.h>
#include <stdint.h>

#include "tarn_capture_format.h"
#include "tarn_platform.h"

// The texts that cross are mostly a few bytes long ("1", "Out_07", a command), shorter than a
// call into the library's byte routines costs: these handle up to 16 bytes inline, and give
// longer ones to the platform layer.
namespace short_text {

constexpr size_t INLINE = 16;

inline size_t length(const char* text) {
    for (size_t n = 0; n < INLINE; ++n) {
        if (text[n] == '\0') {
            return n;
        }
    }
    return INLINE + tarn_platform_text_length(text + INLINE);
}

// Up to 16 bytes as two words that may overlap, each read and written whole.
template <typename Word> inline void copyWords(unsigned char* to, const void* from, size_t size) {
    const unsigned char* source = static_cast<const unsigned char*>(from);
    Word first;
    Word last;
    __builtin_memcpy(&first, source, sizeof first);
    __builtin_memcpy(&last, source + size - sizeof last, sizeof last);
    __builtin_memcpy(to, &first, sizeof first);
    __builtin_memcpy(to + size - sizeof last, &last, sizeof last);
}

inline void copy(unsigned char* to, const void* from, size_t size) {
    if (size > INLINE) {
        tarn_platform_copy(to, from, size);
    } else if (size >= 8) {
        copyWords<uint64_t>(to, from, size);
    } else if (size >= 4) {
        copyWords<uint32_t>(to, from, size);
    } else if (size > 0) {
        const unsigned char* source = static_cast<const unsigned char*>(from);
        to[0] = source[0];
        to[size / 2] = source[size / 2];
        to[size - 1] = source[size - 1];
    }
}

template <typename Word> inline bool sameWords(const void* left, const void* right, size_t size) {
    const unsigned char* a = static_cast<const unsigned char*>(left);
    const unsigned char* b = static_cast<const unsigned char*>(right);
    Word a0;
    Word a1;
    Word b0;
    Word b1;
    __builtin_memcpy(&a0, a, sizeof a0);
    __builtin_memcpy(&a1, a + size - sizeof a1, sizeof a1);
    __builtin_memcpy(&b0, b, sizeof b0);
    __builtin_memcpy(&b1, b + size - sizeof b1, sizeof b1);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

inline bool same(const void* left, const void* right, size_t size) {
    if (size > INLINE) {
        return tarn_platform_compare(left, right, size) == 0;
    }
    if (size >= 8) {
        return sameWords<uint64_t>(left, right, size);
    }
    if (size >= 4) {
        return sameWords<uint32_t>(left, right, size);
    }
    const unsigned char* a = static_cast<const unsigned char*>(left);
    const unsigned char* b = static_cast<const unsigned char*>(right);
    return size == 0 || (a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1]);
}

} // namespace short_text

// A text to be stored: where it is, its full length (TEXT_NULL for a null pointer), and how
// many of its bytes go into the block.
struct TextPiece {
    const char* text;
    uint32_t full;
    uint32_t stored;
};

// Measures text; at most limit bytes of it will be stored.
inline TextPiece measureText(const char* text, uint32_t limit) {
    if (text == nullptr) {
        return {nullptr, tarn_capture_format::TEXT_NULL, 0};
    }
    const size_t length = short_text::length(text);
    const uint32_t full = length >= tarn_capture_format::TEXT_LONGEST
                              ? tarn_capture_format::TEXT_LONGEST
                              : static_cast<uint32_t>(length);
    return {text, full, full < limit ? full : limit};
}

inline bool textCut(const TextPiece& piece) {
    return piece.text != nullptr && piece.stored < piece.full;
}

// The bytes a text takes in a block: its head, its full length when it is cut, its bytes.
inline uint32_t textSize(const TextPiece& piece) {
    return 4 + (textCut(piece) ? 4 : 0) + piece.stored;
}

class BlockBuilder {
public:
    // block: the reserved memory, length bytes of it (blockSize of the body).
    BlockBuilder(unsigned char* block, uint32_t length)
        : block_(block), at_(block + tarn_capture_format::BLOCK_HEAD), length_(length) {
        put(block + 4, length);
    }

    void u8(uint8_t value) { *at_++ = value; }
    void u16(uint16_t value) { at_ = put(at_, value); }
    void u32(uint32_t value) { at_ = put(at_, value); }
    void i32(int32_t value) { at_ = put(at_, static_cast<uint32_t>(value)); }
    void u64(uint64_t value) { at_ = put(at_, value); }
    // Where the text's bytes went, so that they can be compared with the text later.
    const unsigned char* text(const TextPiece& piece) {
        if (piece.text == nullptr) {
            u32(tarn_capture_format::TEXT_NULL);
        } else if (textCut(piece)) {
            u32(tarn_capture_format::TEXT_CUT | piece.stored);
            u32(piece.full);
        } else {
            u32(piece.stored);
        }
        const unsigned char* bytes = at_;
        short_text::copy(at_, piece.text, piece.stored);
        at_ += piece.stored;
        return bytes;
    }

    // The trailing length, any padding before it, and the type last: from here on a reader
    // takes the block as whole.
    void finish(uint32_t type) {
        unsigned char* end = block_ + length_ - 4;
        while (at_ < end) {
            *at_++ = 0;
        }
        put(end, length_);
        __atomic_store_n(reinterpret_cast<uint32_t*>(block_), type, __ATOMIC_RELEASE);
    }

private:
    template <typename T> static unsigned char* put(unsigned char* at, T value) {
        tarn_platform_copy(at, &value, sizeof value);
        return at + sizeof value;
    }

    unsigned char* block_;
    unsigned char* at_;
    uint32_t length_;
};

#endif
