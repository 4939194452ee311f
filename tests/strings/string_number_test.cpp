// Numbers in tarn_string: reading (toInt, firstInt, == int) and writing (the number
// constructor and arg with a number).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "tarn_string.h"

namespace {

// One row: the input text and the int expected from it.
struct ReadCase {
    const char* text;
    int expected;
};

// toInt accepts only an optional sign followed by decimal digits, anything else reads as 0, and
// out-of-range values saturate. For example, "4294967303" is 2^32 + 7, which a wrapping 32-bit
// reader would take as 7 but which gives INT_MAX. "-2147483648" is exactly INT_MIN.
TEST(StringToInt, Table) {
    const ReadCase cases[] = {
        {"0", 0},
        {"1", 1},
        {"4", 4},
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"007", 7},
        {"-0", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"4294967303", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-2147483647", -INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999", INT_MIN},
        {"00000000000000000000042", 42},
        // Not a decimal text: 0.
        {"", 0},
        {"+", 0},
        {"-", 0},
        {" 5", 0},
        {"5 ", 0},
        {"5a", 0},
        {"a5", 0},
        {"ack", 0},
        {"x", 0},
        {"--5", 0},
        {"+-5", 0},
        {"1.5", 0},
        {"0x10", 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tarn_string(c.text).toInt(), c.expected);
    }
}

// firstInt reads the first run of decimal digits anywhere in the text and ignores signs ("-5"
// gives 5). It returns -1 when there is no digit, and saturates at INT_MAX.
TEST(StringFirstInt, Table) {
    const ReadCase cases[] = {
        {"Out_07", 7},
        {"Out_05", 5},
        {"Out_01", 1},
        {"Out_64", 64},
        {"Out_99", 99},
        {"In_101", 101},
        {"42", 42},
        {"7abc", 7},
        {"abc12def34", 12},
        {"-5", 5},
        {"Out_000", 0},
        {"Out_2147483647", INT_MAX},
        {"Out_2147483648", INT_MAX},
        {"Out_4294967303", INT_MAX}, // saturates instead of wrapping round to 7
        {"x99999999999999999999999y", INT_MAX},
        // No digits: -1.
        {"Out_", -1},
        {"", -1},
        {"abc", -1},
        {"-", -1},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tarn_string(c.text).firstInt(), c.expected);
    }
}

// The digits start after 100 underscores, so they lie in a heap-held text, not in an inline one.
TEST(StringFirstInt, DigitsBeyondInlineText) {
    const std::string text = std::string(100, '_') + "123" + std::string(10, 'x');
    EXPECT_EQ(tarn_string(text.c_str()).firstInt(), 123);
}

struct EqualsNumberCase {
    const char* text;
    int number;
    bool expected;
};

// == int is true only for the exact canonical spelling: leading zeros, a plus sign, "-0" and
// surrounding spaces all compare unequal even when toInt would read the same number.
TEST(StringEqualsNumber, OnlyCanonicalDecimal) {
    const EqualsNumberCase cases[] = {
        {"1", 1, true},
        {"0", 0, true},
        {"-5", -5, true},
        {"2147483647", INT_MAX, true},
        {"-2147483648", INT_MIN, true},
        {"01", 1, false},
        {"+1", 1, false},
        {"-0", 0, false},
        {" 1", 1, false},
        {"1 ", 1, false},
        {"", 0, false},
        {"2", 1, false},
        {"10", 1, false},
        {"1", 10, false},
        {"a", 0, false},
        {"9", 9, true},
        {"10", 10, true},
        {"-1", -1, true},
        {"1", -1, false},
        {"-", 0, false},
        {"000000000001", 1, false},
    };
    for (const EqualsNumberCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" == " << c.number);
        EXPECT_EQ(tarn_string(c.text) == c.number, c.expected);
    }
}

struct FormatCase {
    int value;
    char fill;
    unsigned width;
    int base;
    std::string expected;
};

// Rows give value, fill, width, base and the text. Negative numbers in any base are a sign and the
// magnitude (-1 in base 16 is "-1"). A base outside 2 to 36 counts as 10. A '0' fill goes after
// the sign ("-05"), while other fills go before it ("**-5"). A fill of 0 means no padding.
const FormatCase kFormatCases[] = {
    {0, 0, 0, 10, "0"},
    {5, 0, 0, 10, "5"},
    {-5, 0, 0, 10, "-5"},
    {675, 0, 0, 10, "675"},
    {INT_MAX, 0, 0, 10, "2147483647"},
    {INT_MIN, 0, 0, 10, "-2147483648"},
    // Other bases, lower-case letters.
    {255, 0, 0, 16, "ff"},
    {255, 0, 0, 2, "11111111"},
    {0, 0, 0, 2, "0"},
    {35, 0, 0, 36, "z"},
    {36, 0, 0, 36, "10"},
    {INT_MAX, 0, 0, 36, "zik0zj"},
    {-1, 0, 0, 16, "-1"},
    {INT_MIN, 0, 0, 16, "-80000000"},
    {INT_MIN, 0, 0, 2, "-1" + std::string(31, '0')},
    {8, 0, 0, 8, "10"},
    // Any other base counts as 10.
    {255, 0, 0, 1, "255"},
    {255, 0, 0, 0, "255"},
    {255, 0, 0, 37, "255"},
    {255, 0, 0, -16, "255"},
    {-255, 0, 0, INT_MIN, "-255"},
    // Fill and width; width counts the whole text.
    {5, '0', 2, 10, "05"},
    {5, '0', 3, 10, "005"},
    {64, '0', 2, 10, "64"},
    {101, '0', 3, 10, "101"},
    {123, '0', 2, 10, "123"},
    {7, '0', 0, 10, "7"},
    {5, '0', 1, 10, "5"},
    {0, '0', 3, 10, "000"},
    {10, '0', 4, 16, "000a"},
    {-5, '0', 3, 10, "-05"},
    {-5, '0', 2, 10, "-5"},
    {-5, ' ', 4, 10, "  -5"},
    {-5, '*', 4, 10, "**-5"},
    {5, ' ', 3, 10, "  5"},
    {INT_MIN, '0', 12, 10, "-02147483648"},
    {5, 0, 4, 10, "5"}, // fill 0: no fill at all
    {1, '0', 64, 10, std::string(63, '0') + "1"},
};

// Each row is checked through the number constructor, for its text and its length.
TEST(StringNumber, ConstructorTable) {
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(::testing::Message() << c.value << " fill " << int(c.fill) << " width "
                                          << c.width << " base " << c.base);
        const tarn_string text(c.value, c.fill, c.width, c.base);
        EXPECT_STREQ(text, c.expected.c_str());
        EXPECT_EQ(text.length(), c.expected.size());
    }
}

// The same rows through arg, which puts the formatted number into "<%1>".
TEST(StringNumber, ArgTable) {
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(::testing::Message() << c.value << " fill " << int(c.fill) << " width "
                                          << c.width << " base " << c.base);
        const tarn_string text = tarn_string("<%1>").arg(c.value, c.fill, c.width, c.base);
        EXPECT_STREQ(text, ("<" + c.expected + ">").c_str());
    }
}

// Any width beyond MAX_FIELD_WIDTH, up to UINT_MAX, yields a text of exactly MAX_FIELD_WIDTH
// characters: the "-", zeros, and the final "1".
TEST(StringNumber, WidthIsCapped) {
    for (unsigned width :
         {tarn_string::MAX_FIELD_WIDTH, tarn_string::MAX_FIELD_WIDTH + 1, 100000u, UINT_MAX}) {
        SCOPED_TRACE(width);
        const tarn_string text(-1, '0', width, 10);
        ASSERT_EQ(text.length(), tarn_string::MAX_FIELD_WIDTH);
        const std::string expected = "-" + std::string(tarn_string::MAX_FIELD_WIDTH - 2, '0') + "1";
        EXPECT_STREQ(text, expected.c_str());
    }
}

struct ArgNumberCase {
    const char* pattern;
    int value;
    char fill;
    unsigned width;
    const char* expected;
};

// "%1%1" with 9 and width 2 gives "0909" because every occurrence is filled. "%2-%1" fills only
// %1, the lowest number present.
TEST(StringNumber, ArgInPatterns) {
    const ArgNumberCase cases[] = {
        {"Out_%1", 5, '0', 2, "Out_05"},  {"Out_%1", 64, '0', 2, "Out_64"},
        {"In_%1", 101, '0', 3, "In_101"}, {"In_%1", 7, '0', 3, "In_007"},
        {"ET %1", -1, 0, 0, "ET -1"},     {"%1%1", 9, '0', 2, "0909"},
        {"%2-%1", 1, 0, 0, "%2-1"},       {"no placeholder", 5, 0, 0, "no placeholder"},
    };
    for (const ArgNumberCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_STREQ(tarn_string(c.pattern).arg(c.value, c.fill, c.width, 10), c.expected);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// firstInt and == int take inline paths for texts inside their object and out-of-line ones for
// the rest; both must read as the byte-at-a-time model below, whatever the length, wherever the
// digits stand, and whatever stands next to them (bytes 0x80 and above included, which a signed
// comparison could take for digits).
namespace model {

// The reference firstInt: it skips non-digits, returns -1 at the end, and otherwise accumulates
// the run. A byte of 0x80 or above never counts as a digit, whether char is signed (it is then
// below '0') or unsigned (it is then above '9').
int firstInt(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && !(text[at] >= '0' && text[at] <= '9')) {
        ++at;
    }
    if (at == text.size()) {
        return -1;
    }
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Clamping at each step keeps value at most INT_MAX * 10 + 9, well inside long long,
        // however long the run is.
        if (value > INT_MAX) {
            value = INT_MAX;
        }
    }
    return static_cast<int>(value);
}

} // namespace model

// Tries every length up to four past the inline limit, every start, and runs of up to 12 digits
// against each filler. The digits are '1' + position % 9, so none is '0' and they change with
// position. "\xb0" and "\xb9" differ from '0' and '9' only in the top bit.
TEST(StringFirstInt, EveryRunInEveryPlace) {
    const std::string fillers[] = {"x", "/", ":", "\x80", "\xb0", "\xb9", "\xff", "-", " "};
    for (size_t length = 0; length <= size_t(tarn_string::INLINE_CAPACITY) + 4; ++length) {
        for (size_t start = 0; start <= length; ++start) {
            for (size_t digits = 0; start + digits <= length && digits <= 12; ++digits) {
                for (const std::string& filler : fillers) {
                    std::string text(length, filler[0]);
                    for (size_t i = 0; i < digits; ++i) {
                        text[start + i] = static_cast<char>('1' + (start + i) % 9);
                    }
                    EXPECT_EQ(tarn_string(text.c_str()).firstInt(), model::firstInt(text))
                        << '"' << text << '"';
                }
            }
        }
    }
}

// Pads put the run just before, across and after the inline limit. The digit strings sit at the 9-
// and 10-digit boundary and at the saturation point, and the zero-led run must still read 42.
TEST(StringFirstInt, LongRunsSaturateOnBothPaths) {
    const size_t limit = tarn_string::INLINE_CAPACITY;
    for (size_t pad :
         {size_t(0), size_t(10), limit - 9, limit - 10, limit, limit + 1, size_t(200)}) {
        for (const char* digits : {"999999999", "1000000000", "2147483647", "2147483648",
                                   "9999999999", "000000000000000000042"}) {
            const std::string text = std::string(pad, '_') + digits + "z";
            EXPECT_EQ(tarn_string(text.c_str()).firstInt(), model::firstInt(text)) << text;
        }
    }
}

// The expected answer is whether the text is exactly std::to_string(number), the canonical
// spelling. "\xb1" is '1' with the top bit set and must match no number.
TEST(StringEqualsNumber, OneDigitFastPathAgainstEveryNumberNearby) {
    for (int number = -12; number <= 12; ++number) {
        for (const std::string& text :
             {std::string("0"), std::string("1"), std::string("9"), std::string("10"),
              std::string("-1"), std::string("01"), std::string("+1"), std::string("1 "),
              std::string(""), std::string("\xb1"), std::string("1\xb0")}) {
            const bool expected = text == std::to_string(number);
            EXPECT_EQ(tarn_string(text.c_str()) == number, expected)
                << '"' << text << "\" == " << number;
        }
    }
}
