/*
 * Builds a JUnit XML document as one string and writes it to a file through TextFileWriter.
 * junitXml counts the failures and skips and writes the same counts on both a <testsuites> wrapper
 * and its single <testsuite>. It then writes the properties and one element per case through
 * appendCase. Every name, message and value passes through xmlEscape.
 */
#include "report/junit_report.h"

#include <cstdio>
#include <memory>

#include "common/files.h"
#include "common/text_file.h"
#include "common/text_util.h"

namespace tarn_host {

namespace {

// A negative duration is written as 0.000; otherwise three decimals are used, so 1.23456 gives
// "1.235".
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value < 0 ? 0.0 : value);
    return text;
}

void appendCase(std::string& xml, const JUnitCase& test) {
    xml += "  <testcase name=\"" + xmlEscape(test.name) + "\" classname=\"" +
           xmlEscape(test.className) + "\" time=\"" + seconds(test.seconds) + "\"";
    switch (test.outcome) {
    case JUnitOutcome::Passed:
        // A passed case is a self-closing element with no children.
        xml += "/>\n";
        return;
    case JUnitOutcome::Skipped:
        xml += ">\n    <skipped message=\"" + xmlEscape(test.message) + "\"/>\n  </testcase>\n";
        return;
    case JUnitOutcome::Failed:
        xml += ">\n    <failure message=\"" + xmlEscape(test.message) + "\" type=\"failure\">" +
               xmlEscape(test.detail.empty() ? test.message : test.detail) +
               "</failure>\n  </testcase>\n";
        return;
    }
}

} // namespace

std::string junitXml(const JUnitSuite& suite) {
    size_t failures = 0;
    size_t skipped = 0;
    for (const JUnitCase& test : suite.cases) {
        // Each comparison adds 1 when it holds and 0 otherwise.
        failures += test.outcome == JUnitOutcome::Failed;
        skipped += test.outcome == JUnitOutcome::Skipped;
    }
    const std::string counts = "tests=\"" + std::to_string(suite.cases.size()) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"0\" skipped=\"" +
                               std::to_string(skipped) + "\" time=\"" + seconds(suite.seconds) +
                               "\"";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"" + xmlEscape(suite.name) + "\" " + counts + ">\n";
    xml += "<testsuite name=\"" + xmlEscape(suite.name) + "\" " + counts + ">\n";
    if (!suite.properties.empty()) {
        xml += "  <properties>\n";
        for (const auto& [name, value] : suite.properties) {
            xml += "    <property name=\"" + xmlEscape(name) + "\" value=\"" + xmlEscape(value) +
                   "\"/>\n";
        }
        xml += "  </properties>\n";
    }
    for (const JUnitCase& test : suite.cases) {
        appendCase(xml, test);
    }
    xml += "</testsuite>\n</testsuites>\n";
    return xml;
}

std::string junitPathProblem(const std::string& path,
                             const std::vector<std::pair<std::string, std::string>>& others) {
    return sameFileProblem("--junit", path, others);
}

bool writeJUnit(const std::string& path, const JUnitSuite& suite, std::string& why) {
    std::unique_ptr<TextFileWriter> file = TextFileWriter::create(path, why);
    if (!file) {
        return false;
    }
    file->write(junitXml(suite));
    // The result is what close reports after the whole document was handed to write.
    return file->close(why);
}

} // namespace tarn_host
