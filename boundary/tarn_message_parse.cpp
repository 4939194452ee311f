// The parse: one copy of the text, cut in place.
//
// The copy and the search for separators are one pass over the text, a 16-byte word at a time:
// each stretch is loaded as one vector of the compilers' generic vector extension (GCC and
// Clang make SSE2 of it on x86, NEON on ARM, and plain word operations on a target without
// vectors; no library), stored in the copy and compared with '.' and '=' in one go. A block of
// four vectors without a separator costs a few operations and one test; a block with separators
// yields a bit mask of their positions, cut in text order. The bytes after the last whole vector
// are handled one by one, so nothing is read outside the text or written outside the copy.
#include "tarn_message_parse.h"

#include "tarn_platform.h"

const char EMPTY_TEXT[1] = {'\0'};

namespace {

// ---------------------------------------------------------------------------------------------
// Vectors and bit masks

typedef unsigned char Vector __attribute__((vector_size(16)));
constexpr size_t VECTOR_SIZE = sizeof(Vector);
constexpr size_t BLOCK_VECTORS = 4;
constexpr size_t BLOCK_SIZE = BLOCK_VECTORS * VECTOR_SIZE;
static_assert(BLOCK_SIZE <= 64, "a block's positions fit one 64-bit mask");

// Vectors are handled in place and passed by reference: a function that takes or returns one by
// value would have a different calling convention on a 32-bit x86 target without SSE.

// The separators of a stretch: 0xFF for each '.' or '=', 0 for every other byte.
#define TARN_SEPARATORS(stretch) reinterpret_cast<Vector>(((stretch) == '.') | ((stretch) == '='))

// One bit per byte of a comparison: bit i for the byte at offset i.
#if defined(__SSE2__)
// x86 has one instruction for it, which GCC and Clang offer as a builtin (SSE2, on every x86-64
// target and on the x86 DLL's).
inline uint64_t maskOf(const Vector& hits) {
    typedef char SignedVector __attribute__((vector_size(16)));
    const int bits = __builtin_ia32_pmovmskb128(reinterpret_cast<SignedVector>(hits));
    return static_cast<uint64_t>(static_cast<unsigned>(bits));
}
#else
// Elsewhere, per 8 bytes: the high bit of each byte is moved to the bottom of its byte, and a
// multiplication gathers the eight into the top byte.
inline uint64_t maskOfPiece(uint64_t piece) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    piece = __builtin_bswap64(piece); // the byte at offset 0 becomes the least significant
#endif
    return (((piece & 0x8080808080808080u) >> 7) * 0x0102040810204080u) >> 56;
}
inline uint64_t maskOf(const Vector& hits) {
    uint64_t pieces[2];
    __builtin_memcpy(pieces, &hits, sizeof pieces);
    return maskOfPiece(pieces[0]) | maskOfPiece(pieces[1]) << 8;
}
#endif

inline unsigned lowestBit(uint64_t bits) {
    return static_cast<unsigned>(__builtin_ctzll(bits));
}

// ---------------------------------------------------------------------------------------------
// Cutting

// The state of the cutting, kept in locals while the copy is written: a store of a character
// may alias any field of the record, which would make the compiler read the fields again.
struct Cutting {
    char* copy;
    const char** subTokens;
    size_t count;
    const char* value; // null until an '=' is cut
};

constexpr size_t SUB_TOKEN_LIMIT = MAX_SUB_TOKENS;

// Cuts the separators of the stretch of the copy that starts at start, given as a mask (bit i:
// a '.' or a '=' at copy[start + i]), in text order. False when the scan ends within the
// stretch: at an '=', or with 32 sub-tokens taken, after which nothing more is split. The limit
// is tested before each separator is touched, which gives what testing it before every
// character gives.
inline bool cutStretch(Cutting& cutting, size_t start, uint64_t separators) {
    for (; separators != 0; separators &= separators - 1) {
        if (cutting.count == SUB_TOKEN_LIMIT) {
            return false; // the rest of the text belongs to the last sub-token
        }
        char* at = cutting.copy + start + lowestBit(separators);
        const char separator = *at;
        *at = '\0';
        if (separator == '=') {
            cutting.value = at + 1;
            return false;
        }
        cutting.subTokens[cutting.count++] = at + 1;
    }
    return cutting.count != SUB_TOKEN_LIMIT;
}

// ---------------------------------------------------------------------------------------------
// Copying and cutting, stretch by stretch. Each step starts at at, copies and cuts what it
// covers and returns where it stopped; ended tells that the scan has ended (the rest is then
// only copied).

size_t copyAndCutBlocks(Cutting& cutting, const char* text, size_t at, size_t length, bool& ended) {
    for (; at + BLOCK_SIZE <= length; at += BLOCK_SIZE) {
        Vector block[BLOCK_VECTORS];
        __builtin_memcpy(block, text + at, BLOCK_SIZE);
        __builtin_memcpy(cutting.copy + at, block, BLOCK_SIZE);
        Vector hits[BLOCK_VECTORS];
        Vector any = TARN_SEPARATORS(block[0]);
        hits[0] = any;
        for (size_t k = 1; k < BLOCK_VECTORS; ++k) {
            hits[k] = TARN_SEPARATORS(block[k]);
            any |= hits[k];
        }
        if (maskOf(any) == 0) {
            continue;
        }
        uint64_t separators = 0;
        for (size_t k = 0; k < BLOCK_VECTORS; ++k) {
            separators |= maskOf(hits[k]) << (k * VECTOR_SIZE);
        }
        if (!cutStretch(cutting, at, separators)) {
            ended = true;
            return at + BLOCK_SIZE;
        }
    }
    return at;
}

size_t copyAndCutVectors(Cutting& cutting, const char* text, size_t at, size_t length,
                         bool& ended) {
    for (; at + VECTOR_SIZE <= length; at += VECTOR_SIZE) {
        Vector stretch;
        __builtin_memcpy(&stretch, text + at, VECTOR_SIZE);
        __builtin_memcpy(cutting.copy + at, &stretch, VECTOR_SIZE);
        const uint64_t separators = maskOf(TARN_SEPARATORS(stretch));
        if (separators != 0 && !cutStretch(cutting, at, separators)) {
            ended = true;
            return at + VECTOR_SIZE;
        }
    }
    return at;
}

size_t copyAndCutBytes(Cutting& cutting, const char* text, size_t at, size_t length, bool& ended) {
    const size_t start = at;
    uint64_t separators = 0;
    for (; at < length; ++at) {
        const char c = text[at];
        cutting.copy[at] = c;
        separators |= static_cast<uint64_t>(c == '.' || c == '=') << (at - start);
    }
    ended = separators != 0 && !cutStretch(cutting, start, separators);
    return at;
}

} // namespace

tarn_message_parse::tarn_message_parse(const char* text)
    : head(EMPTY_TEXT), value(EMPTY_TEXT), subTokenCount(0), hasValue(0), fill{0, 0, 0},
      ownedCopy(nullptr) {
    for (int i = 0; i < MAX_SUB_TOKENS; ++i) {
        subTokens[i] = EMPTY_TEXT;
    }
    const size_t length = tarn_platform_text_length(text);
    if (length == 0) {
        return;
    }
    char* copy = static_cast<char*>(tarn_platform_alloc(length + 1));
    if (copy == nullptr) {
        return; // no memory: the message reads as empty
    }
    copy[length] = '\0';

    Cutting cutting{copy, subTokens, 0, nullptr};
    bool ended = false;
    size_t at = copyAndCutBlocks(cutting, text, 0, length, ended);
    if (!ended) {
        at = copyAndCutVectors(cutting, text, at, length, ended);
    }
    if (!ended) {
        at = copyAndCutBytes(cutting, text, at, length, ended);
    }
    tarn_platform_copy(copy + at, text + at, length - at);

    ownedCopy = copy;
    head = copy;
    subTokenCount = static_cast<int32_t>(cutting.count);
    if (cutting.value != nullptr) {
        value = cutting.value;
        hasValue = 1;
    }
}

tarn_message_parse::~tarn_message_parse() {
    tarn_platform_free(ownedCopy);
}
