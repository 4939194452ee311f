// The benchmarks of the kovalin module on Linux: every path a host drives, each beside its floor.
//
// Each hot path is measured twice in the same binary: through the component (the kovalin that
// load_tarn_client_script makes, its dispatcher and the command operations of
// tarn_script_helper) and through its floor (floor.h: the same texts written by hand into a
// stack buffer and handed to the same host through the same virtual call). Both talk to the
// same minimal host (bench_host.h). Before anything is measured the binary checks that each
// floor sends exactly the texts, hand-backs and replies of its component path, so that the two
// sides do the same work. The operations and the paths are shared with the DLL benchmark
// (bench_operations.h, bench_paths.h).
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
// --tarn_ratios=FILE     writes each path's ratio to FILE, one "benchmark<TAB>ratio" a line (the
//                        DLL benchmark sets its ratios beside them);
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
#include "bench_paths.h"
#include "floor.h"
#include "kovalin.h"
#include "tarn_message_parse.h"
#include "tarn_script_helper.h"

extern "C" tarn_client_callback* load_tarn_client_script(tarn_client_callback* host,
                                                         const char* path);

namespace {

// ---------------------------------------------------------------------------------------------
// The two sides, linked in

tarn_script_helper* asHelper(tarn_client_callback* script) {
    return static_cast<tarn_script_helper*>(script);
}

class LinkedComponent : public BenchSubject {
public:
    tarn_client_callback* create(tarn_client_callback* host) override {
        return load_tarn_client_script(host, "");
    }
    void destroy(tarn_client_callback* script) override { delete script; }
    size_t controlFind(tarn_client_callback* script, tarn_client_callback*,
                       std::vector<std::string>* ids) override {
        const tarn_stringlist list = asHelper(script)->controlFind(panel_, prefix_);
        if (ids != nullptr) {
            for (auto it = list.begin(); it != list.end(); ++it) {
                ids->emplace_back(static_cast<const char*>(*it));
            }
        }
        return list.count();
    }
    void alarmGroup(tarn_client_callback* script, tarn_client_callback*,
                    const char* action) override {
        asHelper(script)->alarmGroupApply(tarn_string(action));
    }
    void parse(const char* text) override {
        tarn_message_parse parse(text);
        benchmark::DoNotOptimize(parse.head);
    }

private:
    const tarn_string panel_{"1"};
    const tarn_string prefix_{"alm_"};
};

class LinkedFloor : public BenchSubject {
public:
    tarn_client_callback* create(tarn_client_callback* host) override { return floorCreate(host); }
    void destroy(tarn_client_callback* script) override { delete script; }
    size_t controlFind(tarn_client_callback*, tarn_client_callback* host,
                       std::vector<std::string>* ids) override {
        FloorIdList list;
        floorControlFind(host, "1", "alm_", list);
        if (ids != nullptr) {
            for (size_t i = 0; i < list.count; ++i) {
                ids->emplace_back(list.text + list.starts[i]);
            }
        }
        return list.count;
    }
    void alarmGroup(tarn_client_callback*, tarn_client_callback* host,
                    const char* action) override {
        floorAlarmGroup(host, action);
    }
    void parse(const char* text) override { floorParseCopy(text); }
};

LinkedComponent component;
LinkedFloor floorSide;
const bench::Sides SIDES{component, floorSide, component, floorSide};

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

void registerAll() {
    for (const bench::Entry<BenchRun>& entry : bench::entries<BenchRun>(SIDES)) {
        const std::function<void(BenchRun&)> body = entry.body;
        benchmark::RegisterBenchmark(entry.name.c_str(), [body](benchmark::State& state) {
            BenchRun run{state};
            body(run);
        })->Unit(benchmark::kNanosecond);
    }
}

// Runs the named benchmarks (comma-separated) times times each, outside Google Benchmark.
bool profile(const std::string& names, long times) {
    const std::vector<bench::Entry<ProfileRun>> list = bench::entries<ProfileRun>(SIDES);
    std::stringstream requested(names);
    std::string name;
    while (std::getline(requested, name, ',')) {
        const auto found =
            std::find_if(list.begin(), list.end(),
                         [&](const bench::Entry<ProfileRun>& entry) { return entry.name == name; });
        if (found == list.end()) {
            std::fprintf(stderr, "no benchmark named %s\n", name.c_str());
            return false;
        }
        ProfileRun run{times};
        found->body(run);
    }
    return true;
}

// Keeps every repetition's CPU time and counters; the console shows the aggregates only.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        std::vector<Run> shown;
        for (const Run& run : reports) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                bench::Result& result = results[run.run_name.str()];
                const double seconds =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                result.ns.push_back(seconds * 1e9);
                for (const auto& [name, counter] : run.counters) {
                    result.counters[name].push_back(counter.value);
                }
            }
            if (run.repetitions <= 1 || run.run_type == Run::RT_Aggregate) {
                shown.push_back(run);
            }
        }
        if (!shown.empty()) {
            ConsoleReporter::ReportRuns(shown);
        }
    }

    bench::Results results;
};

bool writeFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "kovalin-bench: cannot write %s\n", path.c_str());
        return false;
    }
    std::fputs(text.c_str(), file);
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv) {
    allocCountInstall();
    std::string tableFile;
    std::string ratiosFile;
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
        } else if (const char* ratios = value("--tarn_ratios=")) {
            ratiosFile = ratios;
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
        for (const bench::Path& path : bench::paths()) {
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
    if (!bench::checkFloors(SIDES)) {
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

    bool pathsMet = true;
    bool scalingMet = true;
    const std::string text = bench::linuxTable(reporter.results, pathsMet) + "\n" +
                             bench::scalingTable(reporter.results, scalingMet);
    std::printf("\nMedian CPU time per operation; ratio = component / floor.\n\n%s", text.c_str());
    std::printf("\nTargets: %s\n", pathsMet && scalingMet ? "all met" : "some MISSED");
    if (!tableFile.empty() && !writeFile(tableFile, text)) {
        return 1;
    }
    if (!ratiosFile.empty() &&
        !writeFile(ratiosFile, bench::ratiosText(bench::ratios(reporter.results)))) {
        return 1;
    }
    return 0;
}
