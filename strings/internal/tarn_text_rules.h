// Text rules that the string toolkit and the command layer share, so that both read a pattern
// and copy a piece the same way. Internal to the component: it lies outside the folders whose
// headers the SDK installs, and only the component's .cpp files include it.
//
// - tarn_placeholder_at: the placeholders of arg() and of the command layer's pattern fill: '%'
//   followed by one or two decimal digits naming 1 to 99, the first digit not 0. Two digits are
//   taken whenever they are there: "%10" is 10, "%100" is 10 followed by "0"; "%0" and a '%'
//   at the end are plain text.
// - tarn_move_short: copies a piece of text. Pieces of up to 32 bytes (ids, labels, property
//   names, the fixed parts of a command) are moved as two overlapping words of 4, 8 or 16 bytes
//   with fixed-size builtin copies, which compile to plain loads and stores and no library
//   call; longer ones go to the platform's move. Every byte is read before any is written, so
//   source and destination may overlap.
//
// What counts as a digit is tarn_string::isDigit.
//
// Nothing here allocates or keeps a pointer.
#ifndef TARN_TEXT_RULES_H
#define TARN_TEXT_RULES_H

#include <stddef.h>
#include <stdint.h>

#include "tarn_platform.h"
#include "tarn_string.h"

// Highest placeholder number.
constexpr unsigned TARN_MAX_PLACEHOLDER = 99;

// The placeholder that starts at text[at] (at < length): its number 1 to TARN_MAX_PLACEHOLDER
// and, in width, its size (2 or 3). When none starts there: 0, and width 1.
inline unsigned tarn_placeholder_at(const char* text, size_t length, size_t at, size_t& width) {
    width = 1;
    if (text[at] != '%' || at + 1 >= length || text[at + 1] < '1' || text[at + 1] > '9') {
        return 0;
    }
    unsigned number = static_cast<unsigned>(text[at + 1] - '0');
    width = 2;
    if (at + 2 < length && tarn_string::isDigit(text[at + 2])) {
        number = number * 10u + static_cast<unsigned>(text[at + 2] - '0');
        width = 3;
    }
    return number;
}

// Both ends of a piece of WORD to 2 * WORD bytes, read before either is written.
template <size_t WORD> inline void tarn_move_ends(char* out, const char* text, size_t size) {
    char head[WORD];
    char tail[WORD];
    __builtin_memcpy(head, text, WORD);
    __builtin_memcpy(tail, text + size - WORD, WORD);
    __builtin_memcpy(out, head, WORD);
    __builtin_memcpy(out + size - WORD, tail, WORD);
}

// Copies size bytes from text to out (they may overlap) and returns the end of the copy.
inline char* tarn_move_short(char* out, const char* text, size_t size) {
    if (size >= 8) {
        if (size <= 16) {
            tarn_move_ends<8>(out, text, size);
        } else if (size <= 32) {
            tarn_move_ends<16>(out, text, size);
        } else {
            tarn_platform_move(out, text, size);
        }
    } else if (size >= 4) {
        tarn_move_ends<4>(out, text, size);
    } else if (size > 0) {
        // One to three bytes: first, middle and last, all read before any is written.
        const char first = text[0];
        const char middle = text[size / 2];
        const char last = text[size - 1];
        out[0] = first;
        out[size / 2] = middle;
        out[size - 1] = last;
    }
    return out + size;
}

#endif
