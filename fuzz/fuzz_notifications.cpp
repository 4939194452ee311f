// Fuzz target: state reports, control events, timers and the other notification kinds, built
// as raw bytes at the record offsets of the host's layout and delivered into two scripts: a
// kovalin panel from the module's factory, and a script on the same base that switches the
// alarm group handling on (so control events go through the group actions, with host replies
// to "XI" and "TG" taken from the input).
//
// The input is a sequence of operations. Each delivery must send exactly the commands that a
// model of the panel (its table of output states) and of the group actions predicts, give a
// null result, and leave the host's record and texts unchanged. Texts live in blocks of
// exactly their size, so reading past a NUL is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tarn_script_helper.h"

extern "C" tarn_client_callback* load_tarn_client_script(tarn_client_callback* host,
                                                         const char* path);

namespace {

constexpr size_t P = sizeof(void*);
// The host's layout: 32-bit offsets on 32-bit builds, the natural layout of the same field
// order with 8-byte pointers otherwise.
constexpr size_t EVENT_AT = 8, ID_AT = 8 + P, MESSAGE_AT = 8 + 2 * P, EVENT_SIZE = 8 + 3 * P;
constexpr size_t HEAD_AT = 0, SUBTOKENS_AT = P, VALUE_AT = 33 * P, COUNT_AT = 34 * P,
                 HAS_VALUE_AT = 34 * P + 4, OWNED_AT = 34 * P + 8, PARSE_SIZE = 35 * P + 8;
static_assert(PARSE_SIZE == sizeof(tarn_message_parse), "message parse size");
static_assert(EVENT_SIZE == sizeof(tarn_control_event_record), "control event size");

// Texts the "host" points its records at, each in a block of exactly its size.
class Texts {
public:
    ~Texts() {
        for (char* text : texts_) {
            std::free(text);
        }
    }
    const char* make(const std::string& text) {
        char* block = static_cast<char*>(std::malloc(text.size() + 1));
        std::memcpy(block, text.c_str(), text.size() + 1);
        texts_.push_back(block);
        return block;
    }

private:
    std::vector<char*> texts_;
};

void putPointer(uint8_t* record, size_t at, const void* pointer) {
    std::memcpy(record + at, &pointer, P);
}
void putInt(uint8_t* record, size_t at, int32_t value) {
    std::memcpy(record + at, &value, 4);
}

// A script on the base with the alarm group handling switched on; it counts what reaches it.
class AlarmScript : public tarn_script_helper {
public:
    explicit AlarmScript(tarn_client_callback* host) : tarn_script_helper(host, "") {
        alarmGroupHandling = true;
    }
    int controlEvents = 0;
    int stateReports = 0;
    std::vector<int32_t> timers;

protected:
    void onControlEvent(tarn_control_event& event) override {
        ++controlEvents;
        (void)event.event();
        (void)event.id();
        (void)event.messageHead();
        (void)event.messageValue();
    }
    int32_t onStateReport(tarn_state_report&) override {
        ++stateReports;
        return 7;
    }
    tarn_string onScriptMessage(tarn_script_message&) override { return tarn_string(); }
    void onTimer(int32_t timerId) override { timers.push_back(timerId); }
};

std::string twoDigits(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

class Run {
public:
    explicit Run(fuzz::Reader& input) : input_(input) {
        panel_ = load_tarn_client_script(&host_, "");
        FUZZ_CHECK(panel_ != nullptr, "the factory gave no panel");
        FUZZ_CHECK(host_.commands.size() == 115, "start-up commands");
        alarm_ = new AlarmScript(&host_);
        FUZZ_CHECK(alarm_ != nullptr, "no memory for a script");
        host_.commands.clear();
    }

    ~Run() {
        host_.commands.clear();
        delete panel_;
        expectSent({"GU 675", "AS"}, "destroying the panel");
        delete alarm_;
        expectSent({"AS"}, "destroying the alarm script");
        FUZZ_CHECK(host_.outstanding() == 0, "host replies never handed back");
    }

    void step() {
        switch (input_.byte() % 8) {
        case 0:
        case 1:
            stateReport();
            break;
        case 2:
        case 3:
            controlEvent();
            break;
        case 4:
            timer();
            break;
        case 5:
            unreadNotice();
            break;
        case 6:
            unknownKind();
            break;
        default:
            nullRecord();
            break;
        }
    }

private:
    void expectSent(const std::vector<std::string>& expected, const std::string& what) {
        if (host_.commands != expected) {
            std::string sent;
            for (const std::string& command : host_.commands) {
                sent += "\n  sent     " + fuzz::shown(command);
            }
            for (const std::string& command : expected) {
                sent += "\n  expected " + fuzz::shown(command);
            }
            FUZZ_CHECK(host_.commands == expected, what + sent);
        }
        host_.commands.clear();
    }

    void deliverBoth(void* data, tarn_kind kind, const std::vector<std::string>& panelExpected,
                     const std::vector<std::string>& alarmExpected, const std::string& what) {
        FUZZ_CHECK(panel_->deliver(data, kind) == nullptr, what + ": a result");
        expectSent(panelExpected, "kovalin, " + what);
        FUZZ_CHECK(alarm_->deliver(data, kind) == nullptr, what + ": a result");
        expectSent(alarmExpected, "alarm script, " + what);
    }

    void stateReport() {
        const uint8_t how = input_.byte();
        const int32_t device = (how & 3) != 0 ? 675 : input_.i32();
        int32_t index = 0;
        switch ((how >> 2) & 3) {
        case 0:
            index = static_cast<int32_t>(input_.byte()) - 20;
            break;
        case 1:
            index = input_.byte() % 150;
            break;
        case 2:
            index = input_.i32();
            break;
        default:
            index = 100 + input_.byte() % 50;
            break;
        }
        const int32_t state = (how & 16) != 0 ? (how >> 5) & 1 : input_.i32();

        alignas(8) uint8_t record[16];
        putInt(record, 0, device);
        putInt(record, 4, input_.i32()); // host data, not read
        putInt(record, 8, index);
        putInt(record, 12, state);
        uint8_t before[sizeof record];
        std::memcpy(before, record, sizeof record);

        std::vector<std::string> expected;
        if (device == 675 && index >= 0) {
            const std::string sheet = state != 0 ? "alarm_alarm" : "destgroup_deselected";
            if (index <= 64) {
                outputStates_[index] = state;
                expected.push_back("TP 'statesheet=" + sheet + "' '1' 'Out_" + twoDigits(index) +
                                   "'");
            } else if (index >= 101 && index <= 148) {
                expected.push_back("TP 'statesheet=" + sheet + "' '1' 'In_" +
                                   std::to_string(index) + "'");
            }
        }
        const int reportsBefore = alarm_->stateReports;
        deliverBoth(record, KIND_STATE_REPORT, expected, {},
                    "state report " + std::to_string(device) + " " + std::to_string(index) + " " +
                        std::to_string(state));
        FUZZ_CHECK(alarm_->stateReports == reportsBefore + 1, "onStateReport not called once");
        FUZZ_CHECK(std::memcmp(before, record, sizeof record) == 0, "the record was written");
    }

    // A text from the input, or null.
    const char* textOrNull(Texts& texts, bool null, std::string& value) {
        if (null) {
            value.clear();
            return nullptr;
        }
        value = input_.text();
        return texts.make(value);
    }

    void controlEvent() {
        Texts texts;
        const uint8_t how = input_.byte();

        std::string event;
        const char* eventText = nullptr;
        if ((how & 3) != 0) {
            event = "1";
            eventText = texts.make(event);
        } else {
            eventText = textOrNull(texts, (how & 4) != 0, event);
        }

        std::string id;
        const char* idText = nullptr;
        switch (input_.byte() % 7) {
        case 0:
            id = "Out_" + input_.text();
            idText = texts.make(id);
            break;
        case 1:
        case 2: {
            const int n = input_.byte() % 70;
            id = "Out_" + ((how & 8) != 0 ? twoDigits(n) : std::to_string(n));
            idText = texts.make(id);
            break;
        }
        case 3:
            id = "ActionAll";
            idText = texts.make(id);
            break;
        case 4:
            id = "AckAll";
            idText = texts.make(id);
            break;
        case 5:
            idText = textOrNull(texts, false, id);
            break;
        default:
            idText = nullptr;
            break;
        }

        // The parse the host attaches, as raw bytes; its texts may be null when the host breaks
        // its contract, which reads as the empty text.
        alignas(8) uint8_t message[PARSE_SIZE];
        std::memset(message, 0, sizeof message);
        std::string head;
        std::string value;
        const uint8_t messageHow = input_.byte();
        const bool attached = (messageHow & 3) != 0;
        if (attached) {
            const char* headText = nullptr;
            if ((messageHow & 3) == 1) {
                head = "alarm";
                headText = texts.make(head);
            } else {
                headText = textOrNull(texts, (messageHow & 3) == 3 && (messageHow & 4) != 0, head);
            }
            const char* valueText = textOrNull(texts, (messageHow & 8) != 0, value);
            putPointer(message, HEAD_AT, headText);
            for (int i = 0; i < 32; ++i) {
                putPointer(message, SUBTOKENS_AT + P * static_cast<size_t>(i), EMPTY_TEXT);
            }
            putPointer(message, VALUE_AT, valueText);
            putInt(message, COUNT_AT, 0);
            message[HAS_VALUE_AT] = valueText != nullptr ? 1 : 0;
            putPointer(message, OWNED_AT, nullptr);
        }

        alignas(8) uint8_t record[EVENT_SIZE];
        putInt(record, 0, input_.i32()); // host data, not read
        putInt(record, 4, input_.i32());
        putPointer(record, EVENT_AT, eventText);
        putPointer(record, ID_AT, idText);
        putPointer(record, MESSAGE_AT, attached ? message : nullptr);

        // What the host answers the group actions.
        host_.xiReplies.clear();
        host_.tgReplies.clear();
        host_.xiTaken = host_.tgTaken = 0;
        const uint8_t replies = input_.byte();
        if ((replies & 1) != 0) {
            host_.xiReplies.push_back(input_.text());
        }
        for (int i = 0; i < ((replies >> 1) & 7); ++i) {
            if (((replies >> 4) & 1) != 0 && i == 0) {
                host_.tgReplies.push_back(std::nullopt);
            } else {
                host_.tgReplies.push_back(input_.text());
            }
        }

        // kovalin: event "1" on an output toggles it from its last reported state.
        std::vector<std::string> panelExpected;
        if (event == "1" && id.compare(0, 4, "Out_") == 0) {
            const int index = fuzz::firstIntModel(id);
            if (index >= 0 && index <= 64) {
                panelExpected.push_back("GS 675 " + std::to_string(index) + " " +
                                        (outputStates_[index] == 0 ? "1" : "0") + " 1");
            }
        }

        // The group actions, or the script's own handler.
        std::vector<std::string> alarmExpected;
        bool handled = false;
        if (id == "ActionAll" && head == "alarm") {
            groupAction(value, alarmExpected);
            handled = true;
        } else if (id == "AckAll") {
            groupAction("4", alarmExpected);
            handled = true;
        }

        uint8_t recordBefore[sizeof record];
        uint8_t messageBefore[sizeof message];
        std::memcpy(recordBefore, record, sizeof record);
        std::memcpy(messageBefore, message, sizeof message);
        const int eventsBefore = alarm_->controlEvents;
        deliverBoth(record, KIND_CONTROL_EVENT, panelExpected, alarmExpected,
                    "control event " + fuzz::shown(event) + " on " + fuzz::shown(id) +
                        ", message " + fuzz::shown(head) + "=" + fuzz::shown(value));
        FUZZ_CHECK(alarm_->controlEvents == eventsBefore + (handled ? 0 : 1),
                   "onControlEvent calls for " + fuzz::shown(id));
        FUZZ_CHECK(std::memcmp(recordBefore, record, sizeof record) == 0, "the record was written");
        FUZZ_CHECK(std::memcmp(messageBefore, message, sizeof message) == 0,
                   "the attached message was written");
        FUZZ_CHECK(host_.outstanding() == 0, "host replies never handed back");
    }

    // The commands of one group action, consuming the model's copy of the host's replies.
    void groupAction(const std::string& action, std::vector<std::string>& expected) {
        const int level =
            action == "ack" ? 4 : (action.size() == 1 ? fuzz::toIntModel(action) : -1);
        expected.push_back("XI '1' 'alm_'");
        if (host_.xiReplies.empty() || !host_.xiReplies[0]) {
            return;
        }
        size_t tg = 0;
        for (const std::string& control : fuzz::piecesModel(*host_.xiReplies[0], ',')) {
            if (control.empty()) {
                continue; // an empty piece of the reply names no control
            }
            expected.push_back("TP 'alarm=" + action + "' '1' '" + control + "'");
            if (level == 4) {
                expected.push_back("TG '1' '" + control + "' 'value'");
                std::string read;
                if (tg < host_.tgReplies.size() && host_.tgReplies[tg]) {
                    const std::string& reply = *host_.tgReplies[tg];
                    const size_t at = reply.find('=');
                    const std::string name = at == std::string::npos ? reply : reply.substr(0, at);
                    const std::string rest = at == std::string::npos ? "" : reply.substr(at + 1);
                    read = name == "value" ? rest : "";
                }
                ++tg;
                const int number = fuzz::toIntModel(read);
                if (!(number == 0 || (number >= 2 && number <= 5))) {
                    expected.push_back("TP 'value=4' '1' '" + control + "'");
                }
            } else if (level != -1) {
                expected.push_back("TP 'value=" + std::to_string(level) + "' '1' '" + control +
                                   "'");
            }
        }
    }

    void timer() {
        const uint64_t word = input_.u64();
        void* data = reinterpret_cast<void*>(static_cast<uintptr_t>(word));
        const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(word));
        alarm_->timers.clear();
        deliverBoth(data, KIND_TIMER, {"ET " + std::to_string(id)}, {}, "timer");
        FUZZ_CHECK(alarm_->timers.size() == 1 && alarm_->timers[0] == id, "timer id");
    }

    // Kinds 6 and 7 carry records nobody reads: any pointer at all must be safe.
    void unreadNotice() {
        const uint8_t how = input_.byte();
        void* data = reinterpret_cast<void*>(static_cast<uintptr_t>(input_.u64()));
        deliverBoth(data, (how & 1) != 0 ? KIND_6 : KIND_7, {}, {}, "kind 6/7");
    }

    // Kinds outside 1 to 7 (and a null hand-back) touch nothing.
    void unknownKind() {
        const uint8_t how = input_.byte();
        if ((how & 1) != 0) {
            deliverBoth(nullptr, KIND_RELEASE, {}, {}, "null hand-back");
            return;
        }
        tarn_kind kind = input_.i32();
        if (kind >= 1 && kind <= 7) {
            kind = (how & 2) != 0 ? kind + 7 : kind - 8; // 8 to 14, or -7 to -1
        }
        void* data = reinterpret_cast<void*>(static_cast<uintptr_t>(input_.u64()));
        deliverBoth(data, kind, {}, {}, "kind " + std::to_string(kind));
    }

    // A host that breaks its contract with a null record: ignored.
    void nullRecord() {
        const int reportsBefore = alarm_->stateReports;
        const int eventsBefore = alarm_->controlEvents;
        deliverBoth(nullptr, (input_.byte() & 1) != 0 ? KIND_STATE_REPORT : KIND_CONTROL_EVENT, {},
                    {}, "null record");
        FUZZ_CHECK(alarm_->stateReports == reportsBefore && alarm_->controlEvents == eventsBefore,
                   "a null record reached a handler");
    }

    fuzz::Reader& input_;
    fuzz::Host host_;
    tarn_client_callback* panel_ = nullptr;
    AlarmScript* alarm_ = nullptr;
    int32_t outputStates_[65] = {};
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::keepReportChannel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader input(data, size);
    Run run(input);
    for (int steps = 0; !input.empty() && steps < 256; ++steps) {
        run.step();
    }
    return 0;
}
