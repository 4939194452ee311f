// The command layer's text building: see tarn_command_text.h for what each helper guarantees.
#include "tarn_command_text.h"

#include "internal/tarn_text_rules.h"
#include "tarn_platform.h"

namespace {

// Adds without wrapping: a sum past SIZE_MAX gives SIZE_MAX (for example SIZE_MAX - 2 plus 5), and
// reserve() then turns that length down instead of allocating a block that is too small.
size_t addLength(size_t total, size_t more) {
    return more > SIZE_MAX - total ? SIZE_MAX : total + more;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Numbers

char* tarn_write_int(char* out, int32_t value) {
    // The magnitude as unsigned, so that INT32_MIN needs no special case.
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        // Negating in unsigned gives the right magnitude even for INT32_MIN: 0x80000000 stays
        // 0x80000000, which is 2147483648.
        magnitude = 0u - magnitude;
    }
    // Ten places hold the largest magnitude, 2147483648.
    char digits[10];
    size_t count = 0;
    // A do-while, so that zero still writes one "0".
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    // The digits were collected lowest first and are written back in reverse; 407 is gathered as
    // '7', '0', '4'.
    while (count > 0) {
        *out++ = digits[--count];
    }
    return out;
}

// Only the two letters go in; each number() call puts its own space before its digits.
tarn_number_text::tarn_number_text(const char (&word)[3]) : end_(buffer_) {
    *end_++ = word[0];
    *end_++ = word[1];
}

void tarn_number_text::number(int32_t value) {
    // Through a local pointer: a char store may alias end_ itself, which would otherwise be
    // written back and read again around every character.
    char* out = end_;
    *out++ = ' ';
    // After "GR", number(-5) makes the text "GR -5".
    end_ = tarn_write_number(out, value);
}

void tarn_number_text::tail(const tarn_text_piece& text) {
    end_ = tarn_move_short(end_, text.text, text.length);
}

// The NUL is stored without moving end_, so a later number() or tail() writes over it.
const char* tarn_number_text::text() {
    *end_ = '\0';
    return buffer_;
}

// ---------------------------------------------------------------------------------------------
// Placeholders

tarn_pattern_fill::tarn_pattern_fill(const tarn_text_piece& pattern, const tarn_text_piece* texts,
                                     size_t count)
    : pattern_(pattern), texts_(texts) {
    // Mark the numbers present, then hand out the texts to them in ascending order.
    bool present[TARN_MAX_PLACEHOLDER + 1] = {};
    // A number of 0 means plain text; width tells how many characters the scan skips.
    for (size_t at = 0; at < pattern_.length;) {
        size_t width = 1;
        const unsigned number = tarn_placeholder_at(pattern_.text, pattern_.length, at, width);
        if (number != 0) {
            present[number] = true;
        }
        at += width;
    }
    // With "%3 %1 %3" and one text, %1 gets texts[0] and both %3 stay as written; with two texts,
    // both %3 get texts[1].
    size_t next = 0;
    for (unsigned number = 0; number <= TARN_MAX_PLACEHOLDER; ++number) {
        slot_[number] = 0;
        if (present[number] && next < count) {
            slot_[number] = static_cast<uint8_t>(++next);
        }
    }
}

// Follows the same scan as write(), so the two always agree on the size.
size_t tarn_pattern_fill::length() const {
    size_t total = 0;
    for (size_t at = 0; at < pattern_.length;) {
        size_t width = 1;
        const unsigned number = tarn_placeholder_at(pattern_.text, pattern_.length, at, width);
        if (number != 0 && slot_[number] != 0) {
            total = addLength(total, texts_[slot_[number] - 1].length);
        } else {
            total = addLength(total, width);
        }
        at += width;
    }
    return total;
}

char* tarn_pattern_fill::write(char* out) const {
    size_t at = 0;
    // Plain text is copied in runs, flushed only where a placeholder is filled and once more at
    // the end.
    size_t plainFrom = 0; // start of the run of pattern text not yet written
    while (at < pattern_.length) {
        size_t width = 1;
        const unsigned number = tarn_placeholder_at(pattern_.text, pattern_.length, at, width);
        if (number != 0 && slot_[number] != 0) {
            out = tarn_move_short(out, pattern_.text + plainFrom, at - plainFrom);
            const tarn_text_piece& text = texts_[slot_[number] - 1];
            out = tarn_move_short(out, text.text, text.length);
            plainFrom = at + width;
        }
        at += width;
    }
    return tarn_move_short(out, pattern_.text + plainFrom, pattern_.length - plainFrom);
}

// ---------------------------------------------------------------------------------------------
// Text commands

size_t tarn_joined_length(const tarn_text_piece* pieces, size_t count) {
    size_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        total = addLength(total, pieces[i].length);
    }
    return total;
}

tarn_command_text::~tarn_command_text() {
    if (heap_ != nullptr) {
        tarn_platform_free(heap_);
    }
}

// Any earlier heap block is freed first. Length 255 plus its NUL fits the local buffer, while 256
// goes to the heap. SIZE_MAX means the measurement saturated, so length + 1 would wrap and no
// block is asked for.
char* tarn_command_text::reserve(size_t length) {
    if (heap_ != nullptr) {
        tarn_platform_free(heap_);
        heap_ = nullptr;
    }
    text_ = nullptr;
    if (length < LOCAL_CAPACITY) {
        text_ = local_;
    } else if (length != SIZE_MAX) {
        heap_ = static_cast<char*>(tarn_platform_alloc(length + 1));
        text_ = heap_;
    }
    return text_;
}

// Measures first, so the copy loop never needs a bound check.
bool tarn_command_text::join(const tarn_text_piece* pieces, size_t count) {
    const size_t length = tarn_joined_length(pieces, count);
    char* out = reserve(length);
    if (out == nullptr) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        out = tarn_move_short(out, pieces[i].text, pieces[i].length);
    }
    *out = '\0';
    return true;
}

bool tarn_command_text::fill(const tarn_pattern_fill& fill) {
    char* out = reserve(fill.length());
    if (out == nullptr) {
        return false;
    }
    *fill.write(out) = '\0';
    return true;
}
