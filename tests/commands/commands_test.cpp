// The host command set: the exact texts sent, the results, and the handling of every reply.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command_script.h"
#include "recording_host.h"
#include "tarn_command_text.h"

namespace {

using Texts = std::vector<std::string>;
using Reply = std::optional<std::string>;

tarn_string text(const std::string& value) {
    return tarn_string(value.c_str());
}

// ---------------------------------------------------------------------------------------------
// PS

TEST(PanelLoad, SendsThePanelThePrefixedFileAndTheExtra) {
    struct Case {
        const char* path;
        const char* panel;
        const char* file;
        const char* extra;
        const char* sent;
    };
    const Case cases[] = {
        {"", "1", "kovalin.tarn_ui", "", "PS '1' 'kovalin.tarn_ui'"},
        {"panels", "1", "kovalin.tarn_ui", "", "PS '1' 'panels/kovalin.tarn_ui'"},
        {"panels/", "1", "kovalin.tarn_ui", "", "PS '1' 'panels//kovalin.tarn_ui'"},
        {"", "1", "kovalin.tarn_ui", "x", "PS '1' 'kovalin.tarn_ui' 'x'"},
        {"panels", "1", "kovalin.tarn_ui", "x", "PS '1' 'panels/kovalin.tarn_ui' 'x'"},
        {"/opt/a b", "main panel", "it's.tarn_ui", "a 'b'",
         "PS 'main panel' '/opt/a b/it's.tarn_ui' 'a 'b''"},
        {"%1", "%2", "%1.ui", "%3", "PS '%2' '%1/%1.ui' '%3'"},
        {"", "", "", "", "PS '' ''"},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        host.answer("PS", std::string("ok"));
        CommandScript script(&host, c.path);
        EXPECT_TRUE(script.panelLoad(c.panel, c.file, c.extra));
        EXPECT_EQ(host.commands, Texts{c.sent}) << c.sent;
        EXPECT_TRUE(host.released.empty()) << "a PS reply is never handed back";
    }
}

TEST(PanelLoad, ReportsWhetherTheHostAnswered) {
    struct Case {
        Reply reply;
        bool loaded;
    };
    for (const Case& c :
         {Case{std::string("ok"), true}, Case{std::string(""), true}, Case{std::nullopt, false}}) {
        RecordingHost host;
        host.answer("PS", c.reply);
        CommandScript script(&host);
        EXPECT_EQ(script.panelLoad("1", "kovalin.tarn_ui", ""), c.loaded);
        EXPECT_TRUE(host.released.empty());
    }
    CommandScript detached(nullptr, "panels");
    EXPECT_TRUE(detached.panelLoad("1", "kovalin.tarn_ui", "x"));
}

// ---------------------------------------------------------------------------------------------
// TP

TEST(TextSet, SendsPropertyAndValueJoinedThenPanelAndControl) {
    struct Case {
        const char* property;
        const char* value;
        const char* panel;
        const char* control;
        const char* sent;
    };
    const Case cases[] = {
        {"text", "01", "1", "Out_01", "TP 'text=01' '1' 'Out_01'"},
        {"text", "it's", "1", "Out_01", "TP 'text=it's' '1' 'Out_01'"},
        {"statesheet", "alarm_alarm", "1", "Out_07", "TP 'statesheet=alarm_alarm' '1' 'Out_07'"},
        {"a=b", "c=d,e f", "p 1", "c,2", "TP 'a=b=c=d,e f' 'p 1' 'c,2'"},
        {"text", "%2 of %1", "%1", "%2", "TP 'text=%2 of %1' '%1' '%2'"},
        {"", "", "", "", "TP '=' '' ''"},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        host.answer("TP", std::string("ignored")); // an answer to TP is never handed back
        CommandScript script(&host);
        script.textSet(c.property, c.value, c.panel, c.control);
        EXPECT_EQ(host.commands, Texts{c.sent});
        EXPECT_TRUE(host.released.empty());
    }
}

TEST(TextSet, TextsOnEitherSideOfTheInlineLimitGoOutWhole) {
    // Texts that live inside their objects are written straight into a local buffer; with a
    // text on the heap the general join keeps a command of up to 255 characters local and takes
    // one block for a longer one.
    const size_t limit = tarn_string::INLINE_CAPACITY;
    const std::string a(limit, 'a'), b(limit, 'b'), c(limit, 'c'), d(limit, 'd'),
        dLong(limit + 1, 'd'), a64(64, 'a'), b64(64, 'b'), c64(64, 'c'), d64(64, 'd');
    struct Case {
        std::string property, value, panel, control;
        size_t allocations;
    };
    const Case cases[] = {
        {a, b, c, d, 0},                  // every text at the inline limit
        {a, b, c, dLong, 0},              // one past it: the join, in the local buffer
        {"text", "01", "1", "Out_01", 0}, // short texts, some of at most three characters
        {"", "", "", "", 0},
        {"statesheet", "destgroup_deselected", "1", "In_120", 0},
        {a64, b64, c64, "x", 0}, // 205 characters
        {a64, b64, c64, d64, 1}, // 268 characters: one block for the command
    };
    for (const Case& c : cases) {
        const tarn_string property(c.property.c_str()), value(c.value.c_str()),
            panel(c.panel.c_str()), control(c.control.c_str());
        RecordingHost host;
        CommandScript script(&host);
        {
            AllocationWatch watch;
            script.textSet(property, value, panel, control);
            EXPECT_EQ(watch.allocations(), c.allocations) << c.control.size();
        }
        EXPECT_EQ(host.commands, Texts{"TP '" + c.property + "=" + c.value + "' '" + c.panel +
                                       "' '" + c.control + "'"});
    }
}

TEST(TextSet, TextsOfEveryShortLengthInEveryPlace) {
    // Each of the four texts from 0 to past the inline limit, the others fixed: the fixed-size
    // copies of short texts must never leave a byte of one text in the next.
    for (size_t length = 0; length <= tarn_string::INLINE_CAPACITY + 2; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            text += static_cast<char>('A' + i % 26);
        }
        for (int place = 0; place < 4; ++place) {
            std::string pieces[4] = {"p", "vv", "1", "Out_07"};
            pieces[place] = text;
            const tarn_string property(pieces[0].c_str()), value(pieces[1].c_str()),
                panel(pieces[2].c_str()), control(pieces[3].c_str());
            RecordingHost host;
            CommandScript script(&host);
            script.textSet(property, value, panel, control);
            EXPECT_EQ(host.commands, Texts{"TP '" + pieces[0] + "=" + pieces[1] + "' '" +
                                           pieces[2] + "' '" + pieces[3] + "'"})
                << "length " << length << " in place " << place;
        }
    }
}

TEST(TextSet, AStateSheetCommandAllocatesNothing) {
    RecordingHost host;
    CommandScript script(&host);
    const tarn_string property("statesheet"), value("alarm_alarm"), panel("1"), control("Out_07");
    {
        AllocationWatch watch;
        script.textSet(property, value, panel, control);
        EXPECT_EQ(watch.allocations(), 0u);
    }
    EXPECT_EQ(host.commands, Texts{"TP 'statesheet=alarm_alarm' '1' 'Out_07'"});
}

TEST(TextCommands, ShortCommandsAndRepliesAllocateNothing) {
    RecordingHost host;
    host.answer("PS", std::string("ok"));
    host.answer("TG", std::string("value=5"));
    CommandScript script(&host, "panels");
    const tarn_string panel("1"), file("kovalin.tarn_ui"), extra("x"), property("value"),
        control("alm_3"), prefix("alm_");
    tarn_string result;
    {
        AllocationWatch watch;
        EXPECT_TRUE(script.panelLoad(panel, file, extra));
        script.textGet(property, panel, control, result);
        script.controlFind(panel, prefix); // no reply: nothing to list
        EXPECT_EQ(watch.allocations(), 0u);
    }
    EXPECT_STREQ(static_cast<const char*>(result), "5");
    EXPECT_EQ(host.commands, (Texts{"PS '1' 'panels/kovalin.tarn_ui' 'x'", "TG '1' 'alm_3' 'value'",
                                    "XI '1' 'alm_'"}));
}

TEST(TextCommands, LongCommandsThatCannotBeBuiltAreNotSent) {
    RecordingHost host;
    host.answer("PS", std::string("ok"));
    CommandScript script(&host);
    const tarn_string longText(std::string(300, 'p').c_str()), file("f"), none, prefix("alm_");
    {
        AllocationWatch refuse(true);
        EXPECT_FALSE(script.panelLoad(longText, file, none));
        EXPECT_EQ(script.controlFind(longText, prefix).count(), 0u);
    }
    EXPECT_TRUE(host.commands.empty());
}

TEST(TextSet, LongTextsGoOutWholeInOneBlockOrNotAtAll) {
    const std::string longValue(600, 'v');
    const tarn_string value(longValue.c_str()), property("text"), panel("1"), control("Out_01");
    const std::string sent = "TP 'text=" + longValue + "' '1' 'Out_01'";
    {
        RecordingHost host;
        CommandScript script(&host);
        AllocationWatch watch;
        script.textSet(property, value, panel, control);
        EXPECT_EQ(watch.allocations(), 1u);
        EXPECT_EQ(host.commands, Texts{sent});
    }
    {
        RecordingHost host;
        CommandScript script(&host);
        AllocationWatch refuse(true);
        script.textSet(property, value, panel, control);
        EXPECT_TRUE(host.commands.empty()) << "a command is never sent cut short";
    }
}

// ---------------------------------------------------------------------------------------------
// TG

const char* const MISMATCH_TEXT_ABC =
    "textGet: value returned \"text\" was not the value requested \"value\" (value returned was "
    "\"text=abc\" from control \"alm_3\", on panel \"1\")";

TEST(TextGet, CopiesHandsBackAndChecksTheReply) {
    struct Case {
        const char* property;
        Reply reply;
        const char* result;
        const char* debug; // exactly what reaches the debug output
    };
    const Case cases[] = {
        {"value", std::string("value=5"), "5", ""},
        {"value", std::string("value=a=b"), "a=b", ""}, // split at the first '='
        {"value", std::string("value="), "", ""},
        {"value", std::string("value"), "", ""}, // no '=': the whole reply names the property
        {"value", std::string("text=abc"), "", MISMATCH_TEXT_ABC},
        {"value", std::string("Value=5"), "",
         "textGet: value returned \"Value\" was not the value requested \"value\" (value returned "
         "was \"Value=5\" from control \"alm_3\", on panel \"1\")"},
        {"value", std::string("value =5"), "",
         "textGet: value returned \"value \" was not the value requested \"value\" (value "
         "returned was \"value =5\" from control \"alm_3\", on panel \"1\")"},
        {"value", std::string(""), "",
         "textGet: value returned \"\" was not the value requested \"value\" (value returned was "
         "\"\" from control \"alm_3\", on panel \"1\")"},
        {"value", std::string("va%2lue=%1"), "",
         "textGet: value returned \"va%2lue\" was not the value requested \"value\" (value "
         "returned was \"va%2lue=%1\" from control \"alm_3\", on panel \"1\")"},
        {"%1", std::string("%1=%2"), "%2", ""},
        {"all", std::string("text=abc"), "text=abc", ""},
        {"all", std::string("a=1,b=2"), "a=1,b=2", ""},
        {"all", std::string(""), "", ""},
        {"value", std::nullopt, "", ""},
        {"all", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply ? *c.reply : std::string("<no reply>"));
        RecordingHost host;
        host.answer("TG", c.reply);
        CommandScript script(&host);
        tarn_string result("stale");
        testing::internal::CaptureStderr();
        script.textGet(c.property, "1", "alm_3", result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.debug);
        EXPECT_STREQ(static_cast<const char*>(result), c.result);
        EXPECT_EQ(host.commands, Texts{"TG '1' 'alm_3' '" + std::string(c.property) + "'"});
        // Handed back exactly once when there was a reply, never otherwise.
        EXPECT_EQ(host.released, c.reply ? Texts{*c.reply} : Texts{});
        EXPECT_EQ(host.outstandingReplies(), 0u);
    }
}

TEST(TextGet, SendsPanelControlThenPropertyUnchanged) {
    struct Case {
        const char* property;
        const char* panel;
        const char* control;
        const char* sent;
    };
    const Case cases[] = {
        {"value", "1", "alm_3", "TG '1' 'alm_3' 'value'"},
        {"it's", "a b", "c'd", "TG 'a b' 'c'd' 'it's'"},
        {"%1", "%2", "%3", "TG '%2' '%3' '%1'"},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        CommandScript script(&host);
        tarn_string result;
        script.textGet(c.property, c.panel, c.control, result);
        EXPECT_EQ(host.commands, Texts{c.sent});
    }
}

TEST(TextGet, TheResultMayBeOneOfTheArguments) {
    RecordingHost host;
    host.answer("TG", std::string("value=5"));
    CommandScript script(&host);
    tarn_string control("alm_3");
    script.textGet("value", "1", control, control);
    EXPECT_EQ(host.commands, Texts{"TG '1' 'alm_3' 'value'"});
    EXPECT_STREQ(static_cast<const char*>(control), "5");

    RecordingHost other;
    other.answer("TG", std::string("text=abc"));
    CommandScript mismatched(&other);
    tarn_string property("value");
    testing::internal::CaptureStderr();
    mismatched.textGet(property, "1", "alm_3", property);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), MISMATCH_TEXT_ABC);
    EXPECT_STREQ(static_cast<const char*>(property), "");
}

TEST(TextGet, WithoutAHostSendsNothingAndGivesTheEmptyText) {
    CommandScript script(nullptr);
    tarn_string result("stale");
    testing::internal::CaptureStderr();
    script.textGet("value", "1", "alm_3", result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(static_cast<const char*>(result), "");
}

TEST(TextGet, AReplyThatCannotBeCopiedIsHandedBackAndGivesTheEmptyText) {
    // The reply is too long for a string's own room, and the heap refuses: no copy, no bogus
    // mismatch message, and the reply still goes back once.
    const std::string reply = "value=" + std::string(200, '5');
    RecordingHost host;
    host.answer("TG", reply);
    CommandScript script(&host);
    const tarn_string property("value"), panel("1"), control("alm_3");
    tarn_string result("stale");
    testing::internal::CaptureStderr();
    {
        AllocationWatch refuse(true);
        script.textGet(property, panel, control, result);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(static_cast<const char*>(result), "");
    EXPECT_EQ(host.released, Texts{reply});
}

TEST(TextGet, ALongCommandThatCannotBeBuiltIsNotSent) {
    RecordingHost host;
    host.answer("TG", std::string("value=1"));
    CommandScript script(&host);
    const tarn_string property("value"), panel("1"), control(std::string(300, 'c').c_str());
    tarn_string result("stale");
    {
        AllocationWatch refuse(true);
        script.textGet(property, panel, control, result);
    }
    EXPECT_TRUE(host.commands.empty());
    EXPECT_STREQ(static_cast<const char*>(result), "");
}

// ---------------------------------------------------------------------------------------------
// XI

TEST(ControlFind, ListsTheIdsOfTheReplyInOrder) {
    struct Case {
        Reply reply;
        Texts ids;
    };
    const Case cases[] = {
        {std::string("alm_1,alm_2,alm_3"), {"alm_1", "alm_2", "alm_3"}},
        {std::string("alm_3,alm_1"), {"alm_3", "alm_1"}},
        {std::string("alm_1"), {"alm_1"}},
        {std::string(""), {}},
        // Empty pieces name no control and are dropped.
        {std::string(",alm_1,,alm_2,"), {"alm_1", "alm_2"}},
        {std::string(","), {}},
        {std::string(",,,"), {}},
        {std::string("alm 1, alm_2"), {"alm 1", " alm_2"}}, // spaces are part of the ids
        {std::string("a=1,%1,'q'"), {"a=1", "%1", "'q'"}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply ? *c.reply : std::string("<no reply>"));
        RecordingHost host;
        host.answer("XI", c.reply);
        CommandScript script(&host);
        const tarn_stringlist ids = script.controlFind("1", "alm_");
        EXPECT_EQ(entries(ids), c.ids);
        EXPECT_EQ(ids.count(), c.ids.size());
        EXPECT_EQ(host.commands, Texts{"XI '1' 'alm_'"});
        EXPECT_EQ(host.released, c.reply ? Texts{*c.reply} : Texts{});
        EXPECT_EQ(host.outstandingReplies(), 0u);
    }
}

TEST(ControlFind, CarriesPanelAndPrefixUnchanged) {
    struct Case {
        const char* panel;
        const char* prefix;
        const char* sent;
    };
    const Case cases[] = {
        {"1", "alm_", "XI '1' 'alm_'"},
        {"%2", "alm_", "XI '%2' 'alm_'"}, // not rewritten by the prefix
        {"1", "%1", "XI '1' '%1'"},
        {"%1", "%2", "XI '%1' '%2'"},
        {"a%", "1", "XI 'a%' '1'"},
        {"it's", "a b", "XI 'it's' 'a b'"},
        {"", "", "XI '' ''"},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        CommandScript script(&host);
        script.controlFind(c.panel, c.prefix);
        EXPECT_EQ(host.commands, Texts{c.sent});
    }
}

TEST(ControlFind, WithoutAHostGivesAnEmptyList) {
    CommandScript script(nullptr);
    EXPECT_EQ(script.controlFind("1", "alm_").count(), 0u);
}

TEST(ControlFind, AReplyThatCannotBeCopiedIsHandedBackAndGivesAnEmptyList) {
    std::string reply;
    for (int i = 1; i <= 30; ++i) {
        reply += (i > 1 ? ",alm_" : "alm_") + std::to_string(i);
    }
    RecordingHost host;
    host.answer("XI", reply);
    CommandScript script(&host);
    const tarn_string panel("1"), prefix("alm_");
    size_t count = 99;
    {
        AllocationWatch refuse(true);
        count = script.controlFind(panel, prefix).count();
    }
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(host.released, Texts{reply});
}

// ---------------------------------------------------------------------------------------------
// GR, GP, GS, GU, ET

struct NumberCase {
    const char* sent;
    std::function<void(CommandScript&)> send;
};

TEST(NumericCommands, FormatEveryIntWholeWithoutAllocating) {
    const NumberCase cases[] = {
        {"GR 675 1 148", [](CommandScript& s) { s.gpiWatch(675, 1, 148, false); }},
        {"GR 675 1 148 'ADD'", [](CommandScript& s) { s.gpiWatch(675, 1, 148, true); }},
        {"GR 0 0 0", [](CommandScript& s) { s.gpiWatch(0, 0, 0, false); }},
        {"GR -1 -10 100 'ADD'", [](CommandScript& s) { s.gpiWatch(-1, -10, 100, true); }},
        {"GR -2147483648 -2147483648 -2147483648 'ADD'",
         [](CommandScript& s) { s.gpiWatch(INT_MIN, INT_MIN, INT_MIN, true); }},
        {"GR 2147483647 2147483647 2147483647",
         [](CommandScript& s) { s.gpiWatch(INT_MAX, INT_MAX, INT_MAX, false); }},
        {"GP 675 1 148", [](CommandScript& s) { s.gpiQuery(675, 1, 148); }},
        {"GP -2147483648 -2147483648 -2147483648",
         [](CommandScript& s) { s.gpiQuery(INT_MIN, INT_MIN, INT_MIN); }},
        {"GP 2147483647 0 -5", [](CommandScript& s) { s.gpiQuery(INT_MAX, 0, -5); }},
        {"GS 675 12 1 1", [](CommandScript& s) { s.gpiDrive(675, 1, 12, true); }},
        {"GS 675 64 0 0", [](CommandScript& s) { s.gpiDrive(675, 0, 64, false); }},
        {"GS 675 7 255 1", [](CommandScript& s) { s.gpiDrive(675, 255, 7, true); }},
        {"GS 675 7 0 0",
         [](CommandScript& s) { s.gpiDrive(675, static_cast<uint8_t>(256), 7, false); }},
        {"GS 675 7 255 0",
         [](CommandScript& s) { s.gpiDrive(675, static_cast<uint8_t>(-1), 7, false); }},
        {"GS -2147483648 -2147483648 255 1",
         [](CommandScript& s) { s.gpiDrive(INT_MIN, 255, INT_MIN, true); }},
        {"GS 2147483647 -1 2 0", [](CommandScript& s) { s.gpiDrive(INT_MAX, 2, -1, false); }},
        // Device and index either side of three digits, each alone and both.
        {"GS 999 999 9 1", [](CommandScript& s) { s.gpiDrive(999, 9, 999, true); }},
        {"GS 999 1000 10 0", [](CommandScript& s) { s.gpiDrive(999, 10, 1000, false); }},
        {"GS 1000 999 100 1", [](CommandScript& s) { s.gpiDrive(1000, 100, 999, true); }},
        {"GS 0 -1 0 0", [](CommandScript& s) { s.gpiDrive(0, 0, -1, false); }},
        {"GS -1 0 1 1", [](CommandScript& s) { s.gpiDrive(-1, 1, 0, true); }},
        {"GU 675", [](CommandScript& s) { s.gpiUnwatch(675); }},
        {"GU -2147483648", [](CommandScript& s) { s.gpiUnwatch(INT_MIN); }},
        {"GU 2147483647", [](CommandScript& s) { s.gpiUnwatch(INT_MAX); }},
        {"ET 1", [](CommandScript& s) { s.timerEnd(1); }},
        {"ET -1", [](CommandScript& s) { s.timerEnd(-1); }},
        {"ET 0", [](CommandScript& s) { s.timerEnd(0); }},
        {"ET 100", [](CommandScript& s) { s.timerEnd(100); }},
        // Either side of each number of digits that is written without the general loop.
        {"GP 9 10 99", [](CommandScript& s) { s.gpiQuery(9, 10, 99); }},
        {"GP 100 999 1000", [](CommandScript& s) { s.gpiQuery(100, 999, 1000); }},
        {"GR -9 -10 -1000", [](CommandScript& s) { s.gpiWatch(-9, -10, -1000, false); }},
        {"ET -2147483648", [](CommandScript& s) { s.timerEnd(INT_MIN); }},
        {"ET 2147483647", [](CommandScript& s) { s.timerEnd(INT_MAX); }},
    };
    for (const NumberCase& c : cases) {
        RecordingHost host;
        host.answerer = [](const std::string&) { return Reply("ignored"); };
        CommandScript script(&host);
        {
            AllocationWatch watch;
            c.send(script);
            EXPECT_EQ(watch.allocations(), 0u) << c.sent;
        }
        EXPECT_EQ(host.commands, Texts{c.sent});
        EXPECT_TRUE(host.released.empty()) << "replies to numeric commands are ignored";
    }
}

TEST(NumericCommands, TheLongestTextsFillTheirBoundsExactly) {
    RecordingHost host;
    CommandScript script(&host);
    script.gpiWatch(INT_MIN, INT_MIN, INT_MIN, false);
    script.gpiWatch(INT_MIN, INT_MIN, INT_MIN, true);
    script.gpiQuery(INT_MIN, INT_MIN, INT_MIN);
    script.gpiDrive(INT_MIN, 255, INT_MIN, true);
    script.gpiUnwatch(INT_MIN);
    script.timerEnd(INT_MIN);
    const std::vector<size_t> bounds{GR_TEXT_MAX, GR_ADD_TEXT_MAX, GP_TEXT_MAX,
                                     GS_TEXT_MAX, GU_TEXT_MAX,     ET_TEXT_MAX};
    ASSERT_EQ(host.commands.size(), bounds.size());
    for (size_t i = 0; i < bounds.size(); ++i) {
        EXPECT_EQ(host.commands[i].size(), bounds[i]) << host.commands[i];
        EXPECT_LT(bounds[i], NUMBER_TEXT_CAPACITY);
    }
}

// ---------------------------------------------------------------------------------------------
// No host, and AS

TEST(Commands, WithoutAHostNothingIsSentAndDestructionIsQuiet) {
    // A host-less script must not reach for a host at all; these calls would crash if it did.
    CommandScript script(nullptr, "panels");
    script.textSet("text", "01", "1", "Out_01");
    script.gpiWatch(675, 1, 148, true);
    script.gpiQuery(675, 1, 148);
    script.gpiDrive(675, 1, 12, true);
    script.gpiUnwatch(675);
    script.timerEnd(1);
    script.alarmGroupApply("ack");
    EXPECT_TRUE(script.panelLoad("1", "kovalin.tarn_ui", ""));
}

TEST(Commands, DestructionSendsAsLast) {
    RecordingHost host;
    {
        CommandScript script(&host);
        script.gpiUnwatch(675);
    }
    EXPECT_EQ(host.commands, (Texts{"GU 675", "AS"}));
}

// ---------------------------------------------------------------------------------------------
// Debug output

TEST(DebugOut, WritesTheFilledPatternAsItIs) {
    struct Case {
        const char* pattern;
        Texts texts; // up to nine, the rest empty
        const char* written;
    };
    const Case cases[] = {
        {"a%1b%2c", {"X", "Y"}, "aXbYc"},
        {"%1", {"one", "two", "three"}, "one"},
        {"%3 %1", {"first", "second"}, "second first"},
        {"%1%1", {"X"}, "XX"},
        {"%2 %5", {"A", "B"}, "A B"},
        {"%9 %10", {"A", "B"}, "A B"},
        {"%1 %2 %3 %4 %5 %6 %7 %8 %9 %10",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
         "1 2 3 4 5 6 7 8 9 %10"},
        {"%1 [%2]", {"only"}, "only []"},
        {"100% %0 %", {"x"}, "100% %0 %"},
        {"line\n", {}, "line\n"},
        {"", {"x"}, ""},
        // Texts are put in as they are, whatever placeholders they hold.
        {"%1 %2", {"%2", "B"}, "%2 B"},
        {"%1|%2|%3", {"%3", "%1", "%2"}, "%3|%1|%2"},
    };
    for (const Case& c : cases) {
        std::vector<tarn_string> t;
        for (size_t i = 0; i < 9; ++i) {
            t.push_back(i < c.texts.size() ? text(c.texts[i]) : tarn_string());
        }
        RecordingHost host;
        CommandScript script(&host);
        testing::internal::CaptureStderr();
        script.debugOut(c.pattern, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.written) << c.pattern;
        EXPECT_TRUE(host.commands.empty()) << "the debug output is not a host command";
    }
}

TEST(DebugOut, WritesWithoutAHostAndWithoutAllocatingShortMessages) {
    CommandScript script(nullptr);
    const tarn_string pattern("no host: %1"), one("yes"), none;
    testing::internal::CaptureStderr();
    {
        AllocationWatch watch;
        script.debugOut(pattern, one, none, none, none, none, none, none, none, none);
        EXPECT_EQ(watch.allocations(), 0u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no host: yes");
}

TEST(DebugOut, LongMessagesAreWrittenWholeOrNotAtAll) {
    CommandScript script(nullptr);
    const std::string big(1000, 'b');
    const tarn_string pattern("[%1]"), one(big.c_str()), none;
    testing::internal::CaptureStderr();
    script.debugOut(pattern, one, none, none, none, none, none, none, none, none);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[" + big + "]");

    testing::internal::CaptureStderr();
    {
        AllocationWatch refuse(true);
        script.debugOut(pattern, one, none, none, none, none, none, none, none, none);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
