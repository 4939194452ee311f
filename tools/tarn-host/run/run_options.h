// The options of "tarn-host run" and their table (options/option_table.h): what run reads from
// its command line before it does anything else. Its help, made with the table, is runHelp()
// (subcommands.h).
#ifndef TARN_HOST_RUN_RUN_OPTIONS_H
#define TARN_HOST_RUN_RUN_OPTIONS_H

#include <string>
#include <vector>

#include "options/option_table.h"

namespace tarn_host {

struct RunOptions {
    std::string module;
    std::string resources;
    bool resourcesGiven = false;
    std::string scenario;
    std::string svg;
    std::string record;
    std::string compare;
    std::string junit;
    std::string coverage;
    bool quiet = false;
    bool strict = false;
};

// run's options, set into options as they are read.
OptionTable runOptionTable(RunOptions& options);

// Reads args into options: the table, then the rules between options (the JUnit report, the
// coverage file and the transcript written are none of the other files). False, with error set
// to one line.
bool readRunOptions(const std::vector<std::string>& args, RunOptions& options, std::string& error);

} // namespace tarn_host

#endif
