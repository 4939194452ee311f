// The options of "tarn-host check" and their table (options/option_table.h): what check reads
// from its command line before it does anything else. Its help, made with the table, is
// checkHelp() (subcommands.h).
#ifndef TARN_HOST_CHECK_CHECK_OPTIONS_H
#define TARN_HOST_CHECK_CHECK_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "options/option_table.h"

namespace tarn_host {

constexpr double DEFAULT_CHECK_TIMEOUT = 60;

struct CheckOptions {
    std::string module;
    bool seedGiven = false;
    uint64_t seed = 0;
    std::string json;
    std::string junit;
    bool list = false;
    std::vector<std::string> only; // patterns, one an element ("--only a,b" gives two)
    std::vector<std::string> skip;
    double timeout = DEFAULT_CHECK_TIMEOUT;
    bool inProcess = false;
    std::string messages; // --messages FILE
    std::string coverage; // --coverage FILE
};

// check's options, set into options as they are read.
OptionTable checkOptionTable(CheckOptions& options);

} // namespace tarn_host

#endif
