/*
 * Turns a CoverageReport into indented JSON for tools. Each area becomes an object keyed by its
 * name, holding its figure, its exercised and missed names and its detail lists, and the whole
 * gets the same figure shape. Members appear in the order they are set, because ordered_json is
 * used.
 */
#include <nlohmann/json.hpp>

#include "coverage/coverage_report.h"

namespace tarn_host {

namespace {

using Json = nlohmann::ordered_json;

Json figure(uint64_t exercised, uint64_t total) {
    Json out;
    out["items"] = total;
    out["exercisedCount"] = exercised;
    // The percent is the unrounded ratio, not percentText's one-decimal text. For example, 3 of 7
    // items gives about 42.857, and an area with no items gets null.
    out["percent"] =
        total == 0 ? Json(nullptr)
                   : Json(static_cast<double>(exercised) * 100.0 / static_cast<double>(total));
    return out;
}

} // namespace

std::string reportJson(const CoverageReport& report) {
    Json areas = Json::object();
    for (const CoverageArea& a : report.areas) {
        Json area = figure(a.exercisedCount, a.total);
        area["exercised"] = a.exercised;
        area["missed"] = a.missed;
        for (const CoverageArea::Detail& detail : a.details) {
            area[detail.key] = detail.names;
        }
        areas[a.name] = area;
    }
    const ModuleIdentity& m = report.module;
    Json out;
    out["tool"] = "tarn-host coverage";
    out["module"] = {{"file", m.file}, {"path", m.path}, {"size", m.size}, {"hash", m.hash}};
    out["runs"] = report.runs();
    out["sources"] = report.sources;
    out["areas"] = areas;
    out["whole"] = figure(report.exercised, report.total);
    // Bad UTF-8 in a name is written as U+FFFD instead of throwing, and the text ends with a line
    // end.
    return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace tarn_host
