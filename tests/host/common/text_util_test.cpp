// Text helpers: any text shown on one line and read back, numbers in the command form and in
// the scenario form.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "common/text_util.h"

using namespace tarn_host;

TEST(TextUtil, EscapesEveryByteThatIsNotPrintableAscii) {
    const std::pair<std::string, const char*> cases[] = {
        {"plain text", "plain text"},
        {"a\\b\"c", "a\\\\b\\\"c"},
        {"\n\t\r", "\\n\\t\\r"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x7f\x80\xff", "\\x7F\\x80\\xFF"},
        {"caf\xc3\xa9", "caf\\xC3\\xA9"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(escapeText(text), escaped);
        EXPECT_EQ(quoteText(text), std::string("\"") + escaped + "\"");
    }
    EXPECT_EQ(shortText(std::string(48, 'a')), "\"" + std::string(48, 'a') + "\"");
    EXPECT_EQ(shortText(std::string(49, 'a')), "\"" + std::string(48, 'a') + "\"... (49 bytes)");
}

// The last guard of every line: what a terminal or a browser would obey or reorder is escaped,
// readable text (UTF-8 included) and an escaped text are left as they are.
TEST(TextUtil, EscapesControlsBidiOverridesAndBrokenUtf8AndNothingElse) {
    const std::pair<std::string, const char*> cases[] = {
        {"plain \\ \"text\"", "plain \\ \"text\""},
        {"caf\xc3\xa9 \xe4\xb8\xad", "caf\xc3\xa9 \xe4\xb8\xad"},
        {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
        {"bell\x07 nl\n tab\t del\x7f", "bell\\x07 nl\\x0A tab\\x09 del\\x7F"},
        {"c1 \xc2\x9b", "c1 \\xC2\\x9B"},
        {"rlo \xe2\x80\xae lri \xe2\x81\xa6 pdi \xe2\x81\xa9",
         "rlo \\xE2\\x80\\xAE lri \\xE2\\x81\\xA6 pdi \\xE2\\x81\\xA9"},
        {"lrm \xe2\x80\x8e stays", "lrm \xe2\x80\x8e stays"},
        {"cut \xe2\x80 bad \xff \xc0\xaf", "cut \\xE2\\x80 bad \\xFF \\xC0\\xAF"},
        {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(escapeText(text, Escape::Controls), escaped) << escapeText(text);
        // What escapeText's full form makes is left alone.
        EXPECT_EQ(escapeText(escapeText(text), Escape::Controls), escapeText(text));
    }
    EXPECT_TRUE(isEscapedCharacter(0x202E));
    EXPECT_TRUE(isEscapedCharacter(0x2069));
    EXPECT_FALSE(isEscapedCharacter(0x2070));
    EXPECT_FALSE(isEscapedCharacter(0x202F));
}

// The one XML escaping, for the SVG pictures and the JUnit reports: both need markup as
// entities, line ends kept through attributes, and nothing XML 1.0 cannot hold; the pictures
// also need nothing that a viewer would obey or reorder (C1 controls, bidirectional overrides).
TEST(TextUtil, XmlEscapeMakesEveryTextWellFormedAndInert) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"plain text", "plain text"},
        {"a<b>&\"c\"'d'", "a&lt;b&gt;&amp;&quot;c&quot;&apos;d&apos;"},
        {"tab\tnewline\ncr\r", "tab&#x9;newline&#xA;cr&#xD;"},
        // Control characters XML 1.0 cannot hold, NUL included, DEL, and a C1 control (U+0085,
        // which XML would read as a line end), as visible escapes.
        {std::string("nul\0one\x01"
                     "esc\x1b"
                     "del\x7f",
                     16),
         "nul\\x00one\\x01esc\\x1Bdel\\x7F"},
        {"c1 \xc2\x85", "c1 \\xC2\\x85"},
        // A right-to-left override and an isolate: escaped, so that nothing after them is
        // drawn reversed.
        {"\xe2\x80\xae"
         "evil\xe2\x81\xa6",
         "\\xE2\\x80\\xAEevil\\xE2\\x81\\xA6"},
        // UTF-8 is kept; bytes that are not UTF-8 are escaped one by one.
        {"\xc3\xa6r\xc3\xb8 \xf0\x9f\x98\x80", "\xc3\xa6r\xc3\xb8 \xf0\x9f\x98\x80"},
        {"\xff\xfe", "\\xFF\\xFE"},
        {"cut \xe2\x82", "cut \\xE2\\x82"},
        {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
        // A surrogate encoded in UTF-8, and U+FFFE / U+FFFF, which XML 1.0 forbids.
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"\xef\xbf\xbe\xef\xbf\xbf", "\\xEF\\xBF\\xBE\\xEF\\xBF\\xBF"},
        {"\xef\xbf\xbd", "\xef\xbf\xbd"},
        {"beyond \xf4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(xmlEscape(test.text), test.escaped) << test.escaped;
    }
}

TEST(TextUtil, ReadsNumbersStrictlyInCommandsAndLooselyInScenarios) {
    struct Case {
        const char* text;
        std::optional<int32_t> strict;
        std::optional<int32_t> loose;
    };
    const Case cases[] = {
        {"0", 0, 0},
        {"675", 675, 675},
        {"-1", -1, -1},
        {"2147483647", INT32_MAX, INT32_MAX},
        {"-2147483648", INT32_MIN, INT32_MIN},
        {"2147483648", std::nullopt, std::nullopt},
        {"-2147483649", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt},
        {"007", std::nullopt, 7},
        {"+5", std::nullopt, 5},
        {"-0", std::nullopt, 0},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"1x", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseStrictInt32(c.text), c.strict);
        EXPECT_EQ(parseLooseInt32(c.text), c.loose);
    }
}

TEST(TextUtil, WrapsTextIntoIndentedLinesOfAWidth) {
    struct Case {
        std::string text;
        size_t width;
        const char* wrapped;
    };
    const Case cases[] = {
        {"", 20, ""},
        {"short", 20, "  short"},
        // Exactly the width, then one more word.
        {"aaaa bbbbbbbbb ccc", 20, "  aaaa bbbbbbbbb ccc"},
        {"aaaa bbbbbbbbb cccc", 20, "  aaaa bbbbbbbbb\n  cccc"},
        // Runs of spaces between words are kept within a line, dropped at a break.
        {"one  two   three four", 12, "  one  two\n  three four"},
        // A word longer than a line is cut to fit.
        {"x 0123456789abcdefghij y", 12, "  x\n  0123456789\n  abcdefghij\n  y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrapText(c.text, c.width, "  "), c.wrapped) << c.text;
    }
}
