// tarn-host coverage: the report of a coverage file, the runs of one module added up
// (docs/panel-coverage.md).
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/text_file.h"
#include "common/text_util.h"
#include "coverage/command/coverage_options.h"
#include "coverage/coverage_file.h"
#include "coverage/coverage_report.h"
#include "options/usage_error.h"
#include "subcommands.h"

namespace tarn_host {

namespace {

// The records of the file merged; false, with error set to one line, when it holds none, or
// records of two modules, or of another module than expected.
bool mergeFile(const std::string& path, const std::optional<ModuleIdentity>& expected,
               CoverageRecord& merged, std::string& error) {
    // records counts every record. The first record supplies the module that all later ones are
    // compared with.
    size_t records = 0;
    std::optional<ModuleIdentity> other;
    const bool read = readCoverageFile(
        path,
        [&](CoverageRecord&& record) {
            if (records++ == 0) {
                merged.module = record.module;
            } else if (!other && !record.module.sameModule(merged.module)) {
                other = record.module;
            }
            // Records are merged even after a mismatch; the error is raised only once reading has
            // ended.
            merged.merge(record);
        },
        error);
    if (!read) {
        return false;
    }
    if (records == 0) {
        error = "the coverage file '" + escapeText(path) + "' holds no run";
        return false;
    }
    if (other) {
        error = "the coverage file '" + escapeText(path) + "' holds runs of two modules, " +
                merged.module.describe() + " and " + other->describe();
        return false;
    }
    if (expected && !expected->sameModule(merged.module)) {
        error = otherModuleError(path, merged.module, *expected);
        return false;
    }
    return true;
}

bool writeJson(const std::string& path, const CoverageReport& report, std::string& error) {
    const std::string text = reportJson(report);
    // "-" means standard output. fflush and ferror catch a write error that the fwrite result does
    // not show.
    if (path == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            error = "cannot write the report to standard output";
            return false;
        }
        return true;
    }
    std::string why;
    std::unique_ptr<TextFileWriter> file = TextFileWriter::create(path, why);
    if (file) {
        file->write(text);
    }
    // A file that could not be created and a write that fails at close share one message; close
    // reports its failure through why.
    if (!file || !file->close(why)) {
        error = "cannot write the report '" + escapeText(path) + "': " + why;
        return false;
    }
    return true;
}

} // namespace

int coverageCommand(const std::vector<std::string>& args) {
    CoverageOptions options;
    std::string error;
    if (!readCoverageOptions(args, options, error)) {
        return usageError("coverage", error);
    }
    std::string why;
    // The JSON path is checked before any reading, so a bad path fails before the text report is
    // printed.
    if (!options.json.empty() && options.json != "-" && !canWrite(options.json, why)) {
        std::fprintf(stderr, "tarn-host coverage: cannot write the report '%s': %s\n",
                     escapeText(options.json).c_str(), why.c_str());
        return EXIT_USAGE;
    }
    std::optional<ModuleIdentity> expected;
    if (!options.module.empty()) {
        expected = identifyModule(options.module, why);
        if (!expected) {
            std::fprintf(stderr, "tarn-host coverage: cannot read module '%s': %s\n",
                         escapeText(options.module).c_str(), why.c_str());
            return EXIT_USAGE;
        }
    }
    CoverageRecord merged;
    if (!mergeFile(options.files[0], expected, merged, error)) {
        std::fprintf(stderr, "tarn-host coverage: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    const CoverageReport report = coverageReport(merged);
    const std::string text = reportText(report);
    // When the JSON goes to standard output, the text report goes to standard error so that the
    // two do not mix.
    std::FILE* out = options.json == "-" ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    if (!options.json.empty() && !writeJson(options.json, report, error)) {
        std::fprintf(stderr, "tarn-host coverage: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    // The threshold is checked last, after both reports are written, so a run that fails the
    // threshold still leaves its report.
    if (options.failUnder && wholeBelow(report, *options.failUnder)) {
        std::fprintf(stderr, "tarn-host coverage: the whole, %s, is below --fail-under %s%%\n",
                     percentText(report.exercised, report.total).c_str(),
                     options.failUnderText.c_str());
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

} // namespace tarn_host
