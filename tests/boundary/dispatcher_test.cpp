// The script base: construction, the dispatcher's kinds, script-message replies and their
// release, and destruction sending "AS" last.
#include <gtest/gtest.h>

#include <malloc.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recording_host.h"
#include "tarn_platform.h"
#include "tarn_script_helper.h"

namespace {

// A script that records every handler call and can be told what to answer.
class ProbeScript : public tarn_script_helper {
public:
    ProbeScript(tarn_client_callback* host, const char* path) : tarn_script_helper(host, path) {}
    ~ProbeScript() override {
        if (closingCommand != nullptr) {
            gpiUnwatch(675);
        }
    }

    std::vector<std::string> calls;
    std::string reply;
    int32_t stateResult = 0;
    const char* closingCommand = nullptr;
    std::string lastHead, lastValue;
    int32_t lastTimer = 0;
    const void* lastNotice = nullptr;

    const tarn_string& path() const { return resourcePath; }
    bool groupHandling() const { return alarmGroupHandling; }
    tarn_client_callback* hostPointer() const { return host; }

protected:
    void onControlEvent(tarn_control_event& event) override {
        calls.push_back("control " + std::string(event.id()));
    }
    int32_t onStateReport(tarn_state_report& report) override {
        calls.push_back("state " + std::to_string(report.device()) + " " +
                        std::to_string(report.index()) + " " + std::to_string(report.state()));
        return stateResult;
    }
    tarn_string onScriptMessage(tarn_script_message& message) override {
        lastHead = static_cast<const char*>(message.head());
        lastValue = static_cast<const char*>(message.value());
        calls.push_back("message");
        return tarn_string(reply.c_str());
    }
    void onTimer(int32_t timerId) override {
        lastTimer = timerId;
        calls.push_back("timer");
    }
    void onKind6(tarn_kind6_notice& notice) override {
        lastNotice = notice.record();
        calls.push_back("kind6");
    }
    void onKind7(tarn_kind7_notice& notice) override {
        lastNotice = notice.record();
        calls.push_back("kind7");
    }
};

// A script that keeps the base's empty kind-6 and kind-7 slots.
class PlainScript : public tarn_script_helper {
public:
    using tarn_script_helper::tarn_script_helper;
    int handled = 0;

protected:
    void onControlEvent(tarn_control_event&) override { ++handled; }
    int32_t onStateReport(tarn_state_report&) override { return ++handled; }
    tarn_string onScriptMessage(tarn_script_message&) override { return tarn_string(); }
    void onTimer(int32_t) override { ++handled; }
};

void* word(intptr_t value) {
    return reinterpret_cast<void*>(value);
}

TEST(ScriptBase, ConstructionStoresHostCopiesPathAndSendsNothing) {
    RecordingHost host;
    char path[] = "/opt/panels";
    ProbeScript script(&host, path);
    path[0] = 'X';
    EXPECT_EQ(script.hostPointer(), &host);
    EXPECT_STREQ(script.path(), "/opt/panels");
    EXPECT_FALSE(script.groupHandling());
    EXPECT_TRUE(host.commands.empty());
}

TEST(ScriptBase, KindsOutsideOneToSevenCallNothingAndYieldNull) {
    RecordingHost host;
    ProbeScript script(&host, "");
    tarn_state_report_record record{675, 0, 7, 1};
    for (tarn_kind kind : {KIND_COMMAND, -1, 8, INT32_MIN, INT32_MAX, 1000}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(script.deliver(&record, kind), nullptr);
    }
    EXPECT_TRUE(script.calls.empty());
    EXPECT_TRUE(host.commands.empty());
}

TEST(ScriptBase, StateReportReachesItsHandlerAndYieldsNullWhateverItReturns) {
    RecordingHost host;
    ProbeScript script(&host, "");
    script.stateResult = 42;
    tarn_state_report_record record{675, 99, -7, 3};
    EXPECT_EQ(script.deliver(&record, KIND_STATE_REPORT), nullptr);
    ASSERT_EQ(script.calls, std::vector<std::string>{"state 675 -7 3"});
}

TEST(ScriptBase, ControlEventReachesOnControlEventExactlyOnceWithTheSwitchOff) {
    RecordingHost host;
    ProbeScript script(&host, "");
    tarn_message_parse message("alarm=3");
    for (const char* id : {"Out_07", "ActionAll", "AckAll"}) {
        tarn_control_event_record record{0, 0, "1", id, &message};
        EXPECT_EQ(script.deliver(&record, KIND_CONTROL_EVENT), nullptr);
    }
    EXPECT_EQ(script.calls,
              (std::vector<std::string>{"control Out_07", "control ActionAll", "control AckAll"}));
    EXPECT_TRUE(host.commands.empty());
}

TEST(ScriptBase, NullRecordsFromABrokenHostAreIgnored) {
    RecordingHost host;
    ProbeScript script(&host, "");
    EXPECT_EQ(script.deliver(nullptr, KIND_STATE_REPORT), nullptr);
    EXPECT_EQ(script.deliver(nullptr, KIND_CONTROL_EVENT), nullptr);
    EXPECT_TRUE(script.calls.empty());
    // A control event whose texts are all null reads as empty texts.
    tarn_control_event_record record{0, 0, nullptr, nullptr, nullptr};
    EXPECT_EQ(script.deliver(&record, KIND_CONTROL_EVENT), nullptr);
    EXPECT_EQ(script.calls, std::vector<std::string>{"control "});
}

TEST(ScriptBase, TimerTakesTheLowThirtyTwoBitsOfTheDataWordAsSigned) {
    RecordingHost host;
    ProbeScript script(&host, "");
    struct TimerCase {
        intptr_t data;
        int32_t id;
    };
    std::vector<TimerCase> cases = {
        {7, 7}, {0, 0}, {-1, -1}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
    if (sizeof(void*) == 8) {
        cases.push_back({static_cast<intptr_t>(0x100000009LL), 9});
        cases.push_back({static_cast<intptr_t>(0x7FFFFFFF80000000LL), INT32_MIN});
    }
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(script.deliver(word(c.data), KIND_TIMER), nullptr);
        EXPECT_EQ(script.lastTimer, c.id);
    }
}

TEST(ScriptBase, ScriptMessageReplyIsAFreshNulTerminatedBufferThatReleaseFrees) {
    RecordingHost host;
    ProbeScript script(&host, "");
    script.reply = "abc";
    static std::vector<size_t> sizes;
    sizes.clear();
    tarn_platform_set_alloc_gate([](size_t size) {
        sizes.push_back(size);
        return 1;
    });
    char* reply = script.deliver(const_cast<char*>("return=all"), KIND_SCRIPT_MESSAGE);
    tarn_platform_set_alloc_gate(nullptr);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(std::memcmp(reply, "abc", 4), 0);
    // The parse copy (11 bytes) and the reply buffer (4 bytes): nothing else on the heap.
    EXPECT_EQ(sizes, (std::vector<size_t>{11, 4}));
    EXPECT_EQ(script.lastHead, "return");
    EXPECT_EQ(script.lastValue, "all");
    EXPECT_EQ(script.deliver(reply, KIND_RELEASE), nullptr);
    EXPECT_TRUE(host.commands.empty());
}

TEST(ScriptBase, EmptyReplyYieldsNullAndAllocatesNoBuffer) {
    RecordingHost host;
    ProbeScript script(&host, "");
    static int allocations = 0;
    allocations = 0;
    tarn_platform_set_alloc_gate([](size_t) {
        ++allocations;
        return 1;
    });
    EXPECT_EQ(script.deliver(const_cast<char*>("x"), KIND_SCRIPT_MESSAGE), nullptr);
    tarn_platform_set_alloc_gate(nullptr);
    EXPECT_EQ(allocations, 1); // the parse copy only
}

TEST(ScriptBase, NullAndEmptyMessagesArriveAsEmptyMessages) {
    RecordingHost host;
    ProbeScript script(&host, "");
    script.reply = "r";
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        script.lastHead = script.lastValue = "unset";
        char* reply = script.deliver(const_cast<char*>(text), KIND_SCRIPT_MESSAGE);
        EXPECT_EQ(script.lastHead, "");
        EXPECT_EQ(script.lastValue, "");
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(script.deliver(reply, KIND_RELEASE), nullptr);
    }
}

TEST(ScriptBase, NoMemoryForTheReplyBufferYieldsNull) {
    RecordingHost host;
    ProbeScript script(&host, "");
    script.reply = "abc"; // inside its object: the reply buffer is a block of its own
    static std::vector<size_t> sizes;
    sizes.clear();
    // Let the parse copy through, refuse the reply buffer.
    tarn_platform_set_alloc_gate(
        [](size_t size) { return sizes.push_back(size), size == 4 ? 0 : 1; });
    EXPECT_EQ(script.deliver(const_cast<char*>("return=all"), KIND_SCRIPT_MESSAGE), nullptr);
    tarn_platform_set_alloc_gate(nullptr);
    EXPECT_EQ(sizes, (std::vector<size_t>{11, 4}));
}

TEST(ScriptBase, ALongReplyGoesToTheHostInItsOwnBlock) {
    // A reply longer than a text keeps inside itself already lies in a NUL-terminated block of
    // the component's heap: that block is the reply buffer, with no copy of it.
    for (size_t length : {size_t(tarn_string::INLINE_CAPACITY + 1), size_t(200)}) {
        SCOPED_TRACE(length);
        RecordingHost host;
        ProbeScript script(&host, "");
        script.reply = std::string(length, 'r');
        static std::vector<size_t> sizes;
        sizes.clear();
        tarn_platform_set_alloc_gate([](size_t size) { return sizes.push_back(size), 1; });
        char* reply = script.deliver(const_cast<char*>("return=all"), KIND_SCRIPT_MESSAGE);
        tarn_platform_set_alloc_gate(nullptr);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(std::string(reply), script.reply);
        // The parse copy and the reply's own block, nothing else.
        EXPECT_EQ(sizes, (std::vector<size_t>{11, length + 1}));
        EXPECT_EQ(script.deliver(reply, KIND_RELEASE), nullptr);
    }
}

TEST(ScriptBase, NoMemoryForALongReplyYieldsNull) {
    RecordingHost host;
    ProbeScript script(&host, "");
    script.reply = std::string(200, 'r');
    // The reply text itself cannot be made: the script's reply is empty, and so is the answer.
    tarn_platform_set_alloc_gate([](size_t size) { return size == 201 ? 0 : 1; });
    EXPECT_EQ(script.deliver(const_cast<char*>("return=all"), KIND_SCRIPT_MESSAGE), nullptr);
    tarn_platform_set_alloc_gate(nullptr);
}

// Bytes the C library's heap holds for the process; it does not move where another allocator
// stands in (AddressSanitizer), and the test below then has nothing to look at.
size_t heapInUse() {
    return mallinfo2().uordblks;
}

// A script whose one reply is a long text, and which allocates nothing else that outlives a
// notification.
class LongReplyScript : public tarn_script_helper {
public:
    using tarn_script_helper::tarn_script_helper;
    static constexpr size_t REPLY_LENGTH = 4000;

protected:
    void onControlEvent(tarn_control_event&) override {}
    int32_t onStateReport(tarn_state_report&) override { return 0; }
    tarn_string onScriptMessage(tarn_script_message&) override {
        static char text[REPLY_LENGTH + 1];
        std::memset(text, 'r', REPLY_LENGTH);
        return tarn_string(text);
    }
    void onTimer(int32_t) override {}
};

TEST(ScriptBase, ReleaseFreesTheReplyBufferAndNullFreesNothing) {
    RecordingHost host;
    LongReplyScript script(&host, "");
    const size_t before = heapInUse();
    char* reply = script.deliver(const_cast<char*>("return=all"), KIND_SCRIPT_MESSAGE);
    ASSERT_NE(reply, nullptr);
    const size_t held = heapInUse();
    if (held == before) {
        GTEST_SKIP() << "the heap in use is not counted here";
    }
    EXPECT_GE(held - before, LongReplyScript::REPLY_LENGTH + 1); // the reply buffer, still out
    EXPECT_EQ(script.deliver(nullptr, KIND_RELEASE), nullptr);
    EXPECT_EQ(heapInUse(), held);
    EXPECT_EQ(script.deliver(reply, KIND_RELEASE), nullptr);
    EXPECT_EQ(heapInUse(), before); // the reply buffer, and only it, went back
    EXPECT_TRUE(host.commands.empty());
}

TEST(ScriptBase, KindsSixAndSevenReachTheirSlots) {
    RecordingHost host;
    ProbeScript script(&host, "");
    int record6 = 0, record7 = 0;
    EXPECT_EQ(script.deliver(&record6, KIND_6), nullptr);
    EXPECT_EQ(script.lastNotice, &record6);
    EXPECT_EQ(script.deliver(&record7, KIND_7), nullptr);
    EXPECT_EQ(script.lastNotice, &record7); // the host's pointer itself, not a copy
    EXPECT_EQ(script.calls, (std::vector<std::string>{"kind6", "kind7"}));

    // The base's own slots do nothing.
    int record = 0;

    PlainScript plain(&host, "");
    EXPECT_EQ(plain.deliver(&record, KIND_6), nullptr);
    EXPECT_EQ(plain.deliver(nullptr, KIND_7), nullptr);
    EXPECT_EQ(plain.handled, 0);
    EXPECT_TRUE(host.commands.empty());
}

TEST(ScriptBase, DestructionSendsTheScriptsClosingCommandsFirstAndAsLast) {
    RecordingHost host;
    tarn_client_callback* script = new ProbeScript(&host, "");
    static_cast<ProbeScript*>(script)->closingCommand = "GU 675";
    delete script;
    EXPECT_EQ(host.commands, (std::vector<std::string>{"GU 675", "AS"}));
}

TEST(ScriptBase, NotificationsDuringDetachReachNoHandlerAndRepliesAreStillFreed) {
    // A host that, on "AS", notifies the object it is deleting: the script's part is already
    // gone, so nothing may reach a handler slot (which would be a call of a pure operation).
    // A reply handed back at that moment is still freed (the AddressSanitizer run of the suite
    // reports it leaked otherwise).
    RecordingHost host;
    ProbeScript* probe = new ProbeScript(&host, "");
    probe->reply = "abc";
    tarn_client_callback* script = probe;
    char* reply = script->deliver(const_cast<char*>("return=all"), KIND_SCRIPT_MESSAGE);
    ASSERT_NE(reply, nullptr);
    tarn_state_report_record report{675, 0, 1, 1};
    tarn_control_event_record event{0, 0, "1", "Out_01", nullptr};
    std::vector<char*> results;
    host.onCommand = [&](const std::string& command) {
        if (command != "AS") {
            return;
        }
        results.push_back(script->deliver(&report, KIND_STATE_REPORT));
        results.push_back(script->deliver(&event, KIND_CONTROL_EVENT));
        results.push_back(script->deliver(const_cast<char*>("return=all"), KIND_SCRIPT_MESSAGE));
        results.push_back(script->deliver(word(7), KIND_TIMER));
        results.push_back(script->deliver(word(1), KIND_6));
        results.push_back(script->deliver(word(1), KIND_7));
        results.push_back(script->deliver(reply, KIND_RELEASE));
    };
    delete script;
    EXPECT_EQ(results, std::vector<char*>(7, nullptr));
    EXPECT_EQ(host.commands, std::vector<std::string>{"AS"});
}

TEST(ScriptBase, NullHostSendsNothingEver) {
    ProbeScript* script = new ProbeScript(nullptr, "path");
    script->closingCommand = "GU 675";
    tarn_state_report_record report{675, 0, 1, 1};
    tarn_control_event_record event{0, 0, "1", "Out_01", nullptr};
    script->deliver(&report, KIND_STATE_REPORT);
    script->deliver(&event, KIND_CONTROL_EVENT);
    script->deliver(word(3), KIND_TIMER);
    EXPECT_EQ(script->calls.size(), 3u);
    delete script; // would crash on a null host; nothing to record either way
}

TEST(ScriptBase, OperatorNewYieldsNullWhenNoMemoryAndTheConstructorDoesNotRun) {
    RecordingHost host;
    tarn_platform_set_alloc_gate([](size_t) { return 0; });
    ProbeScript* script = new ProbeScript(&host, "");
    tarn_platform_set_alloc_gate(nullptr);
    EXPECT_EQ(script, nullptr);
    EXPECT_TRUE(host.commands.empty());
}

TEST(ScriptBase, SignatureMarkerNamesTheLibrary) {
    EXPECT_STREQ(TARN_SIGNATURE_MARKER, "TARN_SIG,name=tarn_script_helper,type=LIB,version=4.8.6.0,"
                                        "date=16/06/2017,author=kovalin panel team");
}

} // namespace
