// The scenario language: steps and expectations read into their fields, every bad step named by
// line and column, and the words of the language from one table each.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/scenario.h"

using namespace tarn_host;

TEST(Scenario, ReadsStepsWithQuotesAndComments) {
    std::string error;
    std::optional<Scenario> s =
        parseScenario("# comment\n"
                      "press Out_07\n"
                      "press \"Out 8\" 0 \"alarm=3\"  # trailing comment\n"
                      "message   myParam=a b#c  # comment\n"
                      "message \"\"\n"
                      "expect sent TP 'text=x' '1' 'Out_01'\n"
                      "expect property Out_01 text \"  padded \\\"q\\\" \"\n"
                      "input 120 255\n"
                      "report 676 0 5\n"
                      "timer -9\n"
                      "delete\n"
                      "create /tmp\n",
                      "s", error);
    ASSERT_TRUE(s) << error;
    ASSERT_EQ(s->steps.size(), 11u);
    EXPECT_FALSE(s->createsItself);
    const std::vector<Step>& steps = s->steps;
    EXPECT_EQ(steps[0].kind, StepKind::Press);
    EXPECT_EQ(steps[0].id, "Out_07");
    EXPECT_EQ(steps[0].event, "1");
    EXPECT_EQ(steps[0].message, "");
    EXPECT_EQ(steps[1].id, "Out 8");
    EXPECT_EQ(steps[1].event, "0");
    EXPECT_EQ(steps[1].message, "alarm=3");
    EXPECT_EQ(steps[2].kind, StepKind::Message);
    EXPECT_EQ(steps[2].text, "myParam=a b#c");
    EXPECT_EQ(steps[3].text, "");
    EXPECT_EQ(steps[4].kind, StepKind::Expect);
    EXPECT_EQ(steps[4].expect, ExpectKind::Sent);
    EXPECT_EQ(steps[4].text, "TP 'text=x' '1' 'Out_01'");
    EXPECT_EQ(steps[4].actionLine, 5);
    EXPECT_EQ(steps[5].expect, ExpectKind::Property);
    EXPECT_EQ(steps[5].id, "Out_01");
    EXPECT_EQ(steps[5].property, "text");
    EXPECT_EQ(steps[5].value, "  padded \"q\" ");
    EXPECT_EQ(steps[6].kind, StepKind::Input);
    EXPECT_EQ(steps[6].index, 120);
    EXPECT_EQ(steps[6].state, 255);
    EXPECT_EQ(steps[7].kind, StepKind::Report);
    EXPECT_EQ(steps[7].device, 676);
    EXPECT_EQ(steps[7].index, 0);
    EXPECT_EQ(steps[7].state, 5);
    EXPECT_EQ(steps[8].kind, StepKind::Timer);
    EXPECT_EQ(steps[8].timer, -9);
    EXPECT_EQ(steps[10].kind, StepKind::Create);
    EXPECT_EQ(steps[10].path, "/tmp");
    EXPECT_TRUE(steps[10].pathGiven);
    EXPECT_EQ(steps[10].line, 12);

    // "create" alone takes the run's resource path; `create ""` hands the factory an empty one.
    std::optional<Scenario> c = parseScenario("create\ndelete\ncreate \"\"\n", "c", error);
    ASSERT_TRUE(c) << error;
    EXPECT_FALSE(c->steps[0].pathGiven);
    EXPECT_TRUE(c->steps[2].pathGiven);
    EXPECT_EQ(c->steps[2].path, "");
}

TEST(Scenario, ReadsEveryExpectationIntoItsFields) {
    std::string error;
    std::optional<Scenario> s = parseScenario("message a\n"
                                              "expect reply x y\n"
                                              "expect no-reply\n"
                                              "expect not-sent GU 675\n"
                                              "expect last AS\n"
                                              "expect commands 3\n"
                                              "expect nothing\n"
                                              "expect state 7 1\n"
                                              "expect watched 148\n"
                                              "expect unwatched 1\n"
                                              "expect warnings 2\n"
                                              "expect violations 0\n",
                                              "s", error);
    ASSERT_TRUE(s) << error;
    ASSERT_EQ(s->steps.size(), 12u);
    const std::vector<Step>& steps = s->steps;
    EXPECT_EQ(steps[1].expect, ExpectKind::Reply);
    EXPECT_EQ(steps[1].text, "x y");
    EXPECT_EQ(steps[2].expect, ExpectKind::NoReply);
    EXPECT_EQ(steps[3].expect, ExpectKind::NotSent);
    EXPECT_EQ(steps[3].text, "GU 675");
    EXPECT_EQ(steps[4].expect, ExpectKind::Last);
    EXPECT_EQ(steps[4].text, "AS");
    EXPECT_EQ(steps[5].expect, ExpectKind::Commands);
    EXPECT_EQ(steps[5].count, 3);
    // "nothing" is "commands 0".
    EXPECT_EQ(steps[6].expect, ExpectKind::Commands);
    EXPECT_EQ(steps[6].count, 0);
    EXPECT_EQ(steps[7].expect, ExpectKind::State);
    EXPECT_EQ(steps[7].index, 7);
    EXPECT_EQ(steps[7].state, 1);
    EXPECT_EQ(steps[8].expect, ExpectKind::Watched);
    EXPECT_EQ(steps[8].index, 148);
    EXPECT_EQ(steps[9].expect, ExpectKind::Unwatched);
    EXPECT_EQ(steps[9].index, 1);
    EXPECT_EQ(steps[10].expect, ExpectKind::Warnings);
    EXPECT_EQ(steps[10].count, 2);
    EXPECT_EQ(steps[11].expect, ExpectKind::Violations);
    EXPECT_EQ(steps[11].count, 0);
    for (const Step& step : steps) {
        if (step.kind == StepKind::Expect) {
            EXPECT_EQ(step.actionLine, 1) << step.source;
        }
    }
}

TEST(Scenario, ABadStepNamesItsLineAndColumn) {
    const std::pair<const char*, const char*> cases[] = {
        {"press Out_01\n  pres Out_01\n", "s:2:3: unknown step 'pres'"},
        {"press\n", "s:1:6: missing control id"},
        {"input 101\n", "s:1:10: missing state"},
        {"input x 1\n", "s:1:7: index 'x' is not a whole number"},
        {"input 300 1\n", "s:1:7: index 300 is no index of the device"},
        {"input 101 256\n", "s:1:11: state 256 is outside 0 to 255"},
        {"input 101 -1\n", "s:1:11: state -1 is outside 0 to 255"},
        {"expect state 7 300\n", "s:1:16: state 300 is outside 0 to 255"},
        {"timer 99999999999\n", "s:1:7: timer id '99999999999' is not a whole number"},
        {"kind6 now\n", "s:1:7: unexpected 'now' after the step"},
        {"message\n", "s:1:8: missing message text"},
        {"message \"abc\n", "s:1:9: the quoted text has no closing quote"},
        {"message \"a\" b\n", "s:1:13: nothing may follow"},
        {"message \"a\\q\"\n", "s:1:11: unknown escape \\q"},
        // A bad \x escape says what it found after the \x.
        {"message \"\\xZ1\"\n", "s:1:10: \\x takes two hex digits, not 00; found \"Z1\""},
        {"message \"\\x00\"\n", "s:1:10: \\x takes two hex digits, not 00; found \"00\""},
        {"message \"\\x4\"\n", "s:1:10: \\x takes two hex digits, not 00; found \"4\\\"\""},
        {"message \"a\\x4", "s:1:11: \\x takes two hex digits, not 00; found \"4\" and the end "
                            "of the line"},
        {"message \"a\\x", "s:1:11: \\x takes two hex digits, not 00; found the end of the line"},
        {"message \"\\x\x01\x02\"", "s:1:10: \\x takes two hex digits, not 00; found "
                                    "\"\\x01\\x02\""},
        {"press \"a\"b\n", "s:1:10: a space must follow"},
        {"expect\n", "s:1:7: expect what?"},
        {"expect sometimes\n", "s:1:8: unknown expectation 'sometimes'"},
        {"expect commands -1\n", "s:1:17: a count is not negative"},
        {"expect warnings -2\n", "s:1:17: a count is not negative"},
        {"expect nothing 0\n", "s:1:16: unexpected '0' after the step"},
        {"expect property Out_01 text\n", "s:1:28: missing value"},
        {"press Out_01\nexpect reply x\n", "s:2:1: expect reply looks at the step before it"},
        {"expect no-reply\n", "s:1:1: expect no-reply looks at the step before it"},
        {"delete\npress Out_01\n", "s:2:1: there is no script here (deleted at line 1)"},
        {"delete\ndelete\n", "s:2:1: there is no script here"},
        {"create\ncreate\n", "s:2:1: a script exists already (created at line 1)"},
        {"press Out_01\ncreate\n", "s:2:1: a script exists already (created at the start)"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(parseScenario(text, "s", error));
        EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    }
    std::string error;
    EXPECT_FALSE(parseScenario(std::string("show\nmessage a\0b\n", 17), "s", error));
    EXPECT_EQ(error, "s:2:10: a NUL byte in the scenario");
}

// The words of the language come from one table each: the messages that list them, and the
// help, name the same words, "nothing" among the expectations.
TEST(Scenario, MessagesListTheWordsOfTheTables) {
    auto listed = [](const std::vector<StepSyntax>& table) {
        std::string words;
        for (const StepSyntax& entry : table) {
            words += (words.empty() ? "" : ", ") + std::string(entry.word);
        }
        return words;
    };
    const std::string steps = listed(scenarioSteps());
    const std::string expectationWords = listed(expectations());
    EXPECT_EQ(steps, "create, press, input, report, message, timer, kind6, kind7, show, delete, "
                     "expect, instance, device, timer-start, advance, fault");
    EXPECT_NE(expectationWords.find("commands, nothing, reply"), std::string::npos)
        << expectationWords;
    const std::pair<const char*, std::string> cases[] = {
        {"walk\n", "s:1:1: unknown step 'walk' (known: " + steps + ")"},
        {"expect\n", "s:1:7: expect what? (" + expectationWords + ")"},
        {"expect often\n", "s:1:8: unknown expectation 'often' (known: " + expectationWords + ")"},
    };
    for (const auto& [text, message] : cases) {
        std::string error;
        EXPECT_FALSE(parseScenario(text, "s", error));
        EXPECT_EQ(error, message);
    }
    // Every word of the tables is one the parser reads.
    for (const StepSyntax& expectation : expectations()) {
        std::string error;
        parseScenario(std::string("message m\nexpect ") + expectation.word + "\n", "s", error);
        EXPECT_EQ(error.find("unknown expectation"), std::string::npos) << error;
    }
    for (const StepSyntax& step : scenarioSteps()) {
        std::string error;
        parseScenario(std::string(step.word) + "\n", "s", error);
        EXPECT_EQ(error.find("unknown step"), std::string::npos) << error;
    }
}
