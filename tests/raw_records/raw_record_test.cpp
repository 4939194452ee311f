// The host's records as a host built apart from us lays them out: byte buffers with every field
// written at its offset, taken from a table of numbers, not from the component's declarations.
// On a 32-bit build these are the offsets of the real hosts (state report: device 0, index 8,
// state 12; control event: event 8, id 12, message 16; message parse: head 0, sub-tokens 4,
// value 132, count 136, has-value 140, own copy 144, size 148); on a 64-bit build the natural
// layout of the same field order. The words the component must not read are filled with junk
// (pointers that would fault if followed), so reading a wrong field shows.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recording_host.h"
#include "tarn_script_helper.h"

namespace {

// Byte offsets of each field in the control event and the message parse, plus each record's total
// size. The parse offsets follow from 32 sub-token pointer slots: on 64-bit, 8 + 32 × 8 = 264 is
// where the value starts. The 4-byte count at 272 and the has-value byte at 276 are followed by
// the owned copy, aligned up to 280, for a total of 288.
struct Layout {
    size_t eventAt, idAt, messageAt, eventSize;
    size_t headAt, subTokensAt, valueAt, countAt, hasValueAt, ownedCopyAt, parseSize;
};
constexpr Layout LAYOUT_32 = {8, 12, 16, 20, 0, 4, 132, 136, 140, 144, 148};
constexpr Layout LAYOUT_64 = {8, 16, 24, 32, 0, 8, 264, 272, 276, 280, 288};
// The table is picked at compile time from the pointer width. Every helper and test below reads
// offsets only through L, so one body of tests covers both builds.
constexpr Layout L = sizeof(void*) == 4 ? LAYOUT_32 : LAYOUT_64;
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "4- or 8-byte pointers");

// The state report holds three 32-bit ints, so its offsets are the same on both widths. Bytes 4 to
// 7 are a gap that no test writes.
constexpr size_t REPORT_DEVICE_AT = 0, REPORT_INDEX_AT = 8, REPORT_STATE_AT = 12;

// A pointer value that faults when followed: the component must never read such a field.
const void* const JUNK = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x10));

// A record as raw bytes, filled with junk, fields written at byte offsets.
class Bytes {
public:
    // The size is rounded up to whole 8-byte words so the storage stays 8-byte aligned: a size of
    // 148 gives 19 words, or 152 bytes. Every byte, including the rounding tail, starts as 0xA5,
    // so any field left unwritten reads as that pattern rather than zero.
    explicit Bytes(size_t size) : words_((size + 7) / 8), size_(size) {
        std::memset(words_.data(), 0xA5, words_.size() * 8);
    }
    void putInt(size_t at, int32_t value) {
        // ASSERT_LE in a void function fails the test and returns from putInt before the write, so
        // an offset past the record never touches memory.
        ASSERT_LE(at + 4, size_);
        std::memcpy(bytes() + at, &value, 4);
    }
    void putPointer(size_t at, const void* pointer) {
        ASSERT_LE(at + sizeof pointer, size_);
        std::memcpy(bytes() + at, &pointer, sizeof pointer);
    }
    // memcpy reads the field whatever its alignment, without aliasing the storage as another type.
    // There is no bounds check here, unlike the writers.
    int32_t intAt(size_t at) const {
        int32_t value;
        std::memcpy(&value, bytes() + at, 4);
        return value;
    }
    const char* pointerAt(size_t at) const {
        const char* pointer;
        std::memcpy(&pointer, bytes() + at, sizeof pointer);
        return pointer;
    }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words_.data()); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(words_.data()); }
    // Only the first size_ bytes are copied, so the rounding tail never takes part in the
    // before-and-after comparisons.
    std::vector<uint8_t> copy() const { return {bytes(), bytes() + size_}; }

private:
    std::vector<uint64_t> words_; // 8-byte aligned storage
    size_t size_;
};

Bytes stateReport(int32_t device, int32_t index, int32_t state) {
    Bytes record(16);
    record.putInt(REPORT_DEVICE_AT, device);
    record.putInt(REPORT_INDEX_AT, index);
    record.putInt(REPORT_STATE_AT, state);
    return record; // bytes 4 to 7 stay junk
}

// The parse a host attaches: only head and value are set, the rest is junk.
Bytes hostParse(const char* head, const char* value) {
    // Only head and value are real. The loop overwrites all 32 sub-token slots, from subTokensAt
    // up to valueAt, with JUNK, as does the owned copy. Count and has-value keep the 0xA5 fill.
    Bytes parse(L.parseSize);
    parse.putPointer(L.headAt, head);
    parse.putPointer(L.valueAt, value);
    for (size_t i = 0; i < 32; ++i) {
        parse.putPointer(L.subTokensAt + i * sizeof(void*), JUNK);
    }
    parse.putPointer(L.ownedCopyAt, JUNK);
    return parse;
}

Bytes controlEvent(const char* event, const char* id, const void* message) {
    Bytes record(L.eventSize);
    record.putPointer(L.eventAt, event);
    record.putPointer(L.idAt, id);
    record.putPointer(L.messageAt, message);
    return record; // bytes 0 to 7 stay junk
}

// A script on the base that keeps what its views read.
class ViewScript : public tarn_script_helper {
public:
    // The base is given a null host and an empty text, since these scripts are fed records
    // directly and send nothing.
    ViewScript() : tarn_script_helper(nullptr, "") {}
    std::vector<std::string> seen;

protected:
    // Each callback appends one line, so a test can check both how many deliveries arrived and
    // what each view read. Building std::string from the views needs non-null texts, and the cases
    // below expect null fields to come back as empty texts.
    void onControlEvent(tarn_control_event& event) override {
        seen.push_back("event " + std::string(event.event()) + "|" + std::string(event.id()) + "|" +
                       std::string(event.messageHead()) + "|" + std::string(event.messageValue()));
    }
    int32_t onStateReport(tarn_state_report& report) override {
        seen.push_back("report " + std::to_string(report.device()) + " " +
                       std::to_string(report.index()) + " " + std::to_string(report.state()));
        return 0;
    }
    tarn_string onScriptMessage(tarn_script_message& message) override {
        seen.push_back("message " + std::string(message.head()) + "|" +
                       std::string(message.value()));
        return tarn_string();
    }
    void onTimer(int32_t timerId) override { seen.push_back("timer " + std::to_string(timerId)); }
};

// The component's declared struct sizes must equal the sizes in the table, or the offsets the
// later tests write would not be the ones the component reads.
TEST(RawRecords, TheLayoutInUseMatchesThePointerWidth) {
    // The component's own declarations agree with the byte table this test writes by.
    EXPECT_EQ(sizeof(tarn_message_parse), L.parseSize);
    EXPECT_EQ(sizeof(tarn_control_event_record), L.eventSize);
    EXPECT_EQ(sizeof(tarn_state_report_record), 16u);
    ::testing::Test::RecordProperty("pointer_bytes", static_cast<int>(sizeof(void*)));
}

TEST(RawRecords, StateReportsAreReadFromTheirOffsets) {
    struct Case {
        int32_t device, index, state;
    };
    // The values include negatives, INT32_MIN and 0x7FFFFFFF. The last case has four distinct
    // bytes in each field, so a read from a shifted offset or in the wrong byte order gives a
    // different number.
    const Case cases[] = {{675, 7, 1},
                          {675, -1, 0},
                          {1, 0x7FFFFFFF, -5},
                          {-675, INT32_MIN, 3},
                          {0x01020304, 0x05060708, 0x090A0B0C}};
    for (const Case& c : cases) {
        ViewScript script;
        Bytes record = stateReport(c.device, c.index, c.state);
        const std::vector<uint8_t> before = record.copy();
        // A state report yields a null result from deliver, and the record must come back byte for
        // byte unchanged.
        EXPECT_EQ(script.deliver(record.bytes(), KIND_STATE_REPORT), nullptr);
        ASSERT_EQ(script.seen.size(), 1u);
        EXPECT_EQ(script.seen[0], "report " + std::to_string(c.device) + " " +
                                      std::to_string(c.index) + " " + std::to_string(c.state));
        EXPECT_EQ(record.copy(), before) << "the record was written";
    }
}

TEST(RawRecords, ControlEventsAndTheirMessageAreReadFromTheirOffsets) {
    const Bytes message = hostParse("alarm", "ack");
    struct Case {
        const char* event;
        const char* id;
        const void* message;
        const char* seen;
    };
    // A null message pointer gives empty head and value, and null event and id give empty texts.
    // In both cases the separators are kept in the expected line.
    const Case cases[] = {
        {"1", "Out_07", message.bytes(), "event 1|Out_07|alarm|ack"},
        {"0", "ActionAll", message.bytes(), "event 0|ActionAll|alarm|ack"},
        {"1", "Out_01", nullptr, "event 1|Out_01||"},
        {nullptr, nullptr, message.bytes(), "event ||alarm|ack"},
    };
    for (const Case& c : cases) {
        ViewScript script;
        Bytes record = controlEvent(c.event, c.id, c.message);
        const std::vector<uint8_t> before = record.copy();
        EXPECT_EQ(script.deliver(record.bytes(), KIND_CONTROL_EVENT), nullptr);
        ASSERT_EQ(script.seen.size(), 1u);
        EXPECT_EQ(script.seen[0], c.seen);
        EXPECT_EQ(record.copy(), before) << "the record was written";
    }
    // A host parse whose head and value are null reads as empty texts.
    const Bytes nulls = hostParse(nullptr, nullptr);
    ViewScript script;
    Bytes record = controlEvent("1", "Out_02", nulls.bytes());
    EXPECT_EQ(script.deliver(record.bytes(), KIND_CONTROL_EVENT), nullptr);
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_EQ(script.seen[0], "event 1|Out_02||");
}

TEST(RawRecords, TheComponentsOwnParseHasTheHostLayout) {
    // The head is the text before the first dot. Sub-tokens follow between dots up to the first
    // '=', here "a", "" and "b", for a count of 3. The value is everything after that '=', so
    // "v.w=x" keeps its own dot and '='.
    const char text[] = "head.a..b=v.w=x";
    const tarn_message_parse parse(text);
    Bytes raw(L.parseSize);
    // The object's own bytes are copied into the raw buffer, so the checks below read fields
    // purely by table offset.
    std::memcpy(raw.bytes(), &parse, L.parseSize);

    const char* copy = raw.pointerAt(L.ownedCopyAt);
    ASSERT_NE(copy, nullptr);
    // The parse keeps its own copy of the text. The head points at the start of that copy, not
    // into the caller's array.
    EXPECT_NE(copy, text);
    EXPECT_EQ(raw.pointerAt(L.headAt), copy);
    EXPECT_STREQ(raw.pointerAt(L.headAt), "head");
    EXPECT_STREQ(raw.pointerAt(L.subTokensAt), "a");
    EXPECT_STREQ(raw.pointerAt(L.subTokensAt + sizeof(void*)), "");
    EXPECT_STREQ(raw.pointerAt(L.subTokensAt + 2 * sizeof(void*)), "b");
    // Unused sub-token slots, from the fourth through the last (index 31), hold the EMPTY_TEXT
    // pointer itself, not null.
    EXPECT_EQ(raw.pointerAt(L.subTokensAt + 3 * sizeof(void*)), EMPTY_TEXT);
    EXPECT_EQ(raw.pointerAt(L.subTokensAt + 31 * sizeof(void*)), EMPTY_TEXT);
    EXPECT_STREQ(raw.pointerAt(L.valueAt), "v.w=x");
    EXPECT_EQ(raw.intAt(L.countAt), 3);
    EXPECT_EQ(raw.bytes()[L.hasValueAt], 1);

    // An empty text allocates no copy: head and value are EMPTY_TEXT, the count is 0 and has-value
    // is 0.
    const tarn_message_parse empty("");
    std::memcpy(raw.bytes(), &empty, L.parseSize);
    EXPECT_EQ(raw.pointerAt(L.ownedCopyAt), nullptr);
    EXPECT_EQ(raw.pointerAt(L.headAt), EMPTY_TEXT);
    EXPECT_EQ(raw.pointerAt(L.valueAt), EMPTY_TEXT);
    EXPECT_EQ(raw.intAt(L.countAt), 0);
    EXPECT_EQ(raw.bytes()[L.hasValueAt], 0);
}

TEST(RawRecords, TimerIdsAreTheLowWordOfTheDataWord) {
    struct Case {
        uintptr_t word;
        int32_t id;
    };
    // The id is the low 32 bits of the data word read as signed: 0xFFFFFFFF gives -1 and
    // 0x80000000 gives INT32_MIN.
    const Case cases[] = {
        {1, 1}, {0xFFFFFFFFu, -1}, {0x80000000u, INT32_MIN}, {0x7FFFFFFFu, 0x7FFFFFFF}};
    for (const Case& c : cases) {
        ViewScript script;
        EXPECT_EQ(script.deliver(reinterpret_cast<void*>(c.word), KIND_TIMER), nullptr);
        ASSERT_EQ(script.seen.size(), 1u);
        EXPECT_EQ(script.seen[0], "timer " + std::to_string(c.id));
    }
}

// The same records delivered into the loaded module.
class RawRecordsModule : public ::testing::Test {
protected:
    using Factory = tarn_client_callback* (*)(tarn_client_callback*, const char*);

    // The module is loaded and its factory is called with the recording host. Loading must send
    // exactly 115 commands, which are then cleared, so each test sees only what it causes itself.
    void SetUp() override {
        handle_ = dlopen(KOVALIN_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        auto factory = reinterpret_cast<Factory>(dlsym(handle_, "load_tarn_client_script"));
        ASSERT_NE(factory, nullptr);
        script_ = factory(&host_, "");
        ASSERT_NE(script_, nullptr);
        ASSERT_EQ(host_.commands.size(), 115u);
        host_.clear();
    }
    void TearDown() override {
        // The script is deleted before the module is closed, because its code lives in the module.
        delete script_;
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }

    // Returns the commands sent since the last call and clears them, so each check covers one
    // step.
    std::vector<std::string> sent() {
        std::vector<std::string> commands = host_.commands;
        host_.clear();
        return commands;
    }

    void report(int32_t device, int32_t index, int32_t state) {
        Bytes record = stateReport(device, index, state);
        EXPECT_EQ(script_->deliver(record.bytes(), KIND_STATE_REPORT), nullptr);
    }
    void press(const char* id) {
        // A press is event "1" with a parse whose head and value are empty.
        const Bytes message = hostParse("", "");
        Bytes record = controlEvent("1", id, message.bytes());
        EXPECT_EQ(script_->deliver(record.bytes(), KIND_CONTROL_EVENT), nullptr);
    }

    RecordingHost host_;
    void* handle_ = nullptr;
    tarn_client_callback* script_ = nullptr;
};

TEST_F(RawRecordsModule, ReportsAndPressesTakeEveryFieldFromItsOffset) {
    press("Out_07");
    // The first press of Out_07 sends state 1. After report 675/7 with state 3, the same press
    // sends state 0.
    EXPECT_EQ(sent(), std::vector<std::string>{"GS 675 7 1 1"});
    report(675, 7, 3);
    EXPECT_EQ(sent(), std::vector<std::string>{"TP 'statesheet=alarm_alarm' '1' 'Out_07'"});
    press("Out_07");
    EXPECT_EQ(sent(), std::vector<std::string>{"GS 675 7 0 1"});
    report(675, 120, 0);
    EXPECT_EQ(sent(),
              std::vector<std::string>{"TP 'statesheet=destgroup_deselected' '1' 'In_120'"});
    // These three reports, for another device, index -1 and index 65, send nothing.
    report(676, 7, 0);
    report(675, -1, 1);
    report(675, 65, 1);
    EXPECT_EQ(sent(), std::vector<std::string>{});
    // The press still sends state 0, so the report for device 676 did not change the stored state
    // of index 7.
    press("Out_07"); // the report of 676 stored nothing
    EXPECT_EQ(sent(), std::vector<std::string>{"GS 675 7 0 1"});
}

TEST_F(RawRecordsModule, ScriptMessagesAndTimersCrossTheBoundary) {
    char set[] = "myParam=north.x=1";
    EXPECT_EQ(script_->deliver(set, KIND_SCRIPT_MESSAGE), nullptr);
    char ask[] = "return=myParam";
    // The reply text belongs to the module, so it is handed back with KIND_RELEASE once it has
    // been read.
    char* reply = script_->deliver(ask, KIND_SCRIPT_MESSAGE);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply, "myParam=north.x=1");
    EXPECT_EQ(script_->deliver(reply, KIND_RELEASE), nullptr);
    EXPECT_EQ(
        script_->deliver(reinterpret_cast<void*>(static_cast<uintptr_t>(0xFFFFFFFFu)), KIND_TIMER),
        nullptr);
    // The timer word 0xFFFFFFFF reaches the script as id -1, which it sends as "ET -1".
    EXPECT_EQ(sent(), std::vector<std::string>{"ET -1"});
}

} // namespace
