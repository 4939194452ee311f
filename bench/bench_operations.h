// The operations every benchmark times, written once for both sides and every way of running
// them: under Google Benchmark and for an instruction count on Linux (kovalin_bench.cpp), under
// the small timing harness of the DLL benchmark (bench/dll).
//
// Each operation sets up what it needs (a host, a script made by the side's factory), then hands
// the one step it times to run(step); a Run calls the step as often as it measures. The names of
// the operations are the names of the paths' benchmarks (bench_paths.h).
#ifndef TARN_BENCH_OPERATIONS_H
#define TARN_BENCH_OPERATIONS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench_host.h"
#include "bench_inputs.h"
#include "bench_subject.h"
#include "tarn_message_parse.h"
#include "tarn_records.h"

namespace bench {

// Makes the compiler treat value as read and written here, so that a step is not optimised away
// and a pointer stays opaque (every call through it a real virtual call).
template <class T> inline void escape(T& value) {
    asm volatile("" : "+r,m"(value) : : "memory");
}

template <class T> T* opaque(T* pointer) {
    escape(pointer);
    return pointer;
}

// One script of a side, made and destroyed around a benchmark.
class MadeScript {
public:
    MadeScript(BenchSubject& subject, tarn_client_callback* host)
        : subject_(subject), script_(subject.create(host)) {}
    ~MadeScript() {
        if (script_ != nullptr) {
            subject_.destroy(script_);
        }
    }
    MadeScript(const MadeScript&) = delete;
    MadeScript& operator=(const MadeScript&) = delete;
    tarn_client_callback* get() const { return script_; }

private:
    BenchSubject& subject_;
    tarn_client_callback* script_;
};

// A host with the replies the alarm group and controlFind benchmarks need.
inline void prepareHost(BenchHost& host, int controls) {
    host.setListReply(controlList(controls));
    host.setValueReply("value=1"); // acknowledging sets "value" to 4 on every control
}

// Hands a script-message reply back to the script, as a host does.
inline void message(tarn_client_callback* script, const char* text) {
    char* reply = script->deliver(const_cast<char*>(text), KIND_SCRIPT_MESSAGE);
    if (reply != nullptr) {
        script->deliver(reply, KIND_RELEASE);
    }
}

// The host's parse attached to a control event: no head and no value (null pointers read as
// empty texts), which neither side of the toggle looks at.
struct AttachedMessage {
    alignas(tarn_message_parse) unsigned char bytes[sizeof(tarn_message_parse)] = {};
    const tarn_message_parse* record() const {
        return reinterpret_cast<const tarn_message_parse*>(bytes);
    }
};

template <class Run> void construct(Run& run, BenchSubject& subject) {
    BenchHost host;
    tarn_client_callback* h = opaque<tarn_client_callback>(&host);
    run([&] {
        tarn_client_callback* script = subject.create(h);
        escape(script);
        subject.destroy(script);
    });
}

template <class Run> void stateReport(Run& run, BenchSubject& subject, int32_t index) {
    BenchHost host;
    MadeScript made(subject, &host);
    tarn_client_callback* script = opaque(made.get());
    tarn_state_report_record record{675, 0, index, 1};
    run([&] { script->deliver(&record, KIND_STATE_REPORT); });
}

template <class Run> void toggle(Run& run, BenchSubject& subject) {
    BenchHost host;
    MadeScript made(subject, &host);
    tarn_client_callback* script = opaque(made.get());
    AttachedMessage attached;
    tarn_control_event_record record{0, 0, "1", "Out_07", attached.record()};
    run([&] { script->deliver(&record, KIND_CONTROL_EVENT); });
}

template <class Run>
void scriptMessage(Run& run, BenchSubject& subject, const char* text, const char* setUp) {
    BenchHost host;
    MadeScript made(subject, &host);
    tarn_client_callback* script = opaque(made.get());
    message(script, setUp);
    run([&] { message(script, text); });
}

template <class Run> void parse(Run& run, BenchSubject& subject, const std::string& text) {
    const char* chars = text.c_str();
    run([&] { subject.parse(chars); });
}

template <class Run> void controlFind(Run& run, BenchSubject& subject, int controls) {
    BenchHost host;
    prepareHost(host, controls);
    MadeScript made(subject, &host);
    tarn_client_callback* script = opaque(made.get());
    tarn_client_callback* h = opaque<tarn_client_callback>(&host);
    run([&] {
        size_t count = subject.controlFind(script, h, nullptr);
        escape(count);
    });
}

template <class Run> void alarmGroup(Run& run, BenchSubject& subject, int controls) {
    BenchHost host;
    prepareHost(host, controls);
    MadeScript made(subject, &host);
    tarn_client_callback* script = opaque(made.get());
    tarn_client_callback* h = opaque<tarn_client_callback>(&host);
    run([&] { subject.alarmGroup(script, h, "ack"); });
}

// The sides of a run: which subject serves which paths. On Linux one component and one floor
// serve all; the DLL benchmark times the host's paths on the shipped module and the others
// (control lists, alarm groups, the parse) through the entry points of a probe module.
struct Sides {
    BenchSubject& component;
    BenchSubject& floor;
    BenchSubject& componentProbes;
    BenchSubject& floorProbes;
};

template <class Run> struct Entry {
    std::string name;
    std::function<void(Run&)> body;
};

// Every benchmark of the table (bench_paths.h), by name.
template <class Run> std::vector<Entry<Run>> entries(const Sides& sides) {
    std::vector<Entry<Run>> list;
    const auto add = [&](const std::string& name, std::function<void(Run&)> body) {
        list.push_back(Entry<Run>{name, std::move(body)});
    };
    const struct {
        const char* side;
        BenchSubject* main;
        BenchSubject* probes;
    } both[] = {{"component", &sides.component, &sides.componentProbes},
                {"floor", &sides.floor, &sides.floorProbes}};
    for (const auto& [side, mainSubject, probeSubject] : both) {
        BenchSubject& s = *mainSubject;
        BenchSubject& p = *probeSubject;
        const std::string n = side;
        add("construct/" + n, [&s](Run& r) { construct(r, s); });
        add("state_report_output/" + n, [&s](Run& r) { stateReport(r, s, 7); });
        add("state_report_input/" + n, [&s](Run& r) { stateReport(r, s, 120); });
        add("toggle/" + n, [&s](Run& r) { toggle(r, s); });
        for (const MessagePath& path : messagePaths()) {
            const std::string text = path.text;
            const std::string setUp = path.setUp;
            add(path.name + "/" + n,
                [&s, text, setUp](Run& r) { scriptMessage(r, s, text.c_str(), setUp.c_str()); });
        }
        add("parse_40_dots/" + n, [&p](Run& r) { parse(r, p, parseText40Dots()); });
        for (int controls : {1000, 100000}) {
            add("control_find/" + n + "/" + std::to_string(controls),
                [&p, controls](Run& r) { controlFind(r, p, controls); });
        }
        for (int controls : {10, 1000}) {
            add("alarm_group/" + n + "/" + std::to_string(controls),
                [&p, controls](Run& r) { alarmGroup(r, p, controls); });
        }
        add("parse/" + n + "/1KB", [&p](Run& r) { parse(r, p, parseText1KB()); });
        add("parse/" + n + "/1MB", [&p](Run& r) { parse(r, p, parseText1MB()); });
    }
    return list;
}

} // namespace bench

#endif
