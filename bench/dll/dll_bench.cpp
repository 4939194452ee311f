// kovalin-bench-dll.exe: the benchmarks of the module that hosts run, kovalin.dll, each path
// beside its floor built the same way (kovalin-bench-floor.dll), driven through the MSVC object
// model as a Windows host drives them. Run by scripts/run-benchmarks-dll under Wine, which runs
// the modules' code natively on this processor; docs/PERFORMANCE.md describes the figures.
//
// Paths and targets are the Linux benchmark's (bench_paths.h), and so are the operations
// (bench_operations.h) and the check that each floor sends what its component path sends, which
// runs first: the host's own paths on kovalin.dll itself; the control lists, alarm groups and
// parses through the probe export of kovalin-bench-probe.dll (kovalin's objects again) and of the
// floor DLL. Heap requests are counted through the probes, on the probe module.
//
// Google Benchmark is not built for mingw-w64, so timing is a small harness of its own: each
// benchmark is calibrated to a number of operations that takes at least --min-time, then timed
// --repetitions times with the performance counter (wall-clock time), the repetitions of all
// benchmarks interleaved in a shuffled order so that a burst of load on the machine spreads over
// all of them; the table gives the median and the spread of the repetitions.
//
//   kovalin-bench-dll.exe [--repetitions=N] [--min-time=SECONDS] [--filter=TEXT]
//                         [--linux=FILE] [--max-over-linux=R] [--table=FILE] [--ratios=FILE]
//                         [--check]
//
// --linux reads the Linux benchmark's ratios (kovalin-bench --tarn_ratios) to set beside each
// path's; --max-over-linux makes "DLL / Linux <= R" a target of every path. The DLLs are looked
// for beside the program. Exit status: 0 measured (whatever the targets), 1 the floors differ
// from the component, 2 a bad option or a DLL that cannot be used.
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_paths.h"
#include "module/msvc_object_model.h"
#include "tarn_bench_probe.h"

namespace {

using tarn_host::MsvcHostCallback;
using tarn_host::MsvcObject;
using tarn_host::MsvcScriptFactory;

// ---------------------------------------------------------------------------------------------
// The modules

// A loaded DLL: its factory and, for the benchmark's own DLLs, its probe.
class DllModule {
public:
    // Loads directory\file; false with a reason when it cannot be used.
    bool load(const std::string& directory, const std::string& file, bool needsProbe,
              std::string& problem) {
        name_ = file;
        const std::string path = directory + "\\" + file;
        module_ = LoadLibraryA(path.c_str());
        if (module_ == nullptr) {
            problem = path + ": cannot be loaded (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        factory_ = reinterpret_cast<MsvcScriptFactory*>(
            reinterpret_cast<void*>(GetProcAddress(module_, "load_tarn_client_script")));
        if (factory_ == nullptr) {
            problem = path + ": no export load_tarn_client_script";
            return false;
        }
        const auto table = reinterpret_cast<tarn_bench_probe_function*>(
            reinterpret_cast<void*>(GetProcAddress(module_, TARN_BENCH_PROBE_EXPORT)));
        if (table != nullptr) {
            probe_ = table();
        }
        if (needsProbe && (probe_ == nullptr || probe_->version != TARN_BENCH_PROBE_VERSION)) {
            problem = path + ": no probe of version " + std::to_string(TARN_BENCH_PROBE_VERSION);
            return false;
        }
        return true;
    }

    MsvcScriptFactory* factory() const { return factory_; }
    const tarn_bench_probe* probe() const { return probe_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    HMODULE module_ = nullptr;
    MsvcScriptFactory* factory_ = nullptr;
    const tarn_bench_probe* probe_ = nullptr;
};

// One side of the benchmarks in a DLL. The scripts it makes are reached through stand-ins that
// call the DLL's virtual table; a few are kept for reuse, so that making one costs the benchmark
// nothing on the host's side.
class DllSubject : public BenchSubject {
public:
    explicit DllSubject(const DllModule& module) : module_(module) {}

    tarn_client_callback* create(tarn_client_callback* host) override {
        MsvcObject* object = module_.factory()(adapterFor(host), "");
        if (object == nullptr) {
            return nullptr;
        }
        for (Script& script : scripts_) {
            if (script.object == nullptr) {
                script.object = object;
                return &script;
            }
        }
        std::fprintf(stderr, "kovalin-bench-dll: more than %zu scripts of %s at once\n",
                     sizeof scripts_ / sizeof scripts_[0], module_.name().c_str());
        std::exit(2);
    }

    void destroy(tarn_client_callback* made) override {
        Script* script = static_cast<Script*>(made);
        script->object->vtable->scalarDeletingDestructor(script->object,
                                                         tarn_host::MSVC_DELETE_MEMORY);
        script->object = nullptr;
    }

    size_t controlFind(tarn_client_callback* script, tarn_client_callback* host,
                       std::vector<std::string>* ids) override {
        if (ids == nullptr) {
            return module_.probe()->controlFind(objectOf(script), adapterFor(host), nullptr, 0);
        }
        std::string text(1 << 20, '\0');
        const size_t count =
            module_.probe()->controlFind(objectOf(script), adapterFor(host), &text[0], text.size());
        size_t start = 0;
        for (size_t i = 0; i < count; ++i) {
            const size_t end = text.find('\n', start);
            ids->push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return count;
    }

    void alarmGroup(tarn_client_callback* script, tarn_client_callback* host,
                    const char* action) override {
        module_.probe()->alarmGroup(objectOf(script), adapterFor(host), action);
    }

    void parse(const char* text) override { module_.probe()->parse(text); }

private:
    struct Script : tarn_client_callback {
        MsvcObject* object = nullptr;
        char* deliver(void* data, tarn_kind kind) override {
            return object->vtable->deliver(object, data, kind);
        }
    };

    static MsvcObject* objectOf(tarn_client_callback* script) {
        return static_cast<Script*>(script)->object;
    }

    // The host as the DLL sees it: one adapter per host, made on first use.
    MsvcObject* adapterFor(tarn_client_callback* host) {
        if (host != lastHost_) {
            auto found = std::find_if(adapters_.begin(), adapters_.end(),
                                      [&](const Adapter& a) { return a.host == host; });
            if (found == adapters_.end()) {
                adapters_.push_back(Adapter{host, std::make_unique<MsvcHostCallback>(*host)});
                found = adapters_.end() - 1;
            }
            lastHost_ = host;
            lastAdapter_ = found->adapter->object();
        }
        return lastAdapter_;
    }

    struct Adapter {
        tarn_client_callback* host;
        std::unique_ptr<MsvcHostCallback> adapter;
    };

    const DllModule& module_;
    Script scripts_[4];
    std::vector<Adapter> adapters_;
    tarn_client_callback* lastHost_ = nullptr;
    MsvcObject* lastAdapter_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Heap requests, counted through the probes

uint64_t requests = 0;
uint64_t requestedBytes = 0;

TARN_MSVC_ENTRY int countRequest(size_t size) {
    ++requests;
    requestedBytes += size;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Timing

double seconds(std::chrono::steady_clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

// Finds the number of operations that take at least minSeconds.
struct CalibrateRun {
    double minSeconds;
    long operations = 1;
    template <class Operation> void operator()(Operation&& operation) {
        operation(); // first-time work is not timed
        for (;;) {
            const auto start = std::chrono::steady_clock::now();
            for (long i = 0; i < operations; ++i) {
                operation();
            }
            const double took = seconds(std::chrono::steady_clock::now() - start);
            if (took >= minSeconds || operations >= (1L << 30)) {
                return;
            }
            const double factor = took > 0 ? 1.4 * minSeconds / took : 100.0;
            operations = static_cast<long>(operations * std::min(100.0, std::max(2.0, factor)));
        }
    }
};

// Times a calibrated number of operations: ns per operation.
struct TimedRun {
    long operations;
    double ns = 0;
    template <class Operation> void operator()(Operation&& operation) {
        operation();
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < operations; ++i) {
            operation();
        }
        ns = seconds(std::chrono::steady_clock::now() - start) * 1e9 / operations;
    }
};

// Counts the heap requests of a fixed number of operations.
struct CountRun {
    long operations;
    double allocs = 0;
    double bytes = 0;
    template <class Operation> void operator()(Operation&& operation) {
        operation();
        requests = 0;
        requestedBytes = 0;
        for (long i = 0; i < operations; ++i) {
            operation();
        }
        allocs = static_cast<double>(requests) / operations;
        bytes = static_cast<double>(requestedBytes) / operations;
    }
};

// ---------------------------------------------------------------------------------------------
// Options

struct Options {
    int repetitions = 9;
    double minTime = 0.1;
    std::string filter;
    std::string linuxFile;
    double maxOverLinux = 0;
    std::string tableFile;
    std::string ratiosFile;
    bool checkOnly = false;
};

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&](const char* flag, std::string& out) {
            const size_t length = std::strlen(flag);
            if (argument.compare(0, length, flag) != 0) {
                return false;
            }
            out = argument.substr(length);
            return true;
        };
        std::string text;
        char* end = nullptr;
        if (value("--repetitions=", text)) {
            options.repetitions = static_cast<int>(std::strtol(text.c_str(), &end, 10));
            if (*end != '\0' || options.repetitions < 1) {
                std::fprintf(stderr, "kovalin-bench-dll: --repetitions needs a number >= 1\n");
                return false;
            }
        } else if (value("--min-time=", text)) {
            options.minTime = std::strtod(text.c_str(), &end);
            if (*end != '\0' || !(options.minTime > 0)) {
                std::fprintf(stderr, "kovalin-bench-dll: --min-time needs seconds > 0\n");
                return false;
            }
        } else if (value("--max-over-linux=", text)) {
            options.maxOverLinux = std::strtod(text.c_str(), &end);
            if (*end != '\0' || !(options.maxOverLinux > 0)) {
                std::fprintf(stderr, "kovalin-bench-dll: --max-over-linux needs a ratio > 0\n");
                return false;
            }
        } else if (value("--filter=", options.filter) || value("--linux=", options.linuxFile) ||
                   value("--table=", options.tableFile) || value("--ratios=", options.ratiosFile)) {
        } else if (argument == "--check") {
            options.checkOnly = true;
        } else {
            std::fprintf(stderr, "kovalin-bench-dll: unknown option '%s'\n", argument.c_str());
            return false;
        }
    }
    return true;
}

bool readFile(const std::string& path, std::string& text) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, read);
    }
    std::fclose(file);
    return true;
}

bool writeFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "kovalin-bench-dll: cannot write %s\n", path.c_str());
        return false;
    }
    std::fputs(text.c_str(), file);
    return std::fclose(file) == 0;
}

std::string programDirectory() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory(path, length);
    const size_t slash = directory.find_last_of("\\/");
    return slash == std::string::npos ? "." : directory.substr(0, slash);
}

// ---------------------------------------------------------------------------------------------
// The run

bench::Results measure(const bench::Sides& sides, const bench::Sides& counted,
                       const Options& options) {
    std::vector<bench::Entry<CalibrateRun>> calibrations = bench::entries<CalibrateRun>(sides);
    std::vector<bench::Entry<TimedRun>> timed = bench::entries<TimedRun>(sides);
    std::vector<bench::Entry<CountRun>> counts = bench::entries<CountRun>(counted);
    std::vector<size_t> chosen;
    for (size_t i = 0; i < timed.size(); ++i) {
        if (timed[i].name.find(options.filter) != std::string::npos) {
            chosen.push_back(i);
        }
    }

    bench::Results results;
    std::vector<long> operations(timed.size(), 1);
    for (size_t i : chosen) {
        CalibrateRun run{options.minTime};
        calibrations[i].body(run);
        operations[i] = run.operations;
        // Heap requests, on the probe module for the component (kovalin.dll has no probe).
        CountRun count{std::max(1L, std::min(operations[i], 1000L))};
        counts[i].body(count);
        results[timed[i].name].counters["component_allocs"].push_back(count.allocs);
        results[timed[i].name].counters["component_bytes"].push_back(count.bytes);
    }
    std::vector<size_t> order;
    for (int repetition = 0; repetition < options.repetitions; ++repetition) {
        order.insert(order.end(), chosen.begin(), chosen.end());
    }
    std::mt19937 shuffle(20250607u);
    std::shuffle(order.begin(), order.end(), shuffle);
    for (size_t i : order) {
        TimedRun run{operations[i]};
        timed[i].body(run);
        results[timed[i].name].ns.push_back(run.ns);
    }
    return results;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        return 2;
    }
    std::map<std::string, double> linuxRatios;
    if (!options.linuxFile.empty()) {
        std::string text;
        if (!readFile(options.linuxFile, text)) {
            std::fprintf(stderr, "kovalin-bench-dll: cannot read %s\n", options.linuxFile.c_str());
            return 2;
        }
        linuxRatios = bench::parseRatios(text);
    }

    const std::string directory = programDirectory();
    DllModule shipped;
    DllModule probe;
    DllModule floor;
    std::string problem;
    if (!shipped.load(directory, "kovalin.dll", false, problem) ||
        !probe.load(directory, "kovalin-bench-probe.dll", true, problem) ||
        !floor.load(directory, "kovalin-bench-floor.dll", true, problem)) {
        std::fprintf(stderr, "kovalin-bench-dll: %s\n", problem.c_str());
        return 2;
    }
    DllSubject component(shipped);
    DllSubject componentProbes(probe);
    DllSubject floorSide(floor);
    const bench::Sides sides{component, floorSide, componentProbes, floorSide};
    const bench::Sides counted{componentProbes, floorSide, componentProbes, floorSide};

    if (!bench::checkFloors(sides)) {
        std::fprintf(stderr, "the floors do not send what the component sends; not measuring\n");
        return 1;
    }
    if (options.checkOnly) {
        std::printf("every floor sends what its component path sends\n");
        return 0;
    }

    probe.probe()->setAllocGate(countRequest);
    floor.probe()->setAllocGate(countRequest);
    const bench::Results results = measure(sides, counted, options);
    probe.probe()->setAllocGate(nullptr);
    floor.probe()->setAllocGate(nullptr);

    bool pathsMet = true;
    bool scalingMet = true;
    const std::string text = bench::dllTable(results, linuxRatios, options.maxOverLinux, pathsMet) +
                             "\n" + bench::scalingTable(results, scalingMet);
    std::printf("Median wall-clock time per operation over %d repetitions; ratio = component / "
                "floor.\n\n%s",
                options.repetitions, text.c_str());
    std::printf("\nTargets: %s\n", pathsMet && scalingMet ? "all met" : "some MISSED");
    if (!options.tableFile.empty() && !writeFile(options.tableFile, text)) {
        return 2;
    }
    if (!options.ratiosFile.empty() &&
        !writeFile(options.ratiosFile, bench::ratiosText(bench::ratios(results)))) {
        return 2;
    }
    return 0;
}
