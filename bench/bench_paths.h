// The paths of the benchmark table, their targets, the check that every floor sends what its
// component path sends, and the tables made from the measurements. Shared by the Linux benchmark
// (kovalin_bench.cpp) and the DLL benchmark (bench/dll), so that both print the same paths with
// the same targets.
#ifndef TARN_BENCH_PATHS_H
#define TARN_BENCH_PATHS_H

#include <map>
#include <string>
#include <vector>

#include "bench_operations.h"

namespace bench {

// A path: the benchmark of the component, the benchmark of its floor, and the targets.
struct Path {
    std::string label;
    std::string component; // benchmark names
    std::string floor;
    double maxRatio;      // 0: no time target
    double maxHeapAllocs; // < 0: no allocation target
    std::string allocTarget;
};
const std::vector<Path>& paths();

// How a benchmark's time grows with its work.
struct Scaling {
    std::string label;
    std::string small;
    std::string large;
    double work; // how many times more work the large case is
    double maxRatio;
};
const std::vector<Scaling>& scalings();

// Runs the operations of both sides against a recording host and compares what the host saw:
// the command texts in order, the hand-backs, the replies to script messages and the control
// ids. Prints each difference to standard error; true when there is none.
bool checkFloors(const Sides& sides);

// The measurements of one benchmark: a time per repetition (ns per operation) and counters per
// repetition ("heap_allocs": every allocation of the process; "component_allocs" and
// "component_bytes": what the side asked of its platform heap).
struct Result {
    std::vector<double> ns;
    std::map<std::string, std::vector<double>> counters;
};
using Results = std::map<std::string, Result>;

double median(std::vector<double> values);

// The ratio of each path whose two benchmarks were measured: component median / floor median.
std::map<std::string, double> ratios(const Results& results);
// The ratios as lines "component-benchmark<TAB>ratio", and read back (unreadable lines are
// skipped).
std::string ratiosText(const std::map<std::string, double>& ratios);
std::map<std::string, double> parseRatios(const std::string& text);

// The Linux table: per path the medians, the ratio, the allocations, the target and its outcome.
std::string linuxTable(const Results& results, bool& allMet);

// The DLL table: as the Linux one with the spread of the repetitions and the DLL side's own heap
// requests; beside it the Linux ratio of the same path and the DLL's ratio over it, held to
// maxOverLinux when that is above 0.
std::string dllTable(const Results& results, const std::map<std::string, double>& linuxRatios,
                     double maxOverLinux, bool& allMet);

// The growth of the parse and of controlFind against the growth of their work.
std::string scalingTable(const Results& results, bool& allMet);

std::string formatTime(double ns);
std::string formatNumber(double value, int decimals);

} // namespace bench

#endif
