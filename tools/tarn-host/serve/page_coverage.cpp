/*
 * Builds what the pages are told of coverage from a finished copy of the session's record: each
 * area's figure with at most PAGE_MISSED missed names, the whole figure, the instances that run
 * the served module, and the controls never pressed as [panel, id] pairs.
 */
#include "serve/page_coverage.h"

#include "coverage/coverage_report.h"

namespace tarn_host {

namespace {

using nlohmann::json;

json figure(uint64_t exercised, uint64_t total) {
    return {{"exercised", exercised}, {"items", total}, {"percent", percentText(exercised, total)}};
}

json areaJson(const CoverageArea& area) {
    json out = figure(area.exercisedCount, area.total);
    out["name"] = area.name;
    out["what"] = area.items + " " + area.done;
    out["missedTitle"] = area.notDone;
    // Only the first PAGE_MISSED names go out and missedMore counts the rest: 250 missed gives 200
    // names and missedMore 50; 30 missed gives 30 and 0.
    const size_t shown = std::min(area.missed.size(), PAGE_MISSED);
    out["missed"] = std::vector<std::string>(area.missed.begin(), area.missed.begin() + shown);
    out["missedMore"] = area.missed.size() - shown;
    return out;
}

} // namespace

json pageCoverage(const Session& session) {
    const CoverageRecord* record = session.coverage();
    if (record == nullptr) {
        return nullptr;
    }
    // finish is called on a copy, so the session's own record is left as it is.
    CoverageRecord now = *record;
    now.finish();
    const CoverageReport report = coverageReport(now);
    json areas = json::array();
    for (const CoverageArea& area : report.areas) {
        areas.push_back(areaJson(area));
    }
    json never = json::array();
    for (const CoverageReport::Control& control : report.controls) {
        if (!control.pressed) {
            never.push_back({control.panel, control.id});
        }
    }
    json instances = json::array();
    const ScriptModule* module = session.runner().module();
    for (const auto& instance : session.host().instances()) {
        // An instance is listed only when a module is loaded and the instance runs that same one;
        // with no module the list stays empty.
        if (module != nullptr && instance->module() == module) {
            instances.push_back(instance->name());
        }
    }
    return {{"areas", areas},
            {"whole", figure(report.exercised, report.total)},
            {"instances", instances},
            {"neverPressed", never}};
}

} // namespace tarn_host
