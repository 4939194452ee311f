// capture-bench: what the capture module costs a host. The same press-to-report cycle (a press
// of Out_07, the "GS" it sends, the report the host's device gives for it, the "TP" that
// answers it: four crossings) through kovalin.so loaded as it is and through the capture module
// in front of it, in the same run, with three hosts: the least host that can serve the cycle (it
// reads the two letters and the numbers of "GS"); a host that also keeps every property a "TP"
// sets, as a panel host must; and the model host, which does per crossing what tarn-host's
// emulated host does (every command parsed by tarn-host's parser, a "TP" set on the panel built
// from kovalin's layout, a "GS" driving the GPI device, whose report is queued and delivered after
// the call), without writing a transcript. At the end, the ratio captured / uncaptured of each.
//
//   capture-bench KOVALIN_SO TARN_CAPTURE_SO [--baseline=TARN_CAPTURE_SO] [benchmark options]
//
// --baseline measures a second capture module (another build of it) in the same run, beside the
// first, for a change's before and after. The captures go to a temporary folder, at most 64 MiB
// for each module, removed at the end.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "emulator/gpi_device.h"
#include "emulator/layout.h"
#include "emulator/panel.h"
#include "protocol/command_parser.h"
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

// The host model of tarn-host, its parts as the emulated host uses them: the command parser, the
// panel from the layout, the GPI device with its watchers and the queue of its reports.
class ModelHost : public tarn_client_callback {
public:
    explicit ModelHost(const std::string& layoutPath) {
        std::string error;
        std::optional<tarn_host::Layout> layout = tarn_host::loadLayout(layoutPath, error);
        if (!layout) {
            std::fprintf(stderr, "capture-bench: %s\n", error.c_str());
            std::exit(2);
        }
        panel_.emplace("1", std::move(*layout));
    }

    char* deliver(void* data, tarn_kind kind) override {
        if (kind != KIND_COMMAND) {
            return nullptr;
        }
        const tarn_host::ParsedCommand c = tarn_host::parseCommand(static_cast<const char*>(data));
        std::string note;
        switch (c.word) {
        case tarn_host::CommandWord::PS:
            return loaded_;
        case tarn_host::CommandWord::TP:
            if (c.panel == panel_->id()) {
                panel_->set(c.control, c.property, c.value);
            }
            break;
        case tarn_host::CommandWord::GR:
            device_.watch(c.first, c.last, c.add, note);
            break;
        case tarn_host::CommandWord::GS:
            if (c.device == device_.number()) {
                for (const tarn_host::StateReport& report : device_.drive(c.index, c.state, note)) {
                    queue_.push_back(report);
                }
            }
            break;
        default:
            break;
        }
        return nullptr;
    }

    void cycle(tarn_client_callback* script) {
        script->deliver(&press_, KIND_CONTROL_EVENT);
        while (!queue_.empty()) {
            const tarn_host::StateReport report = queue_.front();
            queue_.pop_front();
            tarn_state_report_record record{report.device, 0, report.index, report.state};
            script->deliver(&record, KIND_STATE_REPORT);
        }
    }

private:
    std::optional<tarn_host::Panel> panel_;
    tarn_host::GpiDevice device_{675};
    std::deque<tarn_host::StateReport> queue_;
    char loaded_[8] = "loaded";
    tarn_message_parse message_{""};
    tarn_control_event_record press_{0, 0, "1", "Out_07", &message_};
};

tarn_script_factory* factoryOf(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "capture-bench: %s\n", dlerror());
        std::exit(2);
    }
    return reinterpret_cast<tarn_script_factory*>(dlsym(module, "load_tarn_client_script"));
}

// The ways a cycle is run: the script as it is, through the capture module, and through a
// second capture module to compare it with (--baseline).
struct Way {
    std::string name; // "uncaptured", "captured", "baseline"
    tarn_script_factory* factory;
};
std::vector<Way> ways;
std::string resources;

template <typename Host>
void cycle(benchmark::State& state, tarn_script_factory* factory, Host& host) {
    tarn_client_callback* script = factory(&host, resources.c_str());
    for (auto _ : state) {
        host.cycle(script);
    }
    delete script;
    state.SetItemsProcessed(state.iterations() * 4);
}

const char* const HOSTS[] = {"least_host", "panel_host", "model_host"};

void registerCycles() {
    for (const Way& way : ways) {
        tarn_script_factory* factory = way.factory;
        benchmark::RegisterBenchmark(("cycle_" + way.name + "_least_host").c_str(),
                                     [factory](benchmark::State& state) {
                                         CycleHost host(false);
                                         cycle(state, factory, host);
                                     });
        benchmark::RegisterBenchmark(("cycle_" + way.name + "_panel_host").c_str(),
                                     [factory](benchmark::State& state) {
                                         CycleHost host(true);
                                         cycle(state, factory, host);
                                     });
        benchmark::RegisterBenchmark(("cycle_" + way.name + "_model_host").c_str(),
                                     [factory](benchmark::State& state) {
                                         ModelHost host(resources + "/kovalin.tarn_ui");
                                         cycle(state, factory, host);
                                     });
    }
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
        for (const char* host : HOSTS) {
            const double plain = timeOf(std::string("cycle_uncaptured_") + host);
            for (const Way& way : ways) {
                const double captured = timeOf("cycle_" + way.name + "_" + host);
                if (way.name == "uncaptured" || plain <= 0 || captured <= 0) {
                    continue;
                }
                std::printf("press-to-report cycle, %s: %.1f ns uncaptured, %.1f ns %s, "
                            "ratio %.2f (%.1f ns a crossing %s)\n",
                            host, plain, captured, way.name.c_str(), captured / plain,
                            (captured - plain) / 4, way.name.c_str());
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

// A folder of its own for a capture module in front of kovalin.so, as "tarn-host capture wrap"
// sets one up; its factory.
tarn_script_factory* wrapped(const fs::path& folder, const char* kovalin, const char* capture) {
    fs::create_directories(folder);
    fs::copy_file(kovalin, folder / "kovalin.so.real");
    fs::copy_file(capture, folder / "kovalin.so");
    std::ofstream(folder / "kovalin.so.capture") << "max-size=67108864\n";
    return factoryOf((folder / "kovalin.so").string());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: capture-bench KOVALIN_SO TARN_CAPTURE_SO "
                             "[--baseline=TARN_CAPTURE_SO] [options]\n");
        return 2;
    }
    const fs::path folder =
        fs::temp_directory_path() / ("capture-bench-" + std::to_string(getpid()));
    resources = fs::path(argv[1]).parent_path().string();
    ways.push_back({"uncaptured", factoryOf(argv[1])});
    ways.push_back({"captured", wrapped(folder / "captured", argv[1], argv[2])});
    int rest = 1;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option.rfind("--baseline=", 0) == 0) {
            ways.push_back(
                {"baseline", wrapped(folder / "baseline", argv[1], option.c_str() + 11)});
        } else {
            argv[rest++] = argv[i];
        }
    }
    registerCycles();
    benchmark::Initialize(&rest, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::remove_all(folder);
    return 0;
}
