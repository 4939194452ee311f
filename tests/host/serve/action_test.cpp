// Actions read from request bodies: what each kind takes, and every way a body is refused
// (size, JSON, fields, types, sizes and ranges of values), each with its status and one line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "../emulator/step_samples.h"
#include "emulator/scenario_syntax.h"
#include "emulator/scenario_writer.h"
#include "serve/action.h"

using namespace tarn_host;

namespace {

// A name that is no kind is recorded as a test failure, and Scenario is returned so the calling
// test can go on.
ActionKind kindNamed(const char* name) {
    const std::optional<ActionKind> kind = actionKindNamed(name);
    EXPECT_TRUE(kind) << name;
    return kind.value_or(ActionKind::Scenario);
}

} // namespace

TEST(Action, ReadsTheFieldsOfEachKind) {
    // A press that gives only its id gets the event "1" and an empty message.
    ActionRead press = readAction(kindNamed("press"), R"({"id": "Out_07"})");
    ASSERT_TRUE(press.action);
    EXPECT_EQ(press.action->step.id, "Out_07");
    EXPECT_EQ(press.action->step.event, "1");
    EXPECT_EQ(press.action->step.message, "");

    press = readAction(kindNamed("press"),
                       R"({"id": "ActionAll", "event": "0", "message": "alarm=3"})");
    ASSERT_TRUE(press.action);
    EXPECT_EQ(press.action->step.event, "0");
    EXPECT_EQ(press.action->step.message, "alarm=3");

    // 256 and 255 are the top of their ranges; the refusals below show one past each.
    ActionRead input = readAction(kindNamed("input"), R"({"index": 256, "state": 255})");
    ASSERT_TRUE(input.action);
    EXPECT_EQ(input.action->step.index, 256);
    EXPECT_EQ(input.action->step.state, 255);

    ActionRead message = readAction(kindNamed("message"), R"({"text": "myParam=\u00e9"})");
    ASSERT_TRUE(message.action);
    EXPECT_EQ(message.action->step.text, "myParam=\xc3\xa9");

    // INT32_MIN is taken while 2147483648 is refused below, so a timer id is a signed 32-bit
    // number.
    ActionRead timer = readAction(kindNamed("timer"), R"({"id": -2147483648})");
    ASSERT_TRUE(timer.action);
    EXPECT_EQ(timer.action->step.timer, INT32_MIN);

    // Kinds without fields take an empty body as well as an empty object with spaces round it.
    for (ActionKind kind :
         {kindNamed("kind6"), kindNamed("kind7"), kindNamed("delete"), kindNamed("create")}) {
        SCOPED_TRACE(actionName(kind));
        EXPECT_TRUE(readAction(kind, "").action);
        EXPECT_TRUE(readAction(kind, " {} ").action);
    }
}

// Each case names the kind, the body, the status and the exact reason: 413 for a value or body
// that is too long, 400 for every other refusal.
TEST(Action, RefusesEveryBadBodyWithItsStatusAndOneLine) {
    struct Case {
        ActionKind kind;
        std::string body;
        int status;
        const char* reason;
    };
    // One byte more than a message text may hold; the reason expected for it gives the limit as
    // 4096.
    const std::string longMessage(MAX_MESSAGE + 1, 'a');
    const Case cases[] = {
        {kindNamed("press"), "{", 400, "the body of press is no JSON object"},
        {kindNamed("press"), "[1]", 400, "the body of press is no JSON object"},
        {kindNamed("press"), "\"Out_07\"", 400, "the body of press is no JSON object"},
        {kindNamed("press"), "{}", 400, "press needs the field 'id'"},
        {kindNamed("press"), R"({"id": 7})", 400, "'id' must be a text"},
        {kindNamed("press"), R"({"id": "Out_07", "colour": 1})", 400,
         "press takes no field \"colour\""},
        {kindNamed("press"), R"({"id": "Out_07", "x\ny": 1})", 400,
         "press takes no field \"x\\ny\""},
        {kindNamed("press"), R"({"id": "Out\u000007"})", 400,
         "'id' holds a NUL character, which a text to the script cannot carry"},
        {kindNamed("press"),
         R"({"id": "Out_07", "event": ")" + std::string(MAX_EVENT + 1, '1') + "\"}", 413,
         "'event' is 257 bytes long; at most 256 are taken"},
        {kindNamed("input"), R"({"index": 0, "state": 1})", 400,
         "'index' is 0, out of range: device 675 has the indices 1 to 256"},
        {kindNamed("input"), R"({"index": 257, "state": 1})", 400,
         "'index' is 257, out of range: device 675 has the indices 1 to 256"},
        {kindNamed("input"), R"({"index": 120, "state": 256})", 400,
         "'state' is 256, out of range: a state is 0 to 255"},
        {kindNamed("input"), R"({"index": 120, "state": -1})", 400,
         "'state' is -1, out of range: a state is 0 to 255"},
        {kindNamed("input"), R"({"index": 120.5, "state": 1})", 400,
         "'index' must be a whole number"},
        {kindNamed("input"), R"({"index": "120", "state": 1})", 400,
         "'index' must be a whole number"},
        {kindNamed("input"), R"({"index": 18446744073709551615, "state": 1})", 400,
         "'index' is 18446744073709551615, out of range: device 675 has the indices 1 to 256"},
        {kindNamed("input"), R"({"index": 120})", 400, "input needs the field 'state'"},
        {kindNamed("timer"), R"({"id": 2147483648})", 400,
         "'id' is 2147483648, out of range: a timer id is a 32-bit number"},
        {kindNamed("message"), R"({"text": ")" + longMessage + "\"}", 413,
         "'text' is 4097 bytes long; at most 4096 are taken"},
        {kindNamed("message"), std::string(MAX_BODY + 1, ' '), 413,
         "the body of message is 16385 bytes; at most 16384 are taken"},
        {kindNamed("kind6"), R"({"now": true})", 400, "kind6 takes no field \"now\""},
        {kindNamed("input"), R"({"index": 1, "state": 1, "instance": "a"})", 400,
         "input takes no field \"instance\""},
        {kindNamed("create"), R"({"path": "/etc"})", 400, "create takes no field \"path\""},
        // The rules of values are the scenario's, in its words.
        {kindNamed("instance"), R"({"name": ""})", 400, "missing instance name"},
        {kindNamed("instance"), R"({"name": "a b"})", 400,
         "an instance name holds letters, digits, '_', '-' and '.', not \" \""},
        {kindNamed("press"), R"({"id": "Out_07", "instance": "x/y"})", 400,
         "an instance name holds letters, digits, '_', '-' and '.', not \"/\""},
        {kindNamed("fault"), R"({"fault": "TG maybe"})", 400,
         "no fault 'TG maybe' (known: TG null, TG empty, XI null, XI empty, XI many N, PS null, "
         "GS refused, device D offline, clear)"},
        {kindNamed("fault"), R"({"fault": "XI many 7 PS"})", 400, "unexpected 'PS' after the step"},
        {kindNamed("fault"), R"({"fault": "XI many 7\nPS"})", 400,
         "count of ids '7\\x0APS' is not a whole number (32-bit)"},
        {kindNamed("fault"), R"({"fault": "device 5 gone"})", 400, "a device fails as 'offline'"},
        {kindNamed("device"), R"({"device": 675, "first": 1, "last": 2})", 400,
         "device 675 exists already (indices 1 to 256)"},
        {kindNamed("device"), R"({"device": 12, "first": 5, "last": 4})", 400,
         "the last index is below the first"},
        {kindNamed("timer-start"), R"({"id": 1, "repeating": "yes", "ms": 5})", 400,
         "'repeating' must be true (every MS) or false (once in MS)"},
        {kindNamed("timer-start"), R"({"id": 1, "repeating": true, "ms": 0})", 400,
         "'ms' is 0, out of range: 1 ms or more"},
        {kindNamed("advance"), R"({"ms": -1})", 400, "'ms' is -1, out of range: 0 ms or more"},
    };
    for (const Case& c : cases) {
        // Only the first 80 characters are traced, since one body is more than 16 KB of spaces.
        SCOPED_TRACE(c.body.substr(0, 80));
        ActionRead read = readAction(c.kind, c.body);
        // A refused body yields no action at all, only the refusal.
        EXPECT_FALSE(read.action);
        EXPECT_EQ(read.refusal.status, c.status);
        EXPECT_EQ(read.refusal.reason, c.reason);
    }
}

// Each name must come back from actionName as the same text.
TEST(Action, NamesKindsAsTheirRequestPathsDo) {
    for (const char* name :
         {"press", "input", "message", "timer", "kind6", "kind7", "delete", "create", "scenario"}) {
        SCOPED_TRACE(name);
        std::optional<ActionKind> kind = actionKindNamed(name);
        ASSERT_TRUE(kind);
        EXPECT_STREQ(actionName(*kind), name);
    }
    // Names are matched exactly: a capital letter, an unknown word and the empty name are all
    // refused.
    EXPECT_FALSE(actionKindNamed("Press"));
    EXPECT_FALSE(actionKindNamed("state"));
    EXPECT_FALSE(actionKindNamed(""));
    // A scenario's body has a limit of its own; the other kinds share MAX_BODY.
    EXPECT_EQ(maxBodyOf(ActionKind::Scenario), MAX_SCENARIO_BODY);
    EXPECT_EQ(maxBodyOf(kindNamed("press")), MAX_BODY);
}

namespace {

// A request body that gives every field of step as the table names it.
nlohmann::json bodyOf(const StepRule& rule, const Step& step) {
    // The body is built from the rule's field table, so the test follows the table as it changes.
    nlohmann::json body = nlohmann::json::object();
    for (const StepField& field : rule.fields) {
        switch (field.type) {
        case FieldType::Word:
        case FieldType::RestText:
        case FieldType::InstanceName:
            // field.text is a pointer to a string member of Step; step.*field.text reads the
            // member this field names.
            body[field.name] = step.*field.text;
            break;
        case FieldType::Int:
        case FieldType::State:
        case FieldType::Count:
            // The same for a numeric member, through field.number.
            body[field.name] = step.*field.number;
            break;
        case FieldType::Milliseconds:
            body[field.name] = step.ms;
            break;
        // One field of this type gives two keys: "device" for the device and the field's own name
        // for the index.
        case FieldType::DeviceIndex:
            body["device"] = step.device;
            body[field.name] = step.index;
            break;
        case FieldType::EveryOrOnce:
            body[field.name] = step.repeating;
            break;
        case FieldType::Fault:
            // faultText gives the fault in its scenario words, which the action reads as a
            // scenario does.
            body[field.name] = faultText(step.fault);
            break;
        // A path is never put in a page's body; readAction refuses a "path" field.
        case FieldType::Path:
            break;
        }
    }
    // The instance is sent only when the step has one, as host-wide steps carry none.
    if (!step.instance.empty()) {
        body["instance"] = step.instance;
    }
    return body;
}

} // namespace

// A page may ask for the steps the table lets it, by their words; the body of each is read into
// the step its scenario line is read into.
TEST(Action, APageActionIsTheStepOfItsWord) {
    // The word of every rule must be an action kind exactly when the rule is marked onPage.
    for (const StepRule& rule : stepRules()) {
        SCOPED_TRACE(rule.syntax.word);
        const std::optional<ActionKind> kind = actionKindNamed(rule.syntax.word);
        ASSERT_EQ(kind.has_value(), rule.onPage);
        if (!kind) {
            continue;
        }
        // sampleStep gives the rule's step with its fields filled in.
        Step sample = sampleStep(rule);
        sample.pathGiven = false; // a page names no path on this machine
        sample.path.clear();
        // Steps that are not host-wide get the instance "north", so the instance goes through the
        // body too.
        sample.instance = rule.hostWide ? "" : "north";
        const std::string body = bodyOf(rule, sample).dump();
        const ActionRead read = readAction(*kind, body);
        ASSERT_TRUE(read.action) << body << ": " << read.refusal.reason;
        EXPECT_EQ(read.action->kind, *kind);
        std::optional<Step> line;
        SyntaxError error;
        // The same sample is also written as a scenario line and read back; expectSameStep then
        // compares that step with the one read from JSON, so both readers must agree on every
        // field.
        ASSERT_TRUE(readStepLine(writeStep(sample).value_or(""), 1, line, error)) << error.message;
        expectSameStep(*line, read.action->step);
    }
    // A device is a number, however it is written, as in a scenario.
    const ActionRead offline =
        readAction(kindNamed("fault"), R"({"fault": "device 0675 offline"})");
    ASSERT_TRUE(offline.action) << offline.refusal.reason;
    // The leading zero does not change the number: "0675" reads as 675.
    EXPECT_EQ(offline.action->step.fault.device, 675);
}
