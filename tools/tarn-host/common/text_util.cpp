/*
 * Escapes text for one-line display and for XML, wraps text at spaces, formats pointers and parses
 * decimal int32 values. The escaping rests on two helpers: decodeUtf8 walks a text one well-formed
 * character at a time, and isEscapedCharacter picks which decoded characters are shown as \xNN,
 * one per byte. escapeControls and xmlEscape both loop over decodeUtf8 and fall back to escaping a
 * single byte when decoding fails. backslashEscaped serves the All escaping with a byte-level
 * predicate instead. Both integer parsers handle their own sign rules, then hand the digits to one
 * range-checked accumulator.
 */
#include "common/text_util.h"

#include <algorithm>
#include <cstdio>

namespace tarn_host {

void appendByteEscape(std::string& out, unsigned char byte) {
    static const char HEX[] = "0123456789ABCDEF";
    out += "\\x";
    // The high nibble comes first, then the low one: byte 0x1B gives HEX[1] and HEX[11], so the
    // text \x1B.
    out += HEX[byte >> 4];
    out += HEX[byte & 15];
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string backslashEscaped(std::string_view text, bool (*escapeByte)(unsigned char byte),
                             bool carriageReturn) {
    std::string out;
    out.reserve(text.size());
    // Iterating as unsigned char keeps bytes 0x80 and above positive, so escapeByte and
    // appendByteEscape see 0x80 to 0xFF rather than negative values.
    for (unsigned char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            // continue skips the escapeByte test below, so these characters get their short escape
            // even when the predicate would also pick them.
            continue;
        case '"':
            out += "\\\"";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\r':
            if (carriageReturn) {
                out += "\\r";
                continue;
            }
            // With carriageReturn unset, '\r' falls through to escapeByte, which decides whether
            // it becomes \x0D or stays a raw byte.
            break;
        default:
            break;
        }
        if (escapeByte(c)) {
            appendByteEscape(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool isEscapedCharacter(uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFFFE || c == 0xFFFF;
}

std::optional<uint32_t> decodeUtf8(std::string_view text, size_t& at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        // An ASCII byte is taken as is and at moves by one; as a char it converts to a value below
        // 0x80.
        return text[at++];
    }
    size_t length = 0;
    uint32_t c = 0;
    uint32_t lowest = 0;
    // Leads 0xC0 and 0xC1 are left out because they could only begin an overlong two-byte form.
    // Leads 0xF5 to 0xFF and the continuation bytes 0x80 to 0xBF fall to the else branch and fail.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        lowest = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut short by the end of the text fails without reading past it, and at stays
    // unmoved.
    if (at + length > text.size()) {
        return std::nullopt;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: for E2 82 AC, c starts at 0x2, then becomes
        // 0x2<<6|0x02 = 0x82, then 0x82<<6|0x2C = 0x20AC.
        c = (c << 6) | (next & 0x3F);
    }
    // The lowest test rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. The
    // other tests reject values beyond U+10FFFF from F4 leads, and UTF-16 surrogates.
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return std::nullopt;
    }
    // at moves only on success, so a caller can tell a failure from a character by at alone.
    at += length;
    return c;
}

namespace {

std::string escapeAll(std::string_view text) {
    // After the named escapes, every byte below 0x20 or from 0x7F up becomes \xNN. A multibyte
    // UTF-8 character is therefore escaped byte by byte, and the result is printable ASCII.
    return backslashEscaped(
        text, [](unsigned char c) { return c < 0x20 || c >= 0x7f; }, true);
}

std::string escapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = at;
        const std::optional<uint32_t> c = decodeUtf8(text, at);
        // A well-formed character that needs no escape is copied as its original bytes.
        if (c && !isEscapedCharacter(*c)) {
            out.append(text.substr(start, at - start));
            continue;
        }
        // A well-formed character that is escaped gets one \xNN per byte, so U+202E becomes
        // \xE2\x80\xAE. A byte that does not decode gets one escape, and the walk resumes at the
        // next byte, so valid text after a bad lead is kept.
        const size_t end = c ? at : start + 1;
        for (size_t i = start; i < end; ++i) {
            appendByteEscape(out, static_cast<unsigned char>(text[i]));
        }
        at = end;
    }
    return out;
}

} // namespace

std::string escapeText(std::string_view text, Escape escape) {
    return escape == Escape::All ? escapeAll(text) : escapeControls(text);
}

std::string xmlEscape(std::string_view text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = at;
        std::optional<uint32_t> c = decodeUtf8(text, at);
        // What is shown escaped everywhere is escaped here too, but for the white space that
        // XML keeps as a character reference.
        const bool xmlCharacter =
            c && (!isEscapedCharacter(*c) || *c == '\t' || *c == '\n' || *c == '\r');
        // Bytes that do not decode, and escaped characters other than the three white space
        // characters kept above, become \xNN one per byte, as in escapeControls.
        if (!xmlCharacter) {
            for (size_t i = start; i < (c ? at : start + 1); ++i) {
                appendByteEscape(out, static_cast<unsigned char>(text[i]));
            }
            at = c ? at : start + 1;
            continue;
        }
        switch (*c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\t':
            out += "&#x9;";
            break;
        case '\n':
            out += "&#xA;";
            break;
        case '\r':
            out += "&#xD;";
            break;
        default:
            // Any other character, multibyte UTF-8 included, is copied as its original bytes, from
            // start to the advanced at.
            out.append(text.substr(start, at - start));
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
    // The cut is by bytes and can split a UTF-8 character; escapeText then shows the stray bytes
    // as escapes. A 100-byte text shows its first 48 bytes quoted, then "... (100 bytes)".
    return quoteText(text.substr(0, SHOWN)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string wrapText(std::string_view text, size_t width, std::string_view indent) {
    // When the indent is as wide as width or wider, room falls to 1 rather than 0. A room of 0
    // would stall the loop that cuts long words.
    const size_t room = width > indent.size() ? width - indent.size() : 1;
    std::string wrapped;
    std::string line;
    // Adds the current line with its indent, putting '\n' before every line but the first, and
    // empties the line.
    auto endLine = [&] {
        wrapped += wrapped.empty() ? "" : "\n";
        wrapped += indent;
        wrapped += line;
        line.clear();
    };
    size_t at = 0;
    while (at < text.size()) {
        // Spaces at the start of the text, and spaces before a word that opens a new line, are
        // skipped. Spaces reach the output only when they join two words within a line.
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) {
            break;
        }
        // find returns npos for the last word, and min clamps end to the text size.
        const size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view spaces = text.substr(at, start - at);
        std::string_view word = text.substr(start, end - start);
        at = end;
        // With room 10, the line "ab" takes the next word "cdef" with its two spaces, because
        // 2+2+4 = 8 fits; the line becomes "ab  cdef".
        if (!line.empty() && line.size() + spaces.size() + word.size() <= room) {
            line += spaces;
            line += word;
            continue;
        }
        if (!line.empty()) {
            endLine();
        }
        // A word longer than room is written out in pieces of room bytes. With room 4,
        // "abcdefghij" gives the lines "abcd" and "efgh", and "ij" stays as the open line.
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
    // An empty digit run, as from "" or a lone sign, is refused.
    if (digits.empty()) {
        return std::nullopt;
    }
    // int64_t holds every partial value checked here, since the loop stops as soon as the value
    // passes 2147483648.
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // 2147483648 is the magnitude of INT32_MIN. Allowing it here lets "-2147483648" through;
        // the range test below rejects it when the number is positive.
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
    // Rejects "007" and "-01" but keeps "0" itself.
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
    // Only this parser accepts '+'. "+-5" still fails, because the second sign is not a digit.
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    return digitsToInt32(text, negative);
}

} // namespace tarn_host
