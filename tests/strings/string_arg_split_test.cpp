// Placeholder filling (arg with a text) and cutting a text in two (split).
#include <gtest/gtest.h>

#include <string>

#include "tarn_string.h"

namespace {

// One row of the arg table: the pattern, the text handed to arg, and the exact result, whose
// length is also checked against the characters.
struct ArgCase {
    std::string pattern;
    std::string text;
    std::string expected;
};

// Reading the table: a placeholder is a % followed by one or two digits that make a number from 1
// to 99 with no leading zero, and arg fills every occurrence of the lowest number present. For
// example, "%3 %2 %5" with "x" fills only %2. "%100" is %10 followed by a plain "0", so it gives
// "x0". In "%%1" the first % has no digit after it and stays, giving "%x".
TEST(StringArg, Table) {
    // A hundred characters, the length the memory tests use as a text that needs the heap, placed
    // inside a short pattern.
    const std::string longText(100, 'L');
    const ArgCase cases[] = {
        {"XI '%1' '%2'", "1", "XI '1' '%2'"},
        {"myParam=%1", "42", "myParam=42"},
        {"%1", "", ""},
        {"%1", "x", "x"},
        {"%1a", "x", "xa"},
        {"", "x", ""},
        {"no placeholder", "x", "no placeholder"},
        // Every occurrence of the lowest number, wherever it stands.
        {"%1 and %1", "a", "a and a"},
        {"%2 %1 %2", "a", "%2 a %2"},
        {"%3 %2 %5", "x", "%3 x %5"},
        {"%99 %98", "x", "%99 x"},
        // Two digits are one number.
        {"%10 %9", "x", "%10 x"},
        {"%10", "x", "x"},
        {"%12 %2", "x", "%12 x"},
        {"%100", "x", "x0"},
        {"%123", "x", "x3"},
        // Not placeholders.
        {"%0", "x", "%0"},
        {"%0 %1", "x", "%0 x"},
        {"%01", "x", "%01"},
        {"%", "x", "%"},
        {"50%", "x", "50%"},
        {"%a%1", "x", "%ax"},
        {"%%1", "x", "%x"},
        // The inserted text is not scanned again.
        {"%1", "%1", "%1"},
        {"%1%1", "%1", "%1%1"},
        {"a%1b", "%2", "a%2b"},
        {"%1 %2", "%1", "%1 %2"},
        // Across the inline limit, both ways.
        {std::string(61, '.') + "%1", "ab", std::string(61, '.') + "ab"},
        {std::string(62, '.') + "%1", "ab", std::string(62, '.') + "ab"},
        {"[%1]", longText, "[" + longText + "]"},
        {std::string(70, '.') + "%1", "", std::string(70, '.')},
        {"%1" + std::string(100, '.') + "%1", "#", "#" + std::string(100, '.') + "#"},
    };
    // Each row checks the content, the stored length, and that the pattern object was not touched.
    for (const ArgCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.pattern << "\" with \"" << c.text << '"');
        const tarn_string pattern(c.pattern.c_str());
        // arg is called on a const pattern and returns a new string, so the result and the pattern
        // are checked separately.
        const tarn_string result = pattern.arg(tarn_string(c.text.c_str()));
        EXPECT_STREQ(result, c.expected.c_str());
        // Compared apart from the content, so a length that disagrees with the NUL-terminated
        // characters fails even when the text reads right.
        EXPECT_EQ(result.length(), c.expected.size());
        EXPECT_STREQ(pattern, c.pattern.c_str()) << "the pattern itself stays as it was";
    }
}

// Two hundred occurrences: the pattern is 800 characters and the result 1400 ("<value>" is 7
// characters, times 200), so no cap on the number of replacements may apply.
TEST(StringArg, ManyOccurrences) {
    std::string pattern, expected;
    for (int at = 0; at < 200; ++at) {
        pattern += "<%1>";
        expected += "<value>";
    }
    EXPECT_STREQ(tarn_string(pattern.c_str()).arg(tarn_string("value")), expected.c_str());
}

// The pattern is its own argument: the inserted text is the pattern as it was, so "a%1b" becomes
// "a" + "a%1b" + "b" = "aa%1bb", and the %1 brought in is not filled again.
TEST(StringArg, PatternAsItsOwnText) {
    const tarn_string pattern("a%1b");
    EXPECT_STREQ(pattern.arg(pattern), "aa%1bb");
}

// After the first call fills %1, %2 is the lowest number left, so the second call fills it.
TEST(StringArg, SuccessiveCallsFillInOrder) {
    const tarn_string command =
        tarn_string("XI '%1' '%2'").arg(tarn_string("1")).arg(tarn_string("alm_"));
    EXPECT_STREQ(command, "XI '1' 'alm_'");
}

// Five placeholders take the first five texts in order. Once none are left, each further call
// returns its text unchanged, so the four empty texts have no effect.
TEST(StringArg, NineTextsOnFivePlaceholders) {
    const tarn_string pattern("textGet: value returned \"%1\" was not the value requested \"%2\" "
                              "(value returned was \"%3\" from control \"%4\", on panel \"%5\")");
    const char* texts[9] = {"text", "value", "text=abc", "alm_3", "1", "", "", "", ""};
    tarn_string message(pattern);
    for (const char* text : texts) {
        // The result replaces the string it was built from, so arg must finish reading message
        // before the assignment frees its old characters.
        message = message.arg(tarn_string(text));
    }
    EXPECT_STREQ(message, "textGet: value returned \"text\" was not the value requested \"value\" "
                          "(value returned was \"text=abc\" from control \"alm_3\", on panel "
                          "\"1\")");
}

TEST(StringArg, LaterCallSeesPlaceholderInsertedEarlier) {
    // Each call starts from the text it is given: a placeholder that an earlier call put in is
    // a placeholder for the next one.
    const tarn_string once = tarn_string("XI '%1' '%2'").arg(tarn_string("%2"));
    // Both slots now hold %2, and since arg fills every occurrence of the lowest number, the next
    // call fills both.
    EXPECT_STREQ(once, "XI '%2' '%2'");
    EXPECT_STREQ(once.arg(tarn_string("p")), "XI 'p' 'p'");
}

// One row of the split table: the text, the separator, both pieces, and the return value, which is
// the index of the first separator or -1.
struct SplitCase {
    std::string text;
    char sep;
    std::string left;
    std::string right;
    int result;
};

// split cuts at the first separator only ("a=b=c" gives "a", "b=c" and 1). With no separator, the
// left piece is the whole text, the right one is empty, and the result is -1. A '\0' separator is
// never found, because the text ends there.
TEST(StringSplit, Table) {
    // Seventy and ninety characters, so the rows mix pieces held in the object with pieces on the
    // heap.
    const std::string longName(70, 'n'), longValue(90, 'v');
    const SplitCase cases[] = {
        {"name=value", '=', "name", "value", 4},
        {"value=5", '=', "value", "5", 5},
        {"a=b=c", '=', "a", "b=c", 1},
        {"=value", '=', "", "value", 0},
        {"name=", '=', "name", "", 4},
        {"=", '=', "", "", 0},
        {"==", '=', "", "=", 0},
        {"novalue", '=', "novalue", "", -1},
        {"", '=', "", "", -1},
        {"a,b", '=', "a,b", "", -1},
        {"a,b", ',', "a", "b", 1},
        {"a=b", '\0', "a=b", "", -1},
        {longName + "=" + longValue, '=', longName, longValue, 70},
        {"x=" + longValue, '=', "x", longValue, 1},
        {longName + "=y", '=', longName, "y", 70},
        {longName, '=', longName, "", -1},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" at '" << c.sep << "'");
        const tarn_string text(c.text.c_str());
        // Targets holding texts of their own, short and long, are overwritten.
        for (const char* old : {"", "old",
                                "a much longer old text that does not fit inline in "
                                "the object and so lives on the heap"}) {
            tarn_string left(old), right(old);
            // The same row runs against empty, short and heap-held old values, so a target's
            // previous storage may not leak into the result.
            EXPECT_EQ(text.split(c.sep, left, right), c.result);
            EXPECT_STREQ(left, c.left.c_str());
            EXPECT_EQ(left.length(), c.left.size());
            EXPECT_STREQ(right, c.right.c_str());
            EXPECT_EQ(right.length(), c.right.size());
            // The source is const and must come out unchanged after every split.
            EXPECT_STREQ(text, c.text.c_str());
        }
    }
}

// The source is also a target: split has to read both pieces before it writes either target, or
// the second piece would be cut from an already overwritten text.
TEST(StringSplit, IntoItself) {
    const std::string longName(70, 'n'), longValue(90, 'v');
    const SplitCase cases[] = {
        {"name=value", '=', "name", "value", 4},
        {"novalue", '=', "novalue", "", -1},
        {"=", '=', "", "", 0},
        {longName + "=" + longValue, '=', longName, longValue, 70},
        {"x=" + longValue, '=', "x", longValue, 1},
        {longName + "=y", '=', longName, "y", 70},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.text << '"');
        {
            tarn_string text(c.text.c_str()), other("old");
            // text receives the left piece, yet other must still get the right piece from the
            // text's original value.
            EXPECT_EQ(text.split(c.sep, text, other), c.result);
            EXPECT_STREQ(text, c.left.c_str());
            EXPECT_STREQ(other, c.right.c_str());
        }
        {
            tarn_string text(c.text.c_str()), other("old");
            // Here the right piece lands in the source, after the left piece has been taken from
            // it.
            EXPECT_EQ(text.split(c.sep, other, text), c.result);
            EXPECT_STREQ(other, c.left.c_str());
            EXPECT_STREQ(text, c.right.c_str());
        }
        {
            // One object as both targets ends as the right text.
            tarn_string text(c.text.c_str());
            EXPECT_EQ(text.split(c.sep, text, text), c.result);
            EXPECT_STREQ(text, c.right.c_str());
        }
        {
            tarn_string text(c.text.c_str()), other("old");
            // other is written twice and ends as the right piece, while the source stays as it
            // was.
            EXPECT_EQ(text.split(c.sep, other, other), c.result);
            EXPECT_STREQ(other, c.right.c_str());
            EXPECT_STREQ(text, c.text.c_str());
        }
    }
}

} // namespace
