// The alarm group actions: the pre-filter in front of onControlEvent and alarmGroupApply,
// driven through deliver(KIND_CONTROL_EVENT) with real records and message parses.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command_script.h"
#include "recording_host.h"

namespace {

using Texts = std::vector<std::string>;
using Reply = std::optional<std::string>;
using Seen = CommandScript::Seen;

// A host whose panel "1" has the given alarm controls (the "XI" reply) and "value" replies.
void setUpPanel(RecordingHost& host, Reply controls, const std::map<std::string, Reply>& values) {
    // The host answers the control listing with the comma-separated names as given, and each
    // "value" query for a listed name with that name's own reply; std::nullopt means no reply at
    // all.
    host.answer("XI '1' 'alm_'", controls);
    for (const auto& entry : values) {
        host.answer("TG '1' '" + entry.first + "' 'value'", entry.second);
    }
}

// AckAll acts as the action 4 whatever its message says. Each control gets alarm=4 and a value
// query, and only alm_1, whose value is 1, is then set to 4; alm_2 at 0 keeps its value.
TEST(AlarmGroup, AckAllAcknowledgesEveryAlarmControl) {
    RecordingHost host;
    setUpPanel(host, std::string("alm_1,alm_2"),
               {{"alm_1", std::string("value=1")}, {"alm_2", std::string("value=0")}});
    CommandScript script(&host, "", true);
    EXPECT_EQ(script.controlEvent("AckAll", "whatever=9"), nullptr);
    EXPECT_EQ(host.commands, (Texts{"XI '1' 'alm_'", "TP 'alarm=4' '1' 'alm_1'",
                                    "TG '1' 'alm_1' 'value'", "TP 'value=4' '1' 'alm_1'",
                                    "TP 'alarm=4' '1' 'alm_2'", "TG '1' 'alm_2' 'value'"}));
    EXPECT_TRUE(script.seen.empty());
    // Every reply the host gave, the listing included, is handed back in the order it was
    // received, so none is left outstanding.
    EXPECT_EQ(host.released, (Texts{"alm_1,alm_2", "value=1", "value=0"}));
    EXPECT_EQ(host.outstandingReplies(), 0u);
}

// The text action "ack" also acknowledges: value 7 is outside the kept set, so it becomes 4 after
// the alarm property is written and the value read back.
TEST(AlarmGroup, ActionAllAckAcknowledges) {
    RecordingHost host;
    setUpPanel(host, std::string("alm_1"), {{"alm_1", std::string("value=7")}});
    CommandScript script(&host, "", true);
    EXPECT_EQ(script.controlEvent("ActionAll", "alarm=ack"), nullptr);
    EXPECT_EQ(host.commands, (Texts{"XI '1' 'alm_'", "TP 'alarm=ack' '1' 'alm_1'",
                                    "TG '1' 'alm_1' 'value'", "TP 'value=4' '1' 'alm_1'"}));
    EXPECT_TRUE(script.seen.empty());
}

// The value is rewritten to 4 only when it reads as a number outside 0 and 2 to 5. Anything that
// reads as 0, including no reply or a malformed one, is left alone, so 6 becomes 4 and 3 stays.
TEST(AlarmGroup, AcknowledgeKeepsOnlyTheValuesZeroAndTwoToFive) {
    struct Case {
        Reply reply; // the answer to "TG '1' 'alm_1' 'value'"
        bool setsFour;
    };
    const Case cases[] = {
        {std::string("value=0"), false},
        {std::string("value=2"), false},
        {std::string("value=3"), false},
        {std::string("value=4"), false},
        {std::string("value=5"), false},
        {std::string("value="), false},
        {std::nullopt, false},           // no reply: the empty text, 0
        {std::string("text=1"), false},  // names another property: reported, then 0
        {std::string("value=x"), false}, // not a number: 0
        {std::string("value=1"), true},
        {std::string("value=6"), true},
        {std::string("value=-1"), true},
        {std::string("value=99"), true},
        {std::string("value=05"), false}, // toInt reads 5
    };
    // The actions "ack" and "4" must give the same commands for each reply.
    for (const char* action : {"ack", "4"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(action) + " / " + (c.reply ? *c.reply : "<no reply>"));
            RecordingHost host;
            setUpPanel(host, std::string("alm_1"), {{"alm_1", c.reply}});
            CommandScript script(&host, "", true);
            // Stderr is captured because a reply naming the wrong property is reported there; the
            // test checks only whether anything was written.
            testing::internal::CaptureStderr();
            script.controlEvent("ActionAll", (std::string("alarm=") + action).c_str());
            const std::string debug = testing::internal::GetCapturedStderr();
            Texts expected{"XI '1' 'alm_'", "TP 'alarm=" + std::string(action) + "' '1' 'alm_1'",
                           "TG '1' 'alm_1' 'value'"};
            if (c.setsFour) {
                expected.push_back("TP 'value=4' '1' 'alm_1'");
            }
            EXPECT_EQ(host.commands, expected);
            // Only the reply naming another property, text=1, may write a report; every other case
            // must stay silent.
            EXPECT_EQ(!debug.empty(), c.reply == std::string("text=1")) << debug;
            // Even when no value is set, the listing and the value reply must both be handed back.
            EXPECT_EQ(host.outstandingReplies(), 0u);
        }
    }
}

// An action of exactly one character also becomes the level put into each control's value: a digit
// gives its own number, and any other character gives 0, as alarm=x shows. Longer or empty actions
// set only the alarm property.
TEST(AlarmGroup, ANumericActionSetsAlarmAndValueOnEveryControl) {
    struct Case {
        const char* message;
        Texts afterList; // commands after "XI '1' 'alm_'"
    };
    const Case cases[] = {
        {"alarm=3",
         {"TP 'alarm=3' '1' 'alm_1'", "TP 'value=3' '1' 'alm_1'", "TP 'alarm=3' '1' 'alm_2'",
          "TP 'value=3' '1' 'alm_2'"}},
        {"alarm=0",
         {"TP 'alarm=0' '1' 'alm_1'", "TP 'value=0' '1' 'alm_1'", "TP 'alarm=0' '1' 'alm_2'",
          "TP 'value=0' '1' 'alm_2'"}},
        {"alarm=9",
         {"TP 'alarm=9' '1' 'alm_1'", "TP 'value=9' '1' 'alm_1'", "TP 'alarm=9' '1' 'alm_2'",
          "TP 'value=9' '1' 'alm_2'"}},
        // A one-character action that is not a digit takes toInt's 0.
        {"alarm=x",
         {"TP 'alarm=x' '1' 'alm_1'", "TP 'value=0' '1' 'alm_1'", "TP 'alarm=x' '1' 'alm_2'",
          "TP 'value=0' '1' 'alm_2'"}},
        // No level: only the alarm property.
        {"alarm=12", {"TP 'alarm=12' '1' 'alm_1'", "TP 'alarm=12' '1' 'alm_2'"}},
        {"alarm=reset", {"TP 'alarm=reset' '1' 'alm_1'", "TP 'alarm=reset' '1' 'alm_2'"}},
        {"alarm=", {"TP 'alarm=' '1' 'alm_1'", "TP 'alarm=' '1' 'alm_2'"}},
        {"alarm", {"TP 'alarm=' '1' 'alm_1'", "TP 'alarm=' '1' 'alm_2'"}},
        {"alarm=Ack", {"TP 'alarm=Ack' '1' 'alm_1'", "TP 'alarm=Ack' '1' 'alm_2'"}},
        {"alarm=it's", {"TP 'alarm=it's' '1' 'alm_1'", "TP 'alarm=it's' '1' 'alm_2'"}},
        {"alarm=%1", {"TP 'alarm=%1' '1' 'alm_1'", "TP 'alarm=%1' '1' 'alm_2'"}},
        // The head is the text before the first separator; the value runs to the end.
        {"alarm.sub=3",
         {"TP 'alarm=3' '1' 'alm_1'", "TP 'value=3' '1' 'alm_1'", "TP 'alarm=3' '1' 'alm_2'",
          "TP 'value=3' '1' 'alm_2'"}},
        {"alarm=a=b", {"TP 'alarm=a=b' '1' 'alm_1'", "TP 'alarm=a=b' '1' 'alm_2'"}},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        setUpPanel(host, std::string("alm_1,alm_2"), {});
        CommandScript script(&host, "", true);
        script.controlEvent("ActionAll", c.message);
        Texts expected{"XI '1' 'alm_'"};
        expected.insert(expected.end(), c.afterList.begin(), c.afterList.end());
        // The action text goes into each TP command verbatim, quotes and '%1' included, for each
        // control in listing order.
        EXPECT_EQ(host.commands, expected) << c.message;
        EXPECT_TRUE(script.seen.empty()) << c.message;
    }
}

// A listing that is empty, holds only a separator, or never arrives leaves no control to act on,
// so only the XI query goes out, for both group actions.
TEST(AlarmGroup, AnEmptyOrMissingListSendsOnlyTheQuery) {
    for (const Reply& controls : {Reply(""), Reply(","), Reply(std::nullopt)}) {
        for (const char* id : {"AckAll", "ActionAll"}) {
            RecordingHost host;
            setUpPanel(host, controls, {});
            CommandScript script(&host, "", true);
            script.controlEvent(id, "alarm=3");
            EXPECT_EQ(host.commands, Texts{"XI '1' 'alm_'"}) << id;
            EXPECT_TRUE(script.seen.empty()) << id;
        }
    }
}

// The listing is not kept between actions: the answerer hands out alm_1 on the first XI and alm_2
// afterwards, and the second action must act on alm_2.
TEST(AlarmGroup, EveryActionAsksForTheControlsAfresh) {
    RecordingHost host;
    int asked = 0;
    host.answerer = [&asked](const std::string& command) -> Reply {
        if (command == "XI '1' 'alm_'") {
            return ++asked == 1 ? "alm_1" : "alm_2";
        }
        return std::nullopt;
    };
    CommandScript script(&host, "", true);
    script.controlEvent("ActionAll", "alarm=reset");
    script.controlEvent("ActionAll", "alarm=reset");
    EXPECT_EQ(host.commands, (Texts{"XI '1' 'alm_'", "TP 'alarm=reset' '1' 'alm_1'",
                                    "XI '1' 'alm_'", "TP 'alarm=reset' '1' 'alm_2'"}));
}

// ActionAll is taken only with a message head of exactly "alarm". A differing case, a trailing
// space, an empty id, a near-miss head or no message lets the event through untouched, and no
// command is sent.
TEST(AlarmGroup, OtherEventsReachOnControlEventUnchanged) {
    struct Case {
        const char* id;
        const char* message; // null: no message attached
        const char* event;
        Seen seen;
    };
    const Case cases[] = {
        {"ActionAll", "level=3", "1", {"ActionAll", "1", "level", "3"}},
        {"ActionAll", "Alarm=3", "1", {"ActionAll", "1", "Alarm", "3"}},
        {"ActionAll", "alarms=3", "1", {"ActionAll", "1", "alarms", "3"}},
        {"ActionAll", "", "1", {"ActionAll", "1", "", ""}},
        {"ActionAll", nullptr, "1", {"ActionAll", "1", "", ""}},
        {"Out_07", "alarm=ack", "1", {"Out_07", "1", "alarm", "ack"}},
        {"ackall", "", "0", {"ackall", "0", "", ""}},
        {"AckAll ", "", "1", {"AckAll ", "1", "", ""}},
        {"", "alarm=4", "1", {"", "1", "alarm", "4"}},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        setUpPanel(host, std::string("alm_1"), {});
        CommandScript script(&host, "", true);
        // A passed-through event still makes deliver return null.
        EXPECT_EQ(script.controlEvent(c.id, c.message, c.event), nullptr);
        EXPECT_EQ(script.seen, std::vector<Seen>{c.seen}) << c.id;
        EXPECT_TRUE(host.commands.empty()) << c.id;
    }
}

// With alarmGroupHandling left off, even well-formed AckAll and ActionAll events reach
// onControlEvent as they are, and no command is sent.
TEST(AlarmGroup, SwitchedOffGroupEventsReachOnControlEventUnchanged) {
    struct Case {
        const char* id;
        const char* message;
        Seen seen;
    };
    const Case cases[] = {
        {"ActionAll", "alarm=ack", {"ActionAll", "1", "alarm", "ack"}},
        {"ActionAll", "alarm=3", {"ActionAll", "1", "alarm", "3"}},
        {"AckAll", "", {"AckAll", "1", "", ""}},
        {"AckAll", "alarm=3", {"AckAll", "1", "alarm", "3"}},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        setUpPanel(host, std::string("alm_1"), {});
        CommandScript script(&host); // the switch is off by default
        EXPECT_EQ(script.controlEvent(c.id, c.message), nullptr);
        EXPECT_EQ(script.seen, std::vector<Seen>{c.seen}) << c.id;
        EXPECT_TRUE(host.commands.empty()) << c.id;
    }
}

// Without a host the group action has nothing to query, yet the event is still consumed and
// onControlEvent sees nothing.
TEST(AlarmGroup, ApplyWithoutAHostSendsNothing) {
    CommandScript script(nullptr, "", true);
    EXPECT_EQ(script.controlEvent("AckAll", ""), nullptr);
    EXPECT_TRUE(script.seen.empty());
}

} // namespace
