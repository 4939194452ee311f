// Label text: UTF-8 taken as characters, each with its columns; what is no UTF-8, and control
// characters, escaped; a text too wide cut after whole characters with an ellipsis.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "emulator/label_text.h"

using namespace tarn_host;

TEST(LabelText, DecodesWellFormedUtf8Only) {
    struct Case {
        std::string bytes;
        std::optional<uint32_t> character;
        size_t length; // bytes taken
    };
    const Case cases[] = {
        {"A", 'A', 1},
        {"\xC3\xBC", 0xFC, 2},                 // ü
        {"\xE6\x97\xA5", 0x65E5, 3},           // 日
        {"\xF0\x9F\x98\x80", 0x1F600, 4},      // an emoji
        {"\xFF", std::nullopt, 0},             // never in UTF-8
        {"\xC3", std::nullopt, 0},             // cut short
        {"\xC3(", std::nullopt, 0},            // no continuation byte
        {"\xC0\xAF", std::nullopt, 0},         // overlong '/'
        {"\xE0\x80\xAF", std::nullopt, 0},     // overlong '/'
        {"\xED\xA0\x80", std::nullopt, 0},     // a surrogate
        {"\xF4\x90\x80\x80", std::nullopt, 0}, // beyond U+10FFFF
        {"\x80", std::nullopt, 0},             // a continuation byte alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        size_t at = 0;
        EXPECT_EQ(decodeUtf8(c.bytes, at), c.character);
        EXPECT_EQ(at, c.length);
    }
}

TEST(LabelText, DrawsCharactersAndEscapesWhatCannotBeShown) {
    struct Case {
        std::string label;
        bool utf8;
        const char* drawn;
        size_t columns;
    };
    const Case cases[] = {
        {"Out 1", true, "Out 1", 5},
        {"Z\xC3\xBCrich", true, "Z\xC3\xBCrich", 6},
        {"Z\xC3\xBCrich", false, "Z?rich", 6},
        {"\xE6\x97\xA5\xE6\x9C\xAC", true, "\xE6\x97\xA5\xE6\x9C\xAC", 4},
        {"\xE6\x97\xA5\xE6\x9C\xAC", false, "??", 2},
        {"e\xCC\x81", true, "e\xCC\x81", 1}, // e and a combining accent: one column
        {"bad\xFF", true, "bad\\xFF", 7},
        {"bad\xFF", false, "bad\\xFF", 7},
        {"\x1B[2J", true, "\\x1B[2J", 7},
        {"a\tb\n", true, "a\\x09b\\x0A", 10},
        {"\xC2\x9B", true, "\\xC2\\x9B", 8}, // a C1 control character
        {"", true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DrawnText drawn = drawnText(c.label, c.utf8);
        EXPECT_EQ(drawn.text, c.drawn);
        EXPECT_EQ(drawn.columns, c.columns);
    }
}

TEST(LabelText, CutsATextTooWideAfterWholeCharactersWithAnEllipsis) {
    struct Case {
        std::string label;
        size_t columns;
        bool utf8;
        bool ellipsis;
        const char* fitted;
        size_t width;
    };
    const Case cases[] = {
        {"01", 8, true, true, "01", 2},
        {"12345678", 8, true, true, "12345678", 8},
        {"123456789", 8, true, true, "1234567\xE2\x80\xA6", 8},
        {"123456789", 8, false, true, "12345...", 8},
        {"a very long label", 8, true, true, "a very\xE2\x80\xA6", 7}, // no space before "…"
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE8\xAA\x9E", 7, true, true,
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE2\x80\xA6", 7},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE8\xAA\x9E", 6, true, true,
         "\xE6\x97\xA5\xE6\x9C\xAC\xE2\x80\xA6", 5}, // a wide character is never halved
        {"bad\xFF"
         "byte",
         7, true, true, "bad\xE2\x80\xA6", 4},    // nor an escape
        {"abcdef", 2, false, true, "ab", 2},      // no room for "...": cut only
        {"alarm", 2, true, false, "al", 2},       // a sheet's mark: cut only
        {"1234567", 7, true, true, "1234567", 7}, // exactly fitting: whole, no ellipsis
        {"", 7, true, true, "", 0},
        {"", 0, true, true, "", 0},
        {"abc", 0, true, true, "", 0},
        // A combining mark stays with its base: kept with it, or dropped with it.
        {"abcde\xCC\x81"
         "fgh",
         6, true, true, "abcde\xCC\x81\xE2\x80\xA6", 6},
        {"abcdef\xCC\x81gh", 6, true, true, "abcde\xE2\x80\xA6", 6},
        {"abcde\xCC\x81", 5, true, true, "abcde\xCC\x81", 5},
        // Characters joined by a zero-width joiner (man, joiner, woman) are never parted.
        {"a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"
         "b",
         4, true, true, "a\xE2\x80\xA6", 2},
        {"a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"
         "b",
         6, true, true,
         "a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"
         "b",
         6},
        // A bidirectional override and a C1 control are escaped, all their bytes or none.
        {"\xE2\x80\xAE"
         "evil",
         7, true, true, "\xE2\x80\xA6", 1},
        {"ab\xE2\x80\xAE", 15, true, true, "ab\\xE2\\x80\\xAE", 14},
        {"ab\xC2\x9B"
         "cdefgh",
         11, true, true, "ab\\xC2\\x9B\xE2\x80\xA6", 11},
        {"a\tb", 3, true, true, "a\xE2\x80\xA6", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DrawnText fitted = fitText(c.label, c.columns, c.utf8, c.ellipsis);
        EXPECT_EQ(fitted.text, c.fitted);
        EXPECT_EQ(fitted.columns, c.width);
        EXPECT_LE(fitted.columns, c.columns);
    }
}

TEST(LabelText, ColumnsOfAWidthFollowTheFontSize) {
    struct Case {
        int width;
        int fontSize;
        size_t columns;
    };
    const Case cases[] = {
        {60, 14, 7},                 // the SVG's cell: 64 pixels, 2 free at either side
        {59, 14, 7},                 // 7 columns of 8.4 pixels take 58.8
        {58, 14, 6},   {60, 10, 10}, // 6 pixels a column
        {120, 14, 14}, {0, 14, 0},   {-5, 14, 0}, {60, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " px at " + std::to_string(c.fontSize));
        EXPECT_EQ(columnsWithin(c.width, c.fontSize), c.columns);
    }
}
