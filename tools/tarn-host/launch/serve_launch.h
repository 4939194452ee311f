// On Linux, "tarn-host serve" is a program of its own, tarn-host-serve, which tarn-host starts in
// its place with the same arguments: serve is built on Debian's cpp-httplib (a shared library
// that brings OpenSSL, zlib and brotli with it), and run and check must start on a machine that
// does not have it. tarn-host itself links none of it.
//
// Where tarn-host-serve is looked for, from the folder of the running tarn-host: beside it (the
// build folder), then INSTALLED/tarn-host-serve (an installed SDK: bin/tarn-host and
// libexec/tarn-host/tarn-host-serve). Before it is started, the library it needs is loaded once
// as a trial, so that a missing library is one line naming the package to install instead of the
// dynamic loader's message and exit status 127. tarn-host-serve is told the folder of the
// tarn-host that started it (HOST_FOLDER_VARIABLE), where its default module lies.
#ifndef TARN_HOST_LAUNCH_SERVE_LAUNCH_H
#define TARN_HOST_LAUNCH_SERVE_LAUNCH_H

#include <string>
#include <vector>

namespace tarn_host {

// The environment variable in which tarn-host-serve finds the folder of the tarn-host that
// started it.
constexpr const char* HOST_FOLDER_VARIABLE = "TARN_HOST_FOLDER";

// Where tarn-host-serve is looked for, in order, given the folder of the running tarn-host and
// the relative path from there to the installed helper programs.
std::vector<std::string> serveProgramCandidates(const std::string& programFolder,
                                                const std::string& installedPrograms);

// Replaces this process with tarn-host-serve, given the arguments after "serve" (its help
// included). Returns only when it cannot: with one line printed saying what is missing (the
// program, or the library it needs and the package that has it), and the exit status 2.
int launchServe(const std::vector<std::string>& args);

} // namespace tarn_host

#endif
