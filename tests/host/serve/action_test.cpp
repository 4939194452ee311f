// Actions read from request bodies: what each kind takes, and every way a body is refused
// (size, JSON, fields, types, sizes and ranges of values), each with its status and one line.
#include <gtest/gtest.h>

#include <string>

#include "serve/action.h"

using namespace tarn_host;

namespace {

ActionKind kindNamed(const char* name) {
    const std::optional<ActionKind> kind = actionKindNamed(name);
    EXPECT_TRUE(kind) << name;
    return kind.value_or(ActionKind::Scenario);
}

} // namespace

TEST(Action, ReadsTheFieldsOfEachKind) {
    ActionRead press = readAction(kindNamed("press"), R"({"id": "Out_07"})");
    ASSERT_TRUE(press.action);
    EXPECT_EQ(press.action->step.id, "Out_07");
    EXPECT_EQ(press.action->step.event, "1");
    EXPECT_EQ(press.action->step.message, "");

    press =
        readAction(kindNamed("press"), R"({"id": "ActionAll", "event": "0", "message": "alarm=3"})");
    ASSERT_TRUE(press.action);
    EXPECT_EQ(press.action->step.event, "0");
    EXPECT_EQ(press.action->step.message, "alarm=3");

    ActionRead input = readAction(kindNamed("input"), R"({"index": 256, "state": 255})");
    ASSERT_TRUE(input.action);
    EXPECT_EQ(input.action->step.index, 256);
    EXPECT_EQ(input.action->step.state, 255);

    ActionRead message = readAction(kindNamed("message"), R"({"text": "myParam=\u00e9"})");
    ASSERT_TRUE(message.action);
    EXPECT_EQ(message.action->step.text, "myParam=\xc3\xa9");

    ActionRead timer = readAction(kindNamed("timer"), R"({"id": -2147483648})");
    ASSERT_TRUE(timer.action);
    EXPECT_EQ(timer.action->step.timer, INT32_MIN);

    for (ActionKind kind :
         {kindNamed("kind6"), kindNamed("kind7"), kindNamed("delete"), kindNamed("create")}) {
        SCOPED_TRACE(actionName(kind));
        EXPECT_TRUE(readAction(kind, "").action);
        EXPECT_TRUE(readAction(kind, " {} ").action);
    }
}

TEST(Action, RefusesEveryBadBodyWithItsStatusAndOneLine) {
    struct Case {
        ActionKind kind;
        std::string body;
        int status;
        const char* reason;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 80));
        ActionRead read = readAction(c.kind, c.body);
        EXPECT_FALSE(read.action);
        EXPECT_EQ(read.refusal.status, c.status);
        EXPECT_EQ(read.refusal.reason, c.reason);
    }
}

TEST(Action, NamesKindsAsTheirRequestPathsDo) {
    for (const char* name :
         {"press", "input", "message", "timer", "kind6", "kind7", "delete", "create", "scenario"}) {
        SCOPED_TRACE(name);
        std::optional<ActionKind> kind = actionKindNamed(name);
        ASSERT_TRUE(kind);
        EXPECT_STREQ(actionName(*kind), name);
    }
    EXPECT_FALSE(actionKindNamed("Press"));
    EXPECT_FALSE(actionKindNamed("state"));
    EXPECT_FALSE(actionKindNamed(""));
    EXPECT_EQ(maxBodyOf(ActionKind::Scenario), MAX_SCENARIO_BODY);
    EXPECT_EQ(maxBodyOf(kindNamed("press")), MAX_BODY);
}
