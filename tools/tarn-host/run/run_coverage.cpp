/*
 * Starts and ends a run's coverage record. startCoverage labels the session's record with the
 * scenario's file name and the judged module; addCoverage, after the run, adds the script's lists
 * when a module is loaded, closes the record and appends it to the file.
 */
#include "run/run_coverage.h"

#include "coverage/coverage_file.h"
#include "coverage/script_description.h"
#include "run/run_position.h"

namespace tarn_host {

void startCoverage(Session& session, const ModuleIdentity& module, const std::string& scenario) {
    // Either slash ends the directory part, so "tests/a.scenario" gives "run a.scenario" while
    // "demo" stays whole.
    const size_t slash = scenario.find_last_of("/\\");
    session.recordCoverage("run " +
                           (slash == std::string::npos ? scenario : scenario.substr(slash + 1)));
    session.coverage()->module = module;
}

bool addCoverage(Session& session, const std::string& file, std::string& error) {
    CoverageRecord& record = *session.coverage();
    if (ScriptModule* module = session.runner().module()) {
        runPosition().playing("the question of the script's lists for --coverage (a script of its "
                              "own, asked \"_commands\" and \"_events\")");
        describeScript(*module, session.resources(), record);
    }
    record.finish();
    return appendCoverage(file, record, error);
}

} // namespace tarn_host
