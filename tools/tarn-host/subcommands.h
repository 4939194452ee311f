// The subcommands of tarn-host, one per part: run (run/run_command.cpp), check
// (check/check_command.cpp), new (new/new_command.cpp), capture and replay (field capture) and
// serve (serve/serve_command.cpp, in builds with Boost's headers; it is the program
// tarn-host-serve, serve/main.cpp, which tarn-host starts for "tarn-host serve"). Each takes the
// arguments after its name; the result is the program's exit status: 0 all well, 1 a check
// failed (an expectation, a transcript comparison, the host contract, a check of the validator),
// 2 a usage, load or scenario error. Each one's
// help (options/command_help.h), made with its table of options, is what
// "tarn-host COMMAND --help" prints and what the man page and the completion are made of.
#ifndef TARN_HOST_SUBCOMMANDS_H
#define TARN_HOST_SUBCOMMANDS_H

#include <string>
#include <vector>

#include "common/exit_status.h"
#include "options/command_help.h"

namespace tarn_host {

// tarn-host run: plays a scenario (or the built-in demo) against a module.
int runCommand(const std::vector<std::string>& args);
CommandHelp runHelp();

// tarn-host check: the contract validator, each check in a child process of its own.
int checkCommand(const std::vector<std::string>& args);
CommandHelp checkHelp();

// tarn-host new: writes a script project that builds against the installed SDK.
int newCommand(const std::vector<std::string>& args);
CommandHelp newHelp();

// tarn-host capture: sets a host's folder up for field capture (wrap) and prints a capture
// (show) (capture/command/capture_command.cpp).
int captureCommand(const std::vector<std::string>& args);
CommandHelp captureHelp();

// tarn-host replay: plays a capture's host against a module and names the first crossing where
// the module differs (replay/replay_command.cpp).
int replayCommand(const std::vector<std::string>& args);
CommandHelp replayHelp();
// tarn-host coverage: the report of a coverage file, the panel coverage that the runs of one
// module added up (coverage/command/coverage_command.cpp).
int coverageCommand(const std::vector<std::string>& args);
CommandHelp coverageHelp();

// tarn-host serve: runs a module live, its panel, device and traffic served to a browser; ends
// with SIGINT or SIGTERM, or on Windows Ctrl-C, Ctrl-Break or the console closing (the scripts
// deleted, exit status 0). Its help is in serve's option library (serve/serve_options.h), which
// tarn-host links without serve's HTTP stack.
int serveCommand(const std::vector<std::string>& args);
CommandHelp serveHelp();

} // namespace tarn_host

#endif
