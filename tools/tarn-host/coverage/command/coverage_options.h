// The options of "tarn-host coverage" and their table (options/option_table.h): what the report
// of a coverage file reads from its command line before it reads the file. Its help, made with
// the table, is coverageHelp() (subcommands.h).
#ifndef TARN_HOST_COVERAGE_COMMAND_COVERAGE_OPTIONS_H
#define TARN_HOST_COVERAGE_COMMAND_COVERAGE_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "options/option_table.h"

namespace tarn_host {

struct CoverageOptions {
    std::vector<std::string> files; // the coverage file: one
    std::string json;
    std::optional<uint32_t> failUnder; // thousandths of a percent, 0 to 100000
    std::string failUnderText;         // as given
    std::string module;                // the module the file must be of
};

OptionTable coverageOptionTable(CoverageOptions& options);

// Reads args into options: the table, then the rules between options (one coverage file; the
// JSON report is not it). False, with error set to one line.
bool readCoverageOptions(const std::vector<std::string>& args, CoverageOptions& options,
                         std::string& error);

} // namespace tarn_host

#endif
