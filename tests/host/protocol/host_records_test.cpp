// The host's own records: its parse of a message text, cut as the script's parser cuts it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol/host_records.h"

using namespace tarn_host;

// The head ends at the first '.' or '=', dots before the '=' start sub-tokens, and everything
// after the '=' is value, so "a=b.c=d" has no sub-tokens. Only empty text leaves ownedCopy null,
// and the slots past the count hold empty strings, not null.
TEST(HostParse, CutsTextsAsTheScriptsParserDoes) {
    struct Case {
        const char* text;
        const char* head;
        const char* value;
        int subTokens;
        int hasValue;
    };
    const Case cases[] = {
        {"", "", "", 0, 0},
        {"alarm=3", "alarm", "3", 0, 1},
        {"a.b.c", "a", "", 2, 0},
        {"=v", "", "v", 0, 1},
        {"a=", "a", "", 0, 1},
        {"a=b.c=d", "a", "b.c=d", 0, 1},
        {"myParam", "myParam", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HostParse parse(c.text);
        const HostMessageParse& r = parse.record();
        EXPECT_STREQ(r.head, c.head);
        EXPECT_STREQ(r.value, c.value);
        EXPECT_EQ(r.subTokenCount, c.subTokens);
        EXPECT_EQ(r.hasValue, c.hasValue);
        EXPECT_EQ(r.ownedCopy == nullptr, std::strlen(c.text) == 0);
        for (int i = r.subTokenCount; i < MAX_SUB_TOKENS; ++i) {
            EXPECT_STREQ(r.subTokens[i], "");
        }
    }
    // "h" followed by 40 ".p" and then "=v": the count stops at 32, and the last slot keeps the
    // rest unsplit, "p" plus eight ".p" plus "=v", 19 bytes in all, so no value is found.
    std::string dotted = "h";
    for (int i = 0; i < 40; ++i) {
        dotted += ".p";
    }
    HostParse many(dotted + "=v");
    EXPECT_EQ(many.record().subTokenCount, 32);
    EXPECT_EQ(many.record().hasValue, 0);
    EXPECT_EQ(std::string(many.record().subTokens[31]).size(), 1 + 8 * 2 + 2);
}
