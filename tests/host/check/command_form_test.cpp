// The form of a command text as the validator judges it for any script.
#include <gtest/gtest.h>

#include "check/command_form.h"

// Each case's problem is looked for as a piece of the validator's message, so the message may say
// more than the table does, such as which argument is at fault.
TEST(CommandForm, JudgesEachText) {
    struct Case {
        const char* text;
        const char* problem; // a piece of the problem; empty: well-formed
        // Checked both ways only for a well-formed text; for a malformed one it is checked only
        // when true, so false on such a row claims nothing about the word.
        bool known;
    };
    // A known word can still be malformed: "GU 0675" is turned down for its leading zero and "GS
    // 675 1 300 1" for 300. An unknown word such as ZZ is well-formed as long as its arguments
    // are.
    const Case cases[] = {
        {"AS", "", true},
        {"GU 675", "", true},
        {"ET -1", "", true},
        {"GR 675 1 148 'ADD'", "", true},
        {"TP 'text=it's' '1' 'Out_01'", "", true},
        {"PS '1' 'panels/kovalin.tarn_ui' 'x'", "", true},
        {"TP 'text= two  spaces ' '1' 'Out_01'", "", true},
        {"ZZ 'any text' 12 x", "", false},
        {"", "empty command text", false},
        {"as", "not two upper-case letters", false},
        {"A", "not two upper-case letters", false},
        {"ASX", "longer than two letters", false},
        {"AS\n", "longer than two letters", false},
        {"GU  675", "more than one space before argument 1", false},
        {"GU 675 ", "a space at the end", false},
        {"TP 'text=1' '1' 'Out_01", "quoted text of argument 3 is not closed", false},
        {"XI '1' 'alm_'x", "quoted text of argument 2 is not closed", false},
        {"ZZ a'b", "has a quote but is no quoted text", false},
        {"GU 67\x01", "control or non-ASCII byte", false},
        {"GU 0675", "is not a decimal 32-bit number", true},
        {"GS 675 1 300 1", "outside 0 to 255", true},
        {"TG '1' 'alm_1'", "TG takes 3 quoted arguments", true},
        {"TP 'text' '1' 'Out_01'", "no '='", true},
    };
    for (const Case& c : cases) {
        tarn_host::CommandForm form = tarn_host::commandFormOf(c.text);
        // Only here is knownWord compared exactly, so "ZZ 'any text' 12 x" must come back with no
        // problem and as an unknown word.
        if (c.problem[0] == '\0') {
            EXPECT_EQ(form.problem, "") << c.text;
            EXPECT_EQ(form.knownWord, c.known) << c.text;
        } else {
            // find is used rather than equality so that the expected words can sit anywhere in a
            // longer message.
            EXPECT_NE(form.problem.find(c.problem), std::string::npos)
                << c.text << ": " << form.problem;
            if (c.known) {
                EXPECT_TRUE(form.knownWord) << c.text;
            }
        }
    }
}
