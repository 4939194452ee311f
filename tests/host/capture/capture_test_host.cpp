// capture-test-host: a host that drives a script module (through the capture module, in the
// tests) the way the capture's tests need: a plain session of two instances, a host that breaks
// the contract on purpose, a host that dies inside a call, and many press-to-report cycles.
//
//   capture-test-host MODULE RESOURCES session     two instances, every kind of call, deleted
//   capture-test-host MODULE RESOURCES findings    the contract broken in each way the capture
//                                                  finds (a reply kept, a record changed, two
//                                                  threads at once, calls after the deletion)
//   capture-test-host MODULE RESOURCES abort       abort() inside the host's handling of "GS"
//   capture-test-host MODULE RESOURCES hang        prints "inside" inside "GS" and waits forever
//   capture-test-host MODULE RESOURCES cycles N    N presses of Out_07, each answered by its
//                                                  report; prints the resident memory at the
//                                                  tenth and at the end ("rss KB KB")
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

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

class Host : public tarn_client_callback {
public:
    std::string mode;
    tarn_client_callback* script = nullptr;
    tarn_state_report_record* report = nullptr; // the record of the report being delivered
    bool pendingReport = false;
    int32_t reportIndex = 0;
    int32_t reportState = 0;

    char* deliver(void* data, tarn_kind kind) override {
        if (kind != KIND_COMMAND || data == nullptr) {
            return nullptr; // hand-backs: the replies below are the host's own buffers
        }
        const char* text = static_cast<const char*>(data);
        if (std::strncmp(text, "PS ", 3) == 0) {
            return loaded;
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
            pendingReport = true;
            reportIndex = index;
            reportState = state;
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

    char loaded[8] = "loaded";
    char value[16] = "text=01";
    char list[32] = "Out_01,Out_02";
};

void press(tarn_client_callback* script, const char* id) {
    tarn_message_parse message("");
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
        reportTo(host, script, 7, 1);      // changed while held, two threads at once
        message(script, "return=myParam"); // a reply never handed back ...
        // Through a volatile copy: the calls after the deletion are the point of the test.
        tarn_client_callback* volatile deleted = script;
        delete deleted;                        // ... found at the deletion
        deleted->deliver(nullptr, KIND_TIMER); // a call after the deletion
        delete deleted;                        // a second deletion
    } else if (host.mode == "abort" || host.mode == "hang") {
        cycle(host, script);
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
