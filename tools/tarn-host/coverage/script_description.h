// What a script tells of itself for the panel coverage, asked of a script of its own: the
// factory called with the resource path on an emulated host whose traffic is shown nowhere, the
// layouts it loads and the ranges it watches noted, its replies to "_commands" and "_events"
// read (protocol/message_list.h), and the script deleted. The question is no part of a run's
// traffic, transcript or counts: it is asked after the run, so that a script whose instances see
// each other (a count kept in a static) is run as it would be without the coverage.
//
// The script is native code called in this process: a caller that must survive a script that
// crashes on the question asks it in a child process (serve does).
#ifndef TARN_HOST_COVERAGE_SCRIPT_DESCRIPTION_H
#define TARN_HOST_COVERAGE_SCRIPT_DESCRIPTION_H

#include <string>

#include "coverage/coverage_record.h"
#include "module/script_module.h"

namespace tarn_host {

// Notes in record what a script of module tells of itself; false when the factory made no
// script (record then has only what the factory call loaded and watched).
bool describeScript(ScriptModule& module, const std::string& resources, CoverageRecord& record);

} // namespace tarn_host

#endif
