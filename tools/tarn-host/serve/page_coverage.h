// What the pages are told of the panel coverage of serve's session (page/protocol.md,
// "coverage"): the figure of each area and of the whole, with the names missed, and which
// controls of the served module's panels were never pressed, so that the page marks them. Made
// from the session's record as it is now (coverage/coverage_report.h), the messages sent so far
// matched against the lists the script gave.
#ifndef TARN_HOST_SERVE_PAGE_COVERAGE_H
#define TARN_HOST_SERVE_PAGE_COVERAGE_H

#include <nlohmann/json.hpp>

#include "session/session.h"

namespace tarn_host {

// Names of an area's missed items the page is given at most.
constexpr size_t PAGE_MISSED = 200;

// The coverage of the session; null when it keeps none.
nlohmann::json pageCoverage(const Session& session);

} // namespace tarn_host

#endif
