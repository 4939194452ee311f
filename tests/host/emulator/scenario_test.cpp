// The scenario language: steps and expectations read into their fields, every bad step named by
// line and column, and the words of the language from one table each.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/scenario.h"

using namespace tarn_host;

// One text covers the lexical rules: comment lines, quoted and unquoted words, a trailing comment,
// escapes in quotes and a line number.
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
    // Quotes let an id hold a space; they are not part of the value.
    EXPECT_EQ(steps[1].id, "Out 8");
    EXPECT_EQ(steps[1].event, "0");
    EXPECT_EQ(steps[1].message, "alarm=3");
    EXPECT_EQ(steps[2].kind, StepKind::Message);
    // message takes the rest of the line as one text, inner spaces and the '#' inside b#c kept.
    // The trailing comment, and the spaces before it, are dropped.
    EXPECT_EQ(steps[2].text, "myParam=a b#c");
    // message "" is an empty quoted text, which is accepted, while a message with no text at all
    // is an error ("missing message text" below).
    EXPECT_EQ(steps[3].text, "");
    EXPECT_EQ(steps[4].kind, StepKind::Expect);
    EXPECT_EQ(steps[4].expect, ExpectKind::Sent);
    // expect sent keeps its arguments as one raw text, single quotes included.
    EXPECT_EQ(steps[4].text, "TP 'text=x' '1' 'Out_01'");
    EXPECT_EQ(steps[4].actionLine, 5);
    EXPECT_EQ(steps[5].expect, ExpectKind::Property);
    EXPECT_EQ(steps[5].id, "Out_01");
    EXPECT_EQ(steps[5].property, "text");
    // Inside double quotes, \" gives a quote, and the spaces at both ends are kept.
    EXPECT_EQ(steps[5].value, "  padded \"q\" ");
    EXPECT_EQ(steps[6].kind, StepKind::Input);
    EXPECT_EQ(steps[6].index, 120);
    EXPECT_EQ(steps[6].state, 255);
    EXPECT_EQ(steps[7].kind, StepKind::Report);
    // report reads device, index and state, in that order.
    EXPECT_EQ(steps[7].device, 676);
    EXPECT_EQ(steps[7].index, 0);
    EXPECT_EQ(steps[7].state, 5);
    EXPECT_EQ(steps[8].kind, StepKind::Timer);
    // A timer id may be negative; only a number too large for its type is refused (see the error
    // cases).
    EXPECT_EQ(steps[8].timer, -9);
    EXPECT_EQ(steps[10].kind, StepKind::Create);
    EXPECT_EQ(steps[10].path, "/tmp");
    // pathGiven tells an explicit path from none at all, since an empty path is itself a value
    // create accepts.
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
    // Twelve lines make twelve steps: the message and eleven expectations.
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
    // count holds the number for commands, warnings and violations.
    EXPECT_EQ(steps[5].count, 3);
    // "nothing" is "commands 0".
    EXPECT_EQ(steps[6].expect, ExpectKind::Commands);
    EXPECT_EQ(steps[6].count, 0);
    EXPECT_EQ(steps[7].expect, ExpectKind::State);
    // state, watched and unwatched reuse index and state, the same fields an input step fills.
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

// Each expected text must start the error (rfind at 0), so a message may go on, for example with a
// list of known words. Columns count from 1 and point at the token at fault: in "  pres Out_01"
// the word starts at column 3.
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
    // Every case must fail, with the error starting with the file name "s" and the line and
    // column.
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
    // listed joins a table's words with ", " the way the parser's messages do, so the expected
    // messages below are built from the tables, not written out.
    auto listed = [](const std::vector<StepSyntax>& table) {
        std::string words;
        for (const StepSyntax& entry : table) {
            words += (words.empty() ? "" : ", ") + std::string(entry.word);
        }
        return words;
    };
    const std::string steps = listed(scenarioSteps());
    const std::string expectationWords = listed(expectations());
    // This fixes the order of the steps table, which is also the order of the "known:" list.
    EXPECT_EQ(
        steps,
        "create, press, press-each, input, report, message, timer, kind6, kind7, show, delete, "
        "expect, instance, device, timer-start, advance, fault, reload, answer");
    // Only a window of the list is checked: "nothing" between "commands" and "reply".
    EXPECT_NE(expectationWords.find("commands, nothing, reply"), std::string::npos)
        << expectationWords;
    const std::pair<const char*, std::string> cases[] = {
        {"walk\n", "s:1:1: unknown step 'walk' (known: " + steps + ")"},
        {"expect\n", "s:1:7: expect what? (" + expectationWords + ")"},
        {"expect often\n", "s:1:8: unknown expectation 'often' (known: " + expectationWords + ")"},
    };
    // Messages are compared whole, so the list in each must hold the table's words exactly, in
    // table order.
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
        // A step word alone often lacks its arguments. The check asks only that the word itself is
        // known.
        parseScenario(std::string(step.word) + "\n", "s", error);
        EXPECT_EQ(error.find("unknown step"), std::string::npos) << error;
    }
}

// The words of the host model: instances, "@NAME", devices and "D:I", the clock and faults.
TEST(Scenario, ReadsTheWordsOfTheHostModel) {
    // "device 12 1 64" declares device 12 with indices 1 to 64, and "12:5" names index 5 of it. A
    // step prefixed "@north" runs on that instance.
    std::string error;
    std::optional<Scenario> s = parseScenario("device 12 1 64\n"
                                              "instance north\n"
                                              "instance alarms ../alarm_panel.so\n"
                                              "@north press Out_07\n"
                                              "@north expect sent GS 675 7 1 1\n"
                                              "input 12:5 1\n"
                                              "expect state 12:5 1\n"
                                              "timer-start 3 every 500\n"
                                              "@north timer-start 4 once 250\n"
                                              "advance 1500\n"
                                              "fault XI many 7\n"
                                              "fault device 12 offline\n"
                                              "fault clear\n"
                                              "@alarms delete\n"
                                              "@alarms create\n",
                                              "s", error);
    ASSERT_TRUE(s) << error;
    // Both flags are set here. The error cases below show that a scenario with instance steps
    // starts with no script.
    EXPECT_TRUE(s->createsItself);
    EXPECT_TRUE(s->makesInstances);
    const std::vector<Step>& steps = s->steps;
    ASSERT_EQ(steps.size(), 15u);
    EXPECT_EQ(steps[0].kind, StepKind::Device);
    EXPECT_EQ(steps[0].device, 12);
    EXPECT_EQ(steps[0].last, 64);
    EXPECT_EQ(steps[1].kind, StepKind::Instance);
    EXPECT_EQ(steps[1].name, "north");
    EXPECT_FALSE(steps[1].pathGiven);
    EXPECT_EQ(steps[2].path, "../alarm_panel.so");
    EXPECT_EQ(steps[3].instance, "north");
    EXPECT_EQ(steps[4].instance, "north");
    EXPECT_EQ(steps[4].expect, ExpectKind::Sent);
    EXPECT_EQ(steps[4].actionLine, 4);
    EXPECT_EQ(steps[5].device, 12);
    EXPECT_EQ(steps[5].index, 5);
    EXPECT_EQ(steps[6].device, 12);
    // "every 500" sets repeating, with 500 in ms; "once 250" leaves repeating false.
    EXPECT_TRUE(steps[7].repeating);
    EXPECT_EQ(steps[7].ms, 500);
    EXPECT_FALSE(steps[8].repeating);
    EXPECT_EQ(steps[9].ms, 1500);
    // "XI many" maps to HostFault::Kind::XiMany, and its number goes to count.
    EXPECT_EQ(steps[10].fault.kind, HostFault::Kind::XiMany);
    EXPECT_EQ(steps[10].fault.count, 7);
    EXPECT_EQ(steps[11].fault.device, 12);
    // "fault clear" sets faultClear rather than a fault kind.
    EXPECT_TRUE(steps[12].faultClear);
    // "reload" alone loads the module's own file again; with a path, another module. It is an
    // action: an expectation after it looks at the new scripts' creation.
    s = parseScenario(
        "input 5 1\nreload\nreload ../other.so # next build\nexpect sent GR 675 1 8\n", "s", error);
    // The comment after the path is dropped from it.
    ASSERT_TRUE(s) << error;
    ASSERT_EQ(s->steps.size(), 4u);
    EXPECT_FALSE(s->createsItself);
    EXPECT_EQ(s->steps[1].kind, StepKind::Reload);
    EXPECT_FALSE(s->steps[1].pathGiven);
    EXPECT_TRUE(s->steps[2].pathGiven);
    EXPECT_EQ(s->steps[2].path, "../other.so");
    EXPECT_EQ(s->steps[3].actionLine, 3);
    // Without "instance", "main" is made at the start and every step is unchanged.
    s = parseScenario("@main press Out_01\ninput 5 1\n", "s", error);
    ASSERT_TRUE(s) << error;
    EXPECT_FALSE(s->createsItself);
    EXPECT_FALSE(s->makesInstances);
    // An index with no device goes to device 675, which exists from the start: declaring it again
    // is an error below. "@main" on a press is accepted as the instance made at the start.
    EXPECT_EQ(s->steps[1].device, 675);
}

// Each message must start the error, compared here with substr. Some errors go on after the fixed
// part, as in "an instance name holds letters, digits".
TEST(Scenario, NamesWhatIsWrongWithAStepOfTheHostModel) {
    const std::pair<const char*, const char*> cases[] = {
        {"instance a\n@b press X\n", "s:2:1: there is no instance 'b'"},
        {"press Out_01\ninstance a\n",
         "s:2:1: a scenario with instance steps starts with no script, but line 1 used the one "
         "made at the start: make the instances first"},
        {"instance a\ninstance a\n", "s:2:1: instance 'a' exists already (made at line 1)"},
        {"instance a\n@a delete\n@a press X\n",
         "s:3:1: instance 'a' has no script here (deleted at line 2)"},
        {"instance a\ninstance b\n@a delete\ncreate\n", "s:4:1: instance 'b' has a script already"},
        {"instance a/b\n", "s:1:11: an instance name holds letters, digits"},
        {"@ press X\n", "s:1:2: missing instance name"},
        {"@a\n", "s:1:3: a step must follow @a"},
        {"@main input 5 1\n", "s:1:1: @main: this step is the host's, for no one instance"},
        {"input 12:5 1\n", "s:1:1: there is no device 12 (declare it first: device 12 FIRST LAST)"},
        {"device 12 1 64\ninput 12:65 1\n", "s:2:10: index 65 is no index of device 12 (1 to 64)"},
        {"input 300 1\n", "s:1:7: index 300 is no index of the device (1 to 256)"},
        {"device 675 1 2\n", "s:1:8: device 675 exists already"},
        {"device 12 5 4\n", "s:1:13: the last index is below the first"},
        {"device 12 1 4\ndevice 12 1 4\n", "s:2:1: device 12 is declared already"},
        {"timer-start 1 sometimes 5\n", "s:1:15: 'sometimes': a timer runs every MS or once"},
        {"timer-start 1 every 0\n", "s:1:21: milliseconds are 1 or more"},
        {"advance -1\n", "s:1:9: milliseconds are 0 or more"},
        {"fault TG maybe\n", "s:1:10: no fault 'TG maybe'"},
        {"fault XI many 0\n", "s:1:15: XI many takes 1 to 100000 ids"},
        {"fault QQ null\n", "s:1:7: unknown fault 'QQ'"},
        {"fault device 9 offline\n", "s:1:1: there is no device 9"},
        {"fault device 675 gone\n", "s:1:18: a device fails as 'offline'"},
        {"reload \"\"\n", "s:1:8: an empty module path (leave it out to load the module's own"},
        {"@main reload\n", "s:1:1: @main: this step is the host's, for no one instance"},
        {"message a\nreload\nexpect reply b\n",
         "s:3:1: expect reply looks at the step before it, which is no message"},
        {"delete\nreload\npress X\n", "s:3:1: there is no script here (deleted at line 1)"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(parseScenario(text, "s", error));
        // Comparing the first characters of the error gives the same test as rfind at 0, with the
        // whole error shown when they differ.
        EXPECT_EQ(error.substr(0, std::string(message).size()), message);
    }
}
