// Building command and message texts without the heap (internal to the command layer).
//
// - tarn_number_text: the numeric commands ("GR", "GP", "GS", "GU", "ET") in a local buffer
//   sized for the longest text that any int values can give, so such a command is never cut
//   short, never overflows and never allocates.
// - tarn_command_text: a text command joined from measured pieces, in a local buffer when it
//   fits and in one exactly sized heap block otherwise. Nothing is ever truncated: when the
//   block cannot be had there is no text at all, and the caller sends nothing.
// - tarn_pattern_fill: fills the placeholders of a pattern ("%1" to "%99") in one pass. The
//   distinct placeholder numbers in the pattern are taken lowest first and given the texts in
//   order, which is what successive arg() calls do; but a text put in is never scanned again,
//   so a panel id, prefix or reply containing "%2" is carried unchanged.
//
// Texts are measured by length; none of them may contain a NUL of its own (a tarn_string
// cannot).
//
// The definitions are in tarn_command_text.cpp. Inline here are only the templates and the
// number writing of every button press (tarn_write_small_int, tarn_write_number), where a call
// would cost more than the work.
#ifndef TARN_COMMAND_TEXT_H
#define TARN_COMMAND_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "internal/tarn_text_rules.h"
#include "tarn_string.h"

// A piece of text that is not NUL-terminated where it ends: the first length bytes of text.
struct tarn_text_piece {
    const char* text;
    size_t length;
};

// A piece over the characters of a tarn_string, valid while the string lives unchanged.
inline tarn_text_piece tarn_piece(const tarn_string& text) {
    return tarn_text_piece{static_cast<const char*>(text), text.length()};
}
// A plain pointer would be turned into a temporary tarn_string that dies at once; literals go
// through tarn_literal instead.
tarn_text_piece tarn_piece(const char* text) = delete;

template <size_t N> constexpr tarn_text_piece tarn_literal(const char (&text)[N]) {
    return tarn_text_piece{text, N - 1};
}

// Writes the characters of a literal (not its NUL) at out and returns their end. The size is
// known when compiling, so the copy is a few plain stores.
template <size_t N> inline char* tarn_put_literal(char* out, const char (&text)[N]) {
    __builtin_memcpy(out, text, N - 1);
    return out + (N - 1);
}

// A tarn_string that lives inside its object is written into a buffer as its whole room: a copy
// of fixed size, two wide loads and stores, however long the text is. The bytes after the
// text's end are copied too; the caller writes over them with what follows, and they never
// reach the host past the NUL. A text made from an image (tarn_string::image) was stored with
// copies of the same size, so its room is read back at once, straight from those stores.
struct tarn_text_block {
    // Bytes that put() writes.
    static constexpr size_t SIZE = sizeof(static_cast<tarn_string*>(nullptr)->room_);
    static_assert(SIZE == tarn_string::INLINE_CAPACITY + 1, "the room holds the text and its NUL");

    // True when text lives inside its object, so that put() may be used.
    static bool fits(const tarn_string& text) { return !text.onHeap(); }
    // Writes a text that fits at out, which has room for SIZE bytes, and returns the end of the
    // text (not of the block).
    static char* put(char* out, const tarn_string& text) {
        __builtin_memcpy(out, text.room_, SIZE);
        return out + text.length_;
    }
};

// ---------------------------------------------------------------------------------------------
// Numbers

static_assert(sizeof(int) == 4, "the command texts are sized for 32-bit int");

// Characters of the longest int in decimal: "-2147483648".
constexpr size_t INT_TEXT_MAX = 11;

// Writes value in plain signed decimal (a '-' before negative numbers, no leading zeros) at
// out, which has room for INT_TEXT_MAX characters; no NUL. Returns the end of what it wrote.
char* tarn_write_int(char* out, int32_t value);

// True when value has one to three digits (0 to 999), as devices, indices, states and flags
// mostly have.
inline bool tarn_is_small_int(int32_t value) {
    return static_cast<uint32_t>(value) < 1000u;
}

// Writes a value of one to three digits (tarn_is_small_int) at out, without a call; returns the
// end of what it wrote.
inline char* tarn_write_small_int(char* out, int32_t value) {
    const uint32_t magnitude = static_cast<uint32_t>(value);
    if (magnitude < 10u) {
        out[0] = static_cast<char>('0' + magnitude);
        return out + 1;
    }
    if (magnitude < 100u) {
        out[0] = static_cast<char>('0' + magnitude / 10u);
        out[1] = static_cast<char>('0' + magnitude % 10u);
        return out + 2;
    }
    out[0] = static_cast<char>('0' + magnitude / 100u);
    out[1] = static_cast<char>('0' + magnitude / 10u % 10u);
    out[2] = static_cast<char>('0' + magnitude % 10u);
    return out + 3;
}

// Any value: small ones inline, others through tarn_write_int.
inline char* tarn_write_number(char* out, int32_t value) {
    return tarn_is_small_int(value) ? tarn_write_small_int(out, value) : tarn_write_int(out, value);
}

// Longest text of a two-letter command followed by numbers, each after one space, and a tail.
constexpr size_t tarn_number_command_max(size_t numbers, size_t tailLength) {
    return 2 + numbers * (1 + INT_TEXT_MAX) + tailLength;
}

// The longest text of each numeric command, for any argument values.
constexpr size_t GR_TEXT_MAX = tarn_number_command_max(3, 0); // "GR %d %d %d"
constexpr size_t GR_ADD_TEXT_MAX = tarn_number_command_max(3, sizeof(" 'ADD'") - 1); // "... 'ADD'"
constexpr size_t GP_TEXT_MAX = tarn_number_command_max(3, 0); // "GP %d %d %d"
// "GS %d %d %d %d": device and index are any int, state 0 to 255, the flag 0 or 1.
constexpr size_t GS_TEXT_MAX = tarn_number_command_max(2, sizeof(" 255 1") - 1);
constexpr size_t GU_TEXT_MAX = tarn_number_command_max(1, 0); // "GU %d"
constexpr size_t ET_TEXT_MAX = tarn_number_command_max(1, 0); // "ET %d"

static_assert(GR_TEXT_MAX == sizeof("GR -2147483648 -2147483648 -2147483648") - 1, "GR size");
static_assert(GR_ADD_TEXT_MAX == sizeof("GR -2147483648 -2147483648 -2147483648 'ADD'") - 1,
              "GR ADD size");
static_assert(GP_TEXT_MAX == sizeof("GP -2147483648 -2147483648 -2147483648") - 1, "GP size");
static_assert(GS_TEXT_MAX == sizeof("GS -2147483648 -2147483648 255 1") - 1, "GS size");
static_assert(GU_TEXT_MAX == sizeof("GU -2147483648") - 1, "GU size");
static_assert(ET_TEXT_MAX == sizeof("ET -2147483648") - 1, "ET size");

// The buffer holds the longest of them and its NUL.
constexpr size_t NUMBER_TEXT_CAPACITY = GR_ADD_TEXT_MAX + 1;
static_assert(GR_TEXT_MAX < NUMBER_TEXT_CAPACITY && GP_TEXT_MAX < NUMBER_TEXT_CAPACITY &&
                  GS_TEXT_MAX < NUMBER_TEXT_CAPACITY && GU_TEXT_MAX < NUMBER_TEXT_CAPACITY &&
                  ET_TEXT_MAX < NUMBER_TEXT_CAPACITY,
              "every numeric command fits its buffer");

// A numeric command in a local buffer. The callers add exactly the numbers and tail of one of
// the formats above, whose longest texts the static_asserts hold within the buffer.
class tarn_number_text {
public:
    explicit tarn_number_text(const char (&word)[3]);
    tarn_number_text(const tarn_number_text&) = delete;
    tarn_number_text& operator=(const tarn_number_text&) = delete;

    // One space and the number in plain signed decimal.
    void number(int32_t value);
    // Fixed text after the numbers (" 'ADD'").
    void tail(const tarn_text_piece& text);
    // The NUL-terminated text, valid while the object lives.
    const char* text();

private:
    char buffer_[NUMBER_TEXT_CAPACITY];
    char* end_;
};

// ---------------------------------------------------------------------------------------------
// Placeholders

// Placeholders are read as arg() reads them (tarn_placeholder_at, internal/tarn_text_rules.h).
class tarn_pattern_fill {
public:
    // texts[0] goes to the lowest placeholder number present in pattern, texts[1] to the next
    // and so on; placeholders beyond count stay as they are, texts beyond them are unused.
    // pattern and texts must outlive the object.
    tarn_pattern_fill(const tarn_text_piece& pattern, const tarn_text_piece* texts, size_t count);

    // Characters of the filled text, without NUL; SIZE_MAX when it would not fit a size_t.
    size_t length() const;
    // Writes the filled text (length() characters, no NUL) at out; returns its end.
    char* write(char* out) const;

private:
    tarn_text_piece pattern_;
    const tarn_text_piece* texts_;
    // For each placeholder number: 0 when it stays, otherwise 1 + the index of its text.
    uint8_t slot_[TARN_MAX_PLACEHOLDER + 1];
};

// ---------------------------------------------------------------------------------------------
// Text commands

// Length of the pieces joined; SIZE_MAX when it would not fit a size_t.
size_t tarn_joined_length(const tarn_text_piece* pieces, size_t count);

// One command text: in the local buffer when it fits (no allocation), otherwise in one heap
// block of exactly its size. Fill it once.
class tarn_command_text {
public:
    // Bytes, NUL included, that a text may take before the heap is used.
    static constexpr size_t LOCAL_CAPACITY = 256;

    tarn_command_text() : heap_(nullptr), text_(nullptr) {}
    ~tarn_command_text();
    tarn_command_text(const tarn_command_text&) = delete;
    tarn_command_text& operator=(const tarn_command_text&) = delete;

    // Joins the pieces in order; false (and no text) when the memory cannot be had.
    bool join(const tarn_text_piece* pieces, size_t count);
    // The filled pattern; false (and no text) when the memory cannot be had.
    bool fill(const tarn_pattern_fill& fill);

    // The NUL-terminated text, or null when none could be made.
    const char* text() const { return text_; }
    // True while the text lies in the local buffer.
    bool isLocal() const { return text_ == local_; }

private:
    // Room for length characters and a NUL; null when it cannot be had.
    char* reserve(size_t length);

    char local_[LOCAL_CAPACITY];
    char* heap_;
    char* text_;
};

#endif
