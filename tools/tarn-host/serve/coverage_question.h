// The panel coverage's question for serve: what the served script tells of itself (its layouts,
// the ranges it watches, its lists "_commands" and "_events": coverage/script_description.h),
// asked of a script of its own in a child process (process/isolation.h) whose output goes
// nowhere, as the examples are asked, so that the question is in no traffic of the session and a
// script that crashes or hangs on it costs serve no more than the description. The child's
// answer comes back as a coverage record's line (coverage/record_json.h), read as untrusted
// input.
#ifndef TARN_HOST_SERVE_COVERAGE_QUESTION_H
#define TARN_HOST_SERVE_COVERAGE_QUESTION_H

#include <chrono>
#include <optional>
#include <string>

#include "coverage/coverage_record.h"
#include "module/script_module.h"

namespace tarn_host {

// The description of a script of module (resources given to its factory); nullopt when the
// child gave none within limit (it is then killed, with whatever it started in its group).
std::optional<CoverageRecord> askDescription(ScriptModule& module, const std::string& resources,
                                             std::chrono::milliseconds limit);

} // namespace tarn_host

#endif
