// The message parser: head, sub-tokens and value cut in place from one copy of the text.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tarn_message_parse.h"
#include "tarn_platform.h"

namespace {

struct ParseCase {
    const char* text;
    std::string head;
    std::vector<std::string> subTokens;
    std::string value;
    bool hasValue;
};

// GoogleTest names each case by printing it; without this it dumps the object's bytes, padding
// included, which reads uninitialised memory (valgrind reports it).
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

std::string dotted(int parts) {
    std::string text = "h";
    for (int i = 1; i <= parts; ++i) {
        text += "." + std::to_string(i);
    }
    return text;
}

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, CutsHeadSubTokensAndValue) {
    const ParseCase& c = GetParam();
    tarn_message_parse parse(c.text);
    EXPECT_EQ(parse.head, c.head);
    EXPECT_EQ(parse.value, c.value);
    EXPECT_EQ(parse.hasValue, c.hasValue ? 1 : 0);
    ASSERT_EQ(parse.subTokenCount, static_cast<int32_t>(c.subTokens.size()));
    for (size_t i = 0; i < c.subTokens.size(); ++i) {
        EXPECT_EQ(parse.subTokens[i], c.subTokens[i]) << "sub-token " << i;
        // Set pieces point into the record's own copy, never at the shared empty text.
        EXPECT_NE(parse.subTokens[i], EMPTY_TEXT) << "sub-token " << i;
    }
    for (int i = parse.subTokenCount; i < MAX_SUB_TOKENS; ++i) {
        EXPECT_EQ(parse.subTokens[i], EMPTY_TEXT) << "unset sub-token " << i;
    }
    EXPECT_EQ(parse.value == EMPTY_TEXT, !c.hasValue);
    ASSERT_NE(parse.ownedCopy, nullptr);
    EXPECT_EQ(parse.head, parse.ownedCopy);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTable,
    ::testing::Values(ParseCase{"return=all", "return", {}, "all", true},
                      ParseCase{"myParam", "myParam", {}, "", false},
                      ParseCase{"a.b.c", "a", {"b", "c"}, "", false},
                      ParseCase{".x", "", {"x"}, "", false}, ParseCase{"a.", "a", {""}, "", false},
                      ParseCase{"=v", "", {}, "v", true}, ParseCase{"a=", "a", {}, "", true},
                      ParseCase{"a=b.c=d", "a", {}, "b.c=d", true},
                      ParseCase{"a..b", "a", {"", "b"}, "", false},
                      ParseCase{"return.x=all", "return", {"x"}, "all", true},
                      ParseCase{"\xff\x80.\xe9=\x01", "\xff\x80", {"\xe9"}, "\x01", true}));

TEST(MessageParse, NullAndEmptyTextGiveTheEmptyRecordWithoutAllocating) {
    static int allocations = 0;
    allocations = 0;
    tarn_platform_set_alloc_gate([](size_t) {
        ++allocations;
        return 1;
    });
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        tarn_message_parse parse(text);
        EXPECT_EQ(parse.head, EMPTY_TEXT);
        EXPECT_EQ(parse.value, EMPTY_TEXT);
        for (int i = 0; i < MAX_SUB_TOKENS; ++i) {
            EXPECT_EQ(parse.subTokens[i], EMPTY_TEXT);
        }
        EXPECT_EQ(parse.subTokenCount, 0);
        EXPECT_EQ(parse.hasValue, 0);
        EXPECT_EQ(parse.ownedCopy, nullptr);
    }
    tarn_platform_set_alloc_gate(nullptr);
    EXPECT_EQ(allocations, 0);
}

TEST(MessageParse, MakesExactlyOneAllocationAndLeavesTheTextAlone) {
    static int allocations = 0;
    allocations = 0;
    tarn_platform_set_alloc_gate([](size_t) {
        ++allocations;
        return 1;
    });
    const std::string text = dotted(40) + "=v";
    const std::string before = text;
    {
        tarn_message_parse parse(text.c_str());
        EXPECT_EQ(parse.subTokenCount, 32);
    }
    tarn_platform_set_alloc_gate(nullptr);
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(text, before);
}

TEST(MessageParse, NoMemoryForTheCopyGivesTheEmptyRecord) {
    tarn_platform_set_alloc_gate([](size_t) { return 0; });
    tarn_message_parse parse("return=all");
    tarn_platform_set_alloc_gate(nullptr);
    EXPECT_EQ(parse.head, EMPTY_TEXT);
    EXPECT_EQ(parse.value, EMPTY_TEXT);
    EXPECT_EQ(parse.hasValue, 0);
    EXPECT_EQ(parse.ownedCopy, nullptr);
}

// The 32-entry limit is tested before each character: once the 32nd '.' is processed nothing
// more is split, so the last sub-token keeps the rest of the text and no value is recorded.
TEST(MessageParse, SubTokenLimit) {
    struct LimitCase {
        int parts;
        int expectedCount;
        std::string lastSubToken;
        std::string value;
        bool hasValue;
    };
    const LimitCase cases[] = {
        {31, 31, "31", "v", true},
        {32, 32, "32=v", "", false},
        {40, 32, "32.33.34.35.36.37.38.39.40=v", "", false},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.parts);
        const std::string text = dotted(c.parts) + "=v";
        tarn_message_parse parse(text.c_str());
        EXPECT_EQ(parse.head, std::string("h"));
        ASSERT_EQ(parse.subTokenCount, c.expectedCount);
        for (int i = 0; i + 1 < c.expectedCount; ++i) {
            EXPECT_EQ(parse.subTokens[i], std::to_string(i + 1));
        }
        EXPECT_EQ(parse.subTokens[c.expectedCount - 1], c.lastSubToken);
        EXPECT_EQ(parse.value, c.value);
        EXPECT_EQ(parse.hasValue, c.hasValue ? 1 : 0);
    }
}

TEST(MessageParse, HundredsOfDotsAndLongTexts) {
    const std::string text(100000, '.');
    tarn_message_parse parse(text.c_str());
    EXPECT_EQ(parse.subTokenCount, 32);
    EXPECT_EQ(parse.head, std::string());
    EXPECT_EQ(std::string(parse.subTokens[31]).size(), text.size() - 32);
}

} // namespace
