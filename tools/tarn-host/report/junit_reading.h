// A JUnit report read back, as junit_report.h writes it: the suite's name and its cases, each
// with its name, class, outcome and message (a failure's or a skip's reason), the texts
// unescaped. serve's replay reads run's report so (serve/replay.h), rather than run's lines
// for a person. Built where serve is, on Expat.
#ifndef TARN_HOST_REPORT_JUNIT_READING_H
#define TARN_HOST_REPORT_JUNIT_READING_H

#include <optional>
#include <string>

#include "report/junit_report.h"

namespace tarn_host {

// The suite of the report whose text is xml (the first <testsuite>); nullopt, with why set to
// one phrase, when the text is not well-formed XML or holds no suite.
std::optional<JUnitSuite> readJUnit(const std::string& xml, std::string& why);

} // namespace tarn_host

#endif
