// This program's command line on Windows, where a program is started with one line that the C
// runtime of the program started splits into its arguments again: the line that gives back
// each argument as it is, and the path of this program, to start it afresh (a check's child,
// process/isolation.h; the run's watched process, run/exit_watch.h). Windows only.
#ifndef TARN_HOST_PROCESS_COMMAND_LINE_H
#define TARN_HOST_PROCESS_COMMAND_LINE_H

#include <string>
#include <vector>

namespace tarn_host {

// The command line of program and arguments, each written so that the C runtime's parser
// gives it back as it is.
std::wstring commandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);

// The full path of this program's file.
std::wstring programPath();

} // namespace tarn_host

#endif
