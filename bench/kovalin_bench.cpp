// The benchmarks of the kovalin module: every path a host drives, each beside its floor.
//
// Each hot path is measured twice in the same binary: through the component (the kovalin that
// load_tarn_client_script makes, its dispatcher and the command operations of
// tarn_script_helper) and through its floor (floor.h: the same texts written by hand into a
// stack buffer and handed to the same host through the same virtual call). Both talk to the
// same minimal host (bench_host.h). Before anything is measured the binary checks that each
// floor sends exactly the texts, hand-backs and replies of its component path, so that the two
// sides do the same work.
//
// Every benchmark reports heap allocations per operation, counted by the binary itself
// (alloc_count.h): heap_allocs counts every malloc of the process during the operation,
// component_allocs and component_bytes what the component asked of its platform allocator.
//
// After the run the binary prints a table: per path the median CPU time of the component and
// of its floor, their ratio, the allocations, and the target with its outcome; then the
// scaling of the parse and of controlFind as the ratio of the time grown to the work grown.
// Extra flags (besides Google Benchmark's own):
// --tarn_table=FILE      also writes the table to FILE;
// --tarn_check           only checks that every floor sends what its component path sends (the
//                        test bench_floors_send_what_the_component_sends);
// --tarn_profile=NAME[,NAME...] [--tarn_times=N]
//                        runs the named benchmarks N times each (default 10000) outside Google
//                        Benchmark, inside profileLoop, for an instruction count with callgrind
//                        (scripts/count-instructions);
// --tarn_paths           lists the pairs of the table: component, floor, label, tab-separated.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "bench_host.h"
#include "floor.h"
#include "kovalin.h"
#include "tarn_message_parse.h"
#include "tarn_records.h"
#include "tarn_script_helper.h"

extern "C" tarn_client_callback* load_tarn_client_script(tarn_client_callback* host,
                                                         const char* path);

namespace {

// ---------------------------------------------------------------------------------------------
// Inputs

std::string controlList(int count) {
    std::string text;
    text.reserve(static_cast<size_t>(count) * 10);
    for (int i = 1; i <= count; ++i) {
        if (i > 1) {
            text += ',';
        }
        text += "alm_" + std::to_string(i);
    }
    return text;
}

// "head.p1.p2...p<parts>": more dotted parts than a parse splits (32) when parts > 32.
std::string dottedText(int parts) {
    std::string text = "head";
    for (int i = 1; i <= parts; ++i) {
        text += ".p" + std::to_string(i);
    }
    return text;
}

// A text of exactly size bytes with 20 dots spread over it and no '=': the parse scans all of it.
std::string scalingText(size_t size) {
    std::string text(size, 'x');
    const size_t step = size / 21;
    for (size_t i = 1; i <= 20; ++i) {
        text[i * step] = '.';
    }
    return text;
}

// A pointer the compiler cannot see through, so that every call stays a virtual call.
template <class T> T* opaque(T* pointer) {
    benchmark::DoNotOptimize(pointer);
    return pointer;
}

tarn_script_helper* asHelper(tarn_client_callback* script) {
    return static_cast<tarn_script_helper*>(script);
}

// ---------------------------------------------------------------------------------------------
// Measuring

template <class Operation> void measure(benchmark::State& state, Operation&& operation) {
    const AllocCounts before = allocCountNow();
    for (auto _ : state) {
        operation();
    }
    const AllocCounts after = allocCountNow();
    const auto perOperation = [](uint64_t count) {
        return benchmark::Counter(static_cast<double>(count), benchmark::Counter::kAvgIterations);
    };
    state.counters["heap_allocs"] = perOperation(after.heap - before.heap);
    state.counters["component_allocs"] = perOperation(after.component - before.component);
    state.counters["component_bytes"] = perOperation(after.componentBytes - before.componentBytes);
}

// Runs an operation under Google Benchmark, with the allocation counters.
struct BenchRun {
    benchmark::State& state;
    template <class Operation> void operator()(Operation&& operation) { measure(state, operation); }
};

// Runs an operation a fixed number of times, for an instruction count under callgrind
// (--toggle-collect=profileLoop counts exactly these calls).
__attribute__((noinline)) void profileLoop(const std::function<void()>& operation, long times) {
    for (long i = 0; i < times; ++i) {
        operation();
    }
}

struct ProfileRun {
    long times;
    template <class Operation> void operator()(Operation&& operation) {
        operation(); // once before, so that first-time work is not counted
        profileLoop(std::function<void()>(operation), times);
    }
};

// A host with the replies the alarm group and controlFind benchmarks need.
void prepareHost(BenchHost& host, int controls) {
    host.setListReply(controlList(controls));
    host.setValueReply("value=1"); // acknowledging sets "value" to 4 on every control
}

// One script of either kind, made and deleted around a benchmark.
struct Script {
    explicit Script(tarn_client_callback* made) : script(made) {}
    ~Script() { delete script; }
    tarn_client_callback* script;
};

using Factory = tarn_client_callback* (*)(tarn_client_callback*);

tarn_client_callback* componentCreate(tarn_client_callback* host) {
    return load_tarn_client_script(host, "");
}

// Hands a script-message reply back to the script, as a host does.
inline void message(tarn_client_callback* script, const char* text) {
    char* reply = script->deliver(const_cast<char*>(text), KIND_SCRIPT_MESSAGE);
    if (reply != nullptr) {
        script->deliver(reply, KIND_RELEASE);
    }
}

// ---------------------------------------------------------------------------------------------
// The benchmarks

template <class Run> void construct(Run& run, Factory create) {
    BenchHost host;
    tarn_client_callback* h = opaque<tarn_client_callback>(&host);
    run([&] {
        tarn_client_callback* script = create(h);
        benchmark::DoNotOptimize(script);
        delete script;
    });
}

template <class Run> void stateReport(Run& run, Factory create, int32_t index) {
    BenchHost host;
    Script made(create(&host));
    tarn_client_callback* script = opaque(made.script);
    tarn_state_report_record record{675, 0, index, 1};
    run([&] { script->deliver(&record, KIND_STATE_REPORT); });
}

template <class Run> void toggle(Run& run, Factory create) {
    BenchHost host;
    Script made(create(&host));
    tarn_client_callback* script = opaque(made.script);
    tarn_message_parse attached("");
    tarn_control_event_record record{0, 0, "1", "Out_07", &attached};
    run([&] { script->deliver(&record, KIND_CONTROL_EVENT); });
}

// A parameter longer than any text a tarn_string keeps inside itself.
const std::string LONG_PARAMETER = "myParam=" + std::string(100, 'p');

template <class Run>
void scriptMessage(Run& run, Factory create, const char* text, const char* setUp = "myParam=abc") {
    BenchHost host;
    Script made(create(&host));
    tarn_client_callback* script = opaque(made.script);
    message(script, setUp);
    run([&] { message(script, text); });
}

template <class Run> void parseComponent(Run& run, const std::string& text) {
    const char* chars = text.c_str();
    run([&] {
        tarn_message_parse parse(chars);
        benchmark::DoNotOptimize(parse.head);
    });
}

template <class Run> void parseFloor(Run& run, const std::string& text) {
    const char* chars = text.c_str();
    run([&] { floorParseCopy(chars); });
}

template <class Run> void controlFindComponent(Run& run, int controls) {
    BenchHost host;
    prepareHost(host, controls);
    Script made(componentCreate(&host));
    tarn_script_helper* script = opaque(asHelper(made.script));
    const tarn_string panel("1");
    const tarn_string prefix("alm_");
    run([&] {
        const tarn_stringlist ids = script->controlFind(panel, prefix);
        benchmark::DoNotOptimize(ids.count());
    });
}

template <class Run> void controlFindFloor(Run& run, int controls) {
    BenchHost host;
    prepareHost(host, controls);
    tarn_client_callback* h = opaque<tarn_client_callback>(&host);
    run([&] {
        FloorIdList ids;
        floorControlFind(h, "1", "alm_", ids);
        benchmark::DoNotOptimize(ids.count);
    });
}

template <class Run> void alarmGroupComponent(Run& run, int controls) {
    BenchHost host;
    prepareHost(host, controls);
    Script made(componentCreate(&host));
    tarn_script_helper* script = opaque(asHelper(made.script));
    const tarn_string action("ack");
    run([&] { script->alarmGroupApply(action); });
}

template <class Run> void alarmGroupFloor(Run& run, int controls) {
    BenchHost host;
    prepareHost(host, controls);
    tarn_client_callback* h = opaque<tarn_client_callback>(&host);
    run([&] { floorAlarmGroup(h, "ack"); });
}

// ---------------------------------------------------------------------------------------------
// The table of paths and targets

const std::string PARSE_40_DOTS = dottedText(40);
const std::string PARSE_1KB = scalingText(1024);
const std::string PARSE_1MB = scalingText(1024 * 1024);

struct Path {
    std::string label;
    std::string component; // benchmark names
    std::string floor;
    double maxRatio;      // 0: no time target
    double maxHeapAllocs; // < 0: no allocation target
    std::string allocTarget;
};

struct Scaling {
    std::string label;
    std::string small;
    std::string large;
    double work; // how many times more work the large case is
    double maxRatio;
};

const std::vector<Path>& paths() {
    static const std::vector<Path> table = {
        {"kovalin construction + destruction (117 commands)", "construct/component",
         "construct/floor", 2.0, -1, ""},
        {"state report, output (index 7)", "state_report_output/component",
         "state_report_output/floor", 2.0, 0, "0"},
        {"state report, input (index 120)", "state_report_input/component",
         "state_report_input/floor", 2.0, 0, "0"},
        {"toggle event (event 1 on Out_07)", "toggle/component", "toggle/floor", 2.0, 0, "0"},
        {"script message \"return=all\"", "message_return_all/component",
         "message_return_all/floor", 0, 2, "<= 2 (copy + reply)"},
        {"script message \"myParam=abc\"", "message_myparam/component", "message_myparam/floor", 0,
         1, "<= 1 (copy, empty reply)"},
        {"script message \"_events\"", "message_events/component", "message_events/floor", 0, 2,
         "<= 2 (copy + reply)"},
        {"script message \"return=all\", myParam of 100 characters",
         "message_return_all_long/component", "message_return_all_long/floor", 0, 2,
         "<= 2 (copy + reply)"},
        {"script message \"return=myParam\", myParam of 100 characters",
         "message_return_myparam_long/component", "message_return_myparam_long/floor", 0, 2,
         "<= 2 (copy + reply)"},
        {"script message \"myParam=\" and 100 characters", "message_myparam_long/component",
         "message_myparam_long/floor", 0, 2, "<= 2 (copy + stored value)"},
        {"parse of a 40-dot text", "parse_40_dots/component", "parse_40_dots/floor", 0, 1,
         "1 (the copy)"},
        {"XI reply of 1,000 ids (controlFind)", "control_find/component/1000",
         "control_find/floor/1000", 0, -1, ""},
        {"XI reply of 100,000 ids (controlFind)", "control_find/component/100000",
         "control_find/floor/100000", 0, -1, ""},
        {"alarm group \"ack\" over 10 controls", "alarm_group/component/10", "alarm_group/floor/10",
         0, -1, ""},
        {"alarm group \"ack\" over 1,000 controls", "alarm_group/component/1000",
         "alarm_group/floor/1000", 0, -1, ""},
        {"parse of 1 KB", "parse/component/1KB", "parse/floor/1KB", 3.0, 1, "1 (the copy)"},
        {"parse of 1 MB", "parse/component/1MB", "parse/floor/1MB", 3.0, 1, "1 (the copy)"},
    };
    return table;
}

const std::vector<Scaling>& scalings() {
    static const std::vector<Scaling> table = {
        {"parse, 1 KB -> 1 MB", "parse/component/1KB", "parse/component/1MB", 1024.0, 1.5},
        {"parse floor (copy only), 1 KB -> 1 MB", "parse/floor/1KB", "parse/floor/1MB", 1024.0, 0},
        {"controlFind, 1,000 -> 100,000 ids", "control_find/component/1000",
         "control_find/component/100000", 100.0, 1.5},
        {"controlFind floor, 1,000 -> 100,000 ids", "control_find/floor/1000",
         "control_find/floor/100000", 100.0, 0},
        {"alarm group \"ack\", 10 -> 1,000 controls", "alarm_group/component/10",
         "alarm_group/component/1000", 100.0, 0},
    };
    return table;
}

// Every benchmark, runnable under Google Benchmark and for an instruction count.
struct Entry {
    std::string name;
    std::function<void(BenchRun&)> bench;
    std::function<void(ProfileRun&)> profile;
};

const std::vector<Entry>& entries() {
    static std::vector<Entry> list;
    if (!list.empty()) {
        return list;
    }
    const auto add = [](const std::string& name, auto body) {
        list.push_back(Entry{name, body, body});
    };
    const Factory component = componentCreate;
    const Factory floor = floorCreate;
    add("construct/component", [=](auto& s) { construct(s, component); });
    add("construct/floor", [=](auto& s) { construct(s, floor); });
    add("state_report_output/component", [=](auto& s) { stateReport(s, component, 7); });
    add("state_report_output/floor", [=](auto& s) { stateReport(s, floor, 7); });
    add("state_report_input/component", [=](auto& s) { stateReport(s, component, 120); });
    add("state_report_input/floor", [=](auto& s) { stateReport(s, floor, 120); });
    add("toggle/component", [=](auto& s) { toggle(s, component); });
    add("toggle/floor", [=](auto& s) { toggle(s, floor); });
    const std::pair<const char*, const char*> messages[] = {
        {"message_return_all", "return=all"},
        {"message_myparam", "myParam=abc"},
        {"message_events", "_events"},
    };
    for (const auto& [name, text] : messages) {
        const char* t = text;
        add(std::string(name) + "/component", [=](auto& s) { scriptMessage(s, component, t); });
        add(std::string(name) + "/floor", [=](auto& s) { scriptMessage(s, floor, t); });
    }
    const char* longParameter = LONG_PARAMETER.c_str();
    const std::pair<const char*, const char*> longMessages[] = {
        {"message_return_all_long", "return=all"},
        {"message_return_myparam_long", "return=myParam"},
        {"message_myparam_long", longParameter},
    };
    for (const auto& [name, text] : longMessages) {
        const char* t = text;
        add(std::string(name) + "/component",
            [=](auto& s) { scriptMessage(s, component, t, longParameter); });
        add(std::string(name) + "/floor",
            [=](auto& s) { scriptMessage(s, floor, t, longParameter); });
    }
    add("parse_40_dots/component", [](auto& s) { parseComponent(s, PARSE_40_DOTS); });
    add("parse_40_dots/floor", [](auto& s) { parseFloor(s, PARSE_40_DOTS); });
    for (int controls : {1000, 100000}) {
        const std::string n = std::to_string(controls);
        add("control_find/component/" + n, [=](auto& s) { controlFindComponent(s, controls); });
        add("control_find/floor/" + n, [=](auto& s) { controlFindFloor(s, controls); });
    }
    for (int controls : {10, 1000}) {
        const std::string n = std::to_string(controls);
        add("alarm_group/component/" + n, [=](auto& s) { alarmGroupComponent(s, controls); });
        add("alarm_group/floor/" + n, [=](auto& s) { alarmGroupFloor(s, controls); });
    }
    add("parse/component/1KB", [](auto& s) { parseComponent(s, PARSE_1KB); });
    add("parse/floor/1KB", [](auto& s) { parseFloor(s, PARSE_1KB); });
    add("parse/component/1MB", [](auto& s) { parseComponent(s, PARSE_1MB); });
    add("parse/floor/1MB", [](auto& s) { parseFloor(s, PARSE_1MB); });
    return list;
}

void registerAll() {
    for (const Entry& entry : entries()) {
        const std::function<void(BenchRun&)> body = entry.bench;
        benchmark::RegisterBenchmark(entry.name.c_str(), [body](benchmark::State& state) {
            BenchRun run{state};
            body(run);
        })->Unit(benchmark::kNanosecond);
    }
}

// Runs the named benchmarks (comma-separated) times times each, outside Google Benchmark.
bool profile(const std::string& names, long times) {
    std::stringstream list(names);
    std::string name;
    while (std::getline(list, name, ',')) {
        const auto found = std::find_if(entries().begin(), entries().end(),
                                        [&](const Entry& entry) { return entry.name == name; });
        if (found == entries().end()) {
            std::fprintf(stderr, "no benchmark named %s\n", name.c_str());
            return false;
        }
        ProfileRun run{times};
        found->profile(run);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Equivalence: each floor sends what its component path sends

// The texts that one operation sends, as the host records them.
std::vector<std::string> recordOf(BenchHost& host, const std::function<void()>& operation) {
    host.clearRecord();
    host.record(true);
    operation();
    host.record(false);
    std::vector<std::string> log = host.recorded();
    host.clearRecord();
    return log;
}

bool sameLog(const std::string& label, const std::vector<std::string>& component,
             const std::vector<std::string>& floor) {
    if (component == floor) {
        return true;
    }
    std::fprintf(stderr, "floor of %s differs from the component: %zu texts against %zu\n",
                 label.c_str(), component.size(), floor.size());
    for (size_t i = 0; i < std::max(component.size(), floor.size()); ++i) {
        const std::string a = i < component.size() ? component[i] : "<none>";
        const std::string b = i < floor.size() ? floor[i] : "<none>";
        if (a != b) {
            std::fprintf(stderr, "  first difference at %zu: \"%s\" against \"%s\"\n", i, a.c_str(),
                         b.c_str());
            break;
        }
    }
    return false;
}

// What one script message answers, and what the host saw meanwhile.
std::vector<std::string> messageRecord(BenchHost& host, tarn_client_callback* script,
                                       const char* text) {
    std::string answer = "<no reply>";
    std::vector<std::string> log = recordOf(host, [&] {
        char* reply = script->deliver(const_cast<char*>(text), KIND_SCRIPT_MESSAGE);
        if (reply != nullptr) {
            answer = reply;
            script->deliver(reply, KIND_RELEASE);
        }
    });
    log.push_back("reply " + answer);
    return log;
}

bool checkFloors() {
    bool ok = true;
    {
        BenchHost host;
        ok &= sameLog("construction", recordOf(host, [&] { delete componentCreate(&host); }),
                      recordOf(host, [&] { delete floorCreate(&host); }));
        const std::vector<std::string> life = recordOf(host, [&] { delete floorCreate(&host); });
        if (life.size() != 117) {
            std::fprintf(stderr, "a kovalin's life sent %zu texts, not 117\n", life.size());
            ok = false;
        }
    }
    for (int32_t index : {7, 120, 0, 64, 101, 148, 65, -1}) {
        for (int32_t value : {0, 1}) {
            BenchHost host;
            Script component(componentCreate(&host));
            Script floor(floorCreate(&host));
            tarn_state_report_record record{675, 0, index, value};
            ok &= sameLog(
                "state report " + std::to_string(index),
                recordOf(host, [&] { component.script->deliver(&record, KIND_STATE_REPORT); }),
                recordOf(host, [&] { floor.script->deliver(&record, KIND_STATE_REPORT); }));
            // The stored state then decides the toggle.
            tarn_message_parse attached("");
            for (const char* id : {"Out_07", "Out_64", "Out_65", "In_101", "Out_"}) {
                tarn_control_event_record event{0, 0, "1", id, &attached};
                ok &= sameLog(
                    std::string("toggle ") + id,
                    recordOf(host, [&] { component.script->deliver(&event, KIND_CONTROL_EVENT); }),
                    recordOf(host, [&] { floor.script->deliver(&event, KIND_CONTROL_EVENT); }));
            }
        }
    }
    {
        BenchHost host;
        Script component(componentCreate(&host));
        Script floor(floorCreate(&host));
        for (const char* text :
             {"return=all", "myParam=abc", "return=all", "return=myParam", "_events", "_commands",
              "instance=north", "return", "other", LONG_PARAMETER.c_str(), "return=all",
              "return=myParam", "instance=north", LONG_PARAMETER.c_str()}) {
            ok &= sameLog(std::string("script message ") + text,
                          messageRecord(host, component.script, text),
                          messageRecord(host, floor.script, text));
        }
    }
    for (int controls : {0, 1, 10, 1000}) {
        BenchHost host;
        prepareHost(host, controls);
        Script component(componentCreate(&host));
        std::vector<std::string> componentIds;
        std::vector<std::string> floorIds;
        ok &= sameLog("controlFind " + std::to_string(controls),
                      recordOf(host,
                               [&] {
                                   const tarn_stringlist ids =
                                       asHelper(component.script)->controlFind("1", "alm_");
                                   for (auto it = ids.begin(); it != ids.end(); ++it) {
                                       componentIds.emplace_back(static_cast<const char*>(*it));
                                   }
                               }),
                      recordOf(host, [&] {
                          FloorIdList ids;
                          floorControlFind(&host, "1", "alm_", ids);
                          for (size_t i = 0; i < ids.count; ++i) {
                              floorIds.emplace_back(ids.text + ids.starts[i]);
                          }
                      }));
        ok &= sameLog("controlFind ids " + std::to_string(controls), componentIds, floorIds);
        for (const char* action : {"ack", "3", "reset", ""}) {
            for (const char* value : {"value=1", "value=2", "text=1"}) {
                // A reply naming another property writes a debug message per control: tried on
                // the short lists only.
                if (controls > 1 && value[0] == 't') {
                    continue;
                }
                host.setValueReply(value);
                ok &= sameLog(
                    std::string("alarm group ") + action + " " + value,
                    recordOf(host, [&] { asHelper(component.script)->alarmGroupApply(action); }),
                    recordOf(host, [&] { floorAlarmGroup(&host, action); }));
            }
        }
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Collecting the results and the table

struct Result {
    std::vector<double> cpuNs; // one per repetition
    std::map<std::string, std::vector<double>> counters;
};

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        std::vector<Run> shown;
        for (const Run& run : reports) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                Result& result = results[run.run_name.str()];
                const double seconds =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                result.cpuNs.push_back(seconds * 1e9);
                for (const auto& [name, counter] : run.counters) {
                    result.counters[name].push_back(counter.value);
                }
            }
            // With repetitions the console shows the aggregates only.
            if (run.repetitions <= 1 || run.run_type == Run::RT_Aggregate) {
                shown.push_back(run);
            }
        }
        if (!shown.empty()) {
            ConsoleReporter::ReportRuns(shown);
        }
    }

    std::map<std::string, Result> results;
};

std::string formatTime(double ns) {
    char text[32];
    if (ns < 1e3) {
        std::snprintf(text, sizeof text, "%.1f ns", ns);
    } else if (ns < 1e6) {
        std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    }
    return text;
}

std::string formatNumber(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string table(const std::map<std::string, Result>& results, bool& allMet) {
    allMet = true;
    const auto find = [&](const std::string& name) -> const Result* {
        auto it = results.find(name);
        return it != results.end() && !it->second.cpuNs.empty() ? &it->second : nullptr;
    };
    const auto counter = [](const Result& result, const char* name) {
        auto it = result.counters.find(name);
        return it != result.counters.end() ? median(it->second) : 0.0;
    };
    std::ostringstream out;
    out << "| Path | Component | Floor | Ratio | Heap allocs/op | Component allocs/op "
           "(bytes) | Floor heap allocs/op | Target | Outcome |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---|---|\n";
    for (const Path& path : paths()) {
        const Result* component = find(path.component);
        const Result* floor = find(path.floor);
        if (component == nullptr || floor == nullptr) {
            continue; // filtered out of this run
        }
        const double componentNs = median(component->cpuNs);
        const double floorNs = median(floor->cpuNs);
        const double ratio = componentNs / floorNs;
        const double heap = counter(*component, "heap_allocs");
        std::string target;
        bool met = true;
        if (path.maxRatio > 0) {
            target = "ratio <= " + formatNumber(path.maxRatio, 0);
            met = met && ratio <= path.maxRatio;
        }
        if (path.maxHeapAllocs >= 0) {
            target += std::string(target.empty() ? "" : ", ") + "allocs " + path.allocTarget;
            met = met && heap <= path.maxHeapAllocs + 1e-9;
        }
        allMet = allMet && met;
        out << "| " << path.label << " | " << formatTime(componentNs) << " | "
            << formatTime(floorNs) << " | " << formatNumber(ratio, 2) << " | "
            << formatNumber(heap, 2) << " | "
            << formatNumber(counter(*component, "component_allocs"), 2) << " ("
            << formatNumber(counter(*component, "component_bytes"), 0) << ") | "
            << formatNumber(counter(*floor, "heap_allocs"), 2) << " | "
            << (target.empty() ? "-" : target) << " | "
            << (target.empty() ? "-" : (met ? "met" : "MISSED")) << " |\n";
    }
    out << "\n| Scaling | Small | Large | Work x | Time x | Ratio to linear | Target | Outcome "
           "|\n"
        << "|---|---:|---:|---:|---:|---:|---|---|\n";
    for (const Scaling& scaling : scalings()) {
        const Result* small = find(scaling.small);
        const Result* large = find(scaling.large);
        if (small == nullptr || large == nullptr) {
            continue;
        }
        const double smallNs = median(small->cpuNs);
        const double largeNs = median(large->cpuNs);
        const double grown = largeNs / smallNs;
        const double linear = grown / scaling.work;
        const bool hasTarget = scaling.maxRatio > 0;
        const bool met = !hasTarget || linear <= scaling.maxRatio;
        allMet = allMet && met;
        out << "| " << scaling.label << " | " << formatTime(smallNs) << " | " << formatTime(largeNs)
            << " | " << formatNumber(scaling.work, 0) << " | " << formatNumber(grown, 1) << " | "
            << formatNumber(linear, 2) << " | "
            << (hasTarget ? "<= " + formatNumber(scaling.maxRatio, 1) : std::string("-")) << " | "
            << (hasTarget ? (met ? "met" : "MISSED") : "-") << " |\n";
    }
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    allocCountInstall();
    std::string tableFile;
    std::string profileNames;
    long profileTimes = 10000;
    bool listPaths = false;
    bool checkOnly = false;
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&](const char* flag) -> const char* {
            const size_t length = std::strlen(flag);
            return argument.compare(0, length, flag) == 0 ? argv[i] + length : nullptr;
        };
        if (const char* file = value("--tarn_table=")) {
            tableFile = file;
        } else if (const char* names = value("--tarn_profile=")) {
            profileNames = names;
        } else if (argument == "--tarn_check") {
            checkOnly = true;
        } else if (argument == "--tarn_paths") {
            listPaths = true;
        } else if (const char* times = value("--tarn_times=")) {
            profileTimes = std::atol(times);
        } else {
            arguments.push_back(argv[i]);
        }
    }
    if (listPaths) {
        for (const Path& path : paths()) {
            std::printf("%s\t%s\t%s\n", path.component.c_str(), path.floor.c_str(),
                        path.label.c_str());
        }
        return 0;
    }
    if (!profileNames.empty()) {
        return profile(profileNames, profileTimes) ? 0 : 2;
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return 2;
    }
    if (!checkFloors()) {
        std::fprintf(stderr, "the floors do not send what the component sends; not measuring\n");
        return 1;
    }
    if (checkOnly) {
        std::printf("every floor sends what its component path sends\n");
        return 0;
    }
    registerAll();
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool allMet = true;
    const std::string text = table(reporter.results, allMet);
    std::printf("\nMedian CPU time per operation; ratio = component / floor.\n\n%s", text.c_str());
    std::printf("\nTargets: %s\n", allMet ? "all met" : "some MISSED");
    if (!tableFile.empty()) {
        FILE* file = std::fopen(tableFile.c_str(), "w");
        if (file == nullptr) {
            std::fprintf(stderr, "cannot write %s\n", tableFile.c_str());
            return 1;
        }
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    return 0;
}
