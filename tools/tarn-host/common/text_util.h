// Small text helpers shared by tarn-host's parts: escaping for one-line display, wrapping for a
// terminal, number parsing.
#ifndef TARN_HOST_COMMON_TEXT_UTIL_H
#define TARN_HOST_COMMON_TEXT_UTIL_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_host {

// How escapeText treats a text.
enum class Escape {
    // Backslash, double quote and every byte outside printable ASCII escaped (\\, \", \n, \t,
    // \r, \xNN): the text shows on one line, in ASCII, and can be read back. For every text that
    // comes from a module or a file, where it is quoted in a line.
    All,
    // Only what a terminal or a browser would obey or reorder rather than show: the characters
    // isEscapedCharacter names and the bytes that are no part of a UTF-8 character, each byte
    // as \xNN. Printable ASCII and UTF-8 stay as they are, so that a text escaped with All is
    // left unchanged: the last guard of every line the tools write.
    Controls,
};

// The one escaping of texts shown by tarn-host (the drawing of labels, emulator/label_text.h,
// escapes the same characters).
std::string escapeText(std::string_view text, Escape escape = Escape::All);

// Appends "\xNN" for byte.
void appendByteEscape(std::string& out, unsigned char byte);

// The value of a hexadecimal digit (either case), or -1 for any other character.
int hexDigitValue(char c);

// The text with backslash escapes: \\, \", \n, \t, \r where carriageReturn is set (a scenario's
// quoted text has no \r), and \xNN for every other byte that escapeByte picks. The one rule of
// the escapes that the tools write and read back (escapeText's All, a scenario's quoted texts).
std::string backslashEscaped(std::string_view text, bool (*escapeByte)(unsigned char byte),
                             bool carriageReturn);

// Whether a character is shown escaped wherever a text is shown: a control character (C0, DEL,
// C1), which a terminal would obey; a bidirectional embedding, override or isolate (U+202A to
// U+202E, U+2066 to U+2069), which would reorder what is drawn after it; U+FFFE and U+FFFF,
// which are no characters (XML cannot hold them).
bool isEscapedCharacter(uint32_t character);

// The character that begins at text[at] when its bytes are well-formed UTF-8 (no overlong
// form, no surrogate, at most U+10FFFF); at moves past it. nullopt, with at unmoved, when not.
std::optional<uint32_t> decodeUtf8(std::string_view text, size_t& at);

// Text made safe for XML character data and attribute values of a UTF-8 document (the SVG
// pictures, the JUnit reports): UTF-8 characters kept; &, <, >, " and ' as entities; tab,
// newline and carriage return as character references (so that attributes keep them); and
// what XML 1.0 cannot hold or what would be obeyed or reorder the text rather than be shown
// (bytes that are no UTF-8, the characters isEscapedCharacter names) as the text "\xNN", one
// escape a byte.
std::string xmlEscape(std::string_view text);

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
