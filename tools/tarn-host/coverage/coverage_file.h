// The coverage file: the runs of one module add up in it, each run appending one record, a line
// of its own (record_json.h), in a single write to the file opened for appending. Appends that
// come at once from runs in parallel (CTest's) land whole, one after the other, on the local file
// systems of Linux and Windows, so no run's record is lost and no lock is left behind by a run
// that was killed. A file that is missing is made by the first run; the report reads every line.
//
// A file holds the records of one module (module_identity.h): a run of another is refused before
// anything is run, and a file that is not a coverage file is never added to. Every failure is a
// result with one line saying why.
#ifndef TARN_HOST_COVERAGE_COVERAGE_FILE_H
#define TARN_HOST_COVERAGE_COVERAGE_FILE_H

#include <functional>
#include <optional>
#include <string>

#include "coverage/coverage_record.h"
#include "coverage/module_identity.h"

namespace tarn_host {

// Reads the file's records in order, each given to each. False, with error set to one line
// naming the file ("'FILE' is not a coverage file (line 3: ...)", "cannot read 'FILE': ..."),
// at the first line that is no record or when the file cannot be read.
bool readCoverageFile(const std::string& path, const std::function<void(CoverageRecord&&)>& each,
                      std::string& error);

// Whether records of module may be added to the file at path: it does not exist yet, or it is a
// coverage file whose records are all of module (an empty file has none). False, with error set
// to one line, when not, or when the file could not be written.
bool coverageFileTakes(const std::string& path, const ModuleIdentity& module, std::string& error);

// The identity of the module file at module when the coverage file at path takes its records
// (coverageFileTakes); nullopt, with error set to one line, when it does not or the module file
// cannot be read. What run and check ask before they load the module.
std::optional<ModuleIdentity> judgeCoverageFile(const std::string& path, const std::string& module,
                                                std::string& error);

// The record added to the end of the file, which is made when it does not exist, in one write.
// False, with error set to one line, when it could not be written whole.
bool appendCoverage(const std::string& path, const CoverageRecord& record, std::string& error);

// "the coverage file 'FILE' is of module A, not of B": the one wording of a file of another
// module.
std::string otherModuleError(const std::string& path, const ModuleIdentity& found,
                             const ModuleIdentity& module);

// The platform's append of one line in one write (coverage_file_posix.cpp,
// coverage_file_windows.cpp); false, with why set, when not all of it was written.
bool appendLine(const std::string& path, const std::string& line, std::string& why);

} // namespace tarn_host

#endif
