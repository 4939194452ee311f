// capture-test-host: a host that drives a script module (through the capture module, in the
// tests) the way the capture's tests need: a plain session of two instances, a host that breaks
// the contract on purpose, a host that dies inside a call, and many press-to-report cycles.
//
//   capture-test-host MODULE RESOURCES session     two instances, every kind of call, deleted
//   capture-test-host MODULE RESOURCES findings    the contract broken in each way the capture
//                                                  finds (a reply kept, a record's fields, texts
//                                                  and message parse changed, two threads at
//                                                  once, calls after the deletion)
//   capture-test-host MODULE RESOURCES abort       abort() inside the host's handling of "GS"
//   capture-test-host MODULE RESOURCES hang        prints "inside" inside "GS" and waits forever
//   capture-test-host MODULE RESOURCES cycles N    N presses of Out_07, each answered by its
//                                                  report; prints the resident memory at the
//                                                  tenth and at the end ("rss KB KB")
//   capture-test-host MODULE RESOURCES nested N    one press of Out_07 whose "GS" the host
//                                                  answers with N reports inside it, each "TP"
//                                                  of which it answers with a report inside it,
//                                                  NEST_DEPTH deep; then ends without closing
//                                                  the capture (_exit)
//   capture-test-host MODULE RESOURCES alarms      two instances of alarm_panel with a host that
//                                                  keeps their controls' properties: "TP" sets
//                                                  one, "TG" reads it, "XI" lists the alarm
//                                                  controls, each reply a buffer of its own
//                                                  freed when handed back; inputs raise alarms,
//                                                  group actions and a press acknowledge them, a
//                                                  message, a timer, kind 6, both deleted
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tarn_client_callback.h"
#include "tarn_message_parse.h"
#include "tarn_records.h"

namespace {

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// The texts between single quotes of a command ("TP 'value=1' '1' 'alm_2'": value=1, 1, alm_2).
std::vector<std::string> quoted(const char* text) {
    std::vector<std::string> words;
    const char* at = std::strchr(text, '\'');
    while (at != nullptr) {
        const char* end = std::strchr(at + 1, '\'');
        if (end == nullptr) {
            break;
        }
        words.emplace_back(at + 1, end);
        at = std::strchr(end + 1, '\'');
    }
    return words;
}

// A host that keeps the properties of the alarm panel's controls, as a real host's panel does.
class PanelStore {
public:
    // The reply to a command, a buffer of its own (to be handed back), or null.
    char* answer(const char* text) {
        const std::vector<std::string> args = quoted(text);
        if (std::strncmp(text, "TP ", 3) == 0 && args.size() == 3) {
            const size_t equals = args[0].find('=');
            properties_[args[2]][args[0].substr(0, equals)] = args[0].substr(equals + 1);
        } else if (std::strncmp(text, "TG ", 3) == 0 && args.size() == 3) {
            const auto control = properties_.find(args[1]);
            std::string value = args[2] == "value" ? "0" : "";
            if (control != properties_.end() && control->second.count(args[2]) != 0) {
                value = control->second.at(args[2]);
            }
            return strdup((args[2] + "=" + value).c_str());
        } else if (std::strncmp(text, "XI ", 3) == 0 && args.size() == 2 && args[1] == "alm_") {
            return strdup("alm_1,alm_2,alm_3,alm_4");
        }
        return nullptr;
    }

private:
    std::map<std::string, std::map<std::string, std::string>> properties_;
};

class Host : public tarn_client_callback {
public:
    // In "nested": how deep reports go inside the "TP"s that answer them.
    static constexpr int NEST_DEPTH = 12;

    std::string mode;
    long nestedReports = 0;
    int nesting = 0;
    PanelStore panel;
    tarn_client_callback* script = nullptr;
    tarn_state_report_record* report = nullptr; // the record of the report being delivered
    char* pressEvent = nullptr;                 // "findings": an event text to change inside "GS"
    tarn_message_parse* pressParse = nullptr;   // "findings": a message parse to change there
    bool pendingReport = false;
    int32_t reportIndex = 0;
    int32_t reportState = 0;

    char* deliver(void* data, tarn_kind kind) override {
        if (mode == "alarms" && kind == KIND_RELEASE) {
            std::free(data); // a reply of the panel store, handed back
            return nullptr;
        }
        if (kind != KIND_COMMAND || data == nullptr) {
            return nullptr; // hand-backs: the replies below are the host's own buffers
        }
        const char* text = static_cast<const char*>(data);
        if (std::strncmp(text, "PS ", 3) == 0) {
            return loaded;
        }
        if (mode == "alarms") {
            return panel.answer(text);
        }
        if (std::strncmp(text, "TG ", 3) == 0) {
            return value;
        }
        if (std::strncmp(text, "XI ", 3) == 0) {
            return list;
        }
        if (std::strncmp(text, "GS ", 3) == 0) {
            int device = 0;
            int index = 0;
            int state = 0;
            std::sscanf(text, "GS %d %d %d", &device, &index, &state);
            if (mode == "abort") {
                std::abort();
            }
            if (mode == "hang") {
                std::printf("inside\n");
                std::fflush(stdout);
                for (;;) {
                    pause();
                }
            }
            if (pressEvent != nullptr) {
                pressEvent[0] = '0'; // the press's event text changed while the script holds it
                pressEvent = nullptr;
            }
            if (pressParse != nullptr) {
                pressParse->hasValue ^= 1; // and its message parse
                pressParse = nullptr;
            }
            if (mode == "nested") {
                for (long i = 0; i < nestedReports; ++i) {
                    nestedReport(index, static_cast<int32_t>((state + i) & 1));
                }
                return nullptr;
            }
            pendingReport = true;
            reportIndex = index;
            reportState = state;
        }
        if (std::strncmp(text, "TP ", 3) == 0 && mode == "nested" && nesting > 0 &&
            nesting < NEST_DEPTH) {
            nestedReport(7, nesting & 1);
        }
        if (std::strncmp(text, "TP ", 3) == 0 && mode == "findings" && report != nullptr) {
            report->state ^= 1; // changes the record while the script holds it
            report = nullptr;
            // Another thread calls the same script while this one is inside it.
            std::thread other([this] { script->deliver(nullptr, KIND_6); });
            other.join();
        }
        return nullptr;
    }

    // A report delivered inside the host's handling of a command.
    void nestedReport(int32_t index, int32_t state) {
        tarn_state_report_record record{675, 0, index, state};
        ++nesting;
        script->deliver(&record, KIND_STATE_REPORT);
        --nesting;
    }

    char loaded[8] = "loaded";
    char value[16] = "text=01";
    char list[32] = "Out_01,Out_02";
};

void press(tarn_client_callback* script, const char* id, const char* text = "") {
    tarn_message_parse message(text);
    tarn_control_event_record record{0, 0, "1", id, &message};
    script->deliver(&record, KIND_CONTROL_EVENT);
}

void reportTo(Host& host, tarn_client_callback* script, int32_t index, int32_t state) {
    tarn_state_report_record record{675, 0, index, state};
    host.report = &record;
    script->deliver(&record, KIND_STATE_REPORT);
    host.report = nullptr;
}

// Presses Out_07 and delivers the report the host's device gives for the "GS" it gets.
void cycle(Host& host, tarn_client_callback* script) {
    press(script, "Out_07");
    if (host.pendingReport) {
        host.pendingReport = false;
        reportTo(host, script, host.reportIndex, host.reportState);
    }
}

char* message(tarn_client_callback* script, const char* text) {
    std::string copy(text);
    return script->deliver(copy.data(), KIND_SCRIPT_MESSAGE);
}

void handBack(tarn_client_callback* script, char* reply) {
    if (reply != nullptr) {
        script->deliver(reply, KIND_RELEASE);
    }
}

// Two alarm panels on one host: alarms raised by inputs, acknowledged by the group actions and
// by a press, listed by a message.
void alarms(Host& host, tarn_client_callback* first, tarn_script_factory* factory,
            const char* resources) {
    Host other;
    other.mode = "alarms";
    tarn_client_callback* second = factory(&other, resources);
    reportTo(host, first, 102, 1);
    reportTo(host, first, 104, 1);
    reportTo(other, second, 101, 1);
    press(first, "AckAll");
    press(second, "ActionAll", "alarm=3");
    reportTo(host, first, 103, 1);
    press(first, "alm_2");
    press(first, "alm_3");
    handBack(second, message(second, "return=alarms"));
    first->deliver(reinterpret_cast<void*>(static_cast<intptr_t>(5)), KIND_TIMER);
    second->deliver(nullptr, KIND_6);
    delete second;
    delete first;
}

} // namespace

// The parse of the component is built into this program from the boundary's sources.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: capture-test-host MODULE RESOURCES MODE [N]\n");
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "capture-test-host: %s\n", dlerror());
        return 2;
    }
    auto* factory =
        reinterpret_cast<tarn_script_factory*>(dlsym(module, "load_tarn_client_script"));
    Host host;
    host.mode = argv[3];
    tarn_client_callback* script = factory(&host, argv[2]);
    host.script = script;
    if (script == nullptr) {
        std::fprintf(stderr, "capture-test-host: no script\n");
        return 2;
    }
    if (host.mode == "session") {
        Host second;
        tarn_client_callback* other = factory(&second, argv[2]);
        cycle(host, script);
        char* reply = message(script, "return=all");
        if (reply != nullptr) {
            script->deliver(reply, KIND_RELEASE);
        }
        script->deliver(reinterpret_cast<void*>(static_cast<intptr_t>(3)), KIND_TIMER);
        other->deliver(nullptr, KIND_6);
        delete other;
        delete script;
    } else if (host.mode == "findings") {
        reportTo(host, script, 7, 1); // changed while held, two threads at once
        char event[] = "1";
        tarn_message_parse parse("");
        tarn_control_event_record record{0, 0, event, "Out_07", &parse};
        host.pressEvent = event;
        script->deliver(&record, KIND_CONTROL_EVENT); // its text changed while held
        event[0] = '1';
        host.pressParse = &parse;
        script->deliver(&record, KIND_CONTROL_EVENT); // its message parse changed while held
        message(script, "return=myParam");            // a reply never handed back ...
        // Through a volatile copy: the calls after the deletion are the point of the test.
        tarn_client_callback* volatile deleted = script;
        delete deleted;                        // ... found at the deletion
        deleted->deliver(nullptr, KIND_TIMER); // a call after the deletion
        delete deleted;                        // a second deletion
    } else if (host.mode == "alarms") {
        alarms(host, script, factory, argv[2]);
    } else if (host.mode == "abort" || host.mode == "hang") {
        cycle(host, script);
    } else if (host.mode == "nested" && argc > 4) {
        host.nestedReports = std::atol(argv[4]);
        press(script, "Out_07");
        std::fflush(stdout);
        _exit(0); // no library destructor: the capture is not closed
    } else if (host.mode == "cycles" && argc > 4) {
        const long count = std::atol(argv[4]);
        long tenth = -1;
        for (long i = 0; i < count; ++i) {
            cycle(host, script);
            if (i == count / 10) {
                tenth = residentKb();
            }
        }
        std::printf("rss %ld %ld\n", tenth, residentKb());
        delete script;
    } else {
        std::fprintf(stderr, "capture-test-host: unknown mode '%s'\n", argv[3]);
        return 2;
    }
    return 0;
}
