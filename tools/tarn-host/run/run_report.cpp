/*
 * Builds the JUnit suite for one run. The constructor names the suite and records the module and
 * scenario as properties. `expectation` adds one case per evaluated step, named by its line and
 * text. `finish` then appends the cases for the host contract, the transcript and strict warnings.
 * Every case passes through `addCase`, which files it under a class name from the scenario file's
 * base name and marks it failed only when a failure text is given.
 */
#include "run/run_report.h"

#include <utility>

namespace tarn_host {

namespace {

// The file's own name, for the class name a CI server groups the cases by.
std::string baseName(const std::string& path) {
    // Either separator ends the folder part, so "dir/a.tarn" and "dir\a.tarn" both give "a.tarn";
    // a name without one is returned whole.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

RunReport::RunReport(std::string module, std::string scenarioFile)
    : scenarioFile_(std::move(scenarioFile)) {
    suite_.name = "tarn-host run";
    // `scenarioFile_` is copied here rather than moved, because `addCase` still reads the member
    // for every class name.
    suite_.properties = {{"module", std::move(module)}, {"scenario", scenarioFile_}};
}

void RunReport::addCase(const std::string& name, const std::optional<std::string>& failure) {
    JUnitCase test;
    test.name = name;
    test.className = "tarn-host.run." + baseName(scenarioFile_);
    if (failure) {
        test.outcome = JUnitOutcome::Failed;
        test.message = *failure;
    }
    suite_.cases.push_back(std::move(test));
}

void RunReport::expectation(const Step& step, const std::optional<std::string>& failure) {
    std::optional<std::string> why;
    if (failure) {
        why =
            scenarioFile_ + ":" + std::to_string(step.line) + ": " + step.source + ": " + *failure;
    }
    addCase("line " + std::to_string(step.line) + ": " + step.source, why);
}

void RunReport::finish(size_t violations, const std::string& transcript, bool differs, bool strict,
                       size_t warnings, double seconds) {
    suite_.seconds = seconds;
    std::optional<std::string> contract;
    if (violations > 0) {
        contract = "the script broke the host contract " + std::to_string(violations) +
                   (violations == 1 ? " time" : " times") + " (the '!! contract:' lines)";
    }
    addCase("host contract", contract);
    if (!transcript.empty()) {
        std::optional<std::string> difference;
        if (differs) {
            difference = "the traffic differs from the transcript " + transcript;
        }
        addCase("transcript " + transcript, difference);
    }
    if (strict) {
        std::optional<std::string> warned;
        if (warnings > 0) {
            warned = "--strict: the host gave " + std::to_string(warnings) +
                     (warnings == 1 ? " warning" : " warnings");
        }
        addCase("no host warnings (--strict)", warned);
    }
}

} // namespace tarn_host
