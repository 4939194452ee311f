#include "serve/coverage_question.h"

#include <cstdio>
#include <iostream>

#include "coverage/record_json.h"
#include "serve/serve_children.h"

namespace tarn_host {

std::optional<CoverageRecord> askDescription(ScriptModule& module, const std::string& resources,
                                             std::chrono::milliseconds limit) {
    // What this process has buffered is written now, not a second time by a child that exits.
    std::cout.flush();
    std::fflush(nullptr);
    const ChildEnd end = askInChild(ScriptQuestion::Description, module, resources, limit);
    if (end.timedOut || end.records.empty()) {
        return std::nullopt;
    }
    std::string why;
    return readRecordLine(end.records.front(), why);
}

} // namespace tarn_host
