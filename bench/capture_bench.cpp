// capture-bench: what the capture module costs a host. The same press-to-report cycle (a press
// of Out_07, the "GS" it sends, the report the host's device gives for it, the "TP" that
// answers it: four crossings) through kovalin.so loaded as it is and through the capture module
// in front of it, in the same run, with two hosts: the least host that can serve the cycle (it
// reads the two letters and the numbers of "GS") and a host that also keeps every property a
// "TP" sets, as a panel host must. At the end, the ratio captured / uncaptured of each host.
//
//   capture-bench KOVALIN_SO TARN_CAPTURE_SO [benchmark options]
//
// The captures go to a temporary folder, at most 64 MiB, removed at the end.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>

#include "tarn_client_callback.h"
#include "tarn_message_parse.h"
#include "tarn_records.h"

namespace {

namespace fs = std::filesystem;

class CycleHost : public tarn_client_callback {
public:
    explicit CycleHost(bool panel) : panel_(panel) {}

    char* deliver(void* data, tarn_kind kind) override {
        if (kind != KIND_COMMAND) {
            return nullptr;
        }
        const char* text = static_cast<const char*>(data);
        if (text[0] == 'P' && text[1] == 'S') {
            return loaded_;
        }
        if (text[0] == 'G' && text[1] == 'S') {
            // "GS 675 7 1 1": the index and the state it drives the output to.
            const char* at = std::strchr(text + 3, ' ');
            report_.index = static_cast<int32_t>(std::strtol(at + 1, const_cast<char**>(&at), 10));
            report_.state = static_cast<int32_t>(std::strtol(at + 1, nullptr, 10));
            pending_ = true;
        } else if (panel_ && text[0] == 'T' && text[1] == 'P') {
            // "TP 'property=value' 'panel' 'control'": kept as the panel's control state.
            const char* end = std::strchr(text + 4, '\'');
            const char* control = std::strrchr(text, ' ');
            if (end != nullptr && control != nullptr) {
                properties_[std::string(control + 2, std::strlen(control + 2) - 1)].assign(text + 4,
                                                                                           end);
            }
        }
        return nullptr;
    }

    void cycle(tarn_client_callback* script) {
        script->deliver(&press_, KIND_CONTROL_EVENT);
        if (pending_) {
            pending_ = false;
            script->deliver(&report_, KIND_STATE_REPORT);
        }
    }

private:
    bool panel_;
    bool pending_ = false;
    char loaded_[8] = "loaded";
    tarn_message_parse message_{""};
    tarn_control_event_record press_{0, 0, "1", "Out_07", &message_};
    tarn_state_report_record report_{675, 0, 7, 0};
    std::unordered_map<std::string, std::string> properties_;
};

tarn_script_factory* factoryOf(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "capture-bench: %s\n", dlerror());
        std::exit(2);
    }
    return reinterpret_cast<tarn_script_factory*>(dlsym(module, "load_tarn_client_script"));
}

tarn_script_factory* plainFactory = nullptr;
tarn_script_factory* capturedFactory = nullptr;
std::string resources;

void cycle(benchmark::State& state, bool captured, bool panel) {
    CycleHost host(panel);
    tarn_client_callback* script =
        (captured ? capturedFactory : plainFactory)(&host, resources.c_str());
    for (auto _ : state) {
        host.cycle(script);
    }
    delete script;
    state.SetItemsProcessed(state.iterations() * 4);
}

// Keeps the median time per cycle of each benchmark, and prints the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            } else if (run.run_type == Run::RT_Iteration &&
                       times_.count(run.run_name.function_name) == 0) {
                single_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* host : {"least_host", "panel_host"}) {
            const double plain = timeOf(std::string("cycle_uncaptured_") + host);
            const double captured = timeOf(std::string("cycle_captured_") + host);
            if (plain > 0 && captured > 0) {
                std::printf("press-to-report cycle, %s: %.1f ns uncaptured, %.1f ns captured, "
                            "ratio %.2f (%.1f ns a crossing captured)\n",
                            host, plain, captured, captured / plain, (captured - plain) / 4);
            }
        }
    }

private:
    double timeOf(const std::string& name) const {
        auto it = times_.find(name);
        if (it != times_.end()) {
            return it->second;
        }
        it = single_.find(name);
        return it != single_.end() ? it->second : 0;
    }
    std::map<std::string, double> times_;
    std::map<std::string, double> single_;
};

} // namespace

static void cycle_uncaptured_least_host(benchmark::State& state) {
    cycle(state, false, false);
}
static void cycle_captured_least_host(benchmark::State& state) {
    cycle(state, true, false);
}
static void cycle_uncaptured_panel_host(benchmark::State& state) {
    cycle(state, false, true);
}
static void cycle_captured_panel_host(benchmark::State& state) {
    cycle(state, true, true);
}
BENCHMARK(cycle_uncaptured_least_host);
BENCHMARK(cycle_captured_least_host);
BENCHMARK(cycle_uncaptured_panel_host);
BENCHMARK(cycle_captured_panel_host);

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: capture-bench KOVALIN_SO TARN_CAPTURE_SO [options]\n");
        return 2;
    }
    const fs::path folder =
        fs::temp_directory_path() / ("capture-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::copy_file(argv[1], folder / "kovalin.so.real");
    fs::copy_file(argv[2], folder / "kovalin.so");
    std::ofstream(folder / "kovalin.so.capture") << "max-size=67108864\n";
    resources = fs::path(argv[1]).parent_path().string();
    plainFactory = factoryOf(argv[1]);
    capturedFactory = factoryOf((folder / "kovalin.so").string());
    argv[2] = argv[0];
    int rest = argc - 2;
    benchmark::Initialize(&rest, argv + 2);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::remove_all(folder);
    return 0;
}
