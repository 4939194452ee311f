// A CoverageRecord as one line of a coverage file, and back: a JSON object on one line, its
// first member "tarnHostCoverage" giving the format's version (the format is described in
// docs/panel-coverage.md). Texts that are no UTF-8 (an id a layout gave, a reply's entry) are
// written with U+FFFD in place of the bad bytes, the same way wherever they occur.
//
// A line is read as untrusted input: anything but a record of this version, whole and of the
// right shapes, is refused with one reason, never an exception.
#ifndef TARN_HOST_COVERAGE_RECORD_JSON_H
#define TARN_HOST_COVERAGE_RECORD_JSON_H

#include <optional>
#include <string>

#include "coverage/coverage_record.h"

namespace tarn_host {

constexpr int COVERAGE_FORMAT = 1;

// The record as a line, without its line end. Pending heads are not written: finish() first.
std::string recordLine(const CoverageRecord& record);

// The record a line holds; nullopt, with why set ("not a record of tarn-host's panel coverage",
// "\"pressed\" is not a list of texts"), when it holds none.
std::optional<CoverageRecord> readRecordLine(const std::string& line, std::string& why);

} // namespace tarn_host

#endif
