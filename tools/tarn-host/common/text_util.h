// Small text helpers shared by tarn-host's parts: escaping for one-line display, wrapping for a
// terminal, number parsing.
#ifndef TARN_HOST_COMMON_TEXT_UTIL_H
#define TARN_HOST_COMMON_TEXT_UTIL_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_host {

// The text with backslash, double quote and every byte outside printable ASCII escaped
// (\\, \", \n, \t, \r, \xNN), so that any text shows on one line and can be read back.
std::string escapeText(std::string_view text);

// escapeText between double quotes.
std::string quoteText(std::string_view text);

// quoteText of a text that may be long: beyond 48 bytes cut, with "... (N bytes)" after it.
std::string shortText(std::string_view text);

// The text cut at spaces into lines that each begin with indent and are at most width bytes
// long, indent included; a word longer than a line is cut. The lines are joined by '\n', with
// none after the last; spaces between words are kept within a line and dropped at a break.
std::string wrapText(std::string_view text, size_t width, std::string_view indent);

// A pointer as the host shows it in its messages ("0x7f..." or "(nil)").
std::string pointerText(const void* pointer);

// A signed decimal int32 in the strict form the command texts use: an optional '-', then
// "0" or a digit run without leading zeros, within range. Nothing else is accepted.
std::optional<int32_t> parseStrictInt32(std::string_view text);

// A signed decimal int32 as a person writes it in a scenario: optional '+' or '-', digits
// (leading zeros allowed), within range.
std::optional<int32_t> parseLooseInt32(std::string_view text);

} // namespace tarn_host

#endif
