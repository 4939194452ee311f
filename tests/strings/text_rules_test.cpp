// The text rules that the string toolkit and the command layer share: digits, placeholders and
// the short copy, which must stay right when source and destination overlap (a string assigned
// a piece of its own text).
#include <gtest/gtest.h>

#include <string>

#include "internal/tarn_text_rules.h"

namespace {

TEST(TextRules, DigitsAreTheTenDecimalOnes) {
    for (int c = -128; c < 128; ++c) {
        EXPECT_EQ(tarn_string::isDigit(static_cast<char>(c)), c >= '0' && c <= '9') << c;
    }
}

TEST(TextRules, PlaceholdersTakeOneOrTwoDigitsTheFirstNotZero) {
    struct Case {
        const char* text;
        size_t at;
        unsigned number;
        size_t width;
    };
    const Case cases[] = {
        {"%1", 0, 1, 2},    {"%9x", 0, 9, 2}, {"%10", 0, 10, 3},   {"%99", 0, 99, 3},
        {"%100", 0, 10, 3}, {"%0", 0, 0, 1},  {"%01", 0, 0, 1},    {"%", 0, 0, 1},
        {"%a", 0, 0, 1},    {"a%1", 0, 0, 1}, {"a%1", 1, 1, 2},    {"%%1", 0, 0, 1},
        {"%%1", 1, 1, 2},   {"x%1", 2, 0, 1}, {"%1\x80", 0, 1, 2}, {"%\xb1", 0, 0, 1},
    };
    for (const Case& c : cases) {
        const std::string text(c.text);
        size_t width = 0;
        EXPECT_EQ(tarn_placeholder_at(text.data(), text.size(), c.at, width), c.number)
            << c.text << " at " << c.at;
        EXPECT_EQ(width, c.width) << c.text << " at " << c.at;
    }
    // The pattern's end is its length, not a NUL: "%1" cut after the '%' is plain.
    size_t width = 0;
    EXPECT_EQ(tarn_placeholder_at("%12", 1, 0, width), 0u);
    EXPECT_EQ(tarn_placeholder_at("%12", 2, 0, width), 1u);
    EXPECT_EQ(width, 2u);
}

TEST(TextRules, ShortMoveCopiesEverySizeAndOverlapsEitherWay) {
    for (size_t size = 0; size <= 70; ++size) {
        for (int shift : {-17, -5, -1, 0, 1, 5, 17, 33}) {
            std::string buffer(160, '#');
            for (size_t i = 0; i < buffer.size(); ++i) {
                buffer[i] = static_cast<char>('A' + i % 50);
            }
            std::string expected = buffer;
            const size_t from = 45;
            const size_t to = static_cast<size_t>(static_cast<int>(from) + shift);
            expected.replace(to, size, buffer.substr(from, size));
            char* end = tarn_move_short(&buffer[to], &buffer[from], size);
            EXPECT_EQ(end, &buffer[to] + size);
            EXPECT_EQ(buffer, expected) << "size " << size << " shift " << shift;
        }
    }
}

} // namespace
