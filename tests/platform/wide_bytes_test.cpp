// The byte helpers of the Windows DLL against byte-at-a-time models: every size around the
// chunk and word sizes, every alignment of source and destination, overlapping moves in both
// directions and at every distance, the first difference in every place (bytes 0x80 and up
// compare as unsigned), and texts of every length starting at every alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tarn_wide_bytes.h"

namespace {

// Sizes around 1, 2, 4, 8, one and two chunks, and some longer ones.
std::vector<size_t> sizes() {
    std::vector<size_t> list;
    for (size_t size = 0; size <= 3 * tarn_wide::CHUNK + 2; ++size) {
        list.push_back(size);
    }
    for (size_t size : {63, 64, 65, 100, 255, 256, 257, 1000}) {
        list.push_back(size);
    }
    return list;
}

std::vector<unsigned char> pattern(size_t size, unsigned seed) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>((i * 37 + seed * 11 + 1) % 251 + 1);
    }
    return bytes;
}

TEST(WideBytes, CopyEverySizeAndAlignment) {
    for (size_t size : sizes()) {
        for (size_t fromOffset = 0; fromOffset < 8; ++fromOffset) {
            for (size_t toOffset = 0; toOffset < 8; toOffset += 3) {
                const std::vector<unsigned char> source = pattern(size + 16, 1);
                std::vector<unsigned char> target(size + 32, 0xEE);
                std::vector<unsigned char> expected = target;
                std::memcpy(expected.data() + toOffset, source.data() + fromOffset, size);
                tarn_wide::copy(target.data() + toOffset, source.data() + fromOffset, size);
                ASSERT_EQ(target, expected)
                    << "size " << size << " from +" << fromOffset << " to +" << toOffset;
            }
        }
    }
}

TEST(WideBytes, MoveOverlappingEitherWayAtEveryDistance) {
    for (size_t size : sizes()) {
        for (int shift = -40; shift <= 40; ++shift) {
            std::vector<unsigned char> buffer = pattern(size + 100, 2);
            std::vector<unsigned char> expected = buffer;
            const size_t from = 45;
            const size_t to = static_cast<size_t>(static_cast<long>(from) + shift);
            // The model: the bytes taken out whole, then put in place, as a move means.
            const std::vector<unsigned char> moved(expected.begin() + from,
                                                   expected.begin() + from + size);
            std::copy(moved.begin(), moved.end(), expected.begin() + to);
            tarn_wide::move(buffer.data() + to, buffer.data() + from, size);
            ASSERT_EQ(buffer, expected) << "size " << size << " shift " << shift;
        }
    }
}

TEST(WideBytes, FillEverySizeAndAlignment) {
    for (size_t size : sizes()) {
        for (size_t offset = 0; offset < 8; ++offset) {
            for (unsigned value : {0u, 1u, 0x7Fu, 0x80u, 0xFFu}) {
                std::vector<unsigned char> target(size + 16, 0x5A);
                std::vector<unsigned char> expected = target;
                std::memset(expected.data() + offset, static_cast<int>(value), size);
                tarn_wide::fill(target.data() + offset, static_cast<unsigned char>(value), size);
                ASSERT_EQ(target, expected) << "size " << size << " +" << offset << " " << value;
            }
        }
    }
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(WideBytes, CompareFindsTheFirstDifferenceWhereverItIs) {
    for (size_t size : sizes()) {
        const std::vector<unsigned char> left = pattern(size + 8, 3);
        EXPECT_EQ(tarn_wide::compare(left.data(), left.data() + 0, size), 0);
        std::vector<unsigned char> same(left);
        EXPECT_EQ(tarn_wide::compare(left.data() + 1, same.data() + 1, size), 0) << size;
        for (size_t at = 0; at < size; ++at) {
            for (unsigned char other : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                std::vector<unsigned char> right(left);
                if (right[at + 1] == other) {
                    continue;
                }
                right[at + 1] = other;
                // A later difference the other way must not count.
                if (at + 2 < size + 1) {
                    right[at + 2] = static_cast<unsigned char>(right[at + 2] ^ 0xFF);
                }
                const int expected = sign(std::memcmp(left.data() + 1, right.data() + 1, size));
                ASSERT_EQ(sign(tarn_wide::compare(left.data() + 1, right.data() + 1, size)),
                          expected)
                    << "size " << size << " difference at " << at << " byte " << int(other);
            }
        }
    }
}

TEST(WideBytes, TextLengthOfEveryLengthAtEveryAlignment) {
    EXPECT_EQ(tarn_wide::textLength(nullptr), 0u);
    for (size_t length = 0; length <= 3 * tarn_wide::CHUNK + 2; ++length) {
        for (size_t offset = 0; offset < tarn_wide::CHUNK; ++offset) {
            // Room up to the next chunk boundary after the NUL (the length reads whole aligned
            // chunks), and the bytes before the text are not NUL only where the test says so.
            struct alignas(16) Buffer {
                char bytes[128];
            } buffer;
            std::memset(buffer.bytes, 'x', sizeof buffer.bytes);
            for (size_t i = 0; i < offset; ++i) {
                buffer.bytes[i] = i % 2 == 0 ? '\0' : 'y'; // NULs before the start are ignored
            }
            buffer.bytes[offset + length] = '\0';
            for (size_t i = offset + length + 1; i < sizeof buffer.bytes; ++i) {
                buffer.bytes[i] = '\0';
            }
            ASSERT_EQ(tarn_wide::textLength(buffer.bytes + offset), length)
                << "length " << length << " at +" << offset;
        }
    }
    struct alignas(16) High {
        char bytes[320];
    } high;
    std::memset(high.bytes, 0x80, sizeof high.bytes);
    std::memset(high.bytes + 300, 0, sizeof high.bytes - 300);
    EXPECT_EQ(tarn_wide::textLength(high.bytes), 300u); // bytes 0x80 and up are no NULs
}

} // namespace
