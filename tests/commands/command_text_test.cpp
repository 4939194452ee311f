// The text building under the commands: decimal numbers, one-pass placeholder filling and
// the local-or-heap command buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "command_script.h"
#include "tarn_command_text.h"

namespace {

// Writes into a buffer one byte longer than INT_TEXT_MAX and builds the string from the returned
// end pointer, so no terminator is relied on.
std::string writeInt(int32_t value) {
    char out[INT_TEXT_MAX + 1];
    char* end = tarn_write_int(out, value);
    return std::string(out, end);
}

TEST(CommandText, WritesPlainSignedDecimal) {
    struct Case {
        int32_t value;
        const char* text;
    };
    for (const Case& c : {Case{0, "0"}, Case{7, "7"}, Case{-7, "-7"}, Case{10, "10"},
                          Case{100, "100"}, Case{-100, "-100"}, Case{675, "675"},
                          Case{INT32_MAX, "2147483647"}, Case{INT32_MIN, "-2147483648"},
                          Case{INT32_MIN + 1, "-2147483647"}, Case{1000000000, "1000000000"}}) {
        EXPECT_EQ(writeInt(c.value), c.text) << c.value;
    }
    // INT32_MIN, eleven characters with its sign, is the longest output, and INT_TEXT_MAX must
    // equal that length exactly.
    EXPECT_EQ(writeInt(INT32_MIN).size(), INT_TEXT_MAX);
}

// Fills the pattern with the texts in one pass. The output is presized to fill.length() with '?'
// so an unwritten byte would show, and write must end exactly at that length. The pieces point
// into texts, which must outlive the fill.
std::string filled(const std::string& pattern, const std::vector<std::string>& texts) {
    std::vector<tarn_text_piece> pieces;
    for (const std::string& text : texts) {
        pieces.push_back({text.data(), text.size()});
    }
    const tarn_pattern_fill fill({pattern.data(), pattern.size()}, pieces.data(), pieces.size());
    std::string out(fill.length(), '?');
    char* end = fill.write(&out[0]);
    EXPECT_EQ(static_cast<size_t>(end - out.data()), out.size()) << pattern;
    return out;
}

struct FillCase {
    const char* pattern;
    std::vector<std::string> texts;
    const char* expected;
};

// Placeholders are one or two digits after '%'. The lowest number present takes the first text and
// the next lowest the second, so "%3 %1" gives "B A".
TEST(PatternFill, FillsTheLowestPlaceholdersFirst) {
    const std::vector<std::string> abc{"A", "B", "C"};
    const FillCase cases[] = {
        {"XI '%1' '%2'", {"1", "alm_"}, "XI '1' 'alm_'"},
        {"%1%2%3", abc, "ABC"},
        {"%3 %1", abc, "B A"},      // %1 gets the first text, %3 the second
        {"%2 %5 %2", abc, "A B A"}, // every occurrence of a number gets the same text
        {"%9 %10", abc, "A B"},     // 9 before 10
        {"%100", abc, "A0"},        // placeholder 10, then a plain "0"
        {"%99%", abc, "A%"},
        {"%0 % %a 100%", abc, "%0 % %a 100%"}, // no placeholders at all
        {"%%1", abc, "%A"},
        {"%1 %2 %3", {"A"}, "A %2 %3"}, // more placeholders than texts: the rest stay
        {"no placeholder", abc, "no placeholder"},
        {"", abc, ""},
        {"%1", {""}, ""},
        {"[%1]", {}, "[%1]"},
    };
    for (const FillCase& c : cases) {
        EXPECT_EQ(filled(c.pattern, c.texts), c.expected) << c.pattern;
    }
}

TEST(PatternFill, NeverRescansTheTextsItPutsIn) {
    const FillCase cases[] = {
        {"XI '%1' '%2'", {"%2", "alm_"}, "XI '%2' 'alm_'"},
        {"XI '%1' '%2'", {"1", "%1"}, "XI '1' '%1'"},
        {"%1 %2", {"%2%1", "B"}, "%2%1 B"},
        {"%1%2", {"%", "1"}, "%1"}, // a '%' text next to a digit makes no new placeholder
        {"%10", {"%", "x"}, "%"},
        {"%2%1", {"5", "x"}, "x5"}, // successive arg() would make "%25" of it, then "x"
        {"value \"%1\", requested \"%2\"",
         {"va%2lue", "%3"},
         "value \"va%2lue\", requested \"%3\""},
    };
    for (const FillCase& c : cases) {
        EXPECT_EQ(filled(c.pattern, c.texts), c.expected) << c.pattern;
    }
}

// For ordinary texts the one pass gives exactly what successive arg() calls give. (Ordinary: no
// '%', and no leading digit, which successive calls could join to a placeholder before it.)
TEST(PatternFill, MatchesSuccessiveArgForOrdinaryTexts) {
    const std::vector<std::string> texts{"one",   "",    "three", "four 4", "five five",
                                         "six=6", "s,7", "'8'",   "nine"};
    const char* patterns[] = {
        "XI '%1' '%2'",
        ("textGet: value returned \"%1\" was not the value requested \"%2\" (value returned was "
         "\"%3\" from control \"%4\", on panel \"%5\")"),
        "%9%8%7%6%5%4%3%2%1",
        "%1%1%1",
        "%3 %7 %3",
        "%10 %11 %12 %1",
        "%100 %1000",
        "%0 %a % %%",
        "%1%",
        "plain",
        "",
        "%12%21",
        "%50 %99 %98 %1 %2 %3 %4 %5 %6 %7",
    };
    // The nine arg() calls must match the one pass, including for patterns with fewer placeholders
    // than texts, where the later calls find nothing left to fill.
    for (const char* pattern : patterns) {
        tarn_string byArg(pattern);
        for (const std::string& text : texts) {
            byArg = byArg.arg(tarn_string(text.c_str()));
        }
        EXPECT_EQ(filled(pattern, texts), static_cast<const char*>(byArg)) << pattern;
    }
}

// Each length is split into two pieces (5000 gives 2500 and 2500). A text of exactly
// LOCAL_CAPACITY bytes already goes to the heap, and a heap text takes a single allocation
// whatever the number of pieces.
TEST(CommandTextBuffer, JoinsShortTextsLocallyAndLongOnesInOneBlock) {
    for (size_t length : {size_t{0}, size_t{1}, tarn_command_text::LOCAL_CAPACITY - 1,
                          tarn_command_text::LOCAL_CAPACITY, size_t{5000}}) {
        const std::string head(length / 2, 'h');
        const std::string tail(length - length / 2, 't');
        const tarn_text_piece pieces[] = {{head.data(), head.size()}, {tail.data(), tail.size()}};
        // The watch is set up just before the buffer, so only the buffer's own allocations are
        // counted.
        AllocationWatch watch;
        tarn_command_text text;
        ASSERT_TRUE(text.join(pieces, 2)) << length;
        EXPECT_EQ(std::string(text.text()), head + tail);
        const bool local = length < tarn_command_text::LOCAL_CAPACITY;
        EXPECT_EQ(text.isLocal(), local) << length;
        EXPECT_EQ(watch.allocations(), local ? 0u : 1u) << length;
    }
}

TEST(CommandTextBuffer, CopiesPiecesOfEverySmallSizeExactly) {
    // Pieces of 0 to 40 bytes, each of its own characters, between two marker pieces.
    for (size_t size = 0; size <= 40; ++size) {
        std::string piece;
        for (size_t i = 0; i < size; ++i) {
            piece += static_cast<char>('A' + i % 26);
        }
        // The markers and the repeated piece catch a copy that runs short, runs long or is shifted
        // at any piece boundary.
        const tarn_text_piece pieces[] = {
            {"<", 1}, {piece.data(), piece.size()}, {">", 1}, {piece.data(), piece.size()}};
        tarn_command_text text;
        ASSERT_TRUE(text.join(pieces, 4));
        EXPECT_EQ(std::string(text.text()), "<" + piece + ">" + piece) << size;
    }
}

// With the gate refusing every allocation, a text of LOCAL_CAPACITY bytes cannot be placed, and
// join must fail with text() null rather than keep a truncated local copy.
TEST(CommandTextBuffer, GivesNoTextRatherThanAPartOfIt) {
    const std::string longText(tarn_command_text::LOCAL_CAPACITY, 'x');
    const tarn_text_piece pieces[] = {{longText.data(), longText.size()}};
    AllocationWatch refuse(true);
    tarn_command_text text;
    EXPECT_FALSE(text.join(pieces, 1));
    EXPECT_EQ(text.text(), nullptr);

    const tarn_text_piece fillPieces[] = {{"x", 1}};
    // A pattern with no placeholder fills to its own length, LOCAL_CAPACITY, so fill needs the
    // refused heap block too and fails the same way, on the buffer whose join already failed.
    const tarn_pattern_fill fill({longText.data(), longText.size()}, fillPieces, 1);
    EXPECT_FALSE(text.fill(fill));
    EXPECT_EQ(text.text(), nullptr);
}

TEST(CommandTextBuffer, LengthsThatOverflowAreRefusedWithoutAllocating) {
    // Lengths only: the join must give up before it copies a single byte.
    const tarn_text_piece pieces[] = {{"a", SIZE_MAX / 2 + 1}, {"b", SIZE_MAX / 2 + 1}};
    EXPECT_EQ(tarn_joined_length(pieces, 2), SIZE_MAX);
    AllocationWatch watch;
    tarn_command_text text;
    EXPECT_FALSE(text.join(pieces, 2));
    // Not even the gate is asked, so the size check comes before any allocation attempt.
    EXPECT_EQ(watch.allocations(), 0u);

    const tarn_text_piece huge[] = {{"a", SIZE_MAX - 1}};
    // Two copies of a SIZE_MAX - 1 text cannot fit in size_t, so the fill length also reports
    // SIZE_MAX and fill refuses without allocating.
    const tarn_pattern_fill fill({"%1%1", 4}, huge, 1);
    EXPECT_EQ(fill.length(), SIZE_MAX);
    EXPECT_FALSE(text.fill(fill));
    EXPECT_EQ(watch.allocations(), 0u);
}

} // namespace
