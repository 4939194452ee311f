// Fixed-size texts for the capture module's paths and file names, without a library: a
// PathText owns its bytes (no heap), appends are cut at the capacity and remembered as cut,
// and the text is always NUL-terminated.
#ifndef TARN_CAPTURE_TEXT_H
#define TARN_CAPTURE_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "tarn_capture_platform.h"
#include "tarn_platform.h"

struct PathText {
    char bytes[TARN_CAPTURE_PATH_MAX];
    size_t length;
    bool cut;

    void clear() {
        length = 0;
        cut = false;
        bytes[0] = '\0';
    }
    void append(const char* text, size_t size) {
        if (length + size + 1 > sizeof bytes) {
            size = sizeof bytes - 1 - length;
            cut = true;
        }
        tarn_platform_copy(bytes + length, text, size);
        length += size;
        bytes[length] = '\0';
    }
    void append(const char* text) { append(text, tarn_platform_text_length(text)); }
    // Decimal digits, at least width of them (zeros in front). By subtraction: a 32-bit
    // Windows module has no runtime to divide 64-bit numbers.
    void appendNumber(uint64_t value, int width = 1) {
        char digits[21];
        int n = 0;
        uint64_t power = 10000000000000000000ull;
        for (int place = 20; place > 0; --place, power = place > 0 ? powerOfTen(place - 1) : 1) {
            char digit = '0';
            while (value >= power) {
                value -= power;
                ++digit;
            }
            if (digit != '0' || n > 0 || place <= width || place == 1) {
                digits[n++] = digit;
            }
        }
        append(digits, static_cast<size_t>(n));
    }
    static uint64_t powerOfTen(int exponent) {
        uint64_t value = 1;
        for (int i = 0; i < exponent; ++i) {
            value *= 10;
        }
        return value;
    }
    // Cuts the text back to where its last folder separator is (that separator dropped).
    void toFolder() {
        const char separator = tarn_capture_separator();
        while (length > 0 && bytes[length - 1] != separator && bytes[length - 1] != '/') {
            --length;
        }
        if (length > 0) {
            --length;
        }
        bytes[length] = '\0';
    }
    // The part after the last folder separator.
    const char* fileName() const {
        size_t at = length;
        while (at > 0 && bytes[at - 1] != tarn_capture_separator() && bytes[at - 1] != '/') {
            --at;
        }
        return bytes + at;
    }
};

#endif
