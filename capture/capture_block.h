// Writing one block of the capture format (tarn_capture_format.h) into memory reserved for it.
//
// A block is measured first (its texts with TextPiece, their sizes with textSize), then
// reserved at its full length, then filled front to back with a BlockBuilder, which writes the
// length at once and the type last, so that a block cut short by the end of the process reads
// as unfinished. The writer runs on little-endian machines (x86), whose memory order is the
// format's.
#ifndef TARN_CAPTURE_BLOCK_H
#define TARN_CAPTURE_BLOCK_H

#include <stddef.h>
#include <stdint.h>

#include "tarn_capture_format.h"
#include "tarn_platform.h"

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
    const size_t length = tarn_platform_text_length(text);
    const uint32_t full = length >= 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<uint32_t>(length);
    return {text, full, full < limit ? full : limit};
}

// The bytes a text takes in a block: its two lengths and its bytes, padded to 4.
inline uint32_t textSize(const TextPiece& piece) {
    return 8 + ((piece.stored + 3u) & ~3u);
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
    void text(const TextPiece& piece) {
        u32(piece.stored);
        u32(piece.full);
        if (piece.stored > 0) {
            tarn_platform_copy(at_, piece.text, piece.stored);
        }
        at_ += piece.stored;
        while ((at_ - block_) % 4 != 0) {
            *at_++ = 0;
        }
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
