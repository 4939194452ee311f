// The scenario writer: every kind of step, written and read back, is the same step, with texts
// that the language reads only when quoted and escaped (empty, spaces at an end, '#', quotes,
// control characters, bytes beyond ASCII); what no scenario can hold is refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "emulator/scenario.h"
#include "emulator/scenario_writer.h"
#include "step_samples.h"

using namespace tarn_host;

namespace {

// Every field but the kind keeps the value a default-constructed Step gives it, so each case sets
// only the fields its line should show.
Step stepOf(StepKind kind) {
    Step step;
    step.kind = kind;
    return step;
}

// Expectations share StepKind::Expect and differ only in the expect field, which is what the
// reader and expectSameStep tell them apart by.
Step expectOf(ExpectKind kind) {
    Step step;
    step.kind = StepKind::Expect;
    step.expect = kind;
    return step;
}

// One step to write and read back; before holds the scenario lines the reader must see first or it
// would refuse the step.
struct Case {
    const char* name;
    Step step;
    std::string before;   // the steps the written one needs before it (a message, a device)
    std::string expected; // the line written, when the case pins it ("" when not)
};

std::vector<Case> cases() {
    std::vector<Case> all;
    auto add = [&all](const char* name, Step step, std::string before = "",
                      std::string expected = "") {
        // For these kinds a device of 0 becomes 675, because expectSameStep compares the device
        // and the reader gives 675 to a line without one; the "input" case shows 675 written as
        // "input 256 255", with no device part.
        if (step.kind == StepKind::Input || step.kind == StepKind::Report ||
            (step.kind == StepKind::Expect &&
             (step.expect == ExpectKind::State || step.expect == ExpectKind::Watched ||
              step.expect == ExpectKind::Unwatched))) {
            // Only a zero is replaced, so cases that name their own device (900, 676, 9) keep it.
            if (step.device == 0) {
                step.device = 675;
            }
        }
        all.push_back({name, step, before, expected});
    };
    Step create = stepOf(StepKind::Create);
    // The reader refuses a create while a script exists, so each create case deletes the script
    // first.
    add("create", create, "delete\n", "create");
    // pathGiven alone tells "create" from an empty path given, which must be written as the quoted
    // "".
    create.pathGiven = true;
    add("create with the empty path", create, "delete\n", "create \"\"");
    create.path = "/srv/panels/x y #1";
    add("create with a path", create, "delete\n", "create \"/srv/panels/x y #1\"");

    Step press = stepOf(StepKind::Press);
    press.id = "Out_07";
    press.event = "1";
    // Event "1" is left out of the written line, while "0" in the next case is written.
    add("press", press, "", "press Out_07");
    press.event = "0";
    add("press with an event", press, "", "press Out_07 0");
    press.event = "1";
    press.message = "alarm=3";
    add("press with a message", press, "", "press Out_07 1 alarm=3");
    press.id = "Out 8";
    press.event = "";
    press.message = "a \"q\" #x";
    // The space in the id and the empty event force quotes; inside quotes each double quote is
    // written with a backslash before it.
    add("press with texts to quote", press, "", "press \"Out 8\" \"\" \"a \\\"q\\\" #x\"");
    press.id = "#hash";
    press.event = "\"";
    press.message = "tab\there";
    add("press with a leading hash, a quote, a tab", press);

    Step input = stepOf(StepKind::Input);
    // 256 is the highest index the reader allows on the device a line names no device for.
    input.index = 256;
    input.state = 255;
    add("input", input, "", "input 256 255");
    input.device = 900;
    input.index = 3;
    input.state = 0;
    // Device 900 is declared first so that index 3 lies in its range; another device is written as
    // DEVICE:INDEX.
    add("input of another device", input, "device 900 1 8\n", "input 900:3 0");

    Step report = stepOf(StepKind::Report);
    report.device = 676;
    report.index = -1;
    report.state = 7;
    add("report", report, "", "report 676 -1 7");

    Step message = stepOf(StepKind::Message);
    message.text = "myParam=a b#c";
    // A '#' inside a word stays unquoted here, but after a space (the case below) it must be
    // quoted.
    add("message with a hash inside a word", message, "", "message myParam=a b#c");
    message.text = "";
    add("empty message", message, "", "message \"\"");
    message.text = "  padded ";
    add("message with spaces at its ends", message, "", "message \"  padded \"");
    message.text = "a #comment-like";
    add("message with a hash after a space", message, "", "message \"a #comment-like\"");
    message.text = "\"starts quoted";
    add("message that starts with a quote", message);
    // Traced: the newline becomes \n, the backslash \\, and the carriage return, \x01 and \x7F
    // become \xHH with capital hex digits.
    message.text = "two\nlines\\\r\x01\x7f";
    add("message with control characters", message, "",
        "message \"two\\nlines\\\\\\x0D\\x01\\x7F\"");
    // UTF-8 beyond ASCII is written as it is, without quotes.
    message.text = "caf\xc3\xa9 \xe2\x9c\x93";
    add("message beyond ASCII", message, "", "message caf\xc3\xa9 \xe2\x9c\x93");

    Step timer = stepOf(StepKind::Timer);
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int; the line
    // shows the lowest 32-bit value.
    timer.timer = -2147483647 - 1;
    add("timer", timer, "", "timer -2147483648");
    add("kind6", stepOf(StepKind::Kind6), "", "kind6");
    add("kind7", stepOf(StepKind::Kind7), "", "kind7");
    add("show", stepOf(StepKind::Show), "", "show");
    add("delete", stepOf(StepKind::Delete), "", "delete");

    Step instance = stepOf(StepKind::Instance);
    instance.name = "second.1";
    add("instance", instance, "", "instance second.1");
    instance.pathGiven = true;
    // The path is the rest of the line, so "other module.so" needs no quotes despite its space.
    instance.path = "other module.so";
    add("instance of another module", instance, "", "instance second.1 other module.so");

    Step device = stepOf(StepKind::Device);
    device.device = 42;
    device.first = 0;
    device.last = 15;
    add("device", device, "", "device 42 0 15");

    Step timerStart = stepOf(StepKind::TimerStart);
    timerStart.timer = 3;
    // repeating true is written "every", false "once".
    timerStart.repeating = true;
    timerStart.ms = 250;
    add("timer-start every", timerStart, "", "timer-start 3 every 250");
    timerStart.repeating = false;
    add("timer-start once", timerStart, "", "timer-start 3 once 250");

    Step advance = stepOf(StepKind::Advance);
    advance.ms = 0;
    add("advance", advance, "", "advance 0");

    Step reload = stepOf(StepKind::Reload);
    add("reload", reload, "", "reload");
    reload.path = "build/next panel.so";
    reload.pathGiven = true;
    add("reload another module", reload, "", "reload build/next panel.so");

    Step fault = stepOf(StepKind::Fault);
    fault.faultClear = true;
    add("fault clear", fault, "", "fault clear");
    fault.faultClear = false;
    // The six kinds are only read back; no line is pinned for them.
    for (HostFault::Kind kind :
         {HostFault::Kind::TgNull, HostFault::Kind::TgEmpty, HostFault::Kind::XiNull,
          HostFault::Kind::XiEmpty, HostFault::Kind::PsNull, HostFault::Kind::GsRefused}) {
        fault.fault.kind = kind;
        add("fault", fault);
    }
    fault.fault.kind = HostFault::Kind::XiMany;
    fault.fault.count = 500;
    add("fault XI many", fault, "", "fault XI many 500");
    // Reset so the count of 500 does not carry into the offline fault, whose count expectSameStep
    // also compares.
    fault.fault = HostFault{};
    fault.fault.kind = HostFault::Kind::DeviceOffline;
    fault.fault.device = 675;
    add("fault device offline", fault, "", "fault device 675 offline");

    Step sent = expectOf(ExpectKind::Sent);
    sent.text = "TP '<resources>/x' '1' 'Out_01'";
    add("expect sent", sent, "", "expect sent TP '<resources>/x' '1' 'Out_01'");
    sent.text = "GS 675 3 1 ";
    // Only the trailing space makes this text need quotes; the single quotes above and the double
    // quotes in "expect last" do not.
    add("expect sent with a trailing space", sent, "", "expect sent \"GS 675 3 1 \"");
    Step notSent = expectOf(ExpectKind::NotSent);
    notSent.text = "AS";
    add("expect not-sent", notSent, "", "expect not-sent AS");
    Step last = expectOf(ExpectKind::Last);
    last.text = "PS 1 \"x\"";
    add("expect last", last, "", "expect last PS 1 \"x\"");
    Step commands = expectOf(ExpectKind::Commands);
    commands.count = 12;
    add("expect commands", commands, "", "expect commands 12");
    commands.count = 0;
    // A count of 0 is written as "expect nothing", not "expect commands 0".
    add("expect nothing", commands, "", "expect nothing");
    Step reply = expectOf(ExpectKind::Reply);
    reply.text = "";
    // Reply expectations are preceded by a message, which the reader needs before it takes them.
    add("expect an empty reply", reply, "message x\n", "expect reply \"\"");
    reply.text = "Out_01,Out_02 # not a comment";
    add("expect reply", reply, "message x\n", "expect reply \"Out_01,Out_02 # not a comment\"");
    add("expect no-reply", expectOf(ExpectKind::NoReply), "message x\n", "expect no-reply");
    Step property = expectOf(ExpectKind::Property);
    property.id = "Out_01";
    property.property = "text";
    property.value = " x ";
    add("expect property", property, "", "expect property Out_01 text \" x \"");
    Step state = expectOf(ExpectKind::State);
    state.index = 1;
    state.state = 255;
    add("expect state", state, "", "expect state 1 255");
    Step watched = expectOf(ExpectKind::Watched);
    watched.device = 9;
    watched.index = 2;
    // Device 9 is declared with indices 1 to 4 so that index 2 belongs to it.
    add("expect watched of another device", watched, "device 9 1 4\n", "expect watched 9:2");
    Step unwatched = expectOf(ExpectKind::Unwatched);
    unwatched.index = 200;
    add("expect unwatched", unwatched, "", "expect unwatched 200");
    Step warnings = expectOf(ExpectKind::Warnings);
    warnings.count = 2;
    add("expect warnings", warnings, "", "expect warnings 2");
    Step violations = expectOf(ExpectKind::Violations);
    violations.count = 1;
    add("expect violations", violations, "", "expect violations 1");

    // What a terminal would obey or reorder is written escaped, a byte at a time; other UTF-8
    // stays as it is.
    Step shown = stepOf(StepKind::Message);
    shown.text = "caf\xc3\xa9 \xe2\x80\xae evil \xff\xc2\x85";
    // Here é stays as it is, while each byte of the other sequences is written as \xHH and the
    // text is quoted.
    add("message with a bidirectional override, a stray byte and a C1 control", shown, "",
        "message \"caf\xc3\xa9 \\xE2\\x80\\xAE evil \\xFF\\xC2\\x85\"");
    Step answer = stepOf(StepKind::Answer);
    answer.answerTo = "TG";
    answer.answerHow = "text";
    answer.text = "text=Alarm 1";
    // The reply after answerTo and answerHow is quoted because of its space.
    add("answer with a reply of two words", answer, "", "answer TG text \"text=Alarm 1\"");

    Step forInstance = stepOf(StepKind::Message);
    forInstance.instance = "b";
    forInstance.text = "hello";
    // Both instances are made first so that "@b" names one that exists; the prefix comes before
    // the step's word.
    add("a step for an instance", forInstance, "instance a\ninstance b\n", "@b message hello");
    return all;
}

} // namespace

TEST(ScenarioWriter, EveryStepReadsBackAsItself) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> line = writeStep(c.step);
        ASSERT_TRUE(line);
        // An empty expected means the written form is not pinned; only the read-back is checked.
        if (!c.expected.empty()) {
            EXPECT_EQ(*line, c.expected);
        }
        std::string error;
        // The before lines add steps of their own, so the written step is the last one read, not
        // the only one.
        const std::optional<Scenario> read = parseScenario(c.before + *line + "\n", "w", error);
        ASSERT_TRUE(read) << error << "\n" << *line;
        ASSERT_FALSE(read->steps.empty());
        expectSameStep(c.step, read->steps.back());
    }
}

TEST(ScenarioWriter, RefusesWhatNoScenarioHolds) {
    Step message = stepOf(StepKind::Message);
    // The length 3 is given so the NUL stays in the string instead of ending the literal.
    message.text = std::string("a\0b", 3);
    EXPECT_FALSE(writeStep(message));
    // An instance name with a space cannot follow "@", so writeStep returns no line.
    Step named = stepOf(StepKind::Delete);
    named.instance = "no spaces";
    EXPECT_FALSE(writeStep(named));
}

TEST(ScenarioWriter, EveryByteOfAWordOrTextSurvives) {
    // All bytes but NUL, in a word and in a rest-of-line text.
    std::string all;
    // Starts at 1 because a NUL is refused, as the test above shows.
    for (int c = 1; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    Step press = stepOf(StepKind::Press);
    press.id = all;
    press.event = all;
    press.message = all;
    Step message = stepOf(StepKind::Message);
    message.text = all;
    // The press carries the bytes in its id and event words and its message; the message step
    // carries them in its text.
    for (const Step& step : {press, message}) {
        const std::optional<std::string> line = writeStep(step);
        ASSERT_TRUE(line);
        std::string error;
        // Read with no lines before it, so the scenario holds exactly the one step written.
        const std::optional<Scenario> read = parseScenario(*line, "w", error);
        ASSERT_TRUE(read) << error;
        ASSERT_EQ(read->steps.size(), 1u);
        expectSameStep(step, read->steps[0]);
    }
}
