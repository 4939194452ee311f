// CommandScript: a script for the command-layer tests, and helpers around it.
//
// It records the control events that reach onControlEvent, can switch the alarm group
// pre-filter on, and drives the dispatcher with real control-event records and message parses.
#ifndef TARN_TESTS_COMMAND_SCRIPT_H
#define TARN_TESTS_COMMAND_SCRIPT_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "tarn_platform.h"
#include "tarn_script_helper.h"

class CommandScript : public tarn_script_helper {
public:
    explicit CommandScript(tarn_client_callback* host, const char* path = "",
                           bool alarmGroup = false)
        : tarn_script_helper(host, path) {
        alarmGroupHandling = alarmGroup;
    }

    // What onControlEvent saw of one event.
    struct Seen {
        std::string id, event, head, value;
        bool operator==(const Seen& other) const {
            return id == other.id && event == other.event && head == other.head &&
                   value == other.value;
        }
    };
    std::vector<Seen> seen;

    // Delivers a control event raised by control id, with the message text parsed as the host
    // would attach it (null for no message at all). Returns what deliver returned.
    char* controlEvent(const char* id, const char* message, const char* event = "1") {
        tarn_message_parse parse(message);
        tarn_control_event_record record{0x11, 0x22, event, id,
                                         message != nullptr ? &parse : nullptr};
        return deliver(&record, KIND_CONTROL_EVENT);
    }

protected:
    void onControlEvent(tarn_control_event& event) override {
        seen.push_back({std::string(event.id()), std::string(event.event()),
                        std::string(event.messageHead()), std::string(event.messageValue())});
    }
    int32_t onStateReport(tarn_state_report&) override { return 0; }
    tarn_string onScriptMessage(tarn_script_message&) override { return tarn_string(); }
    void onTimer(int32_t) override {}
};

inline std::ostream& operator<<(std::ostream& out, const CommandScript::Seen& seen) {
    return out << "{" << seen.id << ", " << seen.event << ", " << seen.head << ", " << seen.value
               << "}";
}

// Counts (or refuses) the component's allocations while it lives.
class AllocationWatch {
public:
    explicit AllocationWatch(bool refuse = false) {
        count() = 0;
        refusing() = refuse;
        tarn_platform_set_alloc_gate(&gate);
    }
    ~AllocationWatch() { tarn_platform_set_alloc_gate(nullptr); }
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    // Allocations asked for so far (refused ones included).
    size_t allocations() const { return count(); }

private:
    static size_t& count() {
        static size_t value = 0;
        return value;
    }
    static bool& refusing() {
        static bool value = false;
        return value;
    }
    static int gate(size_t) {
        ++count();
        return refusing() ? 0 : 1;
    }
};

// The entries of a list, in order.
inline std::vector<std::string> entries(const tarn_stringlist& list) {
    std::vector<std::string> out;
    for (tarn_stringlistIterator it = list.begin(); it != list.end(); ++it) {
        out.push_back(std::string(static_cast<const char*>(*it)));
    }
    return out;
}

#endif
