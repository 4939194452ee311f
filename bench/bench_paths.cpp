/*
 * Holds the benchmark tables and the report logic. paths() pairs each component benchmark with its
 * floor and targets, and scalings() pairs a small and a large run of one benchmark. checkFloors
 * runs before measuring and compares, text by text, what the host records from a component and
 * from its floor for the same operations. The table builders look up each path's results by name,
 * take medians of the repeated timings and counters, and mark each target met or MISSED, reporting
 * through allMet whether every target held. Paths missing from the results are skipped.
 */
#include "bench_paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace bench {

const std::vector<Path>& paths() {
    // Each row reads: label, component benchmark, floor benchmark, highest component/floor time
    // ratio (0 for none), highest heap allocations per operation (-1 for none), and the text shown
    // for that allocation target. The two names must match those built by entries() in
    // bench_operations.h, or the row never finds its results.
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
    // Each row reads: label, small run, large run, how many times more work the large run does (1
    // MB / 1 KB = 1024, 100,000 / 1,000 ids = 100), and the highest allowed time growth per unit
    // of work growth. Rows with 0 are shown without a target.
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

// ---------------------------------------------------------------------------------------------
// Equivalence: each floor sends what its component path sends

namespace {

// The texts that one operation sends, as the host records them.
std::vector<std::string> recordOf(BenchHost& host, const std::function<void()>& operation) {
    // Clearing before and after limits the log to this one operation, so the next recording on the
    // same host starts empty.
    host.clearRecord();
    host.record(true);
    operation();
    host.record(false);
    // Copied out because the host's log is cleared on the next line.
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
                                       const std::string& text) {
    // The reply is kept as a last log entry, so a check compares what each side answers as well as
    // what it sends. A null reply is logged as "<no reply>".
    std::string answer = "<no reply>";
    std::vector<std::string> log = recordOf(host, [&] {
        char* reply = script->deliver(const_cast<char*>(text.c_str()), KIND_SCRIPT_MESSAGE);
        if (reply != nullptr) {
            // The text is copied before the hand-back with KIND_RELEASE, which ends the host's use
            // of it.
            answer = reply;
            script->deliver(reply, KIND_RELEASE);
        }
    });
    log.push_back("reply " + answer);
    return log;
}

bool checkLife(BenchSubject& component, BenchSubject& floor) {
    BenchHost host;
    // Each side is built and destroyed on one host, and the two command logs must match.
    bool ok =
        sameLog("construction", recordOf(host, [&] { component.destroy(component.create(&host)); }),
                recordOf(host, [&] { floor.destroy(floor.create(&host)); }));
    // A further life is recorded on the floor alone, to hold its command count to the 117 named in
    // the construct path's label.
    const std::vector<std::string> life =
        recordOf(host, [&] { floor.destroy(floor.create(&host)); });
    if (life.size() != 117) {
        std::fprintf(stderr, "a kovalin's life sent %zu texts, not 117\n", life.size());
        ok = false;
    }
    return ok;
}

bool checkReportsAndToggles(BenchSubject& componentSide, BenchSubject& floorSide) {
    bool ok = true;
    // Covers the two indices the timed paths use (7 and 120) and several others, including 0 and
    // -1, each with value 0 and 1.
    for (int32_t index : {7, 120, 0, 64, 101, 148, 65, -1}) {
        for (int32_t value : {0, 1}) {
            BenchHost host;
            // Fresh scripts for every index and value, so each pair starts from its constructed
            // state. Both share one host, whose log recordOf clears between the two sides.
            MadeScript component(componentSide, &host);
            MadeScript floor(floorSide, &host);
            tarn_state_report_record record{675, 0, index, value};
            ok &= sameLog(
                "state report " + std::to_string(index),
                recordOf(host, [&] { component.get()->deliver(&record, KIND_STATE_REPORT); }),
                recordOf(host, [&] { floor.get()->deliver(&record, KIND_STATE_REPORT); }));
            // The stored state then decides the toggle.
            AttachedMessage attached;
            // The toggles run on the same scripts after the report. "Out_" tries an id with
            // nothing after its prefix.
            for (const char* id : {"Out_07", "Out_64", "Out_65", "In_101", "Out_"}) {
                tarn_control_event_record event{0, 0, "1", id, attached.record()};
                ok &= sameLog(
                    std::string("toggle ") + id,
                    recordOf(host, [&] { component.get()->deliver(&event, KIND_CONTROL_EVENT); }),
                    recordOf(host, [&] { floor.get()->deliver(&event, KIND_CONTROL_EVENT); }));
            }
        }
    }
    return ok;
}

bool checkMessages(BenchSubject& componentSide, BenchSubject& floorSide) {
    bool ok = true;
    BenchHost host;
    MadeScript component(componentSide, &host);
    MadeScript floor(floorSide, &host);
    const std::string longParameter = longParameterMessage();
    // Texts repeat and both scripts keep state from message to message, so order matters: a later
    // "return=all" or "return=myParam" answers after earlier messages, including the long
    // parameter, have changed what is stored.
    for (const std::string& text :
         {std::string("return=all"), std::string("myParam=abc"), std::string("return=all"),
          std::string("return=myParam"), std::string("_events"), std::string("_commands"),
          std::string("instance=north"), std::string("return"), std::string("other"), longParameter,
          std::string("return=all"), std::string("return=myParam"), std::string("instance=north"),
          longParameter}) {
        ok &= sameLog("script message " + text, messageRecord(host, component.get(), text),
                      messageRecord(host, floor.get(), text));
    }
    return ok;
}

bool checkControlListsAndAlarms(BenchSubject& componentSide, BenchSubject& floorSide) {
    bool ok = true;
    // Zero controls gives an empty "XI" reply, since controlList(0) is the empty string.
    for (int controls : {0, 1, 10, 1000}) {
        BenchHost host;
        prepareHost(host, controls);
        MadeScript component(componentSide, &host);
        MadeScript floor(floorSide, &host);
        std::vector<std::string> componentIds;
        std::vector<std::string> floorIds;
        // Both the commands sent and the ids each side collects must match.
        ok &= sameLog(
            "controlFind " + std::to_string(controls),
            recordOf(host,
                     [&] { componentSide.controlFind(component.get(), &host, &componentIds); }),
            recordOf(host, [&] { floorSide.controlFind(floor.get(), &host, &floorIds); }));
        ok &= sameLog("controlFind ids " + std::to_string(controls), componentIds, floorIds);
        for (const char* action : {"ack", "3", "reset", ""}) {
            for (const char* value : {"value=1", "value=2", "text=1"}) {
                // A reply naming another property writes a debug message per control: tried on
                // the short lists only.
                if (controls > 1 && value[0] == 't') {
                    continue;
                }
                // The value reply is swapped before each alarm-group run, so both sides read the
                // same reply to their "TG" commands.
                host.setValueReply(value);
                ok &= sameLog(
                    std::string("alarm group ") + action + " " + value,
                    recordOf(host,
                             [&] { componentSide.alarmGroup(component.get(), &host, action); }),
                    recordOf(host, [&] { floorSide.alarmGroup(floor.get(), &host, action); }));
            }
        }
    }
    return ok;
}

} // namespace

// Each check runs even after an earlier one fails, because &= evaluates its right side, so every
// difference is printed in one run. Control lists and alarm groups go through the probe subjects.
bool checkFloors(const Sides& sides) {
    bool ok = checkLife(sides.component, sides.floor);
    ok &= checkReportsAndToggles(sides.component, sides.floor);
    ok &= checkMessages(sides.component, sides.floor);
    ok &= checkControlListsAndAlarms(sides.componentProbes, sides.floorProbes);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Tables

double median(std::vector<double> values) {
    // Takes values by copy so sorting leaves the caller's data unchanged. An even count averages
    // the two middle values: {1, 2, 3, 10} gives 2.5. Empty input gives 0.
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The unit follows magnitude: 850 gives "850.0 ns", 12340 gives "12.34 us", 2.5e6 gives "2.50 ms".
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

namespace {

const Result* find(const Results& results, const std::string& name) {
    auto it = results.find(name);
    // A result with no timings counts as absent, so its rows are skipped like benchmarks filtered
    // out of the run.
    return it != results.end() && !it->second.ns.empty() ? &it->second : nullptr;
}

double counter(const Result& result, const char* name) {
    auto it = result.counters.find(name);
    // A counter the result lacks reads as 0, so a side that records none shows 0.00.
    return it != result.counters.end() ? median(it->second) : 0.0;
}

// (largest - smallest) / median of the repetitions, as a percentage.
double spread(const Result& result) {
    // For 90, 100 and 130 ns this gives (130 - 90) / 100 = 40 %. It is called only on results that
    // find accepted, so ns is never empty here.
    const auto [least, most] = std::minmax_element(result.ns.begin(), result.ns.end());
    const double middle = median(result.ns);
    return middle > 0 ? 100.0 * (*most - *least) / middle : 0.0;
}

// The path's own targets: the text and whether they are met, for a ratio and the allocations
// that count for it.
std::string pathTarget(const Path& path, double ratio, double allocs, bool& met) {
    // met starts true and each target present can only clear it. For maxRatio 2 with allocation
    // limit 0 and text "0", the target reads "ratio <= 2, allocs 0".
    std::string target;
    met = true;
    if (path.maxRatio > 0) {
        target = "ratio <= " + formatNumber(path.maxRatio, 0);
        met = met && ratio <= path.maxRatio;
    }
    if (path.maxHeapAllocs >= 0) {
        target += std::string(target.empty() ? "" : ", ") + "allocs " + path.allocTarget;
        // The 1e-9 slack keeps a median that equals the limit up to rounding from counting as
        // missed.
        met = met && allocs <= path.maxHeapAllocs + 1e-9;
    }
    return target;
}

} // namespace

// Keyed by component benchmark name, valued by component median over floor median. Only paths with
// both results appear.
std::map<std::string, double> ratios(const Results& results) {
    std::map<std::string, double> found;
    for (const Path& path : paths()) {
        const Result* component = find(results, path.component);
        const Result* floor = find(results, path.floor);
        if (component != nullptr && floor != nullptr) {
            found[path.component] = median(component->ns) / median(floor->ns);
        }
    }
    return found;
}

// One line per ratio, name and ratio to 4 decimals split by a tab, in name order. parseRatios
// reads this format back.
std::string ratiosText(const std::map<std::string, double>& found) {
    std::ostringstream out;
    for (const auto& [name, ratio] : found) {
        out << name << '\t' << formatNumber(ratio, 4) << '\n';
    }
    return out.str();
}

// Lines without a tab, without a number after it, or with a ratio not above 0 are skipped. A later
// line with the same name replaces an earlier one.
std::map<std::string, double> parseRatios(const std::string& text) {
    std::map<std::string, double> found;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            continue;
        }
        char* end = nullptr;
        const double ratio = std::strtod(line.c_str() + tab + 1, &end);
        if (end != line.c_str() + tab + 1 && ratio > 0) {
            found[line.substr(0, tab)] = ratio;
        }
    }
    return found;
}

// The allocation target is checked against heap_allocs, the process-wide count, while dllTable
// checks component_allocs.
std::string linuxTable(const Results& results, bool& allMet) {
    allMet = true;
    std::ostringstream out;
    out << "| Path | Component | Floor | Ratio | Heap allocs/op | Component allocs/op "
           "(bytes) | Floor heap allocs/op | Target | Outcome |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---|---|\n";
    for (const Path& path : paths()) {
        const Result* component = find(results, path.component);
        const Result* floor = find(results, path.floor);
        if (component == nullptr || floor == nullptr) {
            continue; // filtered out of this run
        }
        const double componentNs = median(component->ns);
        const double floorNs = median(floor->ns);
        const double ratio = componentNs / floorNs;
        const double heap = counter(*component, "heap_allocs");
        bool met = true;
        const std::string target = pathTarget(path, ratio, heap, met);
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
    return out.str();
}

// With a known Linux ratio and maxOverLinux above 0, a path gains one more target. A DLL ratio of
// 3.0 over a Linux ratio of 2.0 gives 1.50, which misses a maxOverLinux of 1.25.
std::string dllTable(const Results& results, const std::map<std::string, double>& linuxRatios,
                     double maxOverLinux, bool& allMet) {
    allMet = true;
    std::ostringstream out;
    out << "| Path | Component | Floor | Ratio | Spread | Component allocs/op (bytes) | Floor "
           "allocs/op | Linux ratio | DLL / Linux | Target | Outcome |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---|\n";
    for (const Path& path : paths()) {
        const Result* component = find(results, path.component);
        const Result* floor = find(results, path.floor);
        if (component == nullptr || floor == nullptr) {
            continue;
        }
        const double componentNs = median(component->ns);
        const double floorNs = median(floor->ns);
        const double ratio = componentNs / floorNs;
        const double allocs = counter(*component, "component_allocs");
        bool met = true;
        std::string target = pathTarget(path, ratio, allocs, met);
        std::string linuxRatio = "-";
        std::string overLinux = "-";
        const auto it = linuxRatios.find(path.component);
        if (it != linuxRatios.end()) {
            const double over = ratio / it->second;
            linuxRatio = formatNumber(it->second, 2);
            overLinux = formatNumber(over, 2);
            if (maxOverLinux > 0) {
                target += std::string(target.empty() ? "" : ", ") +
                          "DLL / Linux <= " + formatNumber(maxOverLinux, 2);
                met = met && over <= maxOverLinux;
            }
        }
        allMet = allMet && met;
        // The spread column shows half the larger spread of the two sides, as plus or minus around
        // the median.
        out << "| " << path.label << " | " << formatTime(componentNs) << " | "
            << formatTime(floorNs) << " | " << formatNumber(ratio, 2) << " | +-"
            << formatNumber(std::max(spread(*component), spread(*floor)) / 2, 0) << " % | "
            << formatNumber(allocs, 2) << " ("
            << formatNumber(counter(*component, "component_bytes"), 0) << ") | "
            << formatNumber(counter(*floor, "component_allocs"), 2) << " | " << linuxRatio << " | "
            << overLinux << " | " << (target.empty() ? "-" : target) << " | "
            << (target.empty() ? "-" : (met ? "met" : "MISSED")) << " |\n";
    }
    return out.str();
}

// Ratio to linear divides time growth by work growth. With 1 KB at 200 ns and 1 MB at 300 us, time
// grows 1500 times over 1024 times the work, giving 1.46, under a 1.5 target.
std::string scalingTable(const Results& results, bool& allMet) {
    allMet = true;
    std::ostringstream out;
    out << "| Scaling | Small | Large | Work x | Time x | Ratio to linear | Target | Outcome |\n"
        << "|---|---:|---:|---:|---:|---:|---|---|\n";
    for (const Scaling& scaling : scalings()) {
        const Result* small = find(results, scaling.small);
        const Result* large = find(results, scaling.large);
        if (small == nullptr || large == nullptr) {
            continue;
        }
        const double smallNs = median(small->ns);
        const double largeNs = median(large->ns);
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

} // namespace bench
