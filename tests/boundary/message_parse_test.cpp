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

// ---------------------------------------------------------------------------------------------
// The parse reads the text many bytes at a time; the model below reads it one byte at a time, as
// the record's rules are stated. They must agree on every text: separators in every byte
// position of a word, of a block and of the bytes after the last whole word, neighbours of '.'
// and '=' and bytes 0x80 and above that a wide comparison could mistake for separators, the
// sub-token limit falling anywhere, and texts at every alignment.

struct ModelParse {
    std::string head;
    std::vector<std::string> subTokens;
    bool hasValue = false;
    std::string value;
};

ModelParse modelParse(const std::string& text) {
    std::string copy = text;
    std::vector<size_t> starts;
    size_t valueAt = std::string::npos;
    for (size_t at = 0; at < copy.size() && starts.size() < MAX_SUB_TOKENS; ++at) {
        if (copy[at] == '.') {
            copy[at] = '\0';
            starts.push_back(at + 1);
        } else if (copy[at] == '=') {
            copy[at] = '\0';
            valueAt = at + 1;
            break;
        }
    }
    ModelParse model;
    model.head = copy.c_str();
    for (size_t start : starts) {
        model.subTokens.push_back(copy.c_str() + start);
    }
    if (valueAt != std::string::npos) {
        model.hasValue = true;
        model.value = copy.c_str() + valueAt;
    }
    return model;
}

// Parses text placed at offset within a buffer (so that it starts at every alignment) and
// compares with the model; the text itself must come out unchanged.
void expectAsModel(const std::string& text, size_t offset = 0) {
    std::vector<char> buffer(offset + text.size() + 1, '#');
    std::copy(text.begin(), text.end(), buffer.begin() + static_cast<long>(offset));
    buffer[offset + text.size()] = '\0';
    const ModelParse model = modelParse(text);
    tarn_message_parse parse(buffer.data() + offset);
    const auto shown = [&] {
        std::string escaped;
        for (unsigned char c : text) {
            escaped += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c))
                                             : "\\x" + std::to_string(c);
        }
        return "\"" + escaped + "\" at offset " + std::to_string(offset);
    };
    ASSERT_EQ(std::string(parse.head), model.head) << shown();
    ASSERT_EQ(parse.subTokenCount, static_cast<int32_t>(model.subTokens.size())) << shown();
    for (size_t i = 0; i < model.subTokens.size(); ++i) {
        ASSERT_EQ(std::string(parse.subTokens[i]), model.subTokens[i]) << shown() << " #" << i;
    }
    for (int i = parse.subTokenCount; i < MAX_SUB_TOKENS; ++i) {
        ASSERT_EQ(parse.subTokens[i], EMPTY_TEXT) << shown();
    }
    ASSERT_EQ(parse.hasValue, model.hasValue ? 1 : 0) << shown();
    ASSERT_EQ(std::string(parse.value), model.value) << shown();
    ASSERT_EQ(parse.value == EMPTY_TEXT, !model.hasValue) << shown();
    ASSERT_EQ(std::string(buffer.data() + offset), text) << "the host's text was changed";
}

// Lengths around the parse's steps: the bytes after the last whole vector (0 to 15), one and two
// vectors, a block of 64 and the bytes after it.
const std::vector<size_t> kStepLengths = {0,  1,  2,  3,  4,  5,  6,   7,   8,   9,  10, 11,
                                          12, 13, 14, 15, 16, 17, 23,  31,  32,  33, 47, 48,
                                          63, 64, 65, 79, 80, 95, 127, 128, 129, 150};

TEST(MessageParseBytes, OneSeparatorInEveryPositionOfEveryLength) {
    for (size_t length : kStepLengths) {
        for (size_t at = 0; at < length; ++at) {
            for (char separator : {'.', '='}) {
                std::string text(length, 'a');
                for (size_t i = 0; i < length; ++i) {
                    text[i] = static_cast<char>('a' + i % 26);
                }
                text[at] = separator;
                expectAsModel(text);
            }
        }
    }
}

TEST(MessageParseBytes, TwoSeparatorsInEveryPairOfPositions) {
    // Both orders and kinds, in texts of up to two vectors and a few bytes: "a.b=c", "a=b.c",
    // "a..b", "a==b" with the separators in every pair of places, inside one word and across
    // the edge between words.
    for (size_t length :
         {size_t{2}, size_t{7}, size_t{8}, size_t{9}, size_t{16}, size_t{17}, size_t{34}}) {
        for (size_t first = 0; first < length; ++first) {
            for (size_t second = first + 1; second < length; ++second) {
                for (const char* pair : {"..", ".=", "=.", "=="}) {
                    std::string text(length, 'x');
                    text[first] = pair[0];
                    text[second] = pair[1];
                    expectAsModel(text);
                }
            }
        }
    }
}

TEST(MessageParseBytes, EveryOtherByteValueIsNoSeparator) {
    // Every byte from 1 to 255 in every position of a text that spans a block, a vector and the
    // last bytes; among them the neighbours of '.' (0x2E) and '=' (0x3D) such as '-', '/', '<',
    // '>', and the same values with the high bit set (0xAE, 0xBD).
    std::string base(83, 'q');
    base[5] = '.';
    base[70] = '.';
    for (int value = 1; value < 256; ++value) {
        for (size_t at = 0; at < base.size(); ++at) {
            std::string text = base;
            text[at] = static_cast<char>(value);
            expectAsModel(text);
        }
    }
}

TEST(MessageParseBytes, SubTokenLimitFallsAnywhere) {
    // 40 dots packed together, after a head of every length up to past a block: the 32nd dot
    // falls in every byte position of a word, of a vector and of the last bytes, and an '='
    // right after it, or a few bytes later, is not a value.
    for (size_t headLength = 0; headLength < 80; ++headLength) {
        for (const std::string& dots :
             {std::string(40, '.'), std::string(32, '.'), std::string(31, '.'),
              std::string("a.b.c.d.e.f.g.h."
                          "i.j.k.l.m.n.o.p."
                          "q.r.s.t.u.v.w.x."
                          "y.z.A.B.C.D.E.F.G")}) {
            for (const std::string& tail :
                 {std::string("=v"), std::string("xyz=v.w"), std::string("")}) {
                expectAsModel(std::string(headLength, 'h') + dots + tail);
            }
        }
    }
}

TEST(MessageParseBytes, EveryAlignmentOfTheHostsText) {
    const std::string texts[] = {
        "return=all",
        "h.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.24.25.26.27.28.29.30.31."
        "32.33=v",
        std::string(100, 'x') + "." + std::string(30, 'y') + "=z",
        "\xff\x80.\xae\xbd=\x2d\x2f\x3c\x3e",
    };
    for (const std::string& text : texts) {
        for (size_t offset = 0; offset < 16; ++offset) {
            expectAsModel(text, offset);
        }
    }
}

} // namespace
