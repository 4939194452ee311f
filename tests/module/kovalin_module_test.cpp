// kovalin.so as a host sees it: loaded with dlopen, created through the exported factory, and
// driven only through deliver and its virtual destructor.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recording_host.h"
#include "tarn_client_callback.h"
#include "tarn_records.h"

namespace {

using Factory = tarn_client_callback* (*)(tarn_client_callback*, const char*);

// The message record a host attaches to a control event, laid out as the module expects.
struct HostParse {
    // Every field has an empty default, so press can hand over an empty message record. The field
    // order must match tarn_message_parse.
    const char* head = "";
    const char* subTokens[32] = {};
    const char* value = "";
    int32_t subTokenCount = 0;
    uint8_t hasValue = 0;
    // fill spells out the three padding bytes after hasValue, so ownedCopy starts on a pointer
    // boundary.
    uint8_t fill[3] = {};
    char* ownedCopy = nullptr;
};
// Only the total size is compared; fields of the same sizes in another order would still pass.
static_assert(sizeof(HostParse) == sizeof(tarn_message_parse), "host parse layout");

class Module : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test loads the module on its own with RTLD_LOCAL, and TearDown closes it.
        handle_ = dlopen(KOVALIN_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        factory_ = reinterpret_cast<Factory>(dlsym(handle_, "load_tarn_client_script"));
        ASSERT_NE(factory_, nullptr);
    }
    void TearDown() override {
        // handle_ stays null when dlopen failed in SetUp, and closing it is skipped then.
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }

    tarn_client_callback* create(tarn_client_callback* host, const char* path = "") {
        tarn_client_callback* script = factory_(host, path);
        // EXPECT, not ASSERT, because gtest's ASSERT only compiles in functions that return void.
        EXPECT_NE(script, nullptr);
        return script;
    }

    // A script whose construction traffic has been cleared away.
    tarn_client_callback* createQuiet(RecordingHost& host) {
        tarn_client_callback* script = create(&host);
        // Clearing drops the 115 construction commands, so a test sees only what its own events
        // send.
        host.clear();
        return script;
    }

    static void report(tarn_client_callback* script, int32_t device, int32_t index, int32_t state) {
        // The second field gets a fixed filler value; no expected command depends on it.
        tarn_state_report_record record{device, 0x5A5A5A5A, index, state};
        // Every kind delivered here must return null; only script messages return a reply.
        EXPECT_EQ(script->deliver(&record, KIND_STATE_REPORT), nullptr);
    }

    static void press(tarn_client_callback* script, const char* id, const char* event = "1") {
        HostParse message;
        tarn_control_event_record record{0, 0, event, id,
                                         reinterpret_cast<const tarn_message_parse*>(&message)};
        // Only the event text "1" counts as a press; the other texts tried in
        // EventsThatAreNoTogglesSendNothing send nothing.
        EXPECT_EQ(script->deliver(&record, KIND_CONTROL_EVENT), nullptr);
    }

    // Sends a script message and returns its reply (or "<null>"), handing the reply back.
    static std::string message(tarn_client_callback* script, const char* text) {
        // The reply is memory the module owns. It is copied first, then handed back with
        // KIND_RELEASE.
        char* reply = script->deliver(const_cast<char*>(text), KIND_SCRIPT_MESSAGE);
        if (reply == nullptr) {
            return "<null>";
        }
        std::string copy(reply);
        EXPECT_EQ(script->deliver(reply, KIND_RELEASE), nullptr);
        return copy;
    }

    void* handle_ = nullptr;
    Factory factory_ = nullptr;
};

// Construction commands in order: the layout's PS, a label for outputs 1 to 64 numbered with two
// digits, labels for inputs 101 to 148, then GR and GP over 675 from 1 to 148. That is 1 + 64 + 48
// + 2 = 115.
std::vector<std::string> constructionCommands(const std::string& psText) {
    std::vector<std::string> expected{psText};
    char text[64];
    for (int i = 1; i <= 64; ++i) {
        std::snprintf(text, sizeof text, "TP 'text=%02d' '1' 'Out_%02d'", i, i);
        expected.push_back(text);
    }
    for (int i = 101; i <= 148; ++i) {
        std::snprintf(text, sizeof text, "TP 'text=%d' '1' 'In_%d'", i, i);
        expected.push_back(text);
    }
    expected.push_back("GR 675 1 148");
    expected.push_back("GP 675 1 148");
    return expected;
}

TEST_F(Module, ConstructionSendsTheLayoutLabelsRegistrationAndQueryInOrder) {
    RecordingHost host;
    // The host's answer to PS is recorded, but the module never hands it back for release.
    host.answer("PS", "loaded"); // a host that took the layout; its answer is never handed back
    tarn_client_callback* script = create(&host, "");
    const std::vector<std::string> expected = constructionCommands("PS '1' 'kovalin.tarn_ui'");
    ASSERT_EQ(expected.size(), 115u);
    EXPECT_EQ(host.commands, expected);
    EXPECT_TRUE(host.released.empty());
    delete script;
    EXPECT_TRUE(host.released.empty());
}

TEST_F(Module, ConstructionWithAResourcePathPrefixesTheLayoutFile) {
    struct PathCase {
        const char* path;
        const char* ps;
    };
    for (const PathCase& c : {PathCase{"/opt/panels", "PS '1' '/opt/panels/kovalin.tarn_ui'"},
                              PathCase{"panels/", "PS '1' 'panels//kovalin.tarn_ui'"}}) {
        RecordingHost host;
        tarn_client_callback* script = create(&host, c.path);
        EXPECT_EQ(host.commands, constructionCommands(c.ps));
        delete script;
    }
}

TEST_F(Module, ARefusedLayoutDoesNotStopConstruction) {
    RecordingHost host;
    // The host answers PS with nothing. All 115 commands are still sent, and destruction still
    // sends GU and AS.
    host.answer("PS", std::nullopt);
    tarn_client_callback* script = create(&host);
    EXPECT_EQ(host.commands.size(), 115u);
    host.clear();
    delete script;
    EXPECT_EQ(host.commands, (std::vector<std::string>{"GU 675", "AS"}));
}

// With no report, the press sends GS 675 7 1 1, and again the same on a second press. Report 3
// (nonzero) sets the alarm sheet, and the next press sends 0. Report 0 sets the deselected sheet,
// and the press sends 1 again.
TEST_F(Module, TogglesDriveFromTheLastReportedStateOnly) {
    RecordingHost host;
    tarn_client_callback* script = createQuiet(host);
    press(script, "Out_07");
    press(script, "Out_07"); // no report in between: the same command again
    report(script, 675, 7, 3);
    press(script, "Out_07");
    report(script, 675, 7, 0);
    press(script, "Out_07");
    press(script, "Out_64");
    press(script, "Out_00"); // element 0 is an ordinary element of the table
    EXPECT_EQ(host.commands,
              (std::vector<std::string>{"GS 675 7 1 1", "GS 675 7 1 1",
                                        "TP 'statesheet=alarm_alarm' '1' 'Out_07'", "GS 675 7 0 1",
                                        "TP 'statesheet=destgroup_deselected' '1' 'Out_07'",
                                        "GS 675 7 1 1", "GS 675 64 1 1", "GS 675 0 1 1"}));
    delete script;
}

TEST_F(Module, EventsThatAreNoTogglesSendNothing) {
    RecordingHost host;
    tarn_client_callback* script = createQuiet(host);
    // Only the event "1" on an "Out_" id numbered 0 to 64 is a press. These are refused: a leading
    // zero on the event, another case, inputs, other controls, 65 and 99, empty or non-numeric
    // numbers, and numbers past 32 bits. 4294967303 is 2^32 + 7, which would become 7 if cut to 32
    // bits.
    const char* const events[][2] = {
        {"Out_07", "0"},         {"Out_07", "01"}, {"Out_07", ""},     {"Out_07", "2"},
        {"In_101", "1"},         {"out_07", "1"},  {"ActionAll", "1"}, {"AckAll", "1"},
        {"Out_99", "1"},         {"Out_65", "1"},  {"Out_", "1"},      {"Out_4294967303", "1"},
        {"Out_2147483647", "1"}, {"Out_x", "1"},
    };
    for (const auto& e : events) {
        press(script, e[0], e[1]);
    }
    // front() is only evaluated when the check fails, and the list is not empty then.
    EXPECT_TRUE(host.commands.empty()) << host.commands.front();
    // Null texts from a host that breaks its contract.
    tarn_control_event_record broken{0, 0, nullptr, nullptr, nullptr};
    // A record whose texts are all null must return null and send nothing.
    EXPECT_EQ(script->deliver(&broken, KIND_CONTROL_EVENT), nullptr);
    EXPECT_TRUE(host.commands.empty());
    delete script;
}

TEST_F(Module, StateReportsSetSheetsAndStoreOutputStates) {
    struct ReportCase {
        int32_t device, index, state;
        const char* command; // nullptr: nothing sent
    };
    // Any nonzero state, 5 and -1 included, gives alarm_alarm, and 0 gives destgroup_deselected.
    // Outputs 0 to 64 are named with two digits, and inputs 101 to 148 are named as they are.
    // Indexes 65 to 100, past 148 or negative, and any device other than 675, send nothing.
    const ReportCase cases[] = {
        {675, 7, 1, "TP 'statesheet=alarm_alarm' '1' 'Out_07'"},
        {675, 7, 0, "TP 'statesheet=destgroup_deselected' '1' 'Out_07'"},
        {675, 7, 5, "TP 'statesheet=alarm_alarm' '1' 'Out_07'"},
        {675, 0, 1, "TP 'statesheet=alarm_alarm' '1' 'Out_00'"},
        {675, 1, 0, "TP 'statesheet=destgroup_deselected' '1' 'Out_01'"},
        {675, 64, -1, "TP 'statesheet=alarm_alarm' '1' 'Out_64'"},
        {675, 101, 1, "TP 'statesheet=alarm_alarm' '1' 'In_101'"},
        {675, 120, 1, "TP 'statesheet=alarm_alarm' '1' 'In_120'"},
        {675, 148, 0, "TP 'statesheet=destgroup_deselected' '1' 'In_148'"},
        {675, 65, 1, nullptr},
        {675, 100, 1, nullptr},
        {675, 149, 1, nullptr},
        {675, INT32_MAX, 1, nullptr},
        {675, -1, 1, nullptr},
        {675, INT32_MIN, 1, nullptr},
        {676, 7, 1, nullptr},
        {0, 120, 1, nullptr},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.device) + " " + std::to_string(c.index) + " " +
                     std::to_string(c.state));
        RecordingHost host;
        // A new script for each case keeps one report from affecting the next case.
        tarn_client_callback* script = createQuiet(host);
        report(script, c.device, c.index, c.state);
        if (c.command == nullptr) {
            EXPECT_TRUE(host.commands.empty());
        } else {
            EXPECT_EQ(host.commands, std::vector<std::string>{c.command});
        }
        delete script;
    }
}

// The stored states 1 and 7 make the press send 0, and the stored 0 makes it send 1. "Out_1" and
// "Out_01" both name index 1.
TEST_F(Module, TheFirstAndLastElementsOfTheTableAreStoredLikeAnyOther) {
    RecordingHost host;
    tarn_client_callback* script = createQuiet(host);
    report(script, 675, 0, 1);
    report(script, 675, 64, 7);
    report(script, 675, 1, 0);
    host.clear();
    press(script, "Out_00");
    press(script, "Out_64");
    press(script, "Out_01");
    press(script, "Out_1"); // the first number is the index, with or without its zero
    EXPECT_EQ(host.commands, (std::vector<std::string>{"GS 675 0 0 1", "GS 675 64 0 1",
                                                       "GS 675 1 1 1", "GS 675 1 1 1"}));
    delete script;
}

// Only the report for output 12 is stored. Output 13's report came from device 676, so Out_13
// still turns on, and the -1 and input reports leave output 1 off.
TEST_F(Module, ReportsStoreOnlyOutputsAndOnlyForTheirDevice) {
    RecordingHost host;
    tarn_client_callback* script = createQuiet(host);
    report(script, 675, 12, 1);  // output 12 now on
    report(script, 676, 13, 1);  // other device: not stored
    report(script, 675, -1, 1);  // no such output: not stored anywhere
    report(script, 675, 101, 1); // input: not stored
    host.clear();
    press(script, "Out_12");
    press(script, "Out_13");
    press(script, "Out_01");
    EXPECT_EQ(host.commands,
              (std::vector<std::string>{"GS 675 12 0 1", "GS 675 13 1 1", "GS 675 1 1 1"}));
    delete script;
}

TEST_F(Module, TimersAreEnded) {
    RecordingHost host;
    tarn_client_callback* script = createQuiet(host);
    // The timer id travels as the pointer value itself and comes back in ET unchanged, negative or
    // zero included.
    for (intptr_t id : {1, 9, -1, 0}) {
        EXPECT_EQ(script->deliver(reinterpret_cast<void*>(id), KIND_TIMER), nullptr);
    }
    EXPECT_EQ(host.commands, (std::vector<std::string>{"ET 1", "ET 9", "ET -1", "ET 0"}));
    delete script;
}

// GU 675 undoes the registration sent at construction, and it comes before AS.
TEST_F(Module, DestructionUnregistersThenDetaches) {
    RecordingHost host;
    tarn_client_callback* script = createQuiet(host);
    delete script;
    EXPECT_EQ(host.commands, (std::vector<std::string>{"GU 675", "AS"}));
}

TEST_F(Module, UnknownKindsAndNullReleasesDoNothing) {
    RecordingHost host;
    tarn_client_callback* script = createQuiet(host);
    tarn_state_report_record record{675, 0, 7, 1};
    // KIND_COMMAND and kinds outside the handled set return null and send nothing.
    for (tarn_kind kind : {KIND_COMMAND, -1, 8, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(script->deliver(&record, kind), nullptr);
    }
    // Releasing a null pointer is accepted and does nothing.
    EXPECT_EQ(script->deliver(nullptr, KIND_RELEASE), nullptr);
    EXPECT_EQ(script->deliver(&record, KIND_6), nullptr);
    EXPECT_EQ(script->deliver(&record, KIND_7), nullptr);
    EXPECT_TRUE(host.commands.empty());
    delete script;
}

TEST_F(Module, ANullHostSendsNothingAtAll) {
    // With a null host nothing can be sent, but the script still stores its state, as the myParam
    // reply below shows.
    tarn_client_callback* script = create(nullptr, "/somewhere");
    report(script, 675, 7, 1);
    press(script, "Out_07");
    EXPECT_EQ(script->deliver(reinterpret_cast<void*>(1), KIND_TIMER), nullptr);
    EXPECT_EQ(message(script, "myParam=x"), "<null>");
    EXPECT_EQ(message(script, "return=myParam"), "myParam=x"); // state still changes
    delete script;
}

TEST_F(Module, TwoObjectsKeepTheirOwnHostPathAndState) {
    RecordingHost first, second;
    tarn_client_callback* a = create(&first, "/a");
    tarn_client_callback* b = create(&second, "/b");
    // Each object prefixes the layout file with its own path.
    EXPECT_EQ(first.commands.front(), "PS '1' '/a/kovalin.tarn_ui'");
    EXPECT_EQ(second.commands.front(), "PS '1' '/b/kovalin.tarn_ui'");
    first.clear();
    second.clear();
    report(a, 675, 3, 1);
    message(a, "myParam=only-a");
    delete a;
    // a's report on output 3 is sent only to a's host.
    EXPECT_EQ(first.commands, (std::vector<std::string>{"TP 'statesheet=alarm_alarm' '1' 'Out_03'",
                                                        "GU 675", "AS"}));
    // a's report on output 3 never reached b, so b's press still turns it on, and b's myParam is
    // still empty.
    press(b, "Out_03");
    EXPECT_EQ(message(b, "return=myParam"), "myParam=");
    delete b;
    EXPECT_EQ(second.commands, (std::vector<std::string>{"GS 675 3 1 1", "GU 675", "AS"}));
}

// The parameter messages, in order, on one object: each step's reply compared byte for byte.
TEST_F(Module, ScriptMessagesAnswerAndStoreParameters) {
    struct Step {
        const char* text;
        const char* reply; // "<null>" for no reply
    };
    // Only "myParam=value" stores a value. "return=all" and "return=myParam" answer "myParam="
    // followed by that value; the part after '=' must match exactly, so "ALL" gets nothing, while
    // a '.' suffix on the head is ignored. "_events" and "_commands" give fixed answers, whatever
    // follows them. A bare "myParam" empties the value. A stored value keeps any '=', quotes,
    // spaces and commas.
    const Step steps[] = {
        {"return=all", "myParam="},
        {"return=myParam", "myParam="},
        {"myParam=abc", "<null>"},
        {"return=myParam", "myParam=abc"},
        {"return=all", "myParam=abc"},
        {"return.x=all", "myParam=abc"},
        {"return", "<null>"},
        {"return=", "<null>"},
        {"return=instance", "<null>"},
        {"return=ALL", "<null>"},
        {"instance=north", "<null>"},
        {"instance=north", "<null>"},
        {"instance", "<null>"},
        {"_events", "notify=*"},
        {"_events=x", "notify=*"},
        {"_commands", "myParam=[value]"},
        {"_commands.a.b=c", "myParam=[value]"},
        {"unknown=1", "<null>"},
        {"", "<null>"},
        {"myParam=it's = %1 , x", "<null>"},
        {"return=myParam", "myParam=it's = %1 , x"},
        {"myParam", "<null>"},
        {"return=all", "myParam="},
    };
    RecordingHost host;
    tarn_client_callback* script = createQuiet(host);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        EXPECT_EQ(message(script, step.text), step.reply);
    }
    // A null text gets no reply.
    EXPECT_EQ(message(script, nullptr), "<null>");
    EXPECT_TRUE(host.commands.empty()); // messages never reach the host
    delete script;
}

TEST_F(Module, InstanceValueIsStoredAndComparedWithoutSendingAnything) {
    RecordingHost host;
    tarn_client_callback* script = createQuiet(host);
    // A repeated instance value falls through to the later head tests, which do not match
    // "instance"; myParam stays untouched throughout.
    message(script, "myParam=kept");
    // "instance=" also answers nothing and leaves myParam as it was.
    for (const char* text : {"instance=north", "instance=north", "instance", "instance="}) {
        EXPECT_EQ(message(script, text), "<null>");
    }
    EXPECT_EQ(message(script, "return=myParam"), "myParam=kept");
    EXPECT_TRUE(host.commands.empty());
    delete script;
}

TEST_F(Module, LongParameterValuesSurviveWhole) {
    RecordingHost host;
    tarn_client_callback* script = createQuiet(host);
    // A 100000-byte value checks that neither the stored value nor the reply is cut to a fixed
    // size.
    const std::string value(100000, 'v');
    message(script, ("myParam=" + value).c_str());
    EXPECT_EQ(message(script, "return=myParam"), "myParam=" + value);
    delete script;
}

} // namespace
