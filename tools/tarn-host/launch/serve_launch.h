// "tarn-host serve" is a program of its own, tarn-host-serve (tarn-host-serve.exe in the Windows
// build), which tarn-host starts in its place with the same arguments: serve is the one part of
// tarn-host built on an HTTP stack (Boost.Beast and Asio), and tarn-host itself links none of it.
//
// Where tarn-host-serve is looked for, from the folder of the running tarn-host: beside it (the
// build folder, a Windows folder with both programs), then INSTALLED/tarn-host-serve (an
// installed SDK: bin/tarn-host and libexec/tarn-host/tarn-host-serve). tarn-host-serve is told
// the folder of the tarn-host that started it (HOST_FOLDER_VARIABLE), where its default module
// and the tarn-host that replays its recordings lie.
//
// Linux (serve_launch_posix.cpp): tarn-host replaces itself with tarn-host-serve (the same
// process: output, signals and exit status are serve's own). Windows (serve_launch_windows.cpp),
// which cannot replace a process: tarn-host.exe starts tarn-host-serve.exe in a job object of
// its own (so that serve ends with it, however it ends), with the same console and standard
// handles, waits for it and ends with its exit status; Ctrl-C, Ctrl-Break and the closing of the
// console reach both, and tarn-host.exe lets serve answer them (it deletes the scripts and exits
// 0) instead of ending at once.
#ifndef TARN_HOST_LAUNCH_SERVE_LAUNCH_H
#define TARN_HOST_LAUNCH_SERVE_LAUNCH_H

#include <optional>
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

// The tarn-host-serve to start; nullopt, with the line that says it is missing printed, when
// there is none.
std::optional<std::string> serveProgram();

// Starts tarn-host-serve in tarn-host's place, given the arguments after "serve" (its help
// included), and gives the exit status to end with: serve's own, or 2 with one line printed
// saying what is missing when it cannot be started. On Linux it returns only then.
int launchServe(const std::vector<std::string>& args);

// Starts program with args in this process's place (serve_launch_posix.cpp,
// serve_launch_windows.cpp): serve's exit status, or 2 with one line printed.
int startServeProgram(const std::string& program, const std::vector<std::string>& args);

} // namespace tarn_host

#endif
