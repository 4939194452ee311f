#include "common/text_util.h"

#include <algorithm>
#include <cstdio>

namespace tarn_host {

std::string escapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::string quoteText(std::string_view text) {
    return "\"" + escapeText(text) + "\"";
}

std::string shortText(std::string_view text) {
    constexpr size_t SHOWN = 48;
    if (text.size() <= SHOWN) {
        return quoteText(text);
    }
    return quoteText(text.substr(0, SHOWN)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string wrapText(std::string_view text, size_t width, std::string_view indent) {
    const size_t room = width > indent.size() ? width - indent.size() : 1;
    std::string wrapped;
    std::string line;
    auto endLine = [&] {
        wrapped += wrapped.empty() ? "" : "\n";
        wrapped += indent;
        wrapped += line;
        line.clear();
    };
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) {
            break;
        }
        const size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view spaces = text.substr(at, start - at);
        std::string_view word = text.substr(start, end - start);
        at = end;
        if (!line.empty() && line.size() + spaces.size() + word.size() <= room) {
            line += spaces;
            line += word;
            continue;
        }
        if (!line.empty()) {
            endLine();
        }
        for (; word.size() > room; word.remove_prefix(room)) {
            line = word.substr(0, room);
            endLine();
        }
        line = word;
    }
    if (!line.empty()) {
        endLine();
    }
    return wrapped;
}

std::string pointerText(const void* pointer) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", pointer);
    return buffer;
}

namespace {

std::optional<int32_t> digitsToInt32(std::string_view digits, bool negative) {
    if (digits.empty()) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        if (value > 2147483648LL) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX || value < INT32_MIN) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

} // namespace

std::optional<int32_t> parseStrictInt32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.size() > 1 && text[0] == '0') {
        return std::nullopt; // leading zero
    }
    if (negative && text == "0") {
        return std::nullopt; // "-0" is not how a number is written
    }
    return digitsToInt32(text, negative);
}

std::optional<int32_t> parseLooseInt32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    return digitsToInt32(text, negative);
}

} // namespace tarn_host
