// What "tarn-host run --coverage FILE" adds to the panel coverage of its module
// (coverage/coverage_file.h): the file is judged before the module is loaded (judgeCoverageFile:
// a coverage file of this module, or none yet), the session keeps the run's record as it plays,
// and at the end a script of its own tells what the script lists of itself
// (coverage/script_description.h) and the record is appended to the file.
#ifndef TARN_HOST_RUN_RUN_COVERAGE_H
#define TARN_HOST_RUN_RUN_COVERAGE_H

#include <string>

#include "coverage/module_identity.h"
#include "session/session.h"

namespace tarn_host {

// The session records the coverage of the run from now on; scenario names the run's source
// ("demo", "my.scenario").
void startCoverage(Session& session, const ModuleIdentity& module, const std::string& scenario);

// After the run, the scripts deleted and the module still loaded: the script's lists asked and
// the record added to file. False, with error set to one line, when it could not be written.
bool addCoverage(Session& session, const std::string& file, std::string& error);

} // namespace tarn_host

#endif
