// CoverageReport: what the panel coverage of a module comes to, area by area, from the records
// of its runs merged (coverage_record.h): for each area its items, those exercised and those
// missed, by name, and its figure; then the whole, every item of every area counted once.
//
//   controls       the controls of every layout the script loaded: pressed, or not (and of
//                  those, whether the script changed them)
//   messages       the entries of its "_commands" and "_events" replies: sent as messages, or not
//   notifications  the kinds 1 to 7: delivered, or not
//   timers         the timers the host started for it, or fired at it: fired, or not
//   indices        the device indices it watches: reported with a change, or not ("675:12";
//                  runs of indices as "675:1-6")
//   host           hostItems(): each fault kind given, several instances, made again, reloaded
//
// An area without items (a script that lists no messages) has no figure and no part in the
// whole. The report is plain data; reportText and reportJson write it for a person and for tools.
#ifndef TARN_HOST_COVERAGE_COVERAGE_REPORT_H
#define TARN_HOST_COVERAGE_COVERAGE_REPORT_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "coverage/coverage_record.h"
#include "coverage/module_identity.h"

namespace tarn_host {

struct CoverageArea {
    std::string name;    // "controls"
    std::string items;   // what its items are, for the line: "controls"
    std::string done;    // what was done to those exercised: "pressed"
    std::string notDone; // and to those missed: "never pressed"
    std::string none;    // why an area has no items: "the script watches no index"
    uint64_t exercisedCount = 0;
    uint64_t total = 0;
    std::vector<std::string> exercised; // by name
    std::vector<std::string> missed;
    // Further lists of names a person reads under the area's line ("never pressed, changed by
    // the script"), and tools in the JSON under their keys ("changed").
    struct Detail {
        std::string key;
        std::string title;
        std::vector<std::string> names;
    };
    std::vector<Detail> details;
};

struct CoverageReport {
    ModuleIdentity module;
    std::map<std::string, size_t> sources; // runs by what they came from
    std::vector<CoverageArea> areas;
    uint64_t exercised = 0;
    uint64_t total = 0;
    // Each control of the layouts with what was done to it, for a page that marks them.
    struct Control {
        std::string panel;
        std::string id;
        bool pressed = false;
        bool changed = false;
    };
    std::vector<Control> controls;

    size_t runs() const;
    const CoverageArea* area(const std::string& name) const;
};

CoverageReport coverageReport(const CoverageRecord& merged);

// A figure as the report writes it: "2.7%" (one decimal, never rounded up to 100.0% while an
// item is missed), "-" for no items.
std::string percentText(uint64_t exercised, uint64_t total);
// Whether the whole is below thousandths thousandths of a percent (0 to 100000): exactly, an
// item counted as it is.
bool wholeBelow(const CoverageReport& report, uint32_t thousandths);

// For a person: a line per area with its figure, the names missed below it, wrapped to width,
// and a closing line with the whole.
std::string reportText(const CoverageReport& report, size_t width = 100);
// For tools: {"tool", "module", "runs", "sources", "areas": {NAME: {"exercised", "missed",
// "items", "exercisedCount", "percent", details...}}, "whole": {...}}, indented.
std::string reportJson(const CoverageReport& report);

} // namespace tarn_host

#endif
