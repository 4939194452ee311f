// What the fuzz targets of tarn-host's own inputs share: how an input is cut into the texts
// handed to the tool (NUL-separated fields), and what every text the tool shows is held to: one
// line where one line is promised, and nothing a terminal would obey (control bytes, escape
// sequences) or that would reorder what follows it (bidirectional overrides and isolates).
#ifndef TARN_FUZZ_TOOL_TEXT_CHECKS_H
#define TARN_FUZZ_TOOL_TEXT_CHECKS_H

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

namespace fuzz {

// The NUL-separated fields of input, at most most of them (0: all; an input that ends with a
// NUL has an empty last field); rest, when given, gets what follows the last field taken.
inline std::vector<std::string> nulFields(std::string_view input, size_t most = 0,
                                          std::string* rest = nullptr) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= input.size() && (most == 0 || fields.size() < most)) {
        size_t end = input.find('\0', start);
        end = end == std::string_view::npos ? input.size() : end;
        fields.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    if (rest != nullptr) {
        *rest = start <= input.size() ? std::string(input.substr(start)) : std::string();
    }
    return fields;
}

// The first byte of text that must not be shown raw, or npos; newlines allowed when lines.
inline size_t rawByteAt(std::string_view text, bool lines) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && !(lines && c == '\n')) || c == 0x7f) {
            return i;
        }
        // U+202A..U+202E: E2 80 AA..AE; U+2066..U+2069: E2 81 A6..A9; C1 controls: C2 80..9F
        if (c == 0xE2 && i + 2 < text.size()) {
            const unsigned char b = static_cast<unsigned char>(text[i + 1]);
            const unsigned char d = static_cast<unsigned char>(text[i + 2]);
            if ((b == 0x80 && d >= 0xAA && d <= 0xAE) || (b == 0x81 && d >= 0xA6 && d <= 0xA9)) {
                return i;
            }
        }
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return i;
        }
    }
    return std::string_view::npos;
}

} // namespace fuzz

#define FUZZ_CHECK_SHOWN(text, lines)                                                              \
    FUZZ_CHECK(::fuzz::rawByteAt((text), (lines)) == std::string_view::npos,                       \
               "a raw byte at " + std::to_string(::fuzz::rawByteAt((text), (lines))) + " of " +    \
                   ::fuzz::shown(std::string(text)))

#endif
