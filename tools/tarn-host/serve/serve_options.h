// The options of "tarn-host serve" and their table (options/option_table.h). A library of its
// own, without HTTP, that both programs link: tarn-host-serve parses its command line with it,
// and tarn-host makes serve's --help, man page section and completion from it. Its help, made
// with the table, is serveHelp() (subcommands.h).
#ifndef TARN_HOST_SERVE_SERVE_OPTIONS_H
#define TARN_HOST_SERVE_SERVE_OPTIONS_H

#include <string>

#include "options/option_table.h"

namespace tarn_host {

struct ServeOptions {
    std::string module;
    std::string resources;
    bool resourcesGiven = false;
    std::string scenario;
    int port = 8675;
    std::string listen = "127.0.0.1"; // this machine only
    bool quiet = false;
    bool watch = true;
};

// serve's options, set into options as they are read.
OptionTable serveOptionTable(ServeOptions& options);

} // namespace tarn_host

#endif
